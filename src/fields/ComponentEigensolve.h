#pragma once
#include "DenseMatrix.h"
#include "InverseIteration.h"
#include "LinearSolver.h"
#include "SparseMatrix.h"
#include "SymbolicCache.h"
#include <vector>

namespace Korvo {

// Smallest generalised eigenvector of A x = lambda B x, solved separately on
// every connected component of the surface.
//
// Why: a matrix made of independent diagonal blocks has its smallest
// eigenvector on one block only; plain inverse iteration leaves the other
// blocks with unconverged, nearly vanishing values. Treating each block as its
// own problem gives every component its own eigenvector.
//
// rowComponent[r] is the component (0 .. nComponents-1) of row r of A, or -1
// for a row that belongs to no component (an isolated vertex); its size must
// equal A.nRows(). A and B are square of that size, Hermitian (symmetric)
// positive definite on every component, and must not couple rows of
// different components (such entries are ignored).
//
// For every component, in component order: the rows of A and B of that
// component are taken in increasing row order, rand() is seeded with
// srand(seed), and smallestEigPositiveDefinite runs on the restricted pair
// (inverse iteration as `how` says, from a randomize() start), so the result is
// B-normalised within the component: x_c^H B_c x_c = 1. The values are
// scattered back into x, which is resized to A.nRows() x 1; rows of no
// component get 0.
//
// When nComponents is 1 the function is exactly srand(seed) followed by
// smallestEigPositiveDefinite(A, B, x) on the whole matrices (rows with
// component -1 included), so single-component results are bit-identical to
// the plain solver. When nComponents is 0, x becomes zeros.
//
// cache goes to every smallestEigPositiveDefinite call (see SymbolicCache.h);
// it changes no result. `how` goes to every call as well and says how far each
// component iterates (InverseIteration.h): by default a fixed 20 steps; with a
// tolerance (--converge) until that component's relative residual is at most
// the tolerance, from how.minSteps to how.maxSteps steps, which changes the
// result. report receives the components' reports combined
// (IterationReport::add; untouched with nComponents 0).
// keep, when given, receives the factor of A when nComponents is 1 (see
// smallestEigPositiveDefinite) and is released otherwise.
//
// Returns false when the solve of some component failed or gave a value that
// is not finite; that component's rows are then 0. The others are kept.
template <class T>
bool smallestEigPerComponent(SparseMatrix<T>& A, SparseMatrix<T>& B, DenseMatrix<T>& x,
                             const std::vector<int>& rowComponent, int nComponents,
                             unsigned int seed, SymbolicCache* cache = nullptr,
                             const InverseIteration& how = {}, IterationReport* report = nullptr,
                             SparseFactor<T>* keep = nullptr);

// Row components for matrices with rowsPerVertex consecutive rows per vertex
// (1 for the complex field energy, 2 for the real 2V x 2V stripe matrices):
// row rowsPerVertex*v + k gets vertexComponent[v].
std::vector<int> rowComponents(const std::vector<int>& vertexComponent, int rowsPerVertex);

} // namespace Korvo

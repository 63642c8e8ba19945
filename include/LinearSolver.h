#pragma once
#include "DenseMatrix.h"
#include "SparseMatrix.h"

namespace Korvo {

// Cholesky factor of a symmetric (Hermitian) positive-definite matrix, read
// from its upper triangle.
template <class T>
class SparseFactor {
public:
  SparseFactor();
  ~SparseFactor();
  SparseFactor(const SparseFactor&) = delete;
  SparseFactor& operator=(const SparseFactor&) = delete;

  // Analyses and factorises A; returns false (after one line on standard
  // error) when the matrix is not positive definite or the library fails.
  bool build(SparseMatrix<T>& A);
  bool valid() const;

  cholmod_factor* factor;
};

// x := A^{-1} b. On failure x becomes finite zeros of the right size and
// the result is false.
template <class T>
bool solvePositiveDefinite(SparseMatrix<T>& A, DenseMatrix<T>& x, DenseMatrix<T>& b);

// x := 20 steps of inverse iteration towards the eigenvector of the smallest
// eigenvalue of A x = lambda B x, normalised so that x^H B x = 1. x must
// already have as many rows as A. The start vector comes from randomize(),
// so callers seed rand() first. On failure x becomes zeros, result false.
template <class T>
bool smallestEigPositiveDefinite(SparseMatrix<T>& A, SparseMatrix<T>& B, DenseMatrix<T>& x);

// Least-squares solution of A x = b by sparse QR (Real, Complex, Quaternion).
template <class T>
void solve(SparseMatrix<T>& A, DenseMatrix<T>& x, DenseMatrix<T>& b);

// General LU solve of the full complex matrix; x must hold as many entries
// as A has rows.
void solveSymmetric(SparseMatrix<Complex>& A, DenseMatrix<Complex>& x, DenseMatrix<Complex>& b);

} // namespace Korvo

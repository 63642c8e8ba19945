/*
 * Finds the lowest eigenvector of a block-structured matrix pair by solving one block at a time
 * and gathering the pieces in a single column. A row-to-component map drives it: rows are counted
 * and listed per component, the matrices are cut into matching diagonal blocks, and local
 * solutions are scattered back through the row lists. With a single component the matrices go to
 * the solver uncut.
 */
#include "ComponentEigensolve.h"
#include "InverseIteration.h"
#include "LinearSolver.h"
#include "SparseAssembly.h"
#include <cmath>
#include <cstdlib>

namespace Korvo {

namespace {

bool isFiniteValue(const Real& v) { return std::isfinite(double(v)); }
bool isFiniteValue(const Complex& v) { return std::isfinite(v.re) && std::isfinite(v.im); }

template <class T>
bool allFinite(const DenseMatrix<T>& x) {
  for (int i = 0; i < x.nRows() * x.nColumns(); i++) {
    if (!isFiniteValue(x(i))) return false;
  }
  return true;
}

} // namespace

// With two rows per vertex, components {0, -1} become {0, 0, -1, -1}, so an isolated vertex keeps
// -1 on both its rows.
std::vector<int> rowComponents(const std::vector<int>& vertexComponent, int rowsPerVertex) {
  std::vector<int> rows(vertexComponent.size() * rowsPerVertex);
  for (size_t v = 0; v < vertexComponent.size(); v++) {
    for (int k = 0; k < rowsPerVertex; k++) rows[v * rowsPerVertex + k] = vertexComponent[v];
  }
  return rows;
}

template <class T>
bool smallestEigPerComponent(SparseMatrix<T>& A, SparseMatrix<T>& B, DenseMatrix<T>& x,
                             const std::vector<int>& rowComponent, int nComponents,
                             unsigned int seed, SymbolicCache* cache, const InverseIteration& how,
                             IterationReport* report, SparseFactor<T>* keep) {
  const int N = A.nRows();
  // The multi-component path never hands `keep` to the solver, so a factor left from an earlier
  // call is dropped here.
  if (keep && nComponents != 1) keep->release();
  if (nComponents <= 0 || N == 0) {
    x = DenseMatrix<T>(N, 1);
    return true;
  }

  if (nComponents == 1) {
    x = DenseMatrix<T>(N, 1);
    srand(seed);
    bool ok = smallestEigPositiveDefinite(A, B, x, cache, how, report, keep);
    if (ok && allFinite(x)) return true;
    // Discards whatever a failed solve left in x, so callers see zeros rather than partial or
    // non-finite values.
    x = DenseMatrix<T>(N, 1);
    return false;
  }

  std::vector<int> componentSize(nComponents, 0);
  for (int r = 0; r < N; r++) {
    if (rowComponent[r] >= 0) componentSize[rowComponent[r]]++;
  }

  // Sliced from A's and B's records (or maps) in one pass each, so the cost
  // stays linear in the number of entries however many components there are.
  std::vector<SparseMatrix<T>> Ac = diagonalBlocks(A, rowComponent, nComponents);
  std::vector<SparseMatrix<T>> Bc = diagonalBlocks(B, rowComponent, nComponents);

  // Rows of each component, in increasing order, to scatter the local result.
  std::vector<std::vector<int>> rowsOf(nComponents);
  for (int c = 0; c < nComponents; c++) rowsOf[c].reserve(componentSize[c]);
  // Ascending r makes entry k of a list the global row of local row k, which the scatter below
  // relies on.
  for (int r = 0; r < N; r++) {
    if (rowComponent[r] >= 0) rowsOf[rowComponent[r]].push_back(r);
  }

  x = DenseMatrix<T>(N, 1);
  bool allOk = true;
  IterationReport combined;
  for (int c = 0; c < nComponents; c++) {
    if (componentSize[c] == 0) continue;
    DenseMatrix<T> xc(componentSize[c], 1);
    // Reseeding makes a component's random start independent of how many components were solved
    // before it.
    srand(seed);
    IterationReport reached;
    // The finiteness check runs only after a successful solve; the report is combined either way.
    bool ok = smallestEigPositiveDefinite(Ac[c], Bc[c], xc, cache, how, &reached) && allFinite(xc);
    combined.add(reached);
    // Free this component's factor input before the next one is built.
    Ac[c] = SparseMatrix<T>();
    Bc[c] = SparseMatrix<T>();
    if (!ok) {
      allOk = false;
      continue;
    }
    // With rowComponent {0, 1, 0}, component 0 has rows {0, 2}, so its xc(1, 0) lands in x(2, 0).
    for (int k = 0; k < componentSize[c]; k++) x(rowsOf[c][k], 0) = xc(k, 0);
  }
  if (report) *report = combined;
  return allOk;
}

// The template's body is in a source file, so other files can link only against the scalar types
// instantiated here.
template bool smallestEigPerComponent<Real>(SparseMatrix<Real>&, SparseMatrix<Real>&,
                                            DenseMatrix<Real>&, const std::vector<int>&, int,
                                            unsigned int, SymbolicCache*, const InverseIteration&,
                                            IterationReport*, SparseFactor<Real>*);
template bool smallestEigPerComponent<Complex>(SparseMatrix<Complex>&, SparseMatrix<Complex>&,
                                               DenseMatrix<Complex>&, const std::vector<int>&, int,
                                               unsigned int, SymbolicCache*,
                                               const InverseIteration&, IterationReport*,
                                               SparseFactor<Complex>*);

} // namespace Korvo

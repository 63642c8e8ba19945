#pragma once
#include "Complex.h"
#include "Real.h"
#include <cholmod.h>
#include <ostream>
#include <vector>

namespace Korvo {

// Column-major dense matrix over Real or Complex. Entry (i, j)
// is element i + j*m. The matrix owns the CHOLMOD record it last produced
// (to_cholmod) or received (operator=(cholmod_dense*)) and frees it on
// reconversion, assignment and destruction.
template <class T>
class DenseMatrix {
public:
  DenseMatrix(int m = 0, int n = 1); // m x n zeros
  DenseMatrix(const DenseMatrix<T>& A);
  ~DenseMatrix();

  // Copies m, n and the entries after freeing this matrix's record; the
  // source's record is never shared.
  const DenseMatrix<T>& operator=(const DenseMatrix<T>& B);
  // As the copies, but the entries are taken over; B's record stays with B
  // and B is left 0 x 1.
  DenseMatrix(DenseMatrix<T>&& B) noexcept;
  const DenseMatrix<T>& operator=(DenseMatrix<T>&& B) noexcept;
  // Adopts the record (the matrix owns it from now on) and copies its values,
  // taking its dimensions. Null leaves the entries
  // as they are and no record cached.
  void operator=(cholmod_dense* A);

  // Sizes and element access are defined here: the solvers' and assemblies'
  // loops run through them.
  int nRows() const { return m; }
  int nColumns() const { return n; }

  T& operator()(int row, int col) { return data[row + static_cast<size_t>(col) * m]; }
  const T& operator()(int row, int col) const { return data[row + static_cast<size_t>(col) * m]; }
  T& operator()(int index) { return data[index]; } // flat element index
  const T& operator()(int index) const { return data[index]; }

  // Every real number drawn is 2*(rand()*4.656612875245797e-10) - 1, in
  // element order; Complex draws re then im.
  void randomize();

  // Rebuilds and returns the cached record (freed by this matrix), m x n.
  // Null when the library cannot allocate.
  cholmod_dense* to_cholmod();
  // Frees the cached record now (the entries stay).
  void releaseCholmod();

protected:
  int m, n;
  std::vector<T> data;
  cholmod_dense* cData;
};

// Sum over all elements k of conj(x_k) * y_k, in element order.
template <class T>
T inner(const DenseMatrix<T>& x, const DenseMatrix<T>& y) {
  T sum(0.);
  const int count = x.nRows() * x.nColumns();
  for (int k = 0; k < count; k++) sum += x(k).bar() * y(k);
  return sum;
}

template <class T>
std::ostream& operator<<(std::ostream& os, const DenseMatrix<T>& o);

} // namespace Korvo

#pragma once
#include "DenseMatrix.h"
#include <cholmod.h>
#include <map>
#include <ostream>
#include <utility>

namespace Korvo {

// Sparse matrix over Real, Complex or Quaternion, assembled by keyed
// insertion. Keys are (column, row), so iteration runs column by column.
// Stored entries may hold zero; they stay stored and are converted. Indices
// are not checked: every stored entry must lie inside m x n.
// The matrix owns the CHOLMOD record it last produced (to_cholmod) or
// received (operator=(cholmod_sparse*)) and frees it on reconversion,
// assignment and destruction; entry edits leave a stale record in place.
template <class T>
class SparseMatrix {
public:
  typedef std::pair<int, int> EntryIndex; // (column, row)
  typedef std::map<EntryIndex, T> EntryMap;

  SparseMatrix(int m = 0, int n = 1); // no entries
  SparseMatrix(const SparseMatrix<T>& B);
  ~SparseMatrix();

  // Frees this matrix's record, copies m and n and (unless B is this
  // matrix) the entries; the source's record is never shared.
  const SparseMatrix<T>& operator=(const SparseMatrix<T>& B);
  // As the copies, but the entries are taken over; B's record stays with B
  // and B is left 0 x 1 without entries.
  SparseMatrix(SparseMatrix<T>&& B) noexcept;
  const SparseMatrix<T>& operator=(SparseMatrix<T>&& B) noexcept;
  // Adopts the record and rebuilds the entries from it (read as packed).
  void operator=(cholmod_sparse* B);

  // Sets the size and removes every entry; the cached record stays until
  // the next conversion replaces it.
  void resize(int m, int n);

  int nRows() const;
  int nColumns() const;
  int nNonZeros() const;
  const EntryMap& entries() const;

  // Reference to entry (row, col), inserted as zero when absent.
  T& operator()(int row, int col);
  // Value of entry (row, col), zero when absent; never inserts.
  T value(int row, int col) const;

  void shift(double c); // every diagonal entry 0..m-1 += c (inserted when absent)
  // Entry-wise sum into this matrix; m, n and the cached record stay.
  void operator+=(const SparseMatrix<T>& B);
  // A matrix of this matrix's size holding the union of both entry sets.
  SparseMatrix<T> operator+(const SparseMatrix<T>& B) const;
  // m x B.nColumns() product; the inner dimensions are not compared.
  DenseMatrix<T> operator*(const DenseMatrix<T>& B) const;

  // Rebuilds and returns the cached compressed-column record (sorted,
  // packed, stype 0) in one pass over the entries. The record belongs to
  // this matrix. Quaternion matrices become the real 4m x 4n matrix of 4 x 4
  // left-multiplication blocks. Null when the library cannot allocate.
  cholmod_sparse* to_cholmod();
  // Frees the cached record now (the matrix keeps its entries).
  void releaseCholmod();

  template <class U>
  friend SparseMatrix<U> operator*(const U& c, const SparseMatrix<U>& A);

protected:
  void allocateSparse();
  void setEntry(const typename EntryMap::const_iterator& e, int k, double* values);

  int m, n;
  EntryMap data;
  cholmod_sparse* cData;
};

// A copy of A with every stored entry multiplied by c.
template <class T>
SparseMatrix<T> operator*(const T& c, const SparseMatrix<T>& A);

template <class T>
std::ostream& operator<<(std::ostream& os, const SparseMatrix<T>& o);

} // namespace Korvo

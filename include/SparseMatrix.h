#pragma once
#include <map>
#include <ostream>
#include <utility>
#include <cholmod.h>
#include "DenseMatrix.h"

namespace Korvo {

// Sparse matrix over Real, Complex or Quaternion, assembled by keyed
// insertion. Keys are (column, row), so iteration runs column by column.
// Stored entries may hold zero; they stay stored and are converted.
template <class T>
class SparseMatrix {
public:
  typedef std::pair<int, int> EntryIndex; // (column, row)
  typedef std::map<EntryIndex, T> EntryMap;

  SparseMatrix(int m = 0, int n = 1); // no entries
  SparseMatrix(const SparseMatrix<T>& B);
  ~SparseMatrix();

  const SparseMatrix<T>& operator=(const SparseMatrix<T>& B);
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

  void shift(double c); // every diagonal entry 0..m-1 += c
  void operator+=(const SparseMatrix<T>& B);
  SparseMatrix<T> operator+(const SparseMatrix<T>& B) const;
  DenseMatrix<T> operator*(const DenseMatrix<T>& B) const;

  // Rebuilds and returns the cached compressed-column record (sorted,
  // packed, stype 0). The record belongs to this matrix.
  cholmod_sparse* to_cholmod();
  // Frees the cached record now (the matrix keeps its entries).
  void releaseCholmod();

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

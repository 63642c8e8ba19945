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
// An adopted record is the matrix's storage until something needs keyed
// access: the entry map is built from it on first use (entries(), operator(),
// value(), shift, sums, scalar products, printing, copies, releaseCholmod), so
// a matrix that is only converted and multiplied never builds the map. That
// first use may happen inside a const member: concurrent const use of one
// matrix that still holds an adopted record is not safe.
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
  // As the copies, but the entries are taken over and B is left 0 x 1
  // without entries. B's record stays with B, except a record B adopted and
  // still holds its entries in: that record moves with the entries.
  SparseMatrix(SparseMatrix<T>&& B) noexcept;
  const SparseMatrix<T>& operator=(SparseMatrix<T>&& B) noexcept;
  // Adopts the record; its entries (read as packed, later duplicates win)
  // replace this matrix's. A null record frees the current one and keeps
  // the entries.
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
  // An adopted Real or Complex record that is already in that form (packed,
  // rows strictly increasing in every column) and whose entries were not
  // touched since is returned itself, with its stype set back to 0.
  cholmod_sparse* to_cholmod();
  // Frees the cached record now (the matrix keeps its entries). A record
  // that still holds the entries is first turned into the entry map, which
  // takes more memory than the record: before destruction or reassignment
  // there is nothing to gain from calling it.
  void releaseCholmod();

  template <class U>
  friend SparseMatrix<U> operator*(const U& c, const SparseMatrix<U>& A);

protected:
  void allocateSparse();
  void setEntry(const typename EntryMap::const_iterator& e, int k, double* values);
  // Builds the entry map from the adopted record if it still holds the entries.
  void materialize() const;
  // Frees the record without looking at the entries it may hold.
  void freeRecord();
  // Takes B's entries (and its record when that is the storage), leaving B an
  // empty 0 x 1 matrix; this matrix must hold no record.
  void takeEntriesOf(SparseMatrix<T>& B) noexcept;
  // True when the adopted record already has the form to_cholmod produces.
  bool recordIsCanonical() const;

  int m, n;
  mutable EntryMap data;
  cholmod_sparse* cData;
  // cData holds the entries and data is empty (set by adoption, cleared by
  // the first keyed access, by resize and by reassignment).
  mutable bool recordHoldsEntries;
  // Whether the adopted record passed recordIsCanonical when it was adopted.
  bool canonical;
};

// A copy of A with every stored entry multiplied by c.
template <class T>
SparseMatrix<T> operator*(const T& c, const SparseMatrix<T>& A);

template <class T>
std::ostream& operator<<(std::ostream& os, const SparseMatrix<T>& o);

} // namespace Korvo

#pragma once
#include "DenseMatrix.h"
#include <cholmod.h>
#include <map>
#include <ostream>
#include <utility>

namespace Korvo {

// Sparse matrix over Real or Complex. Keys are (column, row), so
// iteration runs column by column. Stored entries may hold zero; they stay
// stored and are converted. Indices are not checked: every stored entry must
// lie inside m x n.
//
// The entries live in one of two stores, and recordBacked() says which:
// - an entry map, filled by keyed insertion (operator(), shift, +=);
// - a compressed-column record adopted from an assembly (SparseAssembly.h)
//   or from the library, in the form to_cholmod produces (packed, rows
//   strictly increasing in every column). A record in
//   any other form is read into the entry map when it is adopted.
// Reading works on either store and never changes it: nNonZeros, value,
// entries, record, products, sums, scalar products, copies and printing.
// Keyed editing needs the map: operator(), shift, += and releaseCholmod call
// toEntryMap() first, which reads an adopted record into the map once and
// frees it. No other member switches stores, and const members change
// nothing, so concurrent const use of one matrix is safe.
// The matrix owns the record it last produced (to_cholmod) or adopted and
// frees it on reconversion, assignment and destruction; on a map-backed
// matrix entry edits leave a stale record in place until the next to_cholmod.
template <class T>
class SparseMatrix {
public:
  typedef std::pair<int, int> EntryIndex; // (column, row)
  typedef std::map<EntryIndex, T> EntryMap;
  typedef std::pair<EntryIndex, T> Entry;

  // The stored entries in key order, read from whichever store holds them.
  // Iterators yield Entry values; they stay valid while the matrix is not
  // edited, reassigned or converted.
  class EntryView {
  public:
    class Iterator {
    public:
      Entry operator*() const;
      Iterator& operator++();
      bool operator!=(const Iterator& o) const { return map != o.map || slot != o.slot; }
      bool operator==(const Iterator& o) const { return !(*this != o); }

    private:
      friend class EntryView;
      const SparseMatrix<T>* A = nullptr;
      typename EntryMap::const_iterator map{}; // map store
      long column = 0, slot = 0;               // record store
    };
    Iterator begin() const;
    Iterator end() const;
    size_t size() const { return size_t(A->nNonZeros()); }

  private:
    friend class SparseMatrix<T>;
    explicit EntryView(const SparseMatrix<T>* A_) : A(A_) {}
    const SparseMatrix<T>* A;
  };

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
  // Adopts the record; its entries replace this matrix's. A record in the
  // form to_cholmod produces becomes the store (recordBacked()); any other
  // record is read into the entry map (as packed, later duplicates win) and
  // freed at once. A null record frees the current one and keeps the entries.
  void operator=(cholmod_sparse* B);

  // Sets the size and removes every entry; the cached record stays until
  // the next conversion replaces it.
  void resize(int m, int n);

  int nRows() const;
  int nColumns() const;
  int nNonZeros() const;
  EntryView entries() const;

  // True when an adopted record holds the entries (no entry map exists).
  bool recordBacked() const;
  // That record, read only (stype may be anything a solver left); null for a
  // map-backed matrix.
  const cholmod_sparse* record() const;
  // Reads an adopted record into the entry map and frees it; nothing for a
  // map-backed matrix. The map takes more memory than the record.
  void toEntryMap();

  // Reference to entry (row, col), inserted as zero when absent. Keyed
  // editing: calls toEntryMap() first.
  T& operator()(int row, int col);
  // Value of entry (row, col), zero when absent; never inserts. A binary
  // search in the column on a record-backed matrix.
  T value(int row, int col) const;

  // Removes every stored entry below the diagonal (row > column) and keeps
  // the others as they are, in either store; an adopted record is compacted
  // in place and shrunk. For a matrix read only as a Hermitian one whose
  // upper triangle is stored (the factorisations and eigensolvers of
  // LinearSolver.h read records with stype 1): their results stay bit for
  // bit, and the record, and the library's permuted copy of it during a
  // factorisation, hold about half as many entries. Products and sums then
  // see the triangle alone.
  void dropLowerTriangle();

  // Every diagonal entry 0..m-1 += c (inserted when absent); calls
  // toEntryMap() first.
  void shift(double c);
  // Entry-wise sum into this matrix; m, n and a stale record stay. Calls
  // toEntryMap() first; B is only read.
  void operator+=(const SparseMatrix<T>& B);
  // A matrix of this matrix's size holding the union of both entry sets.
  SparseMatrix<T> operator+(const SparseMatrix<T>& B) const;
  // m x B.nColumns() product; the inner dimensions are not compared.
  DenseMatrix<T> operator*(const DenseMatrix<T>& B) const;

  // Rebuilds and returns the cached compressed-column record (sorted,
  // packed, stype 0) in one pass over the entries. The record belongs to
  // this matrix. Null when the library cannot allocate.
  // A record-backed matrix returns its record itself, with its stype set
  // back to 0.
  cholmod_sparse* to_cholmod();
  // Frees the cached record now (the matrix keeps its entries): a
  // record-backed matrix goes through toEntryMap(), which takes more memory
  // than the record, so before destruction or reassignment there is nothing
  // to gain from calling it.
  void releaseCholmod();

  template <class U>
  friend SparseMatrix<U> operator*(const U& c, const SparseMatrix<U>& A);

protected:
  void allocateSparse();
  void setEntry(const typename EntryMap::const_iterator& e, int k, double* values);
  // f(column, row, value) for every stored entry in key order, from either store.
  template <class F>
  void forEachEntry(F&& f) const;
  // The entries of record B (read as packed, later duplicates win) as a map.
  static EntryMap readRecord(const cholmod_sparse* B, int n);
  // Frees the record without looking at the entries it may hold.
  void freeRecord();
  // Takes B's entries (and its record when that is the store), leaving B an
  // empty 0 x 1 matrix; this matrix must hold no record.
  void takeEntriesOf(SparseMatrix<T>& B) noexcept;
  // True when cData already has the form to_cholmod produces.
  bool recordIsCanonical() const;

  int m, n;
  EntryMap data;
  cholmod_sparse* cData;
  // cData holds the entries and data is empty (set by adopting a canonical
  // record; cleared by toEntryMap, resize and reassignment).
  bool recordHoldsEntries;
};

// A copy of A with every stored entry multiplied by c.
template <class T>
SparseMatrix<T> operator*(const T& c, const SparseMatrix<T>& A);

template <class T>
std::ostream& operator<<(std::ostream& os, const SparseMatrix<T>& o);

} // namespace Korvo

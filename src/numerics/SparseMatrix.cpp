/*
 * Holds a sparse matrix either in a map keyed by (column, row) or in a compressed-column library
 * record, and converts between the two. recordHoldsEntries tells which store is live; while it is
 * false, cData may still point to a stale conversion that must not be read as the entries. Keyed
 * edits first move an adopted record into the map, whereas to_cholmod() builds a record from the
 * map or returns the adopted one. Both stores are walked by column and then by row, so readers
 * meet entries in the same order either way.
 */
#include "SparseMatrix.h"
#include "LinearContext.h"
#include "ScalarTraits.h"
#include <algorithm>
#include <utility>

namespace Korvo {

template <class T>
SparseMatrix<T>::SparseMatrix(int m_, int n_)
    : m(m_), n(n_), cData(nullptr), recordHoldsEntries(false) {}

// A copy holds entries in a map, never a record, whatever the source's store.
template <class T>
SparseMatrix<T>::SparseMatrix(const SparseMatrix<T>& B)
    : m(B.m), n(B.n), data(B.recordHoldsEntries ? readRecord(B.cData, B.n) : B.data),
      cData(nullptr), recordHoldsEntries(false) {}

template <class T>
SparseMatrix<T>::~SparseMatrix() {
  freeRecord();
}

template <class T>
void SparseMatrix<T>::freeRecord() {
  if (cData) {
    cholmod_l_free_sparse(&cData, context);
    cData = nullptr;
  }
  // The flag must fall with the record, since readers dereference cData whenever it is set.
  recordHoldsEntries = false;
}

template <class T>
void SparseMatrix<T>::releaseCholmod() {
  // The order matters: adopted entries have to reach the map before their record is freed. The
  // second call then removes a stale conversion, which toEntryMap() leaves alone.
  toEntryMap();
  freeRecord();
}

template <class T>
const SparseMatrix<T>& SparseMatrix<T>::operator=(const SparseMatrix<T>& B) {
  if (this == &B) {
    releaseCholmod();
    return *this;
  }
  // The entries are copied before anything here is released, so a copy that throws leaves this
  // matrix as it was.
  EntryMap entries = B.recordHoldsEntries ? readRecord(B.cData, B.n) : B.data;
  freeRecord();
  m = B.m;
  n = B.n;
  data = std::move(entries);
  return *this;
}

template <class T>
SparseMatrix<T>::SparseMatrix(SparseMatrix<T>&& B) noexcept
    : m(0), n(1), cData(nullptr), recordHoldsEntries(false) {
  // The initialisers above leave no record and a cleared flag, as takeEntriesOf() requires.
  takeEntriesOf(B);
}

template <class T>
void SparseMatrix<T>::takeEntriesOf(SparseMatrix<T>& B) noexcept {
  m = B.m;
  n = B.n;
  data = std::move(B.data);
  if (B.recordHoldsEntries) {
    // Since this side holds a null record and a false flag, swapping also clears both in B. A
    // stale conversion in B is not moved.
    std::swap(cData, B.cData);
    std::swap(recordHoldsEntries, B.recordHoldsEntries);
  }
  B.m = 0;
  B.n = 1;
  // A moved-from map has unspecified contents, so clearing it is what guarantees that B is empty.
  B.data.clear();
}

template <class T>
const SparseMatrix<T>& SparseMatrix<T>::operator=(SparseMatrix<T>&& B) noexcept {
  if (this == &B) {
    releaseCholmod();
    return *this;
  }
  // Without this, an adopted record here would keep the flag set and hide a map taken from B.
  freeRecord();
  takeEntriesOf(B);
  return *this;
}

template <class T>
void SparseMatrix<T>::operator=(cholmod_sparse* B) {
  // Assigning the record this matrix already owns must do nothing; going on would free it and then
  // read it.
  if (B == cData) return;
  if (!B) {
    releaseCholmod();
    return;
  }
  freeRecord();
  data.clear();
  // The pointer and the size are set before the check because recordIsCanonical() reads cData and
  // n.
  cData = B;
  m = static_cast<int>(B->nrow);
  n = static_cast<int>(B->ncol);
  if (recordIsCanonical()) {
    recordHoldsEntries = true;
  } else {
    data = readRecord(cData, n);
    freeRecord();
  }
}

template <class T>
void SparseMatrix<T>::dropLowerTriangle() {
  if (!recordHoldsEntries) {
    // Keys are (column, row), so second > first means below the diagonal. erase() returns the next
    // iterator, which keeps the loop valid.
    for (auto it = data.begin(); it != data.end();)
      it = it->first.second > it->first.first ? data.erase(it) : std::next(it);
    return;
  }
  // A canonical record: packed, sorted columns, Real or Complex values.
  constexpr int components = ScalarTraits<T>::components;
  SuiteSparse_long* p = static_cast<SuiteSparse_long*>(cData->p);
  SuiteSparse_long* rows = static_cast<SuiteSparse_long*>(cData->i);
  double* values = static_cast<double*>(cData->x);
  SuiteSparse_long kept = 0;
  for (int j = 0; j < n; j++) {
    // Both bounds are read before p[j] is overwritten, and p[j + 1] still has its old value. kept
    // never passes k, so compacting in place destroys no unread entry. A full 2 x 2 matrix with p
    // = 0, 2, 4 ends with p = 0, 1, 3 and rows 0, 0, 1.
    const SuiteSparse_long begin = p[j], end = p[j + 1];
    p[j] = kept;
    // Rows increase within a column, so the first one below the diagonal ends the column.
    for (SuiteSparse_long k = begin; k < end && rows[k] <= j; k++, kept++) {
      rows[kept] = rows[k];
      for (int c = 0; c < components; c++)
        values[components * kept + c] = values[components * k + c];
    }
  }
  p[n] = kept;
  // Shrinking gives the memory back; should it fail, the larger arrays stay
  // and hold the same entries.
  cholmod_l_reallocate_sparse(std::max<size_t>(kept, 1), cData, context);
}

template <class T>
bool SparseMatrix<T>::recordIsCanonical() const {
  using Traits = ScalarTraits<T>;
  const cholmod_sparse* B = cData;
  // Readers take the values as one double array indexed by slot, so unpacked columns, another
  // scalar or index type, or a separate imaginary array rule the record out.
  if (!B->packed || B->xtype != Traits::xtype || B->dtype != CHOLMOD_DOUBLE ||
      B->itype != CHOLMOD_LONG || B->z != nullptr)
    return false;
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(B->p);
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(B->i);
  if (p[0] != 0) return false;
  for (int j = 0; j < n; j++) {
    if (p[j + 1] < p[j]) return false;
    // The rows themselves are checked, not the record's sorted flag. Strict increase also excludes
    // duplicates: rows 1, 3, 3 are rejected. The binary search in value() depends on this.
    for (SuiteSparse_long k = p[j] + 1; k < p[j + 1]; k++)
      if (rows[k] <= rows[k - 1]) return false;
  }
  return static_cast<size_t>(p[n]) <= B->nzmax;
}

template <class T>
typename SparseMatrix<T>::EntryMap SparseMatrix<T>::readRecord(const cholmod_sparse* B, int n) {
  using Traits = ScalarTraits<T>;
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(B->p);
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(B->i);
  const double* values = static_cast<const double*>(B->x);
  // The end position used below is only a hint: unsorted rows still land correctly, at a higher
  // cost, and a repeated row overwrites the earlier value.
  EntryMap entries;
  // Sorted records arrive in key order: appending at the end is constant
  // time per entry.
  for (int j = 0; j < n; j++)
    for (SuiteSparse_long k = p[j]; k < p[j + 1]; k++)
      entries.insert_or_assign(entries.end(), EntryIndex(j, static_cast<int>(rows[k])),
                               Traits::read(values + Traits::components * k));
  return entries;
}

template <class T>
void SparseMatrix<T>::toEntryMap() {
  if (!recordHoldsEntries) return;
  // Reading comes first, because freeRecord() destroys the source and clears the flag that makes
  // the map the live store.
  data = readRecord(cData, n);
  freeRecord();
}

template <class T>
bool SparseMatrix<T>::recordBacked() const {
  return recordHoldsEntries;
}

template <class T>
const cholmod_sparse* SparseMatrix<T>::record() const {
  // A stale conversion is withheld, as it may no longer match the map.
  return recordHoldsEntries ? cData : nullptr;
}

template <class T>
template <class F>
void SparseMatrix<T>::forEachEntry(F&& f) const {
  if (!recordHoldsEntries) {
    for (const auto& [key, value] : data) f(key.first, key.second, value);
    return;
  }
  using Traits = ScalarTraits<T>;
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(cData->p);
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(cData->i);
  const double* values = static_cast<const double*>(cData->x);
  for (int j = 0; j < n; j++)
    for (SuiteSparse_long k = p[j]; k < p[j + 1]; k++)
      f(j, static_cast<int>(rows[k]), Traits::read(values + Traits::components * k));
}

template <class T>
typename SparseMatrix<T>::EntryView SparseMatrix<T>::entries() const {
  return EntryView(this);
}

template <class T>
typename SparseMatrix<T>::EntryView::Iterator SparseMatrix<T>::EntryView::begin() const {
  Iterator it;
  it.A = A;
  if (!A->recordHoldsEntries) {
    it.map = A->data.cbegin();
    return it;
  }
  // Leading empty columns are skipped so that column is the one containing slot 0: p = 0, 0, 2
  // starts at column 1. Without entries it runs to n, still at slot 0.
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(A->cData->p);
  while (it.column < A->n && p[it.column + 1] == 0) it.column++;
  return it;
}

template <class T>
typename SparseMatrix<T>::EntryView::Iterator SparseMatrix<T>::EntryView::end() const {
  Iterator it;
  it.A = A;
  if (!A->recordHoldsEntries) {
    it.map = A->data.cend();
    return it;
  }
  it.column = A->n;
  // Iterators compare by slot, not by column, so p[n] marks the end, and an empty record gives
  // begin() == end().
  it.slot = static_cast<long>(static_cast<const SuiteSparse_long*>(A->cData->p)[A->n]);
  return it;
}

template <class T>
typename SparseMatrix<T>::Entry SparseMatrix<T>::EntryView::Iterator::operator*() const {
  if (!A->recordHoldsEntries) return Entry(map->first, map->second);
  using Traits = ScalarTraits<T>;
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(A->cData->i);
  const double* values = static_cast<const double*>(A->cData->x);
  return Entry(EntryIndex(static_cast<int>(column), static_cast<int>(rows[slot])),
               Traits::read(values + Traits::components * slot));
}

template <class T>
typename SparseMatrix<T>::EntryView::Iterator& SparseMatrix<T>::EntryView::Iterator::operator++() {
  if (!A->recordHoldsEntries) {
    ++map;
    return *this;
  }
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(A->cData->p);
  // After the step, columns ending at the new slot are passed over, empty ones included: with p =
  // 0, 2, 2, 3, going from slot 1 to 2 moves from column 0 to column 2.
  slot++;
  while (column < A->n && p[column + 1] == slot) column++;
  return *this;
}

template <class T>
void SparseMatrix<T>::resize(int m_, int n_) {
  m = m_;
  n = n_;
  data.clear();
  recordHoldsEntries = false; // the record stays, as a stale conversion
}

template <class T>
int SparseMatrix<T>::nRows() const {
  return m;
}

template <class T>
int SparseMatrix<T>::nColumns() const {
  return n;
}

template <class T>
int SparseMatrix<T>::nNonZeros() const {
  // The last column start equals the number of stored entries, explicit zeros included.
  if (recordHoldsEntries)
    return static_cast<int>(static_cast<const SuiteSparse_long*>(cData->p)[n]);
  return static_cast<int>(data.size());
}

template <class T>
T& SparseMatrix<T>::operator()(int row, int col) {
  toEntryMap();
  // An existing value is left untouched; only an absent key gets the zero. The reference points
  // into the map, so it ends when the entry is erased or the map cleared.
  return data.try_emplace(EntryIndex(col, row), T(0.)).first->second;
}

template <class T>
T SparseMatrix<T>::value(int row, int col) const {
  if (recordHoldsEntries) {
    // A column outside the matrix would index past the column starts. A row outside it needs no
    // test, because the search simply fails to find it.
    if (col < 0 || col >= n) return T(0.);
    const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(cData->p);
    const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(cData->i);
    const SuiteSparse_long* e = std::lower_bound(rows + p[col], rows + p[col + 1], row);
    if (e == rows + p[col + 1] || *e != row) return T(0.);
    return ScalarTraits<T>::read(static_cast<const double*>(cData->x) +
                                 ScalarTraits<T>::components * (e - rows));
  }
  auto e = data.find(EntryIndex(col, row));
  return e == data.end() ? T(0.) : e->second;
}

template <class T>
void SparseMatrix<T>::shift(double c) {
  // The range comes from the row count, so the matrix needs at least as many columns as rows.
  for (int i = 0; i < m; i++) (*this)(i, i) += c;
}

template <class T>
void SparseMatrix<T>::operator+=(const SparseMatrix<T>& B) {
  // Adding a copy keeps the entries being read apart from the map being edited.
  if (&B == this) {
    *this += SparseMatrix<T>(B);
    return;
  }
  toEntryMap();
  B.forEachEntry([&](int col, int row, const T& value) {
    // A new entry starts at zero and then receives the value, so a stored -0. arrives as 0.
    data.try_emplace(EntryIndex(col, row), T(0.)).first->second += value;
  });
}

template <class T>
SparseMatrix<T> SparseMatrix<T>::operator+(const SparseMatrix<T>& B) const {
  SparseMatrix<T> C(m, n);
  // C starts map-backed and empty, so the operands are only read and each keeps its own store.
  C += *this;
  C += B;
  return C;
}

template <class T>
DenseMatrix<T> SparseMatrix<T>::operator*(const DenseMatrix<T>& B) const {
  const int nb = B.nColumns();
  // Both branches only add to C, so it has to start as zeros.
  DenseMatrix<T> C(m, nb);
  if (recordHoldsEntries) {
    // Columns ascending, rows ascending within each: the terms of every sum
    // come in the order of the (column, row) walk below.
    using Traits = ScalarTraits<T>;
    const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(cData->p);
    const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(cData->i);
    const double* values = static_cast<const double*>(cData->x);
    for (int c = 0; c < n; c++) {
      for (SuiteSparse_long e = p[c]; e < p[c + 1]; e++) {
        const T a = Traits::read(values + Traits::components * e);
        const int r = static_cast<int>(rows[e]);
        // An entry in column c and row r adds a times row c of B to row r of C.
        for (int k = 0; k < nb; k++) C(r, k) += a * B(c, k);
      }
    }
    return C;
  }
  for (const auto& [key, a] : data) {
    const int c = key.first;
    const int r = key.second;
    for (int k = 0; k < nb; k++) C(r, k) += a * B(c, k);
  }
  return C;
}

template <class T>
void SparseMatrix<T>::allocateSparse() {
  cData =
      cholmod_l_allocate_sparse(m, n, data.size(), true, true, 0, ScalarTraits<T>::xtype, context);
}

template <class T>
void SparseMatrix<T>::setEntry(const typename EntryMap::const_iterator& e, int k, double* values) {
  // The slot is widened before the multiplication, so the offset is not computed in int.
  ScalarTraits<T>::write(e->second, values + ScalarTraits<T>::components * static_cast<size_t>(k));
}

template <class T>
cholmod_sparse* SparseMatrix<T>::to_cholmod() {
  if (recordHoldsEntries) {
    // A solver may have changed stype. Marking the columns sorted is justified because adoption
    // checked their rows.
    cData->stype = 0;
    cData->sorted = true;
    return cData;
  }
  // The previous conversion goes before the new one is allocated, so the two never take memory
  // together; pointers from an earlier call become invalid here.
  freeRecord();
  allocateSparse();
  if (!cData) return nullptr;
  SuiteSparse_long* p = static_cast<SuiteSparse_long*>(cData->p);
  SuiteSparse_long* rows = static_cast<SuiteSparse_long*>(cData->i);
  double* values = static_cast<double*>(cData->x);
  // The map is ordered by (column, row), so one pass yields sorted columns.
  SuiteSparse_long k = 0;
  // c is the last column whose start has been written, -1 for none.
  int c = -1;
  for (auto e = data.cbegin(); e != data.cend(); ++e) {
    const int j = e->first.first;
    if (j > c) {
      // Fills the starts of column j and of empty columns before it. With four columns, two
      // entries in column 0 and one in column 2, p becomes 0, 2, 2, 3, 3, the last two written
      // after the loop.
      std::fill(p + (c + 1), p + (j + 1), k);
      c = j;
    }
    rows[k] = e->first.second;
    setEntry(e, static_cast<int>(k), values);
    k++;
  }
  // Closes the last used column and any empty ones after it; with no entries at all, every start
  // becomes 0.
  std::fill(p + (c + 1), p + (n + 1), k);
  return cData;
}

template <class T>
SparseMatrix<T> operator*(const T& c, const SparseMatrix<T>& A) {
  SparseMatrix<T> B;
  // Copy assignment leaves B map-backed whatever A uses, so the loop over B.data reaches every
  // entry.
  B = A;
  for (auto& entry : B.data) entry.second = c * entry.second;
  return B;
}

template <class T>
std::ostream& operator<<(std::ostream& os, const SparseMatrix<T>& o) {
  DenseMatrix<T> D(o.nRows(), o.nColumns());
  // Keys hold the column first while D takes the row first. The dense copy costs m x n values,
  // however few are stored.
  for (const auto& [key, value] : o.entries()) D(key.second, key.first) = value;
  return os << D;
}

// The two operators are not members, so instantiating the class does not cover them and they are
// listed separately.
#define LW_INSTANTIATE_SPARSE(T)                                                                   \
  template class SparseMatrix<T>;                                                                  \
  template SparseMatrix<T> operator*(const T&, const SparseMatrix<T>&);                            \
  template std::ostream& operator<<(std::ostream&, const SparseMatrix<T>&);

LW_INSTANTIATE_SPARSE(Real)
LW_INSTANTIATE_SPARSE(Complex)

#undef LW_INSTANTIATE_SPARSE

} // namespace Korvo

/*
 * Stores a sparse matrix as an ordered map from (column, row) to value and converts it to and from
 * cholmod records. Arithmetic and element access work on the map alone, while cData is a separate
 * record that the matrix owns. to_cholmod() builds that record afresh from the map, and assigning
 * a cholmod_sparse pointer adopts the record and rebuilds the map from it. Later edits of the map
 * do not reach a record already built, so convert again after changing entries. Quaternion
 * matrices become real ones with a 4 x 4 block per entry.
 */
#include "SparseMatrix.h"
#include "LinearContext.h"
#include "ScalarTraits.h"
#include <algorithm>
#include <utility>

namespace Korvo {

template <class T>
SparseMatrix<T>::SparseMatrix(int m_, int n_) : m(m_), n(n_), cData(nullptr) {}

template <class T>
SparseMatrix<T>::SparseMatrix(const SparseMatrix<T>& B)
    : m(B.m), n(B.n), data(B.data), cData(nullptr) {}

template <class T>
SparseMatrix<T>::~SparseMatrix() {
  releaseCholmod();
}

// Freeing goes through the shared cholmod context, so a matrix that holds a record has to be
// destroyed while that context is still usable.
template <class T>
void SparseMatrix<T>::releaseCholmod() {
  if (cData) {
    cholmod_l_free_sparse(&cData, context);
    cData = nullptr;
  }
}

// The record is not copied: the target drops its own and builds a new one on demand.
// Self-assignment keeps the entries but still drops the record.
template <class T>
const SparseMatrix<T>& SparseMatrix<T>::operator=(const SparseMatrix<T>& B) {
  releaseCholmod();
  m = B.m;
  n = B.n;
  if (this != &B) data = B.data;
  return *this;
}

// The source is left as an empty 0 x 1 matrix. Its cholmod record stays with it and is freed by
// its own destructor, so no record gets two owners.
template <class T>
SparseMatrix<T>::SparseMatrix(SparseMatrix<T>&& B) noexcept
    : m(B.m), n(B.n), data(std::move(B.data)), cData(nullptr) {
  B.m = 0;
  B.n = 1;
  B.data.clear();
}

template <class T>
const SparseMatrix<T>& SparseMatrix<T>::operator=(SparseMatrix<T>&& B) noexcept {
  releaseCholmod();
  if (this != &B) {
    m = B.m;
    n = B.n;
    data = std::move(B.data);
    B.m = 0;
    B.n = 1;
    B.data.clear();
  }
  return *this;
}

// Takes ownership of B, so the caller must not free it. Passing the record already held returns at
// once without rereading it, and null drops the old record but leaves entries and size alone.
template <class T>
void SparseMatrix<T>::operator=(cholmod_sparse* B) {
  if (B == cData) return;
  releaseCholmod();
  cData = B;
  if (!B) return;

  using Traits = ScalarTraits<T>;
  // The loops below take column j as p[j] to p[j + 1] - 1, which requires a packed record with
  // long indices and double values.
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(B->p);
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(B->i);
  const double* values = static_cast<const double*>(B->x);
  data.clear();
  if constexpr (Traits::components == 4) {
    // The inverse of the block expansion: column 4c of block (r, c) holds the
    // components of entry (r, c) in rows 4r..4r+3.
    m = static_cast<int>(B->nrow / 4);
    n = static_cast<int>(B->ncol / 4);
    // Only the first column of each block is read, since it already holds all four components. A
    // value at row 6 of column 4 goes to entry (1, 1), component 2.
    for (int j = 0; j < 4 * n; j += 4)
      for (SuiteSparse_long k = p[j]; k < p[j + 1]; k++)
        data[EntryIndex(j / 4, static_cast<int>(rows[k] / 4))][static_cast<int>(rows[k] % 4)] =
            values[k];
  } else {
    m = static_cast<int>(B->nrow);
    n = static_cast<int>(B->ncol);
    // Sorted records arrive in key order: appending at the end is constant
    // time per entry.
    for (int j = 0; j < n; j++)
      for (SuiteSparse_long k = p[j]; k < p[j + 1]; k++)
        data.insert_or_assign(data.end(), EntryIndex(j, static_cast<int>(rows[k])),
                              Traits::read(values + Traits::components * k));
  }
}

// Drops the entries even when the size is unchanged. A cholmod record built earlier stays until
// the next conversion or assignment.
template <class T>
void SparseMatrix<T>::resize(int m_, int n_) {
  m = m_;
  n = n_;
  data.clear();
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
  return static_cast<int>(data.size());
}

template <class T>
const typename SparseMatrix<T>::EntryMap& SparseMatrix<T>::entries() const {
  return data;
}

// Access inserts a missing entry as a stored zero, so even a read through this operator grows the
// pattern and nNonZeros(). Use value() to look without inserting.
template <class T>
T& SparseMatrix<T>::operator()(int row, int col) {
  return data.try_emplace(EntryIndex(col, row), T(0.)).first->second;
}

template <class T>
T SparseMatrix<T>::value(int row, int col) const {
  auto e = data.find(EntryIndex(col, row));
  return e == data.end() ? T(0.) : e->second;
}

// Missing diagonal entries are created, so an empty 3 x 3 matrix holds three entries afterwards.
template <class T>
void SparseMatrix<T>::shift(double c) {
  for (int i = 0; i < m; i++) (*this)(i, i) += c;
}

template <class T>
void SparseMatrix<T>::operator+=(const SparseMatrix<T>& B) {
  for (const auto& [key, value] : B.data) data.try_emplace(key, T(0.)).first->second += value;
}

template <class T>
SparseMatrix<T> SparseMatrix<T>::operator+(const SparseMatrix<T>& B) const {
  SparseMatrix<T> C(m, n);
  C += *this;
  C += B;
  return C;
}

// Each stored entry (r, c) adds a times row c of B to row r of the result. The factor a stays on
// the left because quaternion products do not commute.
template <class T>
DenseMatrix<T> SparseMatrix<T>::operator*(const DenseMatrix<T>& B) const {
  const int nb = B.nColumns();
  DenseMatrix<T> C(m, nb);
  for (const auto& [key, a] : data) {
    const int c = key.first;
    const int r = key.second;
    for (int k = 0; k < nb; k++) C(r, k) += a * B(c, k);
  }
  return C;
}

template <class T>
void SparseMatrix<T>::allocateSparse() {
  const size_t scale = ScalarTraits<T>::components == 4 ? 4 : 1;
  cData = cholmod_l_allocate_sparse(scale * m, scale * n, data.size(), true, true, 0,
                                    ScalarTraits<T>::xtype, context);
}

// Entry k starts at k times the component count: with two components per value, entry 3 begins at
// values[6].
template <class T>
void SparseMatrix<T>::setEntry(const typename EntryMap::const_iterator& e, int k, double* values) {
  ScalarTraits<T>::write(e->second, values + ScalarTraits<T>::components * static_cast<size_t>(k));
}

namespace {

// The block of an expanded entry is the matrix of left multiplication by q
// on the components (0, 1, 2, 3); all 16 entries are stored, zeros included.
void writeQuaternionBlock(SparseMatrix<Real>& R, int r, int c, const Quaternion& q) {
  // Entry (1, 2) fills rows 4 to 7 and columns 8 to 11 of the real matrix.
  double block[4][4];
  q.toMatrix(block);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) R(4 * r + i, 4 * c + j) = block[i][j];
}

} // namespace

// The returned record belongs to this matrix and lasts until the next conversion, assignment or
// destruction. Null means cholmod could not allocate it.
template <class T>
cholmod_sparse* SparseMatrix<T>::to_cholmod() {
  releaseCholmod();
  if constexpr (ScalarTraits<T>::components == 4) {
    SparseMatrix<Real> expanded(4 * m, 4 * n);
    for (const auto& [key, q] : data) writeQuaternionBlock(expanded, key.second, key.first, q);
    cholmod_sparse* record = expanded.to_cholmod();
    // The temporary frees its own record at the end of this branch, so a copy has to be kept.
    if (record) cData = cholmod_l_copy_sparse(record, context);
    return cData;
  } else {
    allocateSparse();
    if (!cData) return nullptr;
    SuiteSparse_long* p = static_cast<SuiteSparse_long*>(cData->p);
    SuiteSparse_long* rows = static_cast<SuiteSparse_long*>(cData->i);
    double* values = static_cast<double*>(cData->x);
    // The map is ordered by (column, row), so one pass yields sorted columns.
    SuiteSparse_long k = 0;
    // c is the last column whose start is set. With four columns, two entries in column 0 and one
    // in column 2, p becomes 0, 2, 2, 3, 3: empty columns get the start of the next one, and the
    // final fill closes the rest.
    int c = -1;
    for (auto e = data.cbegin(); e != data.cend(); ++e) {
      const int j = e->first.first;
      if (j > c) {
        std::fill(p + (c + 1), p + (j + 1), k);
        c = j;
      }
      rows[k] = e->first.second;
      setEntry(e, static_cast<int>(k), values);
      k++;
    }
    std::fill(p + (c + 1), p + (n + 1), k);
    return cData;
  }
}

// c multiplies from the left, which matters for quaternions. The assignment copies the entries but
// no cholmod record.
template <class T>
SparseMatrix<T> operator*(const T& c, const SparseMatrix<T>& A) {
  SparseMatrix<T> B;
  B = A;
  for (auto& entry : B.data) entry.second = c * entry.second;
  return B;
}

// Prints through a full dense copy, so memory grows with rows times columns, not with the stored
// entries.
template <class T>
std::ostream& operator<<(std::ostream& os, const SparseMatrix<T>& o) {
  DenseMatrix<T> D(o.nRows(), o.nColumns());
  for (const auto& [key, value] : o.entries()) D(key.second, key.first) = value;
  return os << D;
}

// The template bodies live in this source file, so other files can link only against the scalar
// types instantiated here.
#define LW_INSTANTIATE_SPARSE(T)                                                                   \
  template class SparseMatrix<T>;                                                                  \
  template SparseMatrix<T> operator*(const T&, const SparseMatrix<T>&);                            \
  template std::ostream& operator<<(std::ostream&, const SparseMatrix<T>&);

LW_INSTANTIATE_SPARSE(Real)
LW_INSTANTIATE_SPARSE(Complex)
LW_INSTANTIATE_SPARSE(Quaternion)

#undef LW_INSTANTIATE_SPARSE

} // namespace Korvo

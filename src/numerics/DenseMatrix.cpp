/*
 * Keeps a dense matrix's entries in a vector and exchanges them with CHOLMOD by copying, so
 * entries and record never share memory. Conversion builds a new record from the entries;
 * assignment from a record keeps that record and copies its values in. Both use the one cached
 * pointer, so the old record is freed before another takes its place. Later changes to the entries
 * do not reach a record already handed out.
 */
#include "DenseMatrix.h"
#include "LinearContext.h"
#include "ScalarTraits.h"
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <utility>

namespace Korvo {

template <class T>
DenseMatrix<T>::DenseMatrix(int m_, int n_)
    : m(m_), n(n_), data(static_cast<size_t>(m_) * n_, T(0.)), cData(nullptr) {}

template <class T>
DenseMatrix<T>::DenseMatrix(const DenseMatrix<T>& A)
    : m(A.m), n(A.n), data(A.data), cData(nullptr) {}

template <class T>
DenseMatrix<T>::~DenseMatrix() {
  releaseCholmod();
}

// An adopted record is freed here too, so it must come from CHOLMOD's long-integer (cholmod_l_)
// interface.
template <class T>
void DenseMatrix<T>::releaseCholmod() {
  if (cData) {
    cholmod_l_free_dense(&cData, context);
    cData = nullptr;
  }
}

template <class T>
const DenseMatrix<T>& DenseMatrix<T>::operator=(const DenseMatrix<T>& B) {
  // Runs before the self-assignment test, so assigning a matrix to itself still drops its record
  // but keeps the entries.
  releaseCholmod();
  if (this != &B) {
    m = B.m;
    n = B.n;
    data = B.data;
  }
  return *this;
}

template <class T>
DenseMatrix<T>::DenseMatrix(DenseMatrix<T>&& B) noexcept
    : m(B.m), n(B.n), data(std::move(B.data)), cData(nullptr) {
  B.m = 0;
  B.n = 1;
  B.data.clear();
}

template <class T>
const DenseMatrix<T>& DenseMatrix<T>::operator=(DenseMatrix<T>&& B) noexcept {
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

template <class T>
void DenseMatrix<T>::operator=(cholmod_dense* A) {
  // Without this return, reassigning the held record would free it and then read it.
  if (A == cData) return;
  releaseCholmod();
  cData = A;
  if (!A) return;

  using Traits = ScalarTraits<T>;
  const double* values = static_cast<const double*>(A->x);
  m = static_cast<int>(A->nrow);
  n = static_cast<int>(A->ncol);
  data.resize(static_cast<size_t>(m) * n);
  // Columns lie d apart in the record but m apart here: with m = 3 and d = 4, entry (1, 2) is read
  // at 9 and stored at 7.
  const size_t d = A->d;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < m; i++)
      data[i + static_cast<size_t>(j) * m] =
          Traits::read(values + Traits::components * (i + j * d));
}

template <class T>
void DenseMatrix<T>::randomize() {
  using Traits = ScalarTraits<T>;
  double components[4];
  for (T& entry : data) {
    // One statement per draw keeps the order of the rand() calls fixed.
    for (int c = 0; c < Traits::components; c++)
      components[c] = 2. * (std::rand() * 4.656612875245797e-10) - 1.;
    entry = Traits::read(components);
  }
}

template <class T>
cholmod_dense* DenseMatrix<T>::to_cholmod() {
  using Traits = ScalarTraits<T>;
  releaseCholmod();
  // Passing m as the leading dimensions leaves no padding, so one flat index k serves both arrays.
  cData = cholmod_l_allocate_dense(m, n, m, Traits::xtype, context);
  if (!cData) return nullptr;
  double* values = static_cast<double*>(cData->x);
  for (size_t k = 0; k < data.size(); k++) Traits::write(data[k], values + Traits::components * k);
  return cData;
}

namespace {

// Matrix text form of one entry; the widths line up the columns of entries
// of the same sign pattern.
void writeEntry(std::ostream& os, const Real& x) {
  // Each branch fills ten characters at two-digit exponents: 1.5 prints as " 1.500e+00".
  if (x == 0.) {
    os << " 0        ";
  } else if (x > 0.) {
    os << " " << static_cast<double>(x);
  } else {
    os << static_cast<double>(x);
  }
  os << " ";
}

void writeEntry(std::ostream& os, const Complex& z) {
  if (z.re == 0.) {
    os << " 0       ";
  } else {
    if (z.re > 0.) os << " ";
    os << z.re << " ";
  }
  if (z.im != 0.) {
    os << (z.im > 0. ? "+" : "-") << std::fabs(z.im) << "i ";
  } else {
    os << "           ";
  }
}

} // namespace

template <class T>
std::ostream& operator<<(std::ostream& os, const DenseMatrix<T>& o) {
  const bool real = ScalarTraits<T>::components == 1;
  // These settings stay on the stream after the call.
  os << std::scientific << std::setprecision(real ? 3 : 2);
  for (int i = 0; i < o.nRows(); i++) {
    os << "[ ";
    for (int j = 0; j < o.nColumns(); j++) writeEntry(os, o(i, j));
    os << (real ? "]" : " ]") << std::endl;
  }
  return os;
}

// The template bodies are visible only here, so another entry type needs its own line below to
// link.
#define LW_INSTANTIATE_DENSE(T)                                                                    \
  template class DenseMatrix<T>;                                                                   \
  template std::ostream& operator<<(std::ostream&, const DenseMatrix<T>&);

LW_INSTANTIATE_DENSE(Real)
LW_INSTANTIATE_DENSE(Complex)

#undef LW_INSTANTIATE_DENSE

} // namespace Korvo

#pragma once
// How each entry type of the matrix templates maps onto the doubles of the
// solver library's records: the number of real components and their order.
#include "Complex.h"
#include "Real.h"
#include <cholmod.h>

namespace Korvo {

template <class T>
struct ScalarTraits;

template <>
struct ScalarTraits<Real> {
  static constexpr int components = 1;
  static constexpr int xtype = CHOLMOD_REAL;
  static void write(const Real& x, double* out) { out[0] = x; }
  static Real read(const double* in) { return Real(in[0]); }
};

template <>
struct ScalarTraits<Complex> {
  static constexpr int components = 2;
  static constexpr int xtype = CHOLMOD_COMPLEX;
  static void write(const Complex& z, double* out) {
    out[0] = z.re;
    out[1] = z.im;
  }
  static Complex read(const double* in) { return Complex(in[0], in[1]); }
};

} // namespace Korvo

#pragma once
// How each entry type of the matrix templates maps onto the doubles of the
// solver library's records: the number of real components and their order.
#include "Complex.h"
#include "Quaternion.h"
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

// A quaternion travels as four real numbers (s, v.x, v.y, v.z).
template <>
struct ScalarTraits<Quaternion> {
  static constexpr int components = 4;
  static constexpr int xtype = CHOLMOD_REAL;
  static void write(const Quaternion& q, double* out) {
    for (int c = 0; c < 4; c++) out[c] = q[c];
  }
  static Quaternion read(const double* in) { return Quaternion(in[0], in[1], in[2], in[3]); }
};

} // namespace Korvo

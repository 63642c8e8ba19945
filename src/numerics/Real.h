#pragma once
#include <cmath>

namespace Korvo {

// A real scalar with the same interface as Complex, so that the matrix
// templates and solvers are written once for both. Every
// operation is defined here: the solvers' inner loops run over Real, and a
// call per addition would cost more than the addition.
class Real {
public:
  Real(double x = 0.) : value(x) {}
  operator double() const { return value; }

  void operator+=(double x) { value += x; }
  void operator-=(double x) { value -= x; }
  void operator*=(double x) { value *= x; }
  void operator/=(double x) { value /= x; }

  Real bar() const { return value; }                     // the value itself
  Real inv() const { return 1. / value; }                // 1/x
  double norm() const { return std::fabs(value); }       // |x|
  double norm2() const { return value * value; }         // x^2
  Real unit() const { return value / std::fabs(value); } // x/|x|

  double value;
};

} // namespace Korvo

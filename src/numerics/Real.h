#pragma once

namespace Korvo {

// A real scalar with the same interface as Complex and Quaternion, so that
// the matrix templates and solvers are written once for all three.
class Real {
public:
  Real(double x = 0.);
  operator double() const;

  void operator+=(double x);
  void operator-=(double x);
  void operator*=(double x);
  void operator/=(double x);

  Real bar() const;     // the value itself
  Real inv() const;     // 1/x
  double norm() const;  // |x|
  double norm2() const; // x^2
  Real unit() const;    // x/|x|

  double value;
};

} // namespace Korvo

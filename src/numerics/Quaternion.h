#pragma once
#include "Complex.h"
#include "Vector.h"
#include <ostream>

namespace Korvo {

// Quaternion s + v with real part s and imaginary part v = (i, j, k).
class Quaternion {
public:
  Quaternion(); // zero
  Quaternion(const Quaternion& q);
  Quaternion(double s, double vi, double vj, double vk);
  Quaternion(double s, const Vector& v);
  Quaternion(double s);         // real
  Quaternion(const Vector& v);  // pure imaginary
  Quaternion(const Complex& z); // (re; im, 0, 0)

  const Quaternion& operator=(double s);        // s, v = 0
  const Quaternion& operator=(const Vector& v); // 0, v
  Quaternion& operator=(const Quaternion& q) = default;

  double& operator[](int index); // 0 = s, 1..3 = v
  const double& operator[](int index) const;

  void toMatrix(double Q[4][4]) const; // left multiplication by this

  double& re();
  const double& re() const;
  Vector& im();
  const Vector& im() const;

  Quaternion operator+(const Quaternion& q) const;
  Quaternion operator-(const Quaternion& q) const;
  Quaternion operator-() const;
  Quaternion operator*(double c) const;
  Quaternion operator/(double c) const;
  Quaternion operator*(const Quaternion& q) const; // Hamilton product
  void operator+=(const Quaternion& q);
  void operator+=(double c); // real part only
  void operator-=(const Quaternion& q);
  void operator-=(double c); // real part only
  void operator*=(double c);
  void operator*=(const Quaternion& q); // multiplies on the right
  void operator/=(double c);

  Quaternion conj() const;
  Quaternion bar() const;
  Quaternion inv() const; // bar() / norm2()
  double norm() const;
  double norm2() const;
  Quaternion unit() const;
  void normalize();

  // Exact comparison of every component (NaN compares unequal).
  bool operator==(const Quaternion& o) const = default;

  double s;
  Vector v;
};

Quaternion operator*(double c, const Quaternion& q);
// Great-arc interpolation of the directions, linear in the moduli; no
// shortest-arc flip and no small-angle fallback.
Quaternion slerp(const Quaternion& q0, const Quaternion& q1, double t);
// "( s, [ x y z ] )"
std::ostream& operator<<(std::ostream& os, const Quaternion& q);

} // namespace Korvo

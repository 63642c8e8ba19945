#pragma once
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
  Quaternion(double s); // real

  const Quaternion& operator=(double s); // s, v = 0
  Quaternion& operator=(const Quaternion& q) = default;

  double& operator[](int index); // 0 = s, 1..3 = v
  const double& operator[](int index) const;

  const double& re() const;
  Vector& im();
  const Vector& im() const;

  Quaternion operator+(const Quaternion& q) const;
  Quaternion operator*(double c) const;
  Quaternion operator/(double c) const;
  Quaternion operator*(const Quaternion& q) const; // Hamilton product
  void operator/=(double c);

  Quaternion bar() const;
  double norm() const;
  Quaternion unit() const;
  void normalize();

  // Exact comparison of every component (NaN compares unequal).
  bool operator==(const Quaternion& o) const = default;

  double s;
  Vector v;
};

Quaternion operator*(double c, const Quaternion& q);
// "( s, [ x y z ] )"
std::ostream& operator<<(std::ostream& os, const Quaternion& q);

} // namespace Korvo

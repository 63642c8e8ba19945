#pragma once
#include <ostream>

namespace Korvo {

// A 3-vector of doubles: positions, normals, tangents.
class Vector {
public:
  Vector();
  Vector(double x, double y, double z);

  double& operator[](const int& index); // 0 = x, 1 = y, 2 = z
  const double& operator[](const int& index) const;

  Vector operator+(const Vector& v) const;
  Vector operator-(const Vector& v) const;
  Vector operator-() const;
  Vector operator*(const double& c) const;
  Vector operator/(const double& c) const; // multiplies by 1/c
  void operator+=(const Vector& v);
  void operator-=(const Vector& v);
  void operator*=(const double& c);
  void operator/=(const double& c); // multiplies by 1/c

  double norm() const;
  double norm2() const;
  double normInf() const; // largest absolute component
  void normalize();       // in place, times 1/norm()
  Vector unit() const;    // times 1/norm()
  Vector abs() const;     // component-wise absolute values

  // Replaces the vector by a random unit vector, uniform on the sphere,
  // from two rand() draws: first the height, then the azimuth.
  void randSphere();

  // Exact comparison of every component (NaN compares unequal).
  bool operator==(const Vector& o) const = default;

  double x, y, z;
};

Vector operator*(const double& c, const Vector& v);
double dot(const Vector& u, const Vector& v);
Vector cross(const Vector& u, const Vector& v);
// "[ x y z ]" with the stream's current number format.
std::ostream& operator<<(std::ostream& os, const Vector& v);

} // namespace Korvo

#pragma once
#include <cmath>
#include <ostream>

namespace Korvo {

// A 3-vector of doubles: positions, normals, tangents.
class Vector {
public:
  Vector() : x(0.), y(0.), z(0.) {}
  Vector(double x0, double y0, double z0) : x(x0), y(y0), z(z0) {}

  double& operator[](const int& index) { // 0 = x, 1 = y, 2 = z
    return index == 0 ? x : (index == 1 ? y : z);
  }
  const double& operator[](const int& index) const { return index == 0 ? x : (index == 1 ? y : z); }

  Vector operator+(const Vector& v) const { return Vector(x + v.x, y + v.y, z + v.z); }
  Vector operator-(const Vector& v) const { return Vector(x - v.x, y - v.y, z - v.z); }
  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector operator*(const double& c) const { return Vector(x * c, y * c, z * c); }
  // Division multiplies by the reciprocal (one division instead of three);
  // callers' rounding depends on this.
  Vector operator/(const double& c) const { return *this * (1. / c); }
  void operator+=(const Vector& v) {
    x += v.x;
    y += v.y;
    z += v.z;
  }
  void operator-=(const Vector& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
  }
  void operator*=(const double& c) {
    x *= c;
    y *= c;
    z *= c;
  }
  void operator/=(const double& c) { *this *= 1. / c; } // multiplies by 1/c

  double norm() const;
  double norm2() const;
  void normalize();    // in place, times 1/norm()
  Vector unit() const; // times 1/norm()

  // Exact comparison of every component (NaN compares unequal).
  bool operator==(const Vector& o) const = default;

  double x, y, z;
};

// The arithmetic is defined here so that geometry loops inline it.
inline Vector operator*(const double& c, const Vector& v) { return v * c; }
inline double dot(const Vector& u, const Vector& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }
inline Vector cross(const Vector& u, const Vector& v) {
  return Vector(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}
inline double Vector::norm2() const { return dot(*this, *this); }
inline double Vector::norm() const { return std::sqrt(norm2()); }
inline void Vector::normalize() { *this /= norm(); }
inline Vector Vector::unit() const { return *this / norm(); }

// "[ x y z ]" with the stream's current number format.
std::ostream& operator<<(std::ostream& os, const Vector& v);

} // namespace Korvo

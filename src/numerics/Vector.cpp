#include "Vector.h"
#include <cmath>
#include <cstdlib>

namespace Korvo {

Vector::Vector() : x(0.), y(0.), z(0.) {}
Vector::Vector(double x0, double y0, double z0) : x(x0), y(y0), z(z0) {}

double& Vector::operator[](const int& index) { return index == 0 ? x : (index == 1 ? y : z); }

const double& Vector::operator[](const int& index) const {
  return index == 0 ? x : (index == 1 ? y : z);
}

Vector Vector::operator+(const Vector& v) const { return Vector(x + v.x, y + v.y, z + v.z); }
Vector Vector::operator-(const Vector& v) const { return Vector(x - v.x, y - v.y, z - v.z); }
Vector Vector::operator-() const { return Vector(-x, -y, -z); }
Vector Vector::operator*(const double& c) const { return Vector(x * c, y * c, z * c); }

// Division multiplies by the reciprocal (one division instead of three);
// callers' rounding depends on this.
Vector Vector::operator/(const double& c) const { return *this * (1. / c); }

void Vector::operator+=(const Vector& v) {
  x += v.x;
  y += v.y;
  z += v.z;
}

void Vector::operator-=(const Vector& v) {
  x -= v.x;
  y -= v.y;
  z -= v.z;
}

void Vector::operator*=(const double& c) {
  x *= c;
  y *= c;
  z *= c;
}

void Vector::operator/=(const double& c) { *this *= 1. / c; }

double Vector::norm() const { return std::sqrt(norm2()); }
double Vector::norm2() const { return dot(*this, *this); }

double Vector::normInf() const {
  return std::fmax(std::fmax(std::fabs(x), std::fabs(y)), std::fabs(z));
}

void Vector::normalize() { *this /= norm(); }
Vector Vector::unit() const { return *this / norm(); }
Vector Vector::abs() const { return Vector(std::fabs(x), std::fabs(y), std::fabs(z)); }

void Vector::randSphere() {
  // The height is drawn before the azimuth: seeded runs depend on the order.
  double c = 2. * std::rand() / 2147483647.;
  double theta = 2. * M_PI * std::rand() / 2147483647.;
  double rho = std::sqrt(c * (2. - c));
  x = rho * std::cos(theta);
  y = rho * std::sin(theta);
  z = 1. - c;
}

Vector operator*(const double& c, const Vector& v) { return v * c; }

double dot(const Vector& u, const Vector& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

Vector cross(const Vector& u, const Vector& v) {
  return Vector(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

std::ostream& operator<<(std::ostream& os, const Vector& v) {
  return os << "[ " << v.x << " " << v.y << " " << v.z << " ]";
}

} // namespace Korvo

/*
 * Quaternion arithmetic on a real part s and a vector part v, with the product built from the
 * vector dot and cross products. Operators return new values, while /= and normalize change the
 * object itself.
 */
#include "Quaternion.h"
#include <cmath>

namespace Korvo {

Quaternion::Quaternion() : s(0.), v(0., 0., 0.) {}
Quaternion::Quaternion(const Quaternion& q) : s(q.s), v(q.v) {}
Quaternion::Quaternion(double s0, double vi, double vj, double vk) : s(s0), v(vi, vj, vk) {}
Quaternion::Quaternion(double s0, const Vector& v0) : s(s0), v(v0) {}
Quaternion::Quaternion(double s0) : s(s0), v(0., 0., 0.) {}

const Quaternion& Quaternion::operator=(double s0) {
  s = s0;
  v = Vector(0., 0., 0.);
  return *this;
}

// Index 1 maps to v[0] and 3 to v[2]; the range is not checked here.
double& Quaternion::operator[](int index) { return index == 0 ? s : v[index - 1]; }
const double& Quaternion::operator[](int index) const { return index == 0 ? s : v[index - 1]; }

const double& Quaternion::re() const { return s; }
Vector& Quaternion::im() { return v; }
const Vector& Quaternion::im() const { return v; }

Quaternion Quaternion::operator+(const Quaternion& q) const { return Quaternion(s + q.s, v + q.v); }
Quaternion Quaternion::operator*(double c) const { return Quaternion(s * c, v * c); }
Quaternion Quaternion::operator/(double c) const { return Quaternion(s / c, v / c); }

// Order matters because of the cross product: i * j gives k, but j * i gives -k.
Quaternion Quaternion::operator*(const Quaternion& q) const {
  return Quaternion(s * q.s - dot(v, q.v), s * q.v + q.s * v + cross(v, q.v));
}

void Quaternion::operator/=(double c) {
  s /= c;
  v /= c;
}

Quaternion Quaternion::bar() const { return Quaternion(s, -v); }
double Quaternion::norm() const { return std::sqrt(s * s + v.x * v.x + v.y * v.y + v.z * v.z); }
// Needs a nonzero quaternion, since zero would divide 0 by 0.
Quaternion Quaternion::unit() const { return *this / norm(); }
// The norm is computed once, before any component changes.
void Quaternion::normalize() { *this /= norm(); }

Quaternion operator*(double c, const Quaternion& q) { return q * c; }

std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
  return os << "( " << q.s << ", " << q.v << " )";
}

} // namespace Korvo

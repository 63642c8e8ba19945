#include "Quaternion.h"
#include <cmath>

namespace Korvo {

Quaternion::Quaternion() : s(0.), v(0., 0., 0.) {}
Quaternion::Quaternion(const Quaternion& q) : s(q.s), v(q.v) {}
Quaternion::Quaternion(double s0, double vi, double vj, double vk) : s(s0), v(vi, vj, vk) {}
Quaternion::Quaternion(double s0, const Vector& v0) : s(s0), v(v0) {}
Quaternion::Quaternion(double s0) : s(s0), v(0., 0., 0.) {}
Quaternion::Quaternion(const Vector& v0) : s(0.), v(v0) {}
Quaternion::Quaternion(const Complex& z) : s(z.re), v(z.im, 0., 0.) {}

const Quaternion& Quaternion::operator=(double s0) {
  s = s0;
  v = Vector(0., 0., 0.);
  return *this;
}

const Quaternion& Quaternion::operator=(const Vector& v0) {
  s = 0.;
  v = v0;
  return *this;
}

double& Quaternion::operator[](int index) { return index == 0 ? s : v[index - 1]; }
const double& Quaternion::operator[](int index) const { return index == 0 ? s : v[index - 1]; }

void Quaternion::toMatrix(double Q[4][4]) const {
  // clang-format off
  const double rows[4][4] = {{s,   -v.x, -v.y, -v.z},
                             {v.x,  s,   -v.z,  v.y},
                             {v.y,  v.z,  s,   -v.x},
                             {v.z, -v.y,  v.x,  s}};
  // clang-format on
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) Q[i][j] = rows[i][j];
}

double& Quaternion::re() { return s; }
const double& Quaternion::re() const { return s; }
Vector& Quaternion::im() { return v; }
const Vector& Quaternion::im() const { return v; }

Quaternion Quaternion::operator+(const Quaternion& q) const { return Quaternion(s + q.s, v + q.v); }
Quaternion Quaternion::operator-(const Quaternion& q) const { return Quaternion(s - q.s, v - q.v); }
Quaternion Quaternion::operator-() const { return Quaternion(-s, -v); }
Quaternion Quaternion::operator*(double c) const { return Quaternion(s * c, v * c); }
Quaternion Quaternion::operator/(double c) const { return Quaternion(s / c, v / c); }

Quaternion Quaternion::operator*(const Quaternion& q) const {
  return Quaternion(s * q.s - dot(v, q.v), s * q.v + q.s * v + cross(v, q.v));
}

void Quaternion::operator+=(const Quaternion& q) {
  s += q.s;
  v += q.v;
}

void Quaternion::operator+=(double c) { s += c; }

void Quaternion::operator-=(const Quaternion& q) {
  s -= q.s;
  v -= q.v;
}

void Quaternion::operator-=(double c) { s -= c; }

void Quaternion::operator*=(double c) {
  s *= c;
  v *= c;
}

void Quaternion::operator*=(const Quaternion& q) { *this = *this * q; }

void Quaternion::operator/=(double c) {
  s /= c;
  v /= c;
}

Quaternion Quaternion::conj() const { return Quaternion(s, -v); }
Quaternion Quaternion::bar() const { return Quaternion(s, -v); }
Quaternion Quaternion::inv() const { return bar() / norm2(); }
double Quaternion::norm() const { return std::sqrt(s * s + v.x * v.x + v.y * v.y + v.z * v.z); }
double Quaternion::norm2() const { return s * s + dot(v, v); }
Quaternion Quaternion::unit() const { return *this / norm(); }
void Quaternion::normalize() { *this /= norm(); }

Quaternion operator*(double c, const Quaternion& q) { return q * c; }

Quaternion slerp(const Quaternion& q0, const Quaternion& q1, double t) {
  double m0 = q0.norm();
  double m1 = q1.norm();
  Quaternion u0 = q0 / m0;
  Quaternion u1 = q1 / m1;
  double theta = std::acos(u0.s * u1.s + dot(u0.v, u1.v));
  Quaternion direction =
      (std::sin((1. - t) * theta) * u0 + std::sin(t * theta) * u1) / std::sin(theta);
  return ((1. - t) * m0 + t * m1) * direction;
}

std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
  return os << "( " << q.s << ", " << q.v << " )";
}

} // namespace Korvo

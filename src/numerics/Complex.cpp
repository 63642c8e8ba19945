#include "Complex.h"
#include <cmath>

namespace Korvo {

Complex::Complex(double a, double b) : re(a), im(b) {}

double& Complex::operator[](int p) { return p == 0 ? re : im; }
const double& Complex::operator[](int p) const { return p == 0 ? re : im; }

void Complex::operator+=(const Complex& z) {
  re += z.re;
  im += z.im;
}

void Complex::operator-=(const Complex& z) {
  re -= z.re;
  im -= z.im;
}

void Complex::operator*=(const Complex& z) { *this = *this * z; }

void Complex::operator*=(double r) {
  re *= r;
  im *= r;
}

void Complex::operator/=(double r) {
  re /= r;
  im /= r;
}

void Complex::operator/=(const Complex& z) { *this = *this * z.inv(); }

Complex Complex::operator-() const { return Complex(-re, -im); }
Complex Complex::bar() const { return Complex(re, -im); }

Complex Complex::inv() const {
  double d = im * im + re * re;
  return Complex(re / d, -im / d);
}

double Complex::arg() const { return std::atan2(im, re); }
double Complex::norm() const {
  // The squares overflow for moduli beyond about 1e154 (and underflow below
  // 1e-154, where the sum loses its digits or reaches 0); there the modulus
  // is still representable, and the inverse iteration's normalisation meets
  // such values on meshes of large coordinates. Elsewhere the plain formula
  // is kept, bit for bit.
  double n2 = im * im + re * re;
  if (std::isnormal(n2) || std::isnan(n2)) return std::sqrt(n2);
  return std::hypot(re, im);
}
double Complex::norm2() const { return im * im + re * re; }
Complex Complex::unit() const { return *this / norm(); }
void Complex::normalize() { *this /= norm(); }

Complex Complex::exp() const {
  double a = std::exp(re);
  return Complex(a * std::cos(im), a * std::sin(im));
}

Complex Complex::root(double k, double n) const {
  double r = norm();
  double phi = arg() / k + 2. * M_PI * n / k;
  return Complex(r * std::cos(phi), r * std::sin(phi));
}

Complex operator+(const Complex& z1, const Complex& z2) {
  return Complex(z1.re + z2.re, z1.im + z2.im);
}

Complex operator-(const Complex& z1, const Complex& z2) {
  return Complex(z1.re - z2.re, z1.im - z2.im);
}

Complex operator*(const Complex& z1, const Complex& z2) {
  return Complex(z1.re * z2.re - z1.im * z2.im, z1.re * z2.im + z1.im * z2.re);
}

Complex operator*(const Complex& z, double r) { return Complex(z.re * r, z.im * r); }
Complex operator*(double r, const Complex& z) { return z * r; }
Complex operator/(const Complex& z, double r) { return Complex(z.re / r, z.im / r); }
Complex operator/(const Complex& z1, const Complex& z2) { return z1 * z2.inv(); }

double dot(const Complex& z1, const Complex& z2) { return z1.re * z2.re + z1.im * z2.im; }
double cross(const Complex& z1, const Complex& z2) { return z1.re * z2.im - z1.im * z2.re; }

std::ostream& operator<<(std::ostream& os, const Complex& o) {
  if (o.im > 0.) {
    os << o.re << " + " << o.im << "i";
  } else if (o.im < 0.) {
    os << o.re << " - " << -o.im << "i";
  } else {
    os << o.re;
  }
  return os;
}

} // namespace Korvo

namespace KorvoConstants {
const Korvo::Complex ii(0., 1.);
}

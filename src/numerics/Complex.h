#pragma once
#include <cmath>
#include <ostream>

namespace Korvo {

// Complex number, also used as a point or vector of the plane.
class Complex {
public:
  Complex(double a = 0., double b = 0.) : re(a), im(b) {}

  double& operator[](int p) { return p == 0 ? re : im; } // 0 = re, 1 = im
  const double& operator[](int p) const { return p == 0 ? re : im; }

  void operator+=(const Complex& z);
  void operator-=(const Complex& z);
  void operator*=(const Complex& z);
  void operator*=(double r);
  void operator/=(double r);
  void operator/=(const Complex& z); // times z.inv()

  Complex operator-() const { return Complex(-re, -im); }
  Complex bar() const { return Complex(re, -im); }
  Complex inv() const;                              // a/d - (b/d)i with d = |z|^2
  double arg() const { return std::atan2(im, re); } // in (-pi, pi]
  double norm() const; // |z|, also where |z|^2 would overflow or underflow
  double norm2() const { return im * im + re * re; }
  Complex unit() const;

  // Exact comparison of every component (NaN compares unequal).
  bool operator==(const Complex& o) const = default;

  double re, im;
};

// The arithmetic is defined here, where the solvers' and assemblies' loops
// can inline it; the transcendental members stay in Complex.cpp.
inline Complex operator+(const Complex& z1, const Complex& z2) {
  return Complex(z1.re + z2.re, z1.im + z2.im);
}
inline Complex operator-(const Complex& z1, const Complex& z2) {
  return Complex(z1.re - z2.re, z1.im - z2.im);
}
inline Complex operator*(const Complex& z1, const Complex& z2) {
  return Complex(z1.re * z2.re - z1.im * z2.im, z1.re * z2.im + z1.im * z2.re);
}
inline Complex operator*(const Complex& z, double r) { return Complex(z.re * r, z.im * r); }
inline Complex operator*(double r, const Complex& z) { return z * r; }
inline Complex operator/(const Complex& z, double r) { return Complex(z.re / r, z.im / r); }
inline Complex Complex::inv() const {
  double d = im * im + re * re;
  return Complex(re / d, -im / d);
}
inline Complex operator/(const Complex& z1, const Complex& z2) { return z1 * z2.inv(); }
inline double dot(const Complex& z1, const Complex& z2) { return z1.re * z2.re + z1.im * z2.im; }
inline double cross(const Complex& z1, const Complex& z2) { return z1.re * z2.im - z1.im * z2.re; }

inline void Complex::operator+=(const Complex& z) {
  re += z.re;
  im += z.im;
}
inline void Complex::operator-=(const Complex& z) {
  re -= z.re;
  im -= z.im;
}
inline void Complex::operator*=(const Complex& z) { *this = *this * z; }
inline void Complex::operator*=(double r) {
  re *= r;
  im *= r;
}
inline void Complex::operator/=(double r) {
  re /= r;
  im /= r;
}
inline void Complex::operator/=(const Complex& z) { *this = *this * z.inv(); }

// "re + imi", "re - |im|i", or "re" alone when im is zero or not a number.
std::ostream& operator<<(std::ostream& os, const Complex& o);

} // namespace Korvo

namespace KorvoConstants {
extern const Korvo::Complex ii; // the imaginary unit
}

#pragma once
#include <ostream>

namespace Korvo {

// Complex number, also used as a point or vector of the plane.
class Complex {
public:
  Complex(double a = 0., double b = 0.);

  double& operator[](int p); // 0 = re, 1 = im
  const double& operator[](int p) const;

  void operator+=(const Complex& z);
  void operator-=(const Complex& z);
  void operator*=(const Complex& z);
  void operator*=(double r);
  void operator/=(double r);
  void operator/=(const Complex& z); // times z.inv()

  Complex operator-() const;
  Complex bar() const;
  Complex inv() const; // a/d - (b/d)i with d = |z|^2
  double arg() const;  // atan2(im, re), in (-pi, pi]
  double norm() const; // |z|, also where |z|^2 would overflow or underflow
  double norm2() const;
  Complex unit() const;
  void normalize();
  Complex exp() const;
  // The n-th of the k directions whose k-th power points like z; the
  // modulus |z| is kept (not raised to the power 1/k).
  Complex root(double k, double n) const;

  // Exact comparison of every component (NaN compares unequal).
  bool operator==(const Complex& o) const = default;

  double re, im;
};

Complex operator+(const Complex& z1, const Complex& z2);
Complex operator-(const Complex& z1, const Complex& z2);
Complex operator*(const Complex& z1, const Complex& z2);
Complex operator*(const Complex& z, double r);
Complex operator*(double r, const Complex& z);
Complex operator/(const Complex& z, double r);
Complex operator/(const Complex& z1, const Complex& z2); // z1 * z2.inv()
double dot(const Complex& z1, const Complex& z2);
double cross(const Complex& z1, const Complex& z2);
// "re + imi", "re - |im|i", or "re" alone when im is zero or not a number.
std::ostream& operator<<(std::ostream& os, const Complex& o);

} // namespace Korvo

namespace KorvoConstants {
extern const Korvo::Complex ii; // the imaginary unit
}

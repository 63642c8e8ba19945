#include "Complex.h"
#include <cmath>

namespace Korvo {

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
Complex Complex::unit() const { return *this / norm(); }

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

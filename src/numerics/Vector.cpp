#include "Vector.h"
#include <cmath>
#include <cstdlib>

namespace Korvo {

double Vector::normInf() const {
  return std::fmax(std::fmax(std::fabs(x), std::fabs(y)), std::fabs(z));
}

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

std::ostream& operator<<(std::ostream& os, const Vector& v) {
  return os << "[ " << v.x << " " << v.y << " " << v.z << " ]";
}

} // namespace Korvo

/*
 * Prints a vector in brackets and returns the stream for chaining.
 */
#include "Vector.h"

namespace Korvo {

std::ostream& operator<<(std::ostream& os, const Vector& v) {
  return os << "[ " << v.x << " " << v.y << " " << v.z << " ]";
}

} // namespace Korvo

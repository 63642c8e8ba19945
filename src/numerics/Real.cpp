/*
 * Arithmetic on a single wrapped double, including inverse, norm and unit value.
 */
#include "Real.h"
#include <cmath>

namespace Korvo {

Real::Real(double x) : value(x) {}

Real::operator double() const { return value; }

void Real::operator+=(double x) { value += x; }
void Real::operator-=(double x) { value -= x; }
void Real::operator*=(double x) { value *= x; }
void Real::operator/=(double x) { value /= x; }

Real Real::bar() const { return value; }
Real Real::inv() const { return 1. / value; }
double Real::norm() const { return std::fabs(value); }
double Real::norm2() const { return value * value; }
// Yields the sign: -3 / 3 = -1. Zero gives NaN, from 0 / 0.
Real Real::unit() const { return value / std::fabs(value); }

} // namespace Korvo

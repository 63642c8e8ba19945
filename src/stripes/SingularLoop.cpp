/*
 * Computes the unwrapped phase around one triangle: corner values and edge steps are first brought
 * onto the loop's sheets, then each step is trimmed to meet the next value, and the steps are
 * summed from arg z0.
 */
#include "SingularLoop.h"
#include "HalfEdge.h"
#include "Vertex.h"
#include <cmath>

namespace Korvo {

namespace {

Complex unitAt(double a) { return Complex(std::cos(a), std::sin(a)); }

double sheetSign(const HalfEdge& h) { return h.isCanonical() ? 1. : -1.; }

} // namespace

LoopPhases singularLoopPhases(const StripeCoordinates& stripes, const Face& face) {
  const HalfEdge& h0 = *face.he;
  const HalfEdge& h1 = *h0.next;
  const HalfEdge& h2 = *h1.next;
  const std::vector<Complex>& z = stripes.parameterization;
  const Complex z0 = z[size_t(h0.vertex->index)];
  Complex z1 = z[size_t(h1.vertex->index)];
  Complex z2 = z[size_t(h2.vertex->index)];
  const Complex zeta = z0.bar(); // v0 on the sheet where the loop ends

  // The 1-form along the loop, re-expressed where the loop changes sheet.
  double a = stripes.omegaAlong(&h0), b = stripes.omegaAlong(&h1), c = stripes.omegaAlong(&h2);
  if (stripes.crossesSheets(&h0)) {
    z1 = z1.bar();
    a = sheetSign(h0) * a;
    b = -sheetSign(h1) * b;
  }
  c = sheetSign(h2) * c;
  // The loop ends on the conjugate of z0, so v2 is conjugated when h2 stays on its sheet, not when
  // it crosses.
  if (!stripes.crossesSheets(&h2)) {
    z2 = z2.bar();
    c = -sheetSign(h2) * c;
    b = sheetSign(h1) * b;
  }
  // Needs the conjugations above done first. With arg z0 = 0, a = 7 and arg z1 = 0.5, the residual
  // 6.5 wraps to 0.217, leaving a = 6.783, which is 0.5 + 2 pi: whole turns survive.
  a -= (unitAt(a) * z0 / z1).arg();
  b -= (unitAt(b) * z1 / z2).arg();
  c -= (unitAt(c) * z2 / zeta).arg();

  LoopPhases loop;
  loop.theta[0] = z0.arg();
  loop.theta[1] = loop.theta[0] + a;
  loop.theta[2] = loop.theta[1] + b;
  loop.theta[3] = loop.theta[2] + c;
  return loop;
}

} // namespace Korvo

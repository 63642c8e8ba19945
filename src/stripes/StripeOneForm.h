#pragma once
#include "Complex.h"

namespace Korvo {

class Edge;
struct FieldOperators;

// The stripe 1-form of one edge (radians of stripe phase from the tail of e.he to its
// head) for a field whose canonical vectors at the two ends are vI (tail) and vJ (head),
// at the stripe frequency `frequency` (StripeSettings::edgeFrequency): the frequency times the edge
// length times the mean cosine between the edge and the field. crossing: the two ends lie
// on opposite sheets of the line field, so vJ was taken with the opposite sign (never
// for a field of degree 1). A
// non-finite value (degenerate geometry) gives 0. The stripe energy (buildEnergy, StripePattern.h)
// stores exactly these values for the edges.
struct StripeOneForm {
  double omega;
  bool crossing;
};
StripeOneForm stripeOneForm(const FieldOperators& ops, unsigned degree, double frequency,
                            const Edge& e, const Complex& vI, const Complex& vJ);

} // namespace Korvo

#pragma once
#include "Complex.h"

namespace Korvo {

class Edge;
class Mesh;

// The stripe 1-form of one edge (radians of stripe phase from the tail of e.he to its
// head) for a field whose canonical vectors at the two ends are vI (tail) and vJ (head),
// at the edge's stripe frequency (Mesh::edgeFrequency): the frequency times the edge
// length times the mean cosine between the edge and the field. crossing: the two ends lie
// on opposite sheets of the line field, so vJ was taken with the opposite sign. A
// non-finite value (degenerate geometry) gives 0. The stripe energy (Mesh::buildEnergy)
// stores exactly these values on the edges.
struct StripeOneForm {
  double omega;
  bool crossing;
};
StripeOneForm stripeOneForm(const Mesh& mesh, const Edge& e, const Complex& vI, const Complex& vJ);

} // namespace Korvo

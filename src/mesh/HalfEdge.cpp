#include "HalfEdge.h"
#include "Edge.h"
#include "Face.h"
#include "Vertex.h"
#include <algorithm>
#include <cmath>

namespace Korvo {

HalfEdge::HalfEdge()
    : next(nullptr), flip(nullptr), vertex(nullptr), edge(nullptr), face(nullptr), index(0),
      onBoundary(false) {}

bool HalfEdge::isCanonical() const { return edge->he == flip->flip; }

Vector HalfEdge::vector() const { return flip->vertex->position - vertex->position; }

double HalfEdge::angle() const {
  const Vector& a = next->next->vertex->position;
  Vector u = vertex->position - a;
  Vector w = next->vertex->position - a;
  // A corner that coincides with a neighbour has no defined angle. Splitting
  // the triangle's pi evenly over the undefined corners keeps angle sums
  // finite and plausible.
  bool uZero = u.norm2() == 0.;
  bool wZero = w.norm2() == 0.;
  if (uZero && wZero) return M_PI / 3.;
  if (uZero || wZero) return M_PI / 2.;
  double c = dot(u.unit(), w.unit());
  if (std::isnan(c)) return M_PI / 2.; // lengths that underflow: as coincident
  return std::acos(std::clamp(c, -1., 1.));
}

double HalfEdge::rawCotan() const {
  const Vector& a = next->next->vertex->position;
  Vector u = vertex->position - a;
  Vector w = next->vertex->position - a;
  return dot(u, w) / cross(u, w).norm();
}

double HalfEdge::cotan() const {
  if (onBoundary) return 0.;
  double c = rawCotan();
  if (std::isnan(c)) return cotanFloor;
  return std::clamp(c, cotanFloor, cotanCeiling);
}

} // namespace Korvo

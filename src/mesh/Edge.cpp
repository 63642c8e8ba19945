#include "Edge.h"
#include "Face.h"
#include "HalfEdge.h"
#include "Vertex.h"
#include <cmath>

namespace Korvo {

Edge::Edge() : he(nullptr), index(0) {}

double Edge::length() const { return he->vector().norm(); }

double Edge::dihedralAngle() const {
  Vector n1 = he->face->normal();
  Vector n2 = he->flip->face->normal();
  Vector e = he->vector();
  double l = e.norm();
  // A zero-length edge has no direction; the angle then reads 0 or pi.
  if (l > 0.) e /= l;
  return std::atan2(dot(e, cross(n1, n2)), dot(n1, n2));
}

} // namespace Korvo

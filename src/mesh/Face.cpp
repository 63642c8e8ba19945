#include "Face.h"
#include "HalfEdge.h"
#include "Vertex.h"
#include <cmath>

namespace Korvo {

Face::Face() : he(nullptr), index(0) {}

// (p1 - p0) x (p2 - p0) of the face's first three corners, counted from he.
static Vector cornerCross(const Face& f) {
  const Vector& p0 = f.he->vertex->position;
  const Vector& p1 = f.he->next->vertex->position;
  const Vector& p2 = f.he->next->next->vertex->position;
  return cross(p1 - p0, p2 - p0);
}

Vector Face::normal() const {
  Vector n = cornerCross(*this);
  double l = n.norm();
  // Collinear corners: no normal. Zero keeps sums of normals finite and
  // leaves them to the non-degenerate neighbours.
  if (!(l > 0.)) return Vector();
  return n / l;
}

double Face::area() const { return 0.5 * cornerCross(*this).norm(); }

Vector Face::barycenter() const {
  const Vector& p0 = he->vertex->position;
  const Vector& p1 = he->next->vertex->position;
  const Vector& p2 = he->next->next->vertex->position;
  return (p0 + p1 + p2) / 3.0;
}

bool Face::isBoundary() const { return he->onBoundary; }

bool Face::isDegenerate() const {
  HalfEdgeCIter h = he;
  for (int k = 0; k < 3; ++k, h = h->next) {
    if (!(h->rawCotan() < cotanCeiling)) return true;
  }
  return false;
}

} // namespace Korvo

#include "Vertex.h"
#include "Face.h"
#include "HalfEdge.h"

namespace Korvo {

Vertex::Vertex() : he(noHalfEdge()), position(), index(0) {}

// Walks once around the vertex's fan (h := h->flip->next), calling f on each
// outgoing halfedge. Isolated vertices have no fan and yield nothing.
template <class F>
static void forEachOutgoing(const Vertex& v, F&& f) {
  if (v.isIsolated()) return;
  HalfEdgeCIter h = v.he;
  do {
    f(h);
    h = h->flip->next;
  } while (h != v.he);
}

Vector Vertex::normal() const {
  Vector sum;
  forEachOutgoing(*this, [&](HalfEdgeCIter h) {
    if (!h->onBoundary) sum += h->face->normal();
  });
  // Only degenerate faces, or faces whose normals cancel: no direction is
  // defined, but callers build tangent frames from the result, so it must be
  // a finite unit vector.
  double n = sum.norm();
  if (!(n > 0.)) return Vector(0., 0., 1.);
  return sum / n;
}

double Vertex::dualArea() const {
  double sum = 0.;
  forEachOutgoing(*this, [&](HalfEdgeCIter h) {
    if (!h->onBoundary) sum += h->face->area();
  });
  return sum / 3.;
}

bool Vertex::onBoundary() const { return !isIsolated() && he->onBoundary; }

bool Vertex::isIsolated() const { return he == noHalfEdge(); }

int Vertex::valence() const {
  int n = 0;
  forEachOutgoing(*this, [&](HalfEdgeCIter) { ++n; });
  return n;
}

double Vertex::angleSum() const {
  double sum = 0.;
  forEachOutgoing(*this, [&](HalfEdgeCIter h) { sum += h->next->angle(); });
  return sum;
}

} // namespace Korvo

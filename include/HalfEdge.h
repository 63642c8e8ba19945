#pragma once
#include "Complex.h"
#include "Types.h"
#include "Vector.h"

namespace Korvo {

class HalfEdge {
public:
  HalfEdge();

  HalfEdgeIter next;   // next halfedge around the same face or loop
  HalfEdgeIter flip;   // opposite halfedge of the same edge
  VertexIter vertex;   // tail
  EdgeIter edge;
  FaceIter face;       // face or boundary-loop face
  bool onBoundary;     // true on boundary-loop halfedges
  Complex texcoord;    // stripe coordinates of the corner at the tail (radians)
  double angularCoordinate; // direction in the tail vertex's angular frame

  HalfEdgeIter self();             // flip->flip
  HalfEdgeCIter self() const;
  bool isCanonical() const;        // edge->he is this halfedge
  double omega() const;            // edge->omega, negated unless canonical
  bool crossesSheets() const;      // edge->crossing
  Vector vector() const;           // head minus tail
  double angle() const;            // angle at the corner opposite this halfedge
  double cotan() const;            // 0 on boundary loops, else max(cot, 1e-7)

  // Stripe-coordinate completion helpers (Part of the record interface; not
  // used by the main pipeline).
  void updateTexCoord(int k);
  void updateTexCoordFromIToJ(int k, HalfEdgeIter h);
};

} // namespace Korvo

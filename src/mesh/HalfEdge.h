#pragma once
#include "Handles.h"
#include "Vector.h"

namespace Korvo {

// Bounds of HalfEdge::cotan(). The floor replaces obtuse and right angles
// (negative or zero cotangents); the ceiling caps the cotangent of a corner
// angle below about 1e-7 radians, where the value carries no information
// and an infinite one would poison every matrix built from it.
constexpr double cotanFloor = 1e-7;
constexpr double cotanCeiling = 1e7;

class HalfEdge {
public:
  HalfEdge();

  HalfEdgeIter next; // next halfedge around the same face or loop
  HalfEdgeIter flip; // opposite halfedge of the same edge
  VertexIter vertex; // tail
  EdgeIter edge;
  FaceIter face;   // face or boundary-loop face
  int index;       // position in Mesh::halfedges (Mesh::indexElements)
  bool onBoundary; // true on boundary-loop halfedges

  bool isCanonical() const; // edge->he is this halfedge
  Vector vector() const;    // head minus tail
  // Angle (radians, [0, pi]) at the corner opposite this halfedge, i.e. at
  // next->next's tail. A corner point that coincides with one of the other two
  // gives pi/2 (pi/3 when all three coincide), never NaN.
  double angle() const;
  // Cotangent of that angle: 0 on boundary loops, else clamped to
  // [cotanFloor, cotanCeiling]; a NaN (coincident points) gives cotanFloor.
  // Always finite.
  double cotan() const;
  // The unclamped dot / |cross| of the two sides at that corner: +-inf for
  // collinear corners, NaN for coincident ones.
  double rawCotan() const;
};

} // namespace Korvo

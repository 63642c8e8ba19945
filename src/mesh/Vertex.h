#pragma once
#include "Handles.h"
#include "Vector.h"

namespace Korvo {

class Vertex {
public:
  Vertex();

  HalfEdgeIter he; // an outgoing halfedge; noHalfEdge() if isolated
  Vector position;
  int index; // position in Mesh::vertices

  // Walks around the vertex's fan from he (h := h->flip->next). An isolated
  // vertex has no fan: it gives 0 and false, and normal() the z axis.
  Vector normal() const;   // unit sum of adjacent face normals; the z axis
                           // when that sum is zero (only degenerate faces)
  double dualArea() const; // one third of adjacent face areas
  bool onBoundary() const; // he is a boundary-loop halfedge
  bool isIsolated() const; // he is the no-halfedge value
  int valence() const;     // outgoing halfedges met by the walk
  // Sum of h->next->angle() over the outgoing halfedges h met by the walk
  // (radians); at a boundary vertex that includes the loop halfedge.
  double angleSum() const;
};

} // namespace Korvo

#pragma once
#include "Handles.h"

namespace Korvo {

class Edge {
public:
  Edge();

  HalfEdgeIter he; // canonical halfedge, always a face corner
  int index;       // position in Mesh::edges

  double length() const;
  double dihedralAngle() const;
};

} // namespace Korvo

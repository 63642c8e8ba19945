#pragma once
#include "Handles.h"
#include "Vector.h"

namespace Korvo {

class Face {
public:
  Face();

  HalfEdgeIter he; // for real faces the last corner's halfedge
  int index;       // position in Mesh::faces, loops included

  // Geometry of the first three corners counted from he (triangles).
  Vector normal() const; // unit; the zero vector when the corners are collinear
  double area() const;
  Vector barycenter() const;
  bool isBoundary() const;
  // True when a corner's cotangent gets clamped to cotanCeiling or is
  // undefined: collinear or coincident corners, or an angle below ~1e-7.
  bool isDegenerate() const;
};

} // namespace Korvo

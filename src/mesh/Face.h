#pragma once
#include "Complex.h"
#include "Handles.h"
#include "Vector.h"
#include <vector>

namespace Korvo {

class Face {
public:
  Face();

  HalfEdgeIter he;         // for real faces the last corner's halfedge
  bool visited;            // gluing traversal mark
  int index;               // position in Mesh::faces, loops included
  double singularityIndex; // fraction of a turn (+-0.5 for line fields)
  double paramIndex[2];    // winding of each stripe coordinate, whole periods
  // Where the line field turns by a half turn around the face: coordinate k
  // along the loop he -> next -> next -> he, unwrapped (radians), as its
  // stripe pass left it: at the three corners and back at the first one,
  // where it returns negated modulo 2 pi. Zeros elsewhere and before a pass.
  double loopPhase[2][4];

  // Geometry of the first three corners counted from he (triangles).
  Vector normal() const; // unit; the zero vector when the corners are collinear
  double area() const;
  Vector barycenter() const;
  bool isBoundary() const;
  // True when a corner's cotangent gets clamped to cotanCeiling or is
  // undefined: collinear or coincident corners, or an angle below ~1e-7.
  bool isDegenerate() const;

  double curvature() const;          // holonomy angle in [-pi, pi)
  double fieldIndex(double n) const; // integer index of the field, as double; 0 on a loop
};

} // namespace Korvo

#pragma once
#include "Camera.h"
#include "Mesh.h"
#include "Vector.h"

namespace Korvo {

// The sphere the viewer frames (Camera::frame): centred on the vertices' axis-aligned
// bounding box, with the largest distance of a vertex from that centre as its radius
// (model units). Every vertex counts, isolated ones too, since they are drawn. Without
// vertices: centre at the origin, radius 0.
struct BoundingSphere {
  Vector centre;
  double radius;
};
BoundingSphere boundingSphere(const Mesh& mesh);

// Frames `mesh` in `camera` (Camera::frame of its bounding sphere), as the window does
// for the mesh it shows; the off-screen picture and the line drawing of a view do the
// same, so a view state means the same picture in all three.
void frameMesh(Camera& camera, const Mesh& mesh);

} // namespace Korvo

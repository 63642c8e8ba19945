/*
 * Finds the sphere around a mesh in two passes over its vertices, the first for the box and its
 * centre, the second for the radius, and hands it to the camera.
 */
#include "ModelBounds.h"
#include <algorithm>
#include <cmath>

namespace Korvo {

BoundingSphere boundingSphere(const Mesh& mesh) {
  // front() below needs at least one vertex.
  if (mesh.vertices.empty()) return BoundingSphere{Vector(0.0, 0.0, 0.0), 0.0};
  Vector lo = mesh.vertices.front().position, hi = lo;
  for (const Vertex& v : mesh.vertices) {
    const Vector& p = v.position;
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  // Halved before adding, so coordinates near the largest double do not overflow.
  const Vector centre = lo / 2.0 + hi / 2.0;
  double radius = 0.0;
  for (const Vertex& v : mesh.vertices) radius = std::max(radius, (v.position - centre).norm());
  return BoundingSphere{centre, radius};
}

void frameMesh(Camera& camera, const Mesh& mesh) {
  const BoundingSphere bounds = boundingSphere(mesh);
  camera.frame(bounds.centre, bounds.radius);
}

} // namespace Korvo

#include "Mesh.h"
#include <algorithm>
#include <cmath>
#include <numeric>

namespace Korvo {

Mesh::Mesh(const Mesh& mesh) { *this = mesh; }

// The element of `to` at the position that p has in `from`.
template <class T>
static T* repoint(T* p, const std::vector<T>& from, std::vector<T>& to) {
  return p ? to.data() + (p - from.data()) : nullptr;
}

const Mesh& Mesh::operator=(const Mesh& mesh) {
  if (this == &mesh) return *this;
  halfedges = mesh.halfedges;
  vertices = mesh.vertices;
  edges = mesh.edges;
  faces = mesh.faces;
  inputTexcoords = mesh.inputTexcoords;

  for (HalfEdge& h : halfedges) {
    h.next = repoint(h.next, mesh.halfedges, halfedges);
    h.flip = repoint(h.flip, mesh.halfedges, halfedges);
    h.vertex = repoint(h.vertex, mesh.vertices, vertices);
    h.edge = repoint(h.edge, mesh.edges, edges);
    h.face = repoint(h.face, mesh.faces, faces);
  }
  for (Vertex& v : vertices) {
    if (!v.isIsolated()) v.he = repoint(v.he, mesh.halfedges, halfedges);
  }
  for (Edge& e : edges) e.he = repoint(e.he, mesh.halfedges, halfedges);
  for (Face& f : faces) f.he = repoint(f.he, mesh.halfedges, halfedges);
  return *this;
}

void Mesh::indexElements() {
  for (size_t i = 0; i < halfedges.size(); ++i) halfedges[i].index = (int)i;
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i].index = (int)i;
  for (size_t i = 0; i < edges.size(); ++i) edges[i].index = (int)i;
  for (size_t i = 0; i < faces.size(); ++i) faces[i].index = (int)i;
}

int Mesh::eulerCharacteristic() const {
  return (int)vertices.size() - (int)edges.size() + (int)faces.size();
}

// Union-find root with path halving.
static int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

int Mesh::connectedComponents(std::vector<int>& componentOf) const {
  int nV = (int)vertices.size();
  std::vector<int> parent(nV);
  std::iota(parent.begin(), parent.end(), 0);
  // Sides of the face cycles join vertices whatever the faces' orientation
  // (flip's tail is the head only where neighbours agree).
  for (const HalfEdge& h : halfedges) {
    if (h.onBoundary) continue;
    int a = findRoot(parent, (int)(h.vertex - vertices.data()));
    int b = findRoot(parent, (int)(h.next->vertex - vertices.data()));
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }

  // Components are numbered in the order of their first vertex.
  componentOf.assign(nV, -1);
  std::vector<int> number(nV, -1);
  int n = 0;
  for (int i = 0; i < nV; ++i) {
    if (vertices[i].isIsolated()) continue;
    int r = findRoot(parent, i);
    if (number[r] < 0) number[r] = n++;
    componentOf[i] = number[r];
  }
  return n;
}

} // namespace Korvo

#pragma once
#include "Complex.h"
#include "Edge.h"
#include "Face.h"
#include "HalfEdge.h"
#include "Vertex.h"
#include <vector>

namespace Korvo {

// The halfedge surface: connectivity, positions, boundary loops (faces whose halfedges
// are onBoundary) and connected components. Everything computed on it (field
// operators, line fields, stripe coordinates) is a value of its own layer, indexed by
// the records' `index`; readers and writers are in MeshIO.h, MeshImport.h and
// MeshExport.h.
class Mesh {
public:
  Mesh() = default;
  // Copy and assignment copy the four element lists and re-point every reference at
  // the copy.
  Mesh(const Mesh& mesh);
  const Mesh& operator=(const Mesh& mesh);
  // The lists' storage moves with them, so every reference stays valid.
  Mesh(Mesh&& mesh) noexcept = default;
  Mesh& operator=(Mesh&& mesh) noexcept = default;

  // Numbers every record by its position in its list (`index`).
  void indexElements();
  int eulerCharacteristic() const; // V - E + F, boundary loops counted as faces

  // Connected components of the surface: componentOf[v] for every vertex
  // (-1 for isolated vertices); returns the number of components.
  int connectedComponents(std::vector<int>& componentOf) const;

  std::vector<HalfEdge> halfedges;
  std::vector<Vertex> vertices;
  std::vector<Edge> edges;
  std::vector<Face> faces;

  // Per halfedge, the corner's "vt" value as the file gave it (radians, see MeshData),
  // boundary loops taking their neighbour's; empty when the file had none. Kept so
  // that a mesh written before any stripes are computed keeps its texture.
  std::vector<Complex> inputTexcoords;
};

} // namespace Korvo

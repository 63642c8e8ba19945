#pragma once
#include <vector>

namespace Korvo {

class HalfEdge;
class Vertex;
class Edge;
class Face;
class Mesh;

// References between mesh records are plain pointers into the mesh's four
// lists. The lists receive their final capacity before the first element is
// created and never change size afterwards, so the pointers stay valid for
// the life of a build. They own nothing.
typedef HalfEdge* HalfEdgeIter;
typedef Vertex* VertexIter;
typedef Edge* EdgeIter;
typedef Face* FaceIter;
typedef const HalfEdge* HalfEdgeCIter;
typedef const Vertex* VertexCIter;
typedef const Edge* EdgeCIter;
typedef const Face* FaceCIter;

// The no-halfedge value: the `he` of a vertex that lies in no face. The list
// `isolated` stays empty for the whole run; its start is this value.
extern std::vector<HalfEdge> isolated;
HalfEdgeIter noHalfEdge();

} // namespace Korvo

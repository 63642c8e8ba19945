#pragma once
#include "MeshIO.h"
#include <cstddef>
#include <vector>

namespace Korvo {

class Mesh;

// Conforming refinement of a triangle mesh by longest-edge bisection.
//
// Every marked face has its three edges split at their midpoints, so its pieces have
// half its size; so that no vertex ends in the middle of a neighbour's edge, every face
// that has a split edge also has its own longest edge split, repeated until nothing
// changes. A face with all three edges split becomes four halves of its shape (corner
// pieces and the middle one); one with one or two split edges is cut into two or three
// triangles, first across its longest edge (from the midpoint to the opposite corner),
// then the half with the other split edge across that one. Faces without a split edge
// stay as they are. Cutting across the longest edge first keeps the smallest angle of
// the pieces within half of the input's, so repeated rounds do not produce slivers.
//
// The new vertices are midpoints of old edges, so every new triangle lies in an old one:
// the surface keeps its shape exactly. Orientation is kept (each piece runs the way its
// face does). Ties between equally long edges go to the edge with the smaller pair of
// vertex numbers, so the result depends only on the mesh and the marks.
struct RefinementPlan {
  // The soup of the refined surface: the mesh's vertices in list order, then one vertex
  // per split edge; the pieces of each real face in face order, from its first corner
  // (that of its first "f" index). No texture coordinates.
  MeshData soup;
  size_t splitEdges = 0; // edges split (new vertices)
  size_t faces = 0;      // triangles of the soup
};

// marked[f] for every face record (boundary loops included, ignored); a face index past
// the end of `marked` counts as unmarked. Only the first three corners of each real face
// are used, as everywhere in the stripe computation.
RefinementPlan planRefinement(const Mesh& mesh, const std::vector<char>& marked);

} // namespace Korvo

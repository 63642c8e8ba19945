#include "Refinement.h"
#include "Mesh.h"
#include <array>

namespace Korvo {

namespace {

// A real face's three corners from its first one (he is the last corner's halfedge),
// with the edge from each corner to the next.
struct Corners {
  std::array<int, 3> vertex;
  std::array<int, 3> edge;
};

Corners cornersOf(const Face& f) {
  Corners c;
  HalfEdgeCIter h = f.he->next;
  for (int k = 0; k < 3; k++, h = h->next) {
    c.vertex[k] = h->vertex->index;
    c.edge[k] = h->edge->index;
  }
  return c;
}

} // namespace

RefinementPlan planRefinement(const Mesh& mesh, const std::vector<char>& marked) {
  const size_t nE = mesh.edges.size();
  std::vector<double> length(nE);
  for (size_t e = 0; e < nE; e++) length[e] = mesh.edges[e].length();

  std::vector<Corners> corners(mesh.faces.size());
  std::vector<int> longest(mesh.faces.size(), -1); // corner k whose edge k -> k+1 is longest
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    const Corners c = cornersOf(f);
    int best = 0;
    for (int k = 1; k < 3; k++) {
      const double a = length[c.edge[k]], b = length[c.edge[best]];
      if (a > b || (a == b && c.edge[k] < c.edge[best])) best = k;
    }
    corners[f.index] = c;
    longest[f.index] = best;
  }

  // Closure: a face with any split edge has its longest edge split too.
  std::vector<char> split(nE, 0);
  std::vector<int> work;
  auto splitEdge = [&](int e) {
    if (split[e]) return;
    split[e] = 1;
    const HalfEdgeCIter h = mesh.edges[e].he;
    for (HalfEdgeCIter side : {h, HalfEdgeCIter(h->flip)})
      if (!side->onBoundary) work.push_back(side->face->index);
  };
  for (const Face& f : mesh.faces)
    if (!f.isBoundary() && size_t(f.index) < marked.size() && marked[f.index])
      for (int e : corners[f.index].edge) splitEdge(e);
  while (!work.empty()) {
    const int f = work.back();
    work.pop_back();
    splitEdge(corners[f].edge[longest[f]]);
  }

  RefinementPlan plan;
  MeshData& soup = plan.soup;
  soup.positions.reserve(mesh.vertices.size());
  for (const Vertex& v : mesh.vertices) soup.positions.push_back(v.position);
  std::vector<int> midpoint(nE, -1);
  for (size_t e = 0; e < nE; e++) {
    if (!split[e]) continue;
    const HalfEdgeCIter h = mesh.edges[e].he;
    midpoint[e] = int(soup.positions.size());
    soup.positions.push_back(0.5 * (h->vertex->position + h->flip->vertex->position));
    plan.splitEdges++;
  }

  auto emit = [&](int a, int b, int c) {
    soup.indices.push_back({Index(a, -1, -1), Index(b, -1, -1), Index(c, -1, -1)});
  };
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    const Corners& c = corners[f.index];
    const int L = longest[f.index];
    if (!split[c.edge[L]]) {
      emit(c.vertex[0], c.vertex[1], c.vertex[2]);
      continue;
    }
    // a -> b is the longest edge, m its midpoint; the halves (a, m, c) and (m, b, c) are
    // cut again where their old sides c -> a and b -> c are split.
    const int a = c.vertex[L], b = c.vertex[(L + 1) % 3], d = c.vertex[(L + 2) % 3];
    const int m = midpoint[c.edge[L]];
    const int pBD = midpoint[c.edge[(L + 1) % 3]], pDA = midpoint[c.edge[(L + 2) % 3]];
    if (pDA >= 0 && pBD >= 0) {
      // All three split: four halves of the face's shape.
      emit(a, m, pDA);
      emit(m, b, pBD);
      emit(pBD, d, pDA);
      emit(m, pBD, pDA);
      continue;
    }
    if (pDA >= 0) {
      emit(a, m, pDA);
      emit(m, d, pDA);
    } else {
      emit(a, m, d);
    }
    if (pBD >= 0) {
      emit(m, b, pBD);
      emit(m, pBD, d);
    } else {
      emit(m, b, d);
    }
  }
  plan.faces = soup.indices.size();
  return plan;
}

} // namespace Korvo

// Halfedge building from a polygon soup: validation of the faces, the corner
// table that pairs twins, boundary loops and the warnings about the result.
#include "Diagnostics.h"
#include "Mesh.h"
#include "MeshIO.h"
#include <algorithm>
#include <cstdint>
#include <tuple>

namespace Korvo {

namespace {

// "face on line 12" when file lines are known, else "face 3".
std::string faceName(const MeshData& data, size_t i) {
  if (data.faceLines.size() == data.indices.size())
    return "face on line " + std::to_string(data.faceLines[i]);
  return "face " + std::to_string(i);
}

// Checks that every corner names data it holds and that no face names a
// vertex twice (1 with a message otherwise), and marks in keep the faces to
// build: all but triangles that repeat an earlier triangle's vertices.
int checkFaces(const MeshData& data, std::vector<char>& keep) {
  const long long nPositions = (long long)data.positions.size();
  const long long nTexcoords = (long long)data.texcoords.size();
  keep.assign(data.indices.size(), 1);
  std::vector<int> sorted;

  for (size_t i = 0; i < data.indices.size(); ++i) {
    const std::vector<Index>& face = data.indices[i];
    for (const Index& corner : face) {
      if (corner.position < 0 || corner.position >= nPositions) {
        if (corner.position < 0)
          reportRefusal("mesh.build.corner-without-vertex",
                        faceName(data, i) + " has a corner without a vertex index.");
        else
          reportRefusal("mesh.build.vertex-out-of-range",
                        messageText(faceName(data, i), " refers to vertex ", corner.position + 1LL,
                                    ", but the file defines ", nPositions, "."));
        return 1;
      }
      if (corner.texcoord >= nTexcoords) {
        reportRefusal("mesh.build.texcoord-out-of-range",
                      messageText(faceName(data, i), " refers to texture coordinate ",
                                  corner.texcoord + 1LL, ", but the file defines ", nTexcoords,
                                  "."));
        return 1;
      }
    }
    sorted.resize(face.size());
    for (size_t j = 0; j < face.size(); ++j) sorted[j] = face[j].position;
    std::sort(sorted.begin(), sorted.end());
    auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
    if (repeat != sorted.end()) {
      reportRefusal("mesh.build.repeated-vertex", messageText(faceName(data, i), " uses vertex ",
                                                              *repeat + 1LL, " more than once."));
      return 1;
    }
  }

  // Repeated triangles, whatever their orientation: the copy would only be
  // glued onto the original (a two-face pocket, or an edge of three faces).
  struct Triangle {
    int v[3];
    size_t face;
    bool operator<(const Triangle& t) const {
      return std::tie(v[0], v[1], v[2], face) < std::tie(t.v[0], t.v[1], t.v[2], t.face);
    }
    bool sameVertices(const Triangle& t) const {
      return v[0] == t.v[0] && v[1] == t.v[1] && v[2] == t.v[2];
    }
  };
  std::vector<Triangle> triangles;
  for (size_t i = 0; i < data.indices.size(); ++i) {
    const std::vector<Index>& face = data.indices[i];
    if (face.size() != 3) continue;
    Triangle t{{face[0].position, face[1].position, face[2].position}, i};
    std::sort(t.v, t.v + 3);
    triangles.push_back(t);
  }
  std::sort(triangles.begin(), triangles.end());
  // Sorted by vertices, then by face: each group starts with the original.
  size_t nDropped = 0, firstDropped = 0, firstKept = 0;
  for (size_t k = 1, original = 0; k < triangles.size(); ++k) {
    if (!triangles[k].sameVertices(triangles[original])) {
      original = k;
      continue;
    }
    keep[triangles[k].face] = 0;
    if (nDropped++ == 0 || triangles[k].face < firstDropped) {
      firstDropped = triangles[k].face;
      firstKept = triangles[original].face;
    }
  }
  if (nDropped > 0) {
    reportWarning("mesh.build.duplicate-faces",
                  messageText(nDropped, " duplicate face", nDropped == 1 ? " was" : "s were",
                              " dropped (the ", faceName(data, firstDropped), " repeats the ",
                              faceName(data, firstKept), ")."));
  }
  return 0;
}

// For every corner of the faces to build, in build order (which is also the
// order of their halfedges): the corner that first used the same unordered
// vertex pair (the corner itself when it is the first), or thirdUse from the
// third use on.
struct CornerTable {
  static constexpr size_t thirdUse = SIZE_MAX;
  std::vector<size_t> first;
  size_t nFaces = 0;
  size_t nEdges = 0;
  size_t nUnpaired = 0; // pairs used by one corner only: boundary halfedges

  size_t nCorners() const { return first.size(); }
};

// Grouping the corners by vertex pair replaces a per-corner map lookup: the
// edge of each corner, its twin and every third use come out of one
// bucketing by the pair's smaller vertex (linear) and a sort of each small
// bucket by the larger one.
CornerTable tabulateCorners(const MeshData& data, const std::vector<char>& keep) {
  CornerTable table;
  auto forEachSide = [&](auto&& f) {
    size_t corner = 0;
    for (size_t i = 0; i < data.indices.size(); ++i) {
      const std::vector<Index>& face = data.indices[i];
      const size_t n = face.size();
      if (!keep[i] || n < 3) continue;
      for (size_t j = 0; j < n; ++j) {
        int a = face[j].position, b = face[(j + 1) % n].position;
        f(std::min(a, b), std::max(a, b), corner++);
      }
    }
  };

  std::vector<size_t> bucketStart(data.positions.size() + 1, 0);
  forEachSide([&](int lo, int, size_t) { ++bucketStart[lo + 1]; });
  for (size_t v = 0; v < data.positions.size(); ++v) bucketStart[v + 1] += bucketStart[v];
  const size_t nCorners = bucketStart.back();

  struct Use {
    int hi;
    size_t corner;
    bool operator<(const Use& u) const { return hi != u.hi ? hi < u.hi : corner < u.corner; }
  };
  std::vector<Use> uses(nCorners);
  {
    std::vector<size_t> fill(bucketStart.begin(), bucketStart.end() - 1);
    forEachSide([&](int lo, int hi, size_t corner) { uses[fill[lo]++] = {hi, corner}; });
  }
  for (size_t i = 0; i < data.indices.size(); ++i)
    table.nFaces += keep[i] && data.indices[i].size() >= 3;

  table.first.assign(nCorners, CornerTable::thirdUse);
  for (size_t v = 0; v < data.positions.size(); ++v) {
    auto begin = uses.begin() + bucketStart[v], end = uses.begin() + bucketStart[v + 1];
    std::sort(begin, end);
    for (auto s = begin; s != end;) {
      auto e = s + 1;
      while (e != end && e->hi == s->hi) ++e;
      table.first[s->corner] = s->corner;
      if (e - s >= 2)
        table.first[(s + 1)->corner] = s->corner;
      else
        ++table.nUnpaired;
      ++table.nEdges;
      s = e;
    }
  }
  return table;
}

// Empties the lists, releasing their storage, and gives them their final
// capacity: corners plus one loop halfedge per unpaired corner, one loop
// face at most per unpaired corner.
void reserveElements(Mesh& mesh, size_t nVertices, const CornerTable& table) {
  std::vector<HalfEdge>().swap(mesh.halfedges);
  std::vector<Vertex>().swap(mesh.vertices);
  std::vector<Edge>().swap(mesh.edges);
  std::vector<Face>().swap(mesh.faces);
  mesh.halfedges.reserve(table.nCorners() + table.nUnpaired);
  mesh.vertices.reserve(nVertices);
  mesh.edges.reserve(table.nEdges);
  mesh.faces.reserve(table.nFaces + table.nUnpaired);
}

// One boundary loop, started at the unpaired corner halfedge start: a loop
// halfedge opposite every unpaired halfedge met by turning around the heads.
void buildBoundaryLoop(Mesh& mesh, HalfEdgeIter start, std::vector<char>& paired) {
  HalfEdgeIter base = mesh.halfedges.data();
  mesh.faces.emplace_back();
  FaceIter loop = &mesh.faces.back();
  size_t first = mesh.halfedges.size();

  for (HalfEdgeIter p = start;;) {
    mesh.halfedges.emplace_back();
    HalfEdgeIter r = &mesh.halfedges.back();
    r->onBoundary = true;
    p->flip = r;

    HalfEdgeIter k = p->next;
    while (paired[k - base]) k = k->flip->next;

    r->flip = p;
    r->vertex = k->vertex;
    r->edge = p->edge;
    r->face = loop;
    if (!mesh.inputTexcoords.empty())
      mesh.inputTexcoords[size_t(r - base)] = mesh.inputTexcoords[size_t(k - base)];
    loop->he = r;
    // An unpaired halfedge already given its loop halfedge (flip set) other
    // than start can only be met when neighbouring faces disagree in
    // orientation; closing the loop there keeps every halfedge paired once.
    if (k == start || k->flip) break;
    p = k;
  }

  size_t m = mesh.halfedges.size() - first;
  for (size_t i = 0; i < m; ++i) {
    HalfEdge& r = mesh.halfedges[first + i];
    r.next = &mesh.halfedges[first + (i + m - 1) % m];
    paired[first + i] = 1;
    paired[r.flip - base] = 1;
  }
}

void warnDegenerateFaces(const Mesh& mesh) {
  size_t n = 0, first = 0;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary() || !f.isDegenerate()) continue;
    if (n++ == 0) first = &f - mesh.faces.data();
  }
  if (n == 0) return;
  reportWarning("mesh.build.degenerate-faces",
                messageText(n, " degenerate face", n == 1 ? "" : "s",
                            " (zero area or a corner angle near 0), the first is face ", first,
                            "; their cotangent weights are clamped to finite values."));
}

} // namespace

void MeshIO::preallocateMeshElements(const MeshData& data, Mesh& mesh) {
  std::vector<char> all(data.indices.size(), 1);
  reserveElements(mesh, data.positions.size(), tabulateCorners(data, all));
}

int MeshIO::buildMesh(const MeshData& data, Mesh& mesh) {
  std::vector<char> keep;
  if (checkFaces(data, keep)) return 1;
  const CornerTable table = tabulateCorners(data, keep);
  reserveElements(mesh, data.positions.size(), table);
  // The file's texture coordinates, per halfedge slot (the lists never reallocate).
  mesh.inputTexcoords.clear();
  if (!data.texcoords.empty()) mesh.inputTexcoords.assign(mesh.halfedges.capacity(), Complex());

  for (size_t i = 0; i < data.positions.size(); ++i) {
    mesh.vertices.emplace_back();
    Vertex& v = mesh.vertices.back();
    v.he = noHalfEdge();
    v.position = data.positions[i];
  }

  // paired[h]: halfedge h has its opposite (the twin table).
  std::vector<char> paired(mesh.halfedges.capacity(), 0);
  size_t nFaces = 0;
  bool degenerate = false;
  size_t nMisoriented = 0;
  int misorientedA = 0, misorientedB = 0;

  for (size_t i = 0; i < data.indices.size(); ++i) {
    const std::vector<Index>& corners = data.indices[i];
    const size_t n = corners.size();
    if (n < 3) {
      reportRefusal("mesh.build.short-face",
                    messageText("face ", nFaces, " is degenerate (fewer than three vertices)!"));
      degenerate = true;
      continue;
    }
    if (!keep[i]) continue;

    mesh.faces.emplace_back();
    FaceIter f = &mesh.faces.back();
    const size_t h0 = mesh.halfedges.size();
    mesh.halfedges.resize(h0 + n);
    for (size_t j = 0; j < n; ++j) {
      const size_t corner = h0 + j;
      HalfEdge& h = mesh.halfedges[corner];
      int a = corners[j].position, b = corners[(j + 1) % n].position;
      h.next = &mesh.halfedges[h0 + (j + 1) % n];
      h.vertex = &mesh.vertices[a];
      if (corners[j].texcoord >= 0)
        mesh.inputTexcoords[corner] = data.texcoords[corners[j].texcoord];
      h.vertex->he = &h;
      h.face = f;
      f->he = &h;

      const size_t first = table.first[corner];
      if (first == CornerTable::thirdUse) {
        reportRefusal("mesh.build.nonmanifold-edge",
                      messageText("edge (", std::min(a, b), ", ", std::max(a, b),
                                  ") is nonmanifold (more than two faces sharing a single edge)!"));
        return 1;
      }
      if (first == corner) {
        mesh.edges.emplace_back();
        mesh.edges.back().he = &h;
        h.edge = &mesh.edges.back();
        continue;
      }
      HalfEdge& g = mesh.halfedges[first];
      h.flip = &g;
      g.flip = &h;
      h.edge = g.edge;
      paired[corner] = paired[first] = 1;
      // Consistently oriented neighbours run along their shared side in
      // opposite directions; equal tails mean one of the two is flipped.
      if (g.vertex == h.vertex && nMisoriented++ == 0) {
        misorientedA = std::min(a, b);
        misorientedB = std::max(a, b);
      }
    }
    ++nFaces;
  }
  if (degenerate) return 1;

  for (size_t i = 0; i < mesh.halfedges.size(); ++i) {
    if (!paired[i]) buildBoundaryLoop(mesh, &mesh.halfedges[i], paired);
  }

  for (Vertex& v : mesh.vertices) {
    if (v.isIsolated()) continue;
    HalfEdgeIter h = v.he;
    do {
      // The tail test only matters where neighbouring faces disagree in
      // orientation: there the walk also meets halfedges leaving other
      // vertices, and he must keep leaving v.
      if (h->onBoundary && h->vertex == &v) {
        v.he = h;
        break;
      }
      h = h->flip->next;
    } while (h != v.he);
  }

  if (!mesh.inputTexcoords.empty()) mesh.inputTexcoords.resize(mesh.halfedges.size());
  mesh.indexElements();
  checkIsolatedVertices(mesh);
  checkNonManifoldVertices(mesh);
  if (nMisoriented > 0) {
    reportWarning("mesh.build.misoriented-faces",
                  messageText("the faces on edge (", misorientedA, ", ", misorientedB,
                              ") are inconsistently oriented (", nMisoriented, " edge",
                              nMisoriented == 1 ? "" : "s", " in all)."));
  }
  warnDegenerateFaces(mesh);
  return 0;
}

void MeshIO::checkIsolatedVertices(const Mesh& mesh) {
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (mesh.vertices[i].isIsolated())
      reportWarning("mesh.build.isolated-vertex",
                    messageText("vertex ", i, " is isolated (not contained in any face)."));
  }
}

void MeshIO::checkNonManifoldVertices(const Mesh& mesh) {
  // Every halfedge lies in exactly one face or loop cycle, so counting the
  // list counts the cycles' halfedges.
  std::vector<int> leaving(mesh.vertices.size(), 0);
  for (const HalfEdge& h : mesh.halfedges) ++leaving[h.vertex - mesh.vertices.data()];
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    if (!v.isIsolated() && leaving[i] != v.valence())
      reportWarning("mesh.build.nonmanifold-vertex", messageText("vertex ", i, " is nonmanifold."));
  }
}

} // namespace Korvo

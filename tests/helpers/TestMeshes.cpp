#include "TestMeshes.h"
#include "Generators.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace G = Korvo::Generators;

namespace TestMeshes {

int loadObj(const std::string& objText, Korvo::Mesh& mesh, std::string* messages) {
  std::istringstream in(objText);
  StreamCapture capture;
  int result = mesh.load(in);
  if (messages) *messages = capture.text();
  return result;
}

Korvo::Mesh meshFromObj(const std::string& objText) {
  Korvo::Mesh mesh;
  std::string messages;
  if (loadObj(objText, mesh, &messages) != 0)
    ADD_FAILURE() << "OBJ text was refused:\n" << messages;
  return mesh;
}

namespace {

template <class T>
bool inside(const T* p, const std::vector<T>& list) {
  return p >= list.data() && p < list.data() + list.size();
}

std::string at(const char* what, size_t i) {
  return std::string(what) + " " + std::to_string(i) + ": ";
}

} // namespace

std::string halfedgeFault(const Korvo::Mesh& mesh, bool consistentOrientation) {
  using namespace Korvo;
  std::vector<int> perEdge(mesh.edges.size(), 0);
  for (size_t i = 0; i < mesh.halfedges.size(); ++i) {
    const HalfEdge& h = mesh.halfedges[i];
    if (!inside(h.next, mesh.halfedges) || !inside(h.flip, mesh.halfedges) ||
        !inside(h.vertex, mesh.vertices) || !inside(h.edge, mesh.edges) ||
        !inside(h.face, mesh.faces))
      return at("halfedge", i) + "reference outside the lists";
    if (h.flip->flip != &h || h.flip == &h) return at("halfedge", i) + "flip is not an involution";
    if (h.flip->edge != h.edge) return at("halfedge", i) + "flip on another edge";
    if (consistentOrientation && h.flip->vertex != h.next->vertex)
      return at("halfedge", i) + "flip does not start at the head";
    ++perEdge[h.edge - mesh.edges.data()];
    const HalfEdge* g = &h;
    size_t steps = 0;
    do {
      if (g->face != h.face || g->onBoundary != h.onBoundary)
        return at("halfedge", i) + "next cycle leaves its face";
      g = g->next;
    } while (g != &h && ++steps <= mesh.halfedges.size());
    if (g != &h) return at("halfedge", i) + "next cycle does not close";
  }
  if (mesh.halfedges.size() != 2 * mesh.edges.size()) return "H != 2E";
  for (size_t i = 0; i < mesh.edges.size(); ++i) {
    const Edge& e = mesh.edges[i];
    if (perEdge[i] != 2) return at("edge", i) + "not two halfedges";
    if (!inside(e.he, mesh.halfedges) || e.he->edge != &e) return at("edge", i) + "he not on it";
    if (e.he->onBoundary) return at("edge", i) + "he on a boundary loop";
  }
  bool loopSeen = false;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const Face& f = mesh.faces[i];
    if (!inside(f.he, mesh.halfedges) || f.he->face != &f) return at("face", i) + "he not in it";
    if (loopSeen && !f.isBoundary()) return at("face", i) + "real face after a loop";
    loopSeen = loopSeen || f.isBoundary();
  }
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    if (v.isIsolated()) continue;
    if (!inside(v.he, mesh.halfedges) || v.he->vertex != &v)
      return at("vertex", i) + "he not leaving it";
    bool boundary = false;
    const HalfEdge* h = v.he;
    size_t steps = 0;
    do {
      boundary = boundary || h->onBoundary;
      h = h->flip->next;
    } while (h != v.he && ++steps <= mesh.halfedges.size());
    if (h != v.he) return at("vertex", i) + "walk does not close";
    // Where orientations disagree the walk also meets other vertices'
    // halfedges, so only a consistent mesh promises a boundary he.
    if (consistentOrientation && boundary && !v.he->onBoundary)
      return at("vertex", i) + "boundary vertex with a face he";
  }
  return "";
}

StreamCapture::StreamCapture(std::ostream& s) : stream(s), previous(s.rdbuf(buffer.rdbuf())) {}
StreamCapture::~StreamCapture() { stream.rdbuf(previous); }

std::string captureStderr(const std::function<void()>& f) {
  StreamCapture capture(std::cerr);
  f();
  return capture.text();
}

std::string captureStdout(const std::function<void()>& f) {
  StreamCapture capture(std::cout);
  f();
  return capture.text();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lineweave-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
  root = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return !out.fail();
}

std::string twoTrianglesSharingASide() {
  return "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
}

std::string bowtie() { return "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 4 5\n"; }

std::string gridWithHole(int n) {
  // flatGrid writes its cells row by row, two triangles each.
  std::istringstream in(G::flatGrid(n));
  std::string out;
  int cell = (n / 2) * n + n / 2, face = 0;
  for (std::string line; std::getline(in, line);) {
    if (line[0] == 'f' && face++ / 2 == cell) continue;
    out += line + "\n";
  }
  return out;
}

const std::vector<HardCase>& hardCases() {
  static const std::vector<HardCase> cases = [] {
    // Bottom side of flatGrid(2) runs 1 -> 2; a sliver glued under it.
    std::string sliver = G::flatGrid(2) + "v 0.25 0 0\nf 2 1 10\n";
    std::string coincident = G::flatGrid(2) + "v 0 0 0\nf 2 1 10\n";
    return std::vector<HardCase>{
        {"tetrahedron", "closed, four faces", G::tetrahedron(), true, false},
        {"singleTriangle", "one face, one boundary loop", G::singleTriangle(), false, false},
        {"flatGrid(3)", "square, boundary", G::flatGrid(3), false, false},
        {"gridWithHole(4)", "square with one cell missing: two boundary loops", gridWithHole(4),
         false, false},
        {"twoComponents", "two disjoint icospheres", G::twoSpheres(1), true, false},
        {"bowtie", "two triangles sharing one vertex (nonmanifold vertex)", bowtie(), false, false},
        {"isolatedVertex", "a triangle and a position no face uses",
         G::singleTriangle() + "v 5 5 5\n", false, false},
        {"torus", "closed, genus 1", G::torus(8, 6, 2., 0.7), true, false},
        {"zeroAreaTriangle", "grid with a collinear sliver glued under its bottom side", sliver,
         false, true},
        {"coincidentCorners", "grid with a triangle whose two corners coincide", coincident, false,
         true},
    };
  }();
  return cases;
}

} // namespace TestMeshes

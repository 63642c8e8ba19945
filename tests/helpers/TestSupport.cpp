/*
 * Moves whole files to and from strings, captures console streams in memory, splits text into
 * lines, checks a halfedge mesh for broken links and builds a sparse grid matrix. Both capture
 * functions rest on StreamCapture, which swaps the buffer of a stream the whole process shares, so
 * nested captures of one stream must end in reverse order. The mesh check runs in stages, each
 * relying on the ones before: pointers first, then halfedge cycles, edges, faces and vertices. It
 * returns at the first fault, so later ones stay unreported.
 */
#include "TestSupport.h"

#include <fstream>

namespace TestSupport {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  // An empty file inserts no characters and sets the fail bit of s, which does no harm: str()
  // still gives "". Callers thus can't tell an empty file from an unreadable one.
  s << in.rdbuf();
  return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so a late write error shows up in fail() below. A
  // failed open is caught there too, as the fail bit stays set.
  out.close();
  return !out.fail();
}

// rdbuf(new) returns the old buffer, kept in previous for the destructor.
StreamCapture::StreamCapture(std::ostream& s) : stream(s), previous(s.rdbuf(buffer.rdbuf())) {}

StreamCapture::~StreamCapture() {
  // Must happen before buffer is destroyed, which follows this body; otherwise the stream would
  // write into freed memory.
  stream.rdbuf(previous);
  stream.clear();
}

void StreamCapture::clear() {
  buffer.str("");
  stream.clear();
}

std::string captureStderr(const std::function<void()>& f) {
  StreamCapture capture(std::cerr);
  // If f throws, the destructor of capture still restores the stream.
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
  // "a\n\nb" gives "a", "" and "b". A final line feed adds no extra line, and a carriage return
  // stays in its line.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

bool hasLineStarting(const std::string& text, const std::string& prefix) {
  for (const std::string& line : lines(text))
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

namespace {

template <class T>
bool inside(const T* p, const std::vector<T>& list) {
  return !list.empty() && p >= list.data() && p < list.data() + list.size();
}

std::string at(const char* what, size_t i, const char* fault) {
  return std::string(what) + " " + std::to_string(i) + " " + fault;
}

// Every pointer of every halfedge inside the lists, so that the walks below
// never leave them.
std::string halfedgeReferenceFault(const Korvo::Mesh& mesh) {
  for (size_t i = 0; i < mesh.halfedges.size(); ++i) {
    const Korvo::HalfEdge& h = mesh.halfedges[i];
    if (!inside(h.next, mesh.halfedges)) return at("halfedge", i, "next outside the list");
    if (!inside(h.flip, mesh.halfedges)) return at("halfedge", i, "flip outside the list");
    if (!inside(h.vertex, mesh.vertices)) return at("halfedge", i, "vertex outside the list");
    if (!inside(h.edge, mesh.edges)) return at("halfedge", i, "edge outside the list");
    if (!inside(h.face, mesh.faces)) return at("halfedge", i, "face outside the list");
  }
  return "";
}

} // namespace

std::string halfedgeFault(const Korvo::Mesh& mesh, const HalfedgeChecks& checks) {
  using namespace Korvo;
  if (std::string fault = halfedgeReferenceFault(mesh); !fault.empty()) return fault;
  const size_t H = mesh.halfedges.size();
  std::vector<int> perEdge(mesh.edges.size(), 0);
  for (size_t i = 0; i < H; ++i) {
    const HalfEdge& h = mesh.halfedges[i];
    if (h.flip == &h) return at("halfedge", i, "is its own flip");
    if (h.flip->flip != &h) return at("halfedge", i, "flip of flip is another halfedge");
    if (h.flip->edge != h.edge) return at("halfedge", i, "flip lies on another edge");
    if (checks.consistentOrientation && h.flip->vertex != h.next->vertex)
      return at("halfedge", i, "flip does not start at the head");
    ++perEdge[h.edge - mesh.edges.data()];
    const HalfEdge* g = &h;
    size_t steps = 0;
    // A faulty chain can run into a cycle that never returns to h, so the step count bounds the
    // walk by the number of halfedges.
    do {
      if (g->face != h.face) return at("halfedge", i, "next cycle leaves its face");
      if (g->onBoundary != h.onBoundary)
        return at("halfedge", i, "next cycle mixes corners and boundary halfedges");
      g = g->next;
    } while (g != &h && ++steps <= H);
    if (g != &h) return at("halfedge", i, "next cycle does not close");
  }
  if (H != 2 * mesh.edges.size()) return "halfedges are not twice the edges (H != 2E)";
  for (size_t i = 0; i < mesh.edges.size(); ++i) {
    const Edge& e = mesh.edges[i];
    if (checks.indices && e.index != static_cast<int>(i))
      return at("edge", i, "index is not its position");
    // The total alone is not enough: two edges with 4 and 0 halfedges satisfy H = 2E.
    if (perEdge[i] != 2) return at("edge", i, "does not have two halfedges");
    if (!inside(e.he, mesh.halfedges)) return at("edge", i, "he outside the list");
    if (e.he->edge != &e) return at("edge", i, "he lies on another edge");
    if (e.he->onBoundary) return at("edge", i, "he is a boundary halfedge");
  }
  bool loopSeen = false;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const Face& f = mesh.faces[i];
    if (checks.indices && f.index != static_cast<int>(i))
      return at("face", i, "index is not its position");
    if (!inside(f.he, mesh.halfedges)) return at("face", i, "he outside the list");
    if (f.he->face != &f) return at("face", i, "he bounds another face");
    if (loopSeen && !f.isBoundary()) return at("face", i, "is a real face after a loop");
    loopSeen = loopSeen || f.isBoundary();
  }
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    if (checks.indices && v.index != static_cast<int>(i))
      return at("vertex", i, "index is not its position");
    if (v.isIsolated()) continue;
    if (!inside(v.he, mesh.halfedges)) return at("vertex", i, "he outside the list");
    if (v.he->vertex != &v) return at("vertex", i, "he does not start at the vertex");
    bool boundary = false;
    const HalfEdge* h = v.he;
    size_t steps = 0;
    do {
      boundary = boundary || h->onBoundary;
      // Crossing to the flip and taking its next gives the next halfedge leaving this vertex when
      // orientations agree.
      h = h->flip->next;
    } while (h != v.he && ++steps <= H);
    if (h != v.he) return at("vertex", i, "walk does not close");
    // Where orientations disagree the walk also meets other vertices'
    // halfedges, so only a consistent mesh promises a boundary he.
    if (checks.consistentOrientation && boundary && !v.he->onBoundary)
      return at("vertex", i, "is a boundary vertex with a face he");
  }
  return "";
}

Korvo::SparseMatrix<Korvo::Real> gridLaplacian3d(int n, double diagonal) {
  const int N = n * n * n;
  Korvo::SparseMatrix<Korvo::Real> A(N, N);
  // x runs fastest: for n = 3, (1, 2, 0) becomes (0 * 3 + 2) * 3 + 1 = 7.
  auto index = [n](int x, int y, int z) { return (z * n + y) * n + x; };
  for (int z = 0; z < n; z++)
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        const int i = index(x, y, z);
        A(i, i) = diagonal;
        // Linking only to the higher neighbour visits each pair once, and writing both entries
        // keeps A symmetric. Border cells just lack the missing neighbours; their diagonal is not
        // reduced, so with diagonal 6 and n of at least 2 a corner row sums to 3.
        if (x + 1 < n) A(i, index(x + 1, y, z)) = A(index(x + 1, y, z), i) = -1.;
        if (y + 1 < n) A(i, index(x, y + 1, z)) = A(index(x, y + 1, z), i) = -1.;
        if (z + 1 < n) A(i, index(x, y, z + 1)) = A(index(x, y, z + 1), i) = -1.;
      }
  return A;
}

} // namespace TestSupport

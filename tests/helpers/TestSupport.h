#pragma once
// The part of the test support that needs no test framework, shared by the
// tests (through TestMeshes.h and InputChecks.h) and the fuzz harnesses:
// whole files, console capture, text lines and the halfedge invariants of a
// built mesh. One implementation of each lives here.
#include "Mesh.h"
#include "SparseMatrix.h"
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

// Whole contents of a file, bytes as they are ("" when it cannot be read),
// and writing text to one, replacing it (false on failure).
std::string readText(const std::string& path);
bool writeText(const std::string& path, const std::string& text);

// Redirects one stream (std::cerr by default) into memory for the life of
// the object; the previous buffer comes back, and the stream's error state is
// cleared, on destruction.
class StreamCapture {
public:
  explicit StreamCapture(std::ostream& stream = std::cerr);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  std::string text() const { return buffer.str(); }
  // Forgets what was captured so far and clears the stream's error state.
  void clear();

private:
  std::ostringstream buffer; // constructed before it replaces the stream's buffer
  std::ostream& stream;
  std::streambuf* previous;
};

// Both standard streams captured at once: std::cout as out(), std::cerr as err().
class ConsoleCapture {
public:
  std::string out() const { return outCapture.text(); }
  std::string err() const { return errCapture.text(); }
  void clear() {
    outCapture.clear();
    errCapture.clear();
  }

private:
  StreamCapture outCapture{std::cout};
  StreamCapture errCapture{std::cerr};
};

// What f writes to std::cerr (or std::cout); the other stream is left alone.
std::string captureStderr(const std::function<void()>& f);
std::string captureStdout(const std::function<void()>& f);

// The lines of text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

// Whether some line of text starts with prefix.
bool hasLineStarting(const std::string& text, const std::string& prefix);

// What halfedgeFault checks beyond the references and cycles that every
// built mesh must have.
struct HalfedgeChecks {
  // h.flip.vertex == h.next.vertex, and a boundary vertex's he is a loop
  // halfedge: both need faces that agree in orientation.
  bool consistentOrientation = true;
  // Every vertex, edge and face index is its list position (after
  // Mesh::indexElements, which Mesh::load and Mesh::read run).
  bool indices = false;
};

// The first broken halfedge invariant of a built mesh, as text ("" when all
// hold): a reference outside the mesh's lists, flip not an involution or on
// another edge, a next cycle that leaves its face, mixes loop and face
// halfedges or does not close, an edge without exactly two halfedges or
// whose he lies elsewhere or on a loop, a face or vertex whose he does not
// belong to it, a vertex walk that does not close, H != 2E, a loop face
// before a real face; and what `checks` adds.
std::string halfedgeFault(const Korvo::Mesh& mesh, const HalfedgeChecks& checks = {});

// The 7-point Laplacian of an n x n x n grid with `diagonal` on the diagonal (6 plus the
// shift) and -1 for every pair of neighbours: dense separators, so a supernodal factor
// from n of about 20 on, and from about 24 on the library's default ordering runs METIS.
Korvo::SparseMatrix<Korvo::Real> gridLaplacian3d(int n, double diagonal);

} // namespace TestSupport

#pragma once
// Shared test fixtures: meshes from OBJ text, console capture, temporary
// folders and the group of hard cases that tests loop over.
#include "Mesh.h"
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace TestMeshes {

// Loads OBJ text the way Mesh::read loads a file (build, indices, smooth
// structure, mass matrices). Standard error is captured into *messages when
// given, else discarded. Returns read's result (0 loaded, 1 refused).
int loadObj(const std::string& objText, Korvo::Mesh& mesh, std::string* messages = nullptr);

// The mesh of OBJ text that must load; a refusal is a test failure that
// quotes the messages. Warnings are discarded.
Korvo::Mesh meshFromObj(const std::string& objText);

// The first broken halfedge invariant of a built mesh, as text ("" when
// all hold): a reference outside the mesh's lists, flip not an involution or
// on another edge, a next cycle that leaves its face or mixes loop and face
// halfedges, an edge without exactly two halfedges or whose he lies on a
// loop, a face or vertex whose he does not belong to it, a vertex walk that
// does not close, a boundary vertex whose he is not a loop halfedge,
// H != 2E, a loop face before a real face.
// With consistentOrientation, also h.flip.vertex == h.next.vertex and the
// boundary vertex check (both need faces that agree in orientation).
std::string halfedgeFault(const Korvo::Mesh& mesh, bool consistentOrientation = true);

// Redirects a stream (std::cerr by default) into memory for the life of
// the object.
class StreamCapture {
public:
  explicit StreamCapture(std::ostream& stream = std::cerr);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string text() const { return buffer.str(); }

private:
  std::ostringstream buffer; // constructed before it replaces the stream's buffer
  std::ostream& stream;
  std::streambuf* previous;
};

// What f writes to std::cerr (or std::cout).
std::string captureStderr(const std::function<void()>& f);
std::string captureStdout(const std::function<void()>& f);

// The lines of text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

// A fresh folder under the system's temporary folder, removed with all its
// contents on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return root; }
  std::string file(const std::string& name) const { return root + "/" + name; }

private:
  std::string root;
};

// Whole contents of a file ("" when it cannot be read) and writing text to
// one (false on failure).
std::string readText(const std::string& path);
bool writeText(const std::string& path, const std::string& text);

// Inputs that real files bring and that every algorithm must survive. Each
// loads (read returns 0); the flags say what it contains.
struct HardCase {
  std::string name;        // for failure messages
  std::string description; // a one-line picture
  std::string obj;
  bool closed;     // no boundary loop
  bool degenerate; // holds faces with zero area or coincident corners
};
const std::vector<HardCase>& hardCases();

// Named OBJ snippets used by several test files.
std::string twoTrianglesSharingASide(); // unit square split along (0,0)-(1,1)
std::string bowtie();                   // two triangles sharing only vertex 1
std::string gridWithHole(int n);        // flatGrid(n) without its centre-most cell

} // namespace TestMeshes

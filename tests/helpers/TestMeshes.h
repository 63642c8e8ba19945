#pragma once
// Shared test fixtures: named meshes and meshes from OBJ text, console
// capture, files and temporary folders, halfedge checks, the written-file
// check and the table of hard cases. Files, capture and the halfedge checks
// are TestSupport's (TestSupport.h), named here as the tests know them.
#include "Generators.h"
#include "LineField.h"
#include "Mesh.h"
#include "Session.h"
#include "StripePattern.h"
#include "SymbolicCache.h"
#include "TestSupport.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestMeshes {

// Loads OBJ text the way readMeshFile loads an OBJ file (MeshIO::read: build and
// indices). Standard error is captured into *messages when given, else discarded.
// Returns read's result (0 loaded, 1 refused; a refused text leaves mesh as it was).
int loadObj(const std::string& objText, Korvo::Mesh& mesh, std::string* messages = nullptr);
// The same into session.mesh, then session.rebuild() when it loaded: the session
// holds the text's mesh as after open(), with its file name unchanged.
int loadObj(const std::string& objText, Korvo::Session& session, std::string* messages = nullptr);

// Builds OBJ text through MeshIO::read, so the reader's and the builder's messages
// are all that standard error receives; they go to *messages when given. (The same
// as loadObj now that a mesh holds nothing beyond what the reader builds.)
int buildObj(const std::string& objText, Korvo::Mesh& mesh, std::string* messages = nullptr);

// The mesh of OBJ text that must load; a refusal is a test failure that
// quotes the messages. Warnings are discarded.
Korvo::Mesh meshFromObj(const std::string& objText);

// A mesh with what the field and stripe functions compute on it, held as a Session
// holds them, for tests that call those functions themselves. Not copyable (the
// cache and the preview's factor are not); patternOf returns it on the heap.
struct MeshPattern {
  Korvo::Mesh mesh;
  Korvo::FieldOperators operators;
  Korvo::LineField field;
  Korvo::StripeSettings settings;
  Korvo::StripeCoordinates stripes;
  Korvo::SymbolicCache cache;

  // After a load or after `mesh` was changed in place: the field operators built
  // afresh (smooth structure and mass matrices, buildFieldOperators), a zero field of
  // degree 2, no stripes (emptyStripes) and an empty cache; the settings stay.
  void rebuild();
  // How the field computations solve here: this pattern's cache and the settings'
  // iteration.
  Korvo::FieldSolve solve() { return {&cache, settings.iteration}; }
  // field = computeSmoothestSection of field.degree, and stripes = parameterize with
  // the settings (the console is not captured: wrap in a capture when it matters).
  void computeSmoothest();
  void computeStripes();
  // The solves of the field and the stripes that failed.
  unsigned failedSolves() const { return field.failedSolves + stripes.failedSolves; }
  Korvo::PatternView view() const { return {mesh, operators, field, settings, stripes}; }
};

// OBJ text that must load (as meshFromObj), rebuilt: operators, zero field, no stripes.
std::unique_ptr<MeshPattern> patternOf(const std::string& objText);
// patternOf at this stripe frequency and coordinate count, then the smoothest field
// and the stripes, with both standard streams discarded.
std::unique_ptr<MeshPattern> stripedPattern(const std::string& objText, double frequency,
                                            unsigned coordinates);

// The first broken halfedge invariant of a built mesh, as text ("" when
// all hold): TestSupport::halfedgeFault. With consistentOrientation, also
// h.flip.vertex == h.next.vertex and the boundary vertex check (both need
// faces that agree in orientation).
std::string halfedgeFault(const Korvo::Mesh& mesh, bool consistentOrientation = true);

// Redirects a stream (std::cerr by default) into memory for the life of
// the object: text(), clear().
using TestSupport::StreamCapture;
// Both standard streams: out(), err(), clear().
using TestSupport::ConsoleCapture;

// What f writes to std::cerr (or std::cout).
using TestSupport::captureStderr;
using TestSupport::captureStdout;

// The lines of text, without their line feeds.
using TestSupport::lines;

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
using TestSupport::readText;
using TestSupport::writeText;

// Checks written OBJ text (with stripe coordinates) against the mesh that
// wrote it: one finite "v" line per vertex, three finite "vt" lines per
// face record, one "f" line of three position/texcoord corners inside those
// ranges per real face, and nothing else. Failures are test failures.
void expectStripedObj(const std::string& text, const Korvo::Mesh& mesh);

// Named meshes, as OBJ text: the generated surfaces (Generators.h) and the
// small snippets that several test files use.
using Korvo::Generators::bumpySphere;
using Korvo::Generators::doubleTorus;
using Korvo::Generators::flatDisk;
using Korvo::Generators::flatGrid;
using Korvo::Generators::genusSurface;
using Korvo::Generators::icosphere;
using Korvo::Generators::singleTriangle;
using Korvo::Generators::tetrahedron;
using Korvo::Generators::torus;
using Korvo::Generators::twoSpheres;
std::string twoTrianglesSharingASide();   // unit square split along (0,0)-(1,1)
std::string bowtie();                     // two triangles sharing only vertex 1 (nonmanifold)
std::string gridWithHole(int n);          // flatGrid(n) without its centre-most cell
std::string triangleWithIsolatedVertex(); // singleTriangle() and "v 5 5 5", used by no face
// flatGrid(4) with vertex (2,2) moved onto (2,1) (a zero-length edge and
// zero-area triangles), (3,1) onto the diagonal from (3,0) to (4,1) (a corner
// of angle pi) and (1,1) to 1e-9 above (1,0) (a needle).
std::string degenerateGrid();

// OBJ text with every "v" line replaced by move(number, position) (1-based
// vertex number), written with 17 significant digits; other lines as they are.
std::string withPositions(const std::string& obj,
                          const std::function<Korvo::Vector(int, Korvo::Vector)>& move);

// Inputs that real files bring and that every algorithm must survive. Each
// loads (read returns 0); the flags say what it contains. The one table of
// them: algorithm tests loop over it, and the hard-case suite runs every
// processing on every case.
struct HardCase {
  std::string name;        // for failure messages and test names
  std::string description; // a one-line picture
  std::string obj;
  bool closed;     // no boundary loop
  bool degenerate; // holds faces with zero area or coincident corners
  // The builder's line about them (without its line feed) when degenerate.
  std::string degenerateWarning;
};
const std::vector<HardCase>& hardCases();

// A session on OBJ text, opened from a file in its own folder as the viewer opens its
// input; a failed write or open fails the test.
struct LoadedSession {
  TempDir dir;
  Korvo::Session session;
  explicit LoadedSession(const std::string& obj);
};

// Opens one triangle whose corners lie on a line (from arrays, no file): every solve on
// it fails. The session's open() result.
int openCollinearTriangle(Korvo::Session& session);

// The window tests' mesh: a bumpy sphere of 1280 triangles shrunk to radius 0.11, so
// that its edges carry one to two radians of stripe phase at the default frequency
// (about five stripe periods across).
std::string smallBumpySphere();

} // namespace TestMeshes

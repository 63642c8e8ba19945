#pragma once
#include "Session.h"
#include "TestSupport.h"
#include <cstddef>
#include <string>
#include <vector>

// Checks shared by the fuzz harnesses (fuzz/) and the robustness tests: run one
// untrusted input through the program's own readers and report the first
// broken promise as text. An empty result means the input was handled
// soundly: rejected with an "Error" line, or accepted with every stored number
// finite and every mesh reference inside the mesh's own lists.
namespace InputChecks {

// Meshes up to this many vertices go through the field and the stripes in
// the OBJ fuzz harness (larger ones stop after the mass matrices), which keeps
// one execution in the millisecond range.
constexpr int kFuzzSolveVertices = 200;

// Both standard streams in memory for the life of the object (the previous
// buffers come back on destruction), so the harnesses stay quiet and callers
// can inspect what the program printed: out(), err(), clear().
using TestSupport::ConsoleCapture;

// Whether some line of text starts with prefix.
using TestSupport::hasLineStarting;

// Loads OBJ text through MeshIO::read, the road of readMeshFile once an OBJ file
// is open. Returns its result (0 loaded, 1 rejected).
int loadObjText(const std::string& text, Korvo::Mesh& mesh);

// A reference that leaves the mesh's lists, a flip that is not an involution,
// a next cycle that does not close within the face, a record whose `he` does
// not point back at it, an index that is not the list position, or any other
// halfedge invariant that holds whatever the faces' orientation
// (TestSupport::halfedgeFault with indices, without orientation). Returns a
// description of the first such fault, or "".
std::string findBrokenReference(const Korvo::Mesh& mesh);

// Whether Mesh::connectedComponents splits the vertices as the faces join
// them (vertices that follow each other around a face share a component;
// isolated vertices get -1). Needs a mesh without broken references.
// Returns a description of the first mismatch, or "".
std::string findComponentMismatch(const Korvo::Mesh& mesh);

// The first non-finite number among positions, the file's corner coordinates,
// angular coordinates, the entries of the four operator matrices, field
// directions, singularity indices, stripe corner coordinates, vertex values,
// edge 1-forms and face windings, as "vertex 3 direction"; "".
std::string findNonFinite(const Korvo::Mesh& mesh, const Korvo::FieldOperators& operators,
                          const Korvo::LineField& field, const Korvo::StripeCoordinates& stripes);
// The same for what a session holds.
std::string findNonFinite(const Korvo::Session& session);
// The same for a mesh as read, with the field operators every computation builds on
// it first (buildFieldOperators: smooth structure and mass matrices), a zero field and
// no stripes. Needs an indexed mesh without broken references.
std::string findNonFinite(const Korvo::Mesh& mesh);

// The first "nan" or "inf" (any case) in written OBJ text, with its line; "".
std::string findNonFiniteText(const std::string& text);

// What is computed after loading, as the viewer's keys do: the smoothest
// field (space), the curvature-aligned field (`c`), or the smoothest field
// turned into a trivial-connection field with one singularity pair edited
// between the first and the last real face (`e` and two Alt-clicks); then
// `coordinates` (1 or 2) stripe coordinates.
enum class FieldKind { Smoothest, Curvature, Trivial };
struct Processing {
  FieldKind field = FieldKind::Smoothest;
  unsigned coordinates = 1;
};

// The processing a fuzz input of `size` bytes gets: the field cycles with the
// length and the coordinate count with its third, so mutations reach all six
// combinations without changing the text.
Processing processingForSize(size_t size);

// Runs the processing through the session's actions and returns the OBJ text its `w`
// writes (the coordinates glued when two were computed; the session is left as it was).
std::string processAndWrite(Korvo::Session& session, const Processing& processing);

// The whole OBJ road for one input, loaded over a small mesh read before.
// No message line may exceed 1000 bytes. When rejected, the error stream must
// hold a line starting with "Error" and the earlier mesh must be intact. When
// accepted, references, components and numbers are checked, and meshes of at
// most maxSolveVertices vertices also go through the processing and
// the writer, whose text must load again with the same vertices and faces.
// Returns the first fault found, or "". Faults that contain one of the
// `tolerated` texts are passed over (to fuzz on past a known fault).
std::string checkObjInput(const std::string& text, int maxSolveVertices,
                          const Processing& processing,
                          const std::vector<std::string>& tolerated = {});

// The viewer-state reader on the bytes written to `scratchPath`: every value
// it keeps is usable (finite doubles, window size in range) and the state it
// produced writes and reads back to the same text. Returns the fault or "".
std::string checkStateInput(const std::string& bytes, const std::string& scratchPath);

// The TGA reader on the bytes written to `scratchPath`: a rejection writes an
// "Error" line and leaves the image as it was; an accepted image holds exactly
// w * h * bytes-per-pixel samples in [0, 1]. Returns the fault or "".
std::string checkTgaInput(const std::string& bytes, const std::string& scratchPath);

} // namespace InputChecks

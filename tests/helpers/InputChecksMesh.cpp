/*
 * Takes one OBJ text through reading, structure checks, solving, writing and reading back, and
 * returns the first fault found as a sentence, or "" when there is none. The find functions judge
 * a mesh, a session or written text and can be called alone; checkObjInput chains them, so a stage
 * runs only when the earlier ones found nothing or their fault is tolerated. The session is the
 * shared state: its operators, field and stripes belong to the mesh loaded last, so a rebuild has
 * to follow a load before they are examined.
 */
#include "InputChecks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>

#include "LineField.h"
#include "MeshIO.h"
#include "Session.h"
#include "StripePattern.h"

namespace InputChecks {

using namespace Korvo;

int loadObjText(const std::string& text, Mesh& mesh) {
  std::istringstream in(text);
  return MeshIO::read(in, mesh);
}

namespace {

std::string describe(const char* kind, size_t i, const char* what) {
  std::ostringstream s;
  s << kind << " " << i << " " << what;
  return s.str();
}

} // namespace

// Faces that disagree in orientation are not reported here, since that check is switched off; the
// index checks are on.
std::string findBrokenReference(const Mesh& mesh) {
  return TestSupport::halfedgeFault(mesh, {/*consistentOrientation=*/false, /*indices=*/true});
}

namespace {

// Union-find lookup with path halving: each step points i at its grandparent and jumps there. For
// the chain 3 -> 2 -> 1 -> 0 a call with 3 sets parent[3] = 1, moves to 1 and then reaches 0, so
// the next lookup from 3 is shorter.
int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

} // namespace

std::string findComponentMismatch(const Mesh& mesh) {
  // Vertices are connected when they follow each other around a face; this
  // needs neither flips nor a consistent orientation.
  const int n = static_cast<int>(mesh.vertices.size());
  std::vector<int> parent(n);
  for (int i = 0; i < n; ++i) parent[i] = i;
  for (const HalfEdge& h : mesh.halfedges) {
    // Only real faces may join vertices; the loop around a hole is no connection.
    if (h.onBoundary) continue;
    int a = findRoot(parent, static_cast<int>(h.vertex - mesh.vertices.data()));
    int b = findRoot(parent, static_cast<int>(h.next->vertex - mesh.vertices.data()));
    // The smaller root wins, so a set's root is its lowest vertex index. With a == b this changes
    // nothing.
    parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<int> theirs;
  const int count = mesh.connectedComponents(theirs);
  // Has to come before the loop below, which indexes theirs by vertex.
  if (static_cast<int>(theirs.size()) != n) return "connectedComponents: wrong size";
  // Same partition: each of our roots maps to one of their labels and back.
  std::map<int, int> rootToLabel, labelToRoot;
  for (int v = 0; v < n; ++v) {
    if (mesh.vertices[v].isIsolated()) {
      // Isolated vertices must carry -1 and stay out of both maps; otherwise their one-vertex sets
      // would be counted as components at the end.
      if (theirs[v] != -1) return describe("vertex", v, "is isolated but has a component");
      continue;
    }
    const int root = findRoot(parent, v), label = theirs[v];
    if (label < 0 || label >= count) return describe("vertex", v, "has no valid component");
    // emplace keeps an entry that is already there, so a and b show the first pairing seen. If
    // roots 0 and 4 both carry label 0, the second emplace still yields root 0 and 0 != 4 reveals
    // a merge; if root 0 carries labels 0 and 1, the first map reveals a split.
    auto [a, newRoot] = rootToLabel.emplace(root, label);
    auto [b, newLabel] = labelToRoot.emplace(label, root);
    if (a->second != label || b->second != root)
      return describe("vertex", v, "is in a component that splits or merges faces");
  }
  // Labels were checked to lie below count, so fewer distinct ones than count means some label
  // belongs to no vertex.
  if (static_cast<int>(labelToRoot.size()) != count) return "connectedComponents: empty components";
  return "";
}

namespace {

// These overloads let the templates below test any entry type used in this check; a new element
// type needs its own overload here.
bool finite(double x) { return std::isfinite(x); }
bool finite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }
bool finite(const Real& x) { return std::isfinite(x.value); }
bool finite(const Vector& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
bool finite(const std::array<double, 2>& pair) { return finite(pair[0]) && finite(pair[1]); }

template <class T>
std::string firstNonFiniteEntry(const SparseMatrix<T>& A, const char* name) {
  // The message prints key.second before key.first, the reverse of the order in which the key
  // stores them.
  for (const auto& [key, value] : A.entries()) {
    if (!finite(value)) {
      std::ostringstream s;
      s << name << " entry (" << key.second << ", " << key.first << ")";
      return s.str();
    }
  }
  return "";
}

// The first entry of values that is not finite, as "KIND i NAME"; "".
template <class T>
std::string firstNonFinite(const std::vector<T>& values, const char* kind, const char* name) {
  for (size_t i = 0; i < values.size(); ++i)
    if (!finite(values[i])) return describe(kind, i, name);
  return "";
}

} // namespace

std::string findNonFinite(const Mesh& mesh, const FieldOperators& operators, const LineField& field,
                          const StripeCoordinates& stripes) {
  for (size_t i = 0; i < mesh.vertices.size(); ++i)
    if (!finite(mesh.vertices[i].position)) return describe("vertex", i, "position");
  // The list runs from what the mesh brings to what is computed from it, so the fault named is the
  // earliest in the chain: a bad operator is reported rather than the field it spoils. All scans
  // finish before the loop starts, whichever one finds something.
  for (const std::string& fault :
       {firstNonFinite(mesh.inputTexcoords, "halfedge", "inputTexcoords"),
        firstNonFinite(operators.angularCoordinate, "halfedge", "angularCoordinate"),
        firstNonFiniteEntry(operators.massMatrix, "massMatrix"),
        firstNonFiniteEntry(operators.realMassMatrix, "realMassMatrix"),
        firstNonFiniteEntry(operators.fieldEnergy, "fieldEnergy"),
        firstNonFiniteEntry(operators.dualLaplacian, "dualLaplacian"),
        firstNonFinite(field.direction, "vertex", "direction"),
        firstNonFinite(field.singularityIndex, "face", "singularityIndex"),
        firstNonFinite(stripes.parameterization, "vertex", "parameterization"),
        firstNonFinite(stripes.texcoord, "halfedge", "texcoord"),
        firstNonFinite(stripes.omega, "edge", "omega"),
        firstNonFinite(stripes.paramIndex, "face", "paramIndex")})
    if (!fault.empty()) return fault;
  return "";
}

std::string findNonFinite(const Session& session) {
  return findNonFinite(session.mesh, session.operators(), session.lineField(), session.stripes());
}

// For a mesh without a session: the operators are built on the spot, while field and stripes are
// placeholders. It therefore tests positions, input texcoords and operators, not a solved pattern.
std::string findNonFinite(const Mesh& mesh) {
  return findNonFinite(mesh, buildFieldOperators(mesh), zeroField(mesh, 2), emptyStripes(mesh));
}

// Looks for the letters anywhere in a line, so "-nan", "NaN" and "Infinity" are all found. The
// text given must not hold other words that contain them.
std::string findNonFiniteText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string lower = line;
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos) {
      std::ostringstream s;
      s << "written line " << number << ": " << line.substr(0, 200);
      return s.str();
    }
  }
  return "";
}

// Derives the settings from the input's size alone, so the same input always repeats the same run.
// Size 4 gives kinds[1] and 1 + 1 % 2 = 2, Curvature with 2 coordinates; size 7 gives Curvature
// with 1. The six combinations repeat every six sizes.
Processing processingForSize(size_t size) {
  static const FieldKind kinds[] = {FieldKind::Smoothest, FieldKind::Curvature, FieldKind::Trivial};
  return Processing{kinds[size % 3], static_cast<unsigned>(1 + (size / 3) % 2)};
}

namespace {

// The viewer's space, then `e` and two Alt-clicks on the first and the last real face.
void editTrivialField(Session& session) {
  session.processSmoothest();
  session.convertToTrivialField();
  const Mesh& mesh = session.mesh;
  // Boundary faces share the array with real ones, so step back to the last real face. On a mesh
  // with one real face at index 0 both picks hit that face.
  int last = static_cast<int>(mesh.faces.size()) - 1;
  while (last > 0 && mesh.faces[last].isBoundary()) --last;
  session.pick(0);
  session.pick(last);
}

} // namespace

std::string processAndWrite(Session& session, const Processing& processing) {
  // Set before the field is processed, so that the run below already uses it.
  session.setCoordinates(processing.coordinates);
  switch (processing.field) {
  case FieldKind::Smoothest:
    session.processSmoothest();
    break;
  case FieldKind::Curvature:
    session.processCurvature();
    break;
  case FieldKind::Trivial:
    editTrivialField(session);
    break;
  }
  std::ostringstream out;
  session.write(out);
  return out.str();
}

namespace {

// Boundary faces are left out, so the count can be compared with the faces of a file.
size_t realFaces(const Mesh& mesh) {
  size_t n = 0;
  for (const Face& f : mesh.faces) n += f.isBoundary() ? 0 : 1;
  return n;
}

// A mesh loaded before the input, as when the viewer reloads a file that
// has changed: a refused file must leave it exactly as it was.
const char* const previousMesh =
    "v 0 0 1\nv 0.94 0 -0.33\nv -0.47 0.82 -0.33\nv -0.47 -0.82 -0.33\n"
    "f 1 2 3\nf 1 3 4\nf 1 4 2\nf 2 4 3\n";

// Messages quote the file; a 10 MB line must not come back as a 10 MB message.
std::string findOverlongMessage(const std::string& messages) {
  // The limit holds for each line, not for all messages together.
  const size_t limit = 1000;
  std::istringstream in(messages);
  for (std::string line; std::getline(in, line);)
    if (line.size() > limit) return "a message line of " + std::to_string(line.size()) + " bytes";
  return "";
}

std::string checkRefusalKeptMesh(const Mesh& mesh) {
  // The tetrahedron above: 4 vertices and 4 triangles with 3 halfedges each, closed, so no
  // boundary adds to the 12.
  if (mesh.vertices.size() != 4 || mesh.faces.size() != 4 || mesh.halfedges.size() != 12)
    return "a refused file changed the mesh loaded before";
  return findBrokenReference(mesh);
}

} // namespace

std::string checkObjInput(const std::string& text, int maxSolveVertices,
                          const Processing& processing, const std::vector<std::string>& tolerated) {
  // A tolerated fault (a known one, while it waits for its fix) lets the
  // check go on to the later stages instead of ending there.
  auto report = [&](const std::string& fault) {
    // An empty entry is skipped because find("") matches at 0 and would excuse every fault.
    for (const std::string& known : tolerated)
      if (!known.empty() && fault.find(known) != std::string::npos) return std::string();
    return fault;
  };
  ConsoleCapture console;
  Session session;
  Mesh& mesh = session.mesh;
  if (loadObjText(previousMesh, mesh) != 0) return "the mesh loaded before the input was refused";
  // Drops what the first load printed, so the checks below judge only the messages about the
  // input.
  console.clear();
  const int result = loadObjText(text, mesh);
  const std::string overlong = findOverlongMessage(console.err());
  if (!report(overlong).empty()) return overlong;
  // Refusing the input is a valid outcome, provided an "Error" line says so and the earlier mesh
  // is intact.
  if (result != 0) {
    if (!hasLineStarting(console.err(), "Error"))
      return report("rejected without an \"Error\" line: " + console.err().substr(0, 200));
    return report(checkRefusalKeptMesh(mesh));
  }
  const std::string broken = findBrokenReference(mesh);
  if (!report(broken).empty()) return broken;
  if (const std::string fault = findComponentMismatch(mesh); !report(fault).empty()) return fault;
  // What every computation starts from: the operators of the mesh just read.
  session.rebuild();
  if (const std::string fault = findNonFinite(session); !report(fault).empty()) return fault;
  // Larger meshes pass at this point, without solving or writing.
  if (static_cast<int>(mesh.vertices.size()) > maxSolveVertices) return "";

  const std::string written = processAndWrite(session, processing);
  // Checks both the solved values and their text; the two strings are computed before either is
  // examined.
  for (const std::string& fault : {findNonFinite(session), findNonFiniteText(written)})
    if (!report(fault).empty()) return fault;

  // What was written must load again as the same surface.
  Mesh back;
  if (loadObjText(written, back) != 0)
    return report("the written file is refused: " + console.err().substr(0, 300));
  // "Same" means equal numbers of vertices and real faces; positions are not compared.
  if (back.vertices.size() != mesh.vertices.size() || realFaces(back) != realFaces(mesh))
    return report("the written file reads back as another mesh");
  return "";
}

} // namespace InputChecks

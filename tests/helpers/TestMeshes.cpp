/*
 * Supplies tests with meshes as OBJ text, loads them into a mesh, a session or a MeshPattern, and
 * checks written OBJ text. The texts come from the generators or from literals, some changed line
 * by line to add holes or degenerate faces, and hardCases gathers them with the warning each
 * should cause. A MeshPattern is worked in a fixed order: mesh, rebuild, smoothest field, stripes,
 * each step using the results before it. Helpers that cannot return an error record a test failure
 * and carry on.
 */
#include "TestMeshes.h"
#include "Generators.h"
#include "MeshIO.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace G = Korvo::Generators;

namespace TestMeshes {

// What the reader prints is captured during the call and handed over only when messages is not
// null. The result is the reader's own code, 0 for success.
int loadObj(const std::string& objText, Korvo::Mesh& mesh, std::string* messages) {
  std::istringstream in(objText);
  StreamCapture capture;
  int result = Korvo::MeshIO::read(in, mesh);
  if (messages) *messages = capture.text();
  return result;
}

int loadObj(const std::string& objText, Korvo::Session& session, std::string* messages) {
  const int result = loadObj(objText, session.mesh, messages);
  // The operators derive from the mesh, so they are renewed after a successful load; after a
  // refusal the session is not rebuilt.
  if (result == 0) session.rebuild();
  return result;
}

int buildObj(const std::string& objText, Korvo::Mesh& mesh, std::string* messages) {
  return loadObj(objText, mesh, messages);
}

Korvo::Mesh meshFromObj(const std::string& objText) {
  Korvo::Mesh mesh;
  std::string messages;
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller still receives a mesh
  // and must cope with one that was refused.
  if (loadObj(objText, mesh, &messages) != 0)
    ADD_FAILURE() << "OBJ text was refused:\n" << messages;
  return mesh;
}

// Call after every change of mesh: operators, field and stripes are made for one mesh, and the
// fresh cache keeps anything stored for the former one from being reused.
void MeshPattern::rebuild() {
  operators = Korvo::buildFieldOperators(mesh);
  field = Korvo::zeroField(mesh, 2);
  stripes = Korvo::emptyStripes(mesh);
  cache = Korvo::SymbolicCache();
}

void MeshPattern::computeSmoothest() {
  // The degree is taken from the present field before it is replaced, so the 2 set by rebuild
  // carries over.
  field = Korvo::computeSmoothestSection(mesh, operators, field.degree, solve());
}

void MeshPattern::computeStripes() {
  Korvo::parameterize(mesh, operators, field, settings, cache, stripes);
}

std::unique_ptr<MeshPattern> patternOf(const std::string& objText) {
  auto pattern = std::make_unique<MeshPattern>();
  pattern->mesh = meshFromObj(objText);
  pattern->rebuild();
  return pattern;
}

std::unique_ptr<MeshPattern> stripedPattern(const std::string& objText, double frequency,
                                            unsigned coordinates) {
  auto pattern = patternOf(objText);
  pattern->settings.frequency = frequency;
  pattern->settings.coordinates = coordinates;
  // Captures the console output of both solves until the function returns.
  TestSupport::ConsoleCapture quiet;
  pattern->computeSmoothest();
  pattern->computeStripes();
  return pattern;
}

std::string halfedgeFault(const Korvo::Mesh& mesh, bool consistentOrientation) {
  return TestSupport::halfedgeFault(mesh, {consistentOrientation, /*indices=*/false});
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lineweave-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and root can be
  // set only afterwards.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
  root = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all does not throw on a file system error, which would end the
  // program inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

namespace {

// count numbers that parse as finite doubles, and nothing after them.
bool finiteNumbers(std::istringstream& line, int count) {
  for (int k = 0; k < count; k++) {
    std::string token;
    if (!(line >> token)) return false;
    // strtod turns "nan" into a NaN and "1e999" into infinity, so the test below sees them as
    // values instead of a failed read.
    double value = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
  }
  std::string rest;
  return !(line >> rest);
}

} // namespace

void expectStripedObj(const std::string& text, const Korvo::Mesh& mesh) {
  size_t triangles = 0;
  for (const Korvo::Face& f : mesh.faces) triangles += !f.isBoundary();
  // Texcoords are expected for boundary faces too, face lines only for real ones: 4 real faces and
  // 1 boundary face mean 15 "vt" lines but 4 "f" lines.
  const long nv = long(mesh.vertices.size()), nvt = 3 * long(mesh.faces.size());
  size_t v = 0, vt = 0, f = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "v") {
      v++;
      EXPECT_TRUE(finiteNumbers(ls, 3)) << line;
    } else if (key == "vt") {
      vt++;
      EXPECT_TRUE(finiteNumbers(ls, 2)) << line;
    } else if (key == "f") {
      f++;
      std::string corner;
      int corners = 0;
      while (ls >> corner) {
        // With -1 as the start value, a corner that does not parse fails the range check as well.
        long p = -1, t = -1;
        EXPECT_EQ(std::sscanf(corner.c_str(), "%ld/%ld", &p, &t), 2) << line;
        EXPECT_TRUE(p >= 1 && p <= nv && t >= 1 && t <= nvt) << line;
        corners++;
      }
      EXPECT_EQ(corners, 3) << line;
    } else {
      // Comments and blank lines also end up here, so the text may hold nothing but the three
      // kinds above.
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  EXPECT_EQ(v, mesh.vertices.size());
  EXPECT_EQ(vt, 3 * mesh.faces.size());
  EXPECT_EQ(f, triangles);
}

// The faces run along the shared side 1-3 in opposite directions, so their orientations agree.
std::string twoTrianglesSharingASide() {
  return "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
}

std::string bowtie() { return "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 4 5\n"; }

std::string triangleWithIsolatedVertex() { return G::singleTriangle() + "v 5 5 5\n"; }

std::string withPositions(const std::string& obj,
                          const std::function<Korvo::Vector(int, Korvo::Vector)>& move) {
  std::istringstream in(obj);
  std::ostringstream out;
  // 17 significant digits let a double survive the trip through text unchanged.
  out.precision(17);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // The space after "v" lets "vt" and "vn" lines pass through untouched. move receives vertex
    // numbers from 1, as OBJ counts them.
    if (line.rfind("v ", 0) == 0) {
      std::istringstream ss(line.substr(2));
      Korvo::Vector p;
      ss >> p.x >> p.y >> p.z;
      Korvo::Vector q = move(++number, p);
      out << "v " << q.x << " " << q.y << " " << q.z << "\n";
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

std::string degenerateGrid() {
  // Vertex (i, j) of flatGrid(4) is number 5 j + i + 1, at (i/4, j/4).
  auto at = [](int i, int j) { return Korvo::Vector(i / 4., j / 4., 0.); };
  return withPositions(G::flatGrid(4), [&](int number, Korvo::Vector p) {
    // Number 13 gives i = 2 and j = 2 and lands on vertex 8, which makes the zero-length edge.
    // Vertex 9 moves to the midpoint of two others for the straight corner, and vertex 7 to just
    // above vertex 2 for the needle.
    const int i = (number - 1) % 5, j = (number - 1) / 5;
    if (i == 2 && j == 2) return at(2, 1);
    if (i == 3 && j == 1) return (at(3, 0) + at(4, 1)) * 0.5;
    if (i == 1 && j == 1) return at(1, 0) + Korvo::Vector(0., 1e-9, 0.);
    return p;
  });
}

std::string gridWithHole(int n) {
  // flatGrid writes its cells row by row, two triangles each.
  std::istringstream in(G::flatGrid(n));
  std::string out;
  // For n = 4 the cell is 2 * 4 + 2 = 10, so faces 20 and 21 are dropped. face advances only on
  // "f" lines, because the first test guards the increment. From n = 3 on, the cell has neighbours
  // on all sides.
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
    // flatGrid(2) has 9 vertices and 8 faces, so the added vertex is number 10 and the added face
    // has index 8. It runs 2 -> 1, against the grid's 1 -> 2, to keep the orientation consistent.
    std::string coincident = G::flatGrid(2) + "v 0 0 0\nf 2 1 10\n";
    // The builder's line for one degenerate face, face 8, in the two grids above.
    const std::string oneAtEight = "Warning: 1 degenerate face (zero area or a corner angle near "
                                   "0), the first is face 8; their cotangent weights are clamped "
                                   "to finite values.";
    return std::vector<HardCase>{
        {"tetrahedron", "closed, four faces", G::tetrahedron(), true, false, ""},
        {"icosphere(1)", "closed, 80 faces", G::icosphere(1), true, false, ""},
        {"singleTriangle", "one face, one boundary loop", G::singleTriangle(), false, false, ""},
        {"flatGrid(3)", "square, boundary", G::flatGrid(3), false, false, ""},
        {"flatDisk(2)", "flat disk, boundary", G::flatDisk(2), false, false, ""},
        {"gridWithHole(4)", "square with one cell missing: two boundary loops", gridWithHole(4),
         false, false, ""},
        {"twoComponents", "two disjoint icospheres", G::twoSpheres(1), true, false, ""},
        {"bowtie", "two triangles sharing one vertex (nonmanifold vertex)", bowtie(), false, false,
         ""},
        {"isolatedVertex", "a triangle and a position no face uses", triangleWithIsolatedVertex(),
         false, false, ""},
        {"torus", "closed, genus 1", G::torus(8, 6, 2., 0.7), true, false, ""},
        {"zeroAreaTriangle", "grid with a collinear sliver glued under its bottom side", sliver,
         false, true, oneAtEight},
        {"coincidentCorners", "grid with a triangle whose two corners coincide", coincident, false,
         true, oneAtEight},
        {"degenerateGrid", "grid with a zero-length edge, a straight corner and a needle",
         degenerateGrid(), false, true,
         "Warning: 5 degenerate faces (zero area or a corner angle near 0), the first is face 0; "
         "their cotangent weights are clamped to finite values."},
    };
  }();
  return cases;
}

int openCollinearTriangle(Korvo::Session& session) {
  // Three points on the x axis, so the triangle has no area. The indices count from 0, unlike
  // those of OBJ text, and static storage keeps the arrays valid after the return.
  static const double positions[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  static const std::int64_t triangles[] = {0, 1, 2};
  Korvo::MeshArrays arrays;
  arrays.positions = positions;
  arrays.nVertices = 3;
  arrays.triangles = triangles;
  arrays.nTriangles = 1;
  return session.open(arrays);
}

LoadedSession::LoadedSession(const std::string& obj) {
  const std::string path = dir.file("input.obj");
  // Goes through a real file, so tests using this also cover opening by path. A failed expectation
  // does not end the constructor.
  EXPECT_TRUE(writeText(path, obj));
  EXPECT_EQ(session.open(path), 0);
}

// Shrinks the sphere to 0.11 of its size by rewriting the "v" lines; other lines are copied as
// they are. Coordinates come out with the stream's default six significant digits.
std::string smallBumpySphere() {
  std::istringstream in(G::bumpySphere(3, 0.2));
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) == 0) {
      double x, y, z;
      std::istringstream(line.substr(2)) >> x >> y >> z;
      out << "v " << 0.11 * x << " " << 0.11 * y << " " << 0.11 * z << "\n";
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

} // namespace TestMeshes

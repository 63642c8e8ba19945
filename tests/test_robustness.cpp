// Hostile and broken input: degenerate geometry, real-world mesh defects,
// broken files, and every input the fuzz harnesses have ever crashed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Generators.h"
#include "InputChecks.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "Session.h"
#include "TestMeshes.h"

using namespace Korvo;
namespace fs = std::filesystem;

namespace {

const double kPi = 3.141592653589793;

// Brings an angle difference into (-pi, pi].
double wrapped(double a) { return a - 2 * kPi * std::ceil((a - kPi) / (2 * kPi)); }

// Every regular file of the corpus folders of one harness: the seeds and
// the inputs kept after a crash.
std::vector<fs::path> corpusFiles(const std::string& harness) {
  std::vector<fs::path> files;
  const fs::path root = fs::path(LW_SOURCE_DIR) / "tests" / "corpus";
  for (const fs::path& dir : {root / harness, root / "regressions" / harness}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

using TestMeshes::withPositions;

// Two OBJ texts as one file: b's face indices shifted past a's positions.
std::string concatObj(const std::string& a, const std::string& b) {
  int offset = 0;
  for (const std::string& line : TestMeshes::lines(a))
    if (line.rfind("v ", 0) == 0) ++offset;
  std::ostringstream out;
  out << a;
  for (const std::string& line : TestMeshes::lines(b)) {
    if (line.rfind("f ", 0) != 0) {
      out << line << "\n";
      continue;
    }
    std::istringstream ss(line.substr(2));
    out << "f";
    for (int k; ss >> k;) out << " " << k + offset;
    out << "\n";
  }
  return out.str();
}

struct LoadResult {
  int result;
  std::string messages;
};

LoadResult load(const std::string& obj, Mesh& mesh) {
  LoadResult r;
  r.result = TestMeshes::loadObj(obj, mesh, &r.messages);
  return r;
}
// The same into the session, which then holds the text's mesh as after open().
LoadResult load(const std::string& obj, Session& session) {
  LoadResult r;
  r.result = TestMeshes::loadObj(obj, session, &r.messages);
  return r;
}

// Loads text that must load, runs field, stripes and writer, and expects
// every stored number and the written text to be finite.
void expectSoundPipeline(const std::string& obj, unsigned coordinates) {
  using InputChecks::FieldKind;
  for (FieldKind field : {FieldKind::Smoothest, FieldKind::Curvature, FieldKind::Trivial})
    EXPECT_EQ(InputChecks::checkObjInput(obj, 1 << 30, {field, coordinates}), "")
        << "field kind " << static_cast<int>(field) << ", " << coordinates << " coordinate(s)";
}

} // namespace

// --- Inputs kept from fuzzing --------------------------------------------------

TEST(RobustCorpus, ObjSeedsAndKeptCrashInputsAreHandledSoundly) {
  const std::vector<fs::path> files = corpusFiles("fuzz_obj");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    const std::string bytes = TestMeshes::readText(file);
    // Same settings as the harness, so a kept input replays what it found.
    EXPECT_EQ(InputChecks::checkObjInput(bytes, InputChecks::kFuzzSolveVertices,
                                         InputChecks::processingForSize(bytes.size())),
              "")
        << file.filename();
  }
}

TEST(RobustCorpus, StateAndTgaSeedsAndKeptCrashInputsAreHandledSoundly) {
  TestMeshes::TempDir dir;
  using Check = std::string (*)(const std::string&, const std::string&);
  const std::map<std::string, Check> harnesses = {{"fuzz_state", InputChecks::checkStateInput},
                                                  {"fuzz_tga", InputChecks::checkTgaInput}};
  for (const auto& [harness, check] : harnesses) {
    const std::vector<fs::path> files = corpusFiles(harness);
    EXPECT_FALSE(files.empty()) << harness;
    for (const fs::path& file : files)
      EXPECT_EQ(check(TestMeshes::readText(file), dir.file("scratch")), "")
          << harness << "/" << file.filename();
  }
}

// --- Degenerate geometry ------------------------------------------------------

// One triangle per case, corners as written; every corner's cotangent weight
// must be finite and inside the clamp, every angle finite and in [0, pi].
TEST(RobustDegenerate, CotanAndAngleStayFiniteOnDegenerateTriangles) {
  struct Case {
    const char* name;
    Vector a, b, c;
  };
  const Case cases[] = {
      {"collinear corners", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
      {"corner on the opposite side", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},
      {"two coincident corners", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
      {"three coincident corners", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {"needle (apex 1e-12 off its base)", {0, 0, 0}, {1, 0, 0}, {0.5, 1e-12, 0}},
      {"sliver (one side 1e-13 long)", {0, 0, 0}, {1, 0, 0}, {1e-13, 0, 1e-13}},
  };
  for (const Case& c : cases) {
    std::ostringstream obj;
    obj.precision(17);
    for (const Vector& p : {c.a, c.b, c.c}) obj << "v " << p.x << " " << p.y << " " << p.z << "\n";
    obj << "f 1 2 3\n";
    Mesh mesh;
    LoadResult r = load(obj.str(), mesh);
    ASSERT_EQ(r.result, 0) << c.name << ": " << r.messages;
    for (const HalfEdge& h : mesh.halfedges) {
      if (h.onBoundary) continue;
      EXPECT_TRUE(std::isfinite(h.cotan())) << c.name;
      EXPECT_GE(h.cotan(), cotanFloor) << c.name;
      EXPECT_LE(h.cotan(), cotanCeiling) << c.name;
      EXPECT_TRUE(h.angle() >= 0. && h.angle() <= kPi) << c.name << ": " << h.angle();
    }
    EXPECT_EQ(InputChecks::findNonFinite(mesh), "") << c.name;
  }
}

// A 6 x 6 grid with three kinds of degenerate faces: vertex (2,2) moved onto
// (3,3) (the two faces on their diagonal get zero area), vertex (4,1) moved
// onto the diagonal (3,1)-(4,2) of its cell (one face with collinear corners),
// vertex (1,4) moved to 1e-12 from (0,4) (the two faces on that side become
// needles). Five degenerate faces in all; the first in file order is the
// collinear one.
const int kGrid = 6;
int gridVertex(int i, int j) { return j * (kGrid + 1) + i; } // 0-based

std::string degenerateGrid() {
  return withPositions(Generators::flatGrid(kGrid), [&](int v, Vector p) {
    const double n = kGrid;
    if (v - 1 == gridVertex(2, 2)) return Vector(3. / n, 3. / n, 0);
    if (v - 1 == gridVertex(4, 1)) return Vector(3.5 / n, 1.5 / n, 0);
    if (v - 1 == gridVertex(1, 4)) return Vector(1e-12, 4. / n, 0);
    return p;
  });
}

// Index of the real face whose corners are exactly these vertices, or -1.
int faceWithCorners(const Mesh& mesh, std::vector<int> corners) {
  std::sort(corners.begin(), corners.end());
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    std::vector<int> got;
    const HalfEdge* h = f.he;
    do {
      got.push_back(h->vertex->index);
      h = h->next;
    } while (h != f.he);
    std::sort(got.begin(), got.end());
    if (got == corners) return f.index;
  }
  return -1;
}

TEST(RobustDegenerate, LoadWarnsOnceWithTheNumberOfDegenerateFaces) {
  Mesh mesh;
  LoadResult r = load(degenerateGrid(), mesh);
  ASSERT_EQ(r.result, 0) << r.messages;
  const int first = faceWithCorners(mesh, {gridVertex(3, 1), gridVertex(4, 1), gridVertex(4, 2)});
  ASSERT_GE(first, 0);
  EXPECT_EQ(TestMeshes::lines(r.messages),
            std::vector<std::string>{"Warning: 5 degenerate faces (zero area or a corner angle "
                                     "near 0), the first is face " +
                                     std::to_string(first) +
                                     "; their cotangent weights are clamped to finite values."});
}

TEST(RobustDegenerate, GridWithDegenerateFacesGetsFiniteFieldStripesAndFile) {
  for (unsigned coordinates : {1u, 2u}) {
    SCOPED_TRACE(coordinates);
    expectSoundPipeline(degenerateGrid(), coordinates);

    // Through the real file road as well: the written file reads back.
    TestMeshes::TempDir dir;
    ASSERT_TRUE(TestMeshes::writeText(dir.file("in.obj"), degenerateGrid()));
    Session session;
    const Mesh& mesh = session.mesh;
    {
      TestMeshes::ConsoleCapture quiet;
      ASSERT_EQ(session.open(dir.file("in.obj")), 0);
      session.setCoordinates(coordinates);
      session.processSmoothest();
      ASSERT_EQ(session.write(dir.file("out.obj")), 0);
    }
    const std::string written = TestMeshes::readText(dir.file("out.obj"));
    EXPECT_EQ(InputChecks::findNonFiniteText(written), "");
    // Every vertex keeps a usable stripe phase: a unit value, not a zero
    // from a failed solve.
    for (const Vertex& v : mesh.vertices)
      EXPECT_NEAR(session.stripes().parameterization[size_t(v.index)].norm(), 1.0, 1e-9)
          << "vertex " << v.index;
    Mesh back;
    EXPECT_EQ(TestMeshes::loadObj(written, back), 0);
    EXPECT_EQ(back.vertices.size(), mesh.vertices.size());
  }
}

// --- Real-world defects -------------------------------------------------------

TEST(RobustDefects, InconsistentlyOrientedNeighboursAreNamedAndStillBuildSoundly) {
  // Unit square as two triangles whose shared side (2, 3) runs the same way
  // in both: the second one is flipped.
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 3 4\n";
  Mesh mesh;
  LoadResult r = load(obj, mesh);
  ASSERT_EQ(r.result, 0) << r.messages;
  // One line names the edge (the vertex walks around its two ends also meet
  // the flipped face, which the nonmanifold-vertex check reports as well).
  const std::vector<std::string> lines = TestMeshes::lines(r.messages);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("oriented") != l.npos; }),
            1)
      << r.messages;
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "Warning: the faces on edge (1, 2) are inconsistently oriented (1 edge in all)."),
      lines.end())
      << r.messages;
  EXPECT_EQ(InputChecks::findBrokenReference(mesh), "");
  expectSoundPipeline(obj, 1);
  expectSoundPipeline(obj, 2);
}

// flatGrid(n) with every second cell's first triangle written the other way
// round: half of the interior edges join faces of opposite orientation.
std::string checkerFlippedGrid(int n) {
  std::ostringstream out;
  int face = 0;
  for (const std::string& line : TestMeshes::lines(Generators::flatGrid(n))) {
    if (line.rfind("f ", 0) != 0) {
      out << line << "\n";
      continue;
    }
    const int cell = face++ / 2;
    int a, b, c;
    std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c);
    if (face % 2 == 1 && (cell / n + cell % n) % 2 == 1) std::swap(b, c);
    out << "f " << a << " " << b << " " << c << "\n";
  }
  return out.str();
}

TEST(RobustDefects, FlippedFacesKeepTheSurfaceOneComponentWithFiniteResults) {
  const std::string obj = checkerFlippedGrid(6);
  Mesh mesh;
  LoadResult r = load(obj, mesh);
  ASSERT_EQ(r.result, 0) << r.messages;
  EXPECT_TRUE(InputChecks::hasLineStarting(r.messages, "Warning: the faces on edge ("))
      << r.messages;
  // Orientation says nothing about which faces touch: still one piece, so
  // the field is solved as one problem.
  std::vector<int> componentOf;
  EXPECT_EQ(mesh.connectedComponents(componentOf), 1);
  expectSoundPipeline(obj, 1);
  expectSoundPipeline(obj, 2);
}

TEST(RobustDefects, DuplicateFacesAreDroppedWithOneWarning) {
  // The tetrahedron with its first face repeated as written and reversed.
  std::string obj = Generators::tetrahedron();
  std::istringstream in(obj);
  std::string firstFace;
  int lineOfFirstFace = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineOfFirstFace;
    if (line.rfind("f ", 0) == 0) {
      firstFace = line;
      break;
    }
  }
  int a, b, c;
  ASSERT_EQ(std::sscanf(firstFace.c_str(), "f %d %d %d", &a, &b, &c), 3);
  const int linesBefore = static_cast<int>(TestMeshes::lines(obj).size());
  obj += firstFace + "\n" + "f " + std::to_string(c) + " " + std::to_string(b) + " " +
         std::to_string(a) + "\n";

  Mesh mesh;
  LoadResult r = load(obj, mesh);
  ASSERT_EQ(r.result, 0) << r.messages;
  EXPECT_EQ(TestMeshes::lines(r.messages),
            std::vector<std::string>{"Warning: 2 duplicate faces were dropped (the face on line " +
                                     std::to_string(linesBefore + 1) +
                                     " repeats the face on line " +
                                     std::to_string(lineOfFirstFace) + ")."});
  EXPECT_EQ(mesh.faces.size(), 4u); // closed again: no loop, no pocket
  EXPECT_EQ(mesh.eulerCharacteristic(), 2);
  expectSoundPipeline(obj, 1);
}

TEST(RobustDefects, EveryComponentGetsItsOwnNormalisedField) {
  // A sphere, a torus beside it, and a single triangle far away.
  const std::string torus = withPositions(Generators::torus(8, 6, 1.0, 0.4),
                                          [](int, Vector p) { return p + Vector(4, 0, 0); });
  const std::string triangle = "v 10 0 0\nv 11 0 0\nv 10 1 0\nf 1 2 3\n";
  const std::string obj = concatObj(concatObj(Generators::icosphere(1), torus), triangle);

  Session session;
  const Mesh& mesh = session.mesh;
  LoadResult r = load(obj, session);
  ASSERT_EQ(r.result, 0) << r.messages;
  std::vector<int> componentOf;
  ASSERT_EQ(mesh.connectedComponents(componentOf), 3);
  expectSoundPipeline(obj, 1);

  {
    TestMeshes::ConsoleCapture quiet;
    session.processSmoothest();
  }
  // x^H M x = 1 within each component, M the mass matrix of dual areas.
  std::vector<double> normSquared(3, 0.);
  for (const Vertex& v : mesh.vertices)
    normSquared[componentOf[v.index]] +=
        v.dualArea() * session.lineField().direction[size_t(v.index)].norm2();
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(normSquared[c], 1.0, 1e-8) << "component " << c;
}

TEST(RobustDefects, IsolatedVertexIsWarnedAboutKeptAndWritten) {
  const std::string obj = Generators::flatGrid(3) + "v 7 7 7\n";
  Session session;
  LoadResult r = load(obj, session);
  ASSERT_EQ(r.result, 0) << r.messages;
  EXPECT_EQ(
      TestMeshes::lines(r.messages),
      std::vector<std::string>{"Warning: vertex 16 is isolated (not contained in any face)."});
  expectSoundPipeline(obj, 1);
  std::string written;
  {
    TestMeshes::ConsoleCapture quiet;
    written = InputChecks::processAndWrite(session, {InputChecks::FieldKind::Smoothest, 2});
  }
  EXPECT_NE(written.find("v 7 7 7\n"), std::string::npos);
}

TEST(RobustDefects, VertexSharedByTwoFansIsWarnedAboutAndProcessed) {
  const std::string obj = TestMeshes::bowtie();
  Mesh mesh;
  LoadResult r = load(obj, mesh);
  ASSERT_EQ(r.result, 0) << r.messages;
  EXPECT_EQ(TestMeshes::lines(r.messages),
            std::vector<std::string>{"Warning: vertex 0 is nonmanifold."});
  expectSoundPipeline(obj, 1);
  expectSoundPipeline(obj, 2);
}

// Scaling a mesh by s and the stripe frequency by 1/s changes nothing but
// rounding: the same field directions and the same stripe coordinates. At
// 1e8 and 1e-8 the file must be read; far beyond that a refusal with an
// "Error" line is also sound, but what is read must still be computed right.
TEST(RobustDefects, ResultsAreScaleInvariantUpToTheFrequency) {
  const std::string base = Generators::torus(16, 10, 1.0, 0.45);
  struct Run {
    std::vector<double> fieldArgs;
    std::vector<Complex> texcoords;
  };
  auto run = [&](double s) -> std::optional<Run> {
    Session session;
    const std::string obj = withPositions(base, [&](int, Vector p) { return p * s; });
    LoadResult r = load(obj, session);
    if (r.result != 0) {
      EXPECT_TRUE(InputChecks::hasLineStarting(r.messages, "Error")) << r.messages;
      return std::nullopt;
    }
    EXPECT_EQ(r.messages, "");
    EXPECT_TRUE(session.setFrequency(20.0 / s)) << session.frequencyProblem(20.0 / s);
    session.setCoordinates(2);
    std::string messages;
    {
      TestMeshes::ConsoleCapture console;
      session.processSmoothest();
      messages = console.err();
    }
    EXPECT_EQ(messages, "Computing stripe pattern...\nComputing stripe pattern...\n");
    EXPECT_EQ(InputChecks::findNonFinite(session), "");
    Run out;
    for (const Complex& u : session.lineField().direction) out.fieldArgs.push_back(u.arg());
    for (const HalfEdge& h : session.mesh.halfedges)
      if (!h.onBoundary) out.texcoords.push_back(session.stripes().texcoord[size_t(h.index)]);
    return out;
  };
  const std::optional<Run> unit = run(1.0);
  ASSERT_TRUE(unit);
  for (double s : {1e8, 1e-8, 1e40, 1e-40}) {
    SCOPED_TRACE(s);
    const std::optional<Run> scaled = run(s);
    if (!scaled) {
      EXPECT_GT(std::abs(std::log10(s)), 8.0) << "a mesh of moderate scale was refused";
      continue;
    }
    ASSERT_EQ(scaled->fieldArgs.size(), unit->fieldArgs.size());
    ASSERT_EQ(scaled->texcoords.size(), unit->texcoords.size());
    for (size_t i = 0; i < unit->fieldArgs.size(); ++i)
      ASSERT_NEAR(wrapped(scaled->fieldArgs[i] - unit->fieldArgs[i]), 0., 1e-6) << "vertex " << i;
    for (size_t i = 0; i < unit->texcoords.size(); ++i) {
      ASSERT_NEAR(wrapped(scaled->texcoords[i].re - unit->texcoords[i].re), 0., 1e-6) << i;
      ASSERT_NEAR(wrapped(scaled->texcoords[i].im - unit->texcoords[i].im), 0., 1e-6) << i;
    }
  }
}

// --- Broken files -------------------------------------------------------------

// Whole-file cases: what the reader answers and the exact lines it writes.
TEST(RobustFiles, BrokenFilesAreRefusedWithOneClearLineOrReadSoundly) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string tenMegabytes(10 << 20, 'x');
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"0-byte file", "", 1, {"Error: the mesh file holds no faces."}},
      {"only comments and skipped keywords",
       "# scan\n#v 1 2 3\nmtllib a.mtl\no x\ng y\ns 1\n\n \t\n",
       1,
       {"Error: the mesh file holds no faces."}},
      {"10 MB comment line", triangle + "#" + tenMegabytes + "\nf 1 2 3\n", 0, {}},
      {"10 MB line of garbage",
       triangle + tenMegabytes + "\nf 1 2 3\n",
       1,
       {"Error: does not appear to be a valid Wavefront OBJ file!",
        "(Offending line: " + std::string(200, 'x') + "...)"}},
      {"missing final newline", triangle + "f 1 2 3", 0, {}},
      {"CRLF line ends", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", 0, {}},
      {"index of 10^12",
       triangle + "f 1 2 1000000000000\n",
       1,
       {"Error: line 4: face corner \"1000000000000\" uses an index that is out of range."}},
      {"texture coordinate beyond the range of radians",
       triangle + "vt 1e308 0.5\nf 1/1 2 3\n",
       1,
       {"Error: line 4: \"vt 1e308 0.5\" holds a number that is not finite or malformed."}},
      {"index of 2^31",
       triangle + "f 1 2 2147483648\n",
       1,
       {"Error: line 4: face corner \"2147483648\" uses an index that is out of range."}},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    LoadResult r = load(c.text, mesh);
    EXPECT_EQ(r.result, c.result) << c.name << ": " << r.messages.substr(0, 300);
    EXPECT_EQ(TestMeshes::lines(r.messages), c.messages) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(mesh.faces.size(), 2u) << c.name; // the triangle and its loop
      expectSoundPipeline(c.text, 1);
    }
  }
}

TEST(RobustFiles, CrlfFileReadsAsTheSameMeshAsItsLfTwin) {
  const std::string lf = Generators::flatGrid(3, true);
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  Mesh a, b;
  ASSERT_EQ(load(lf, a).result, 0);
  ASSERT_EQ(load(crlf, b).result, 0);
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  ASSERT_EQ(a.halfedges.size(), b.halfedges.size());
  for (size_t i = 0; i < a.vertices.size(); ++i) {
    EXPECT_EQ(a.vertices[i].position.x, b.vertices[i].position.x);
    EXPECT_EQ(a.vertices[i].position.y, b.vertices[i].position.y);
  }
  ASSERT_EQ(a.inputTexcoords.size(), a.halfedges.size()) << "the grid's file has texcoords";
  ASSERT_EQ(b.inputTexcoords.size(), b.halfedges.size());
  for (size_t i = 0; i < a.halfedges.size(); ++i) {
    EXPECT_EQ(a.inputTexcoords[i].re, b.inputTexcoords[i].re) << i;
    EXPECT_EQ(a.inputTexcoords[i].im, b.inputTexcoords[i].im) << i;
    EXPECT_EQ(a.halfedges[i].vertex - a.vertices.data(), b.halfedges[i].vertex - b.vertices.data());
  }
}

TEST(RobustFiles, BinaryFileIsRefusedWithPrintableMessages) {
  // The start of an ELF executable: control bytes, NULs, high bytes.
  const char bytes[] = "\x7f"
                       "ELF\x02\x01\x01\0\0\0\x03\0>\0\x01\0\0\0\x10\x1b\n\x80\x90v f\n";
  Mesh mesh;
  LoadResult r = load(std::string(bytes, sizeof bytes - 1), mesh);
  EXPECT_EQ(r.result, 1);
  const std::vector<std::string> lines = TestMeshes::lines(r.messages);
  ASSERT_EQ(lines.size(), 2u) << r.messages;
  EXPECT_EQ(lines[0], "Error: does not appear to be a valid Wavefront OBJ file!");
  // Control bytes would garble the terminal; they are shown as '?'.
  EXPECT_EQ(lines[1],
            "(Offending line: ?ELF" + std::string(8, '?') + ">" + std::string(7, '?') + ")");
}

// --- The batch tool on the hard cases -------------------------------------------

// The defect files above through the real batch program with both fields and
// both coordinate counts (the hard cases go through it in test_hardcases.cpp):
// each run either writes a file that is finite and reads back, or refuses
// with an "Error" line.
TEST(RobustBatch, DefectFilesFinishWithFiniteOutputOrAClearRefusal) {
  const std::string tool = std::string(LW_BINARY_DIR) + "/lineweave-batch";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  struct Input {
    std::string name, obj;
    bool loads;
  };
  const std::vector<Input> inputs = {
      {"degenerateGrid", degenerateGrid(), true},
      {"flippedNeighbour", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 3 4\n", true},
      {"onlyComments", "# nothing\n", false},
      {"hugeIndex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 1000000000000\n", false},
  };

  TestMeshes::TempDir dir;
  for (const Input& in : inputs) {
    const std::string input = dir.file(in.name + ".obj");
    ASSERT_TRUE(TestMeshes::writeText(input, in.obj));
    for (const char* field : {"smoothest", "curvature"}) {
      for (const char* coordinates : {"1", "2"}) {
        const std::string run = in.name + " --field " + field + " --coordinates " + coordinates;
        const std::string output = dir.file("out.obj"), log = dir.file("log.txt");
        fs::remove(output);
        const std::string command = "'" + tool + "' '" + input + "' '" + output + "' --field " +
                                    field + " --coordinates " + coordinates + " >'" + log +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << run;
        const std::string messages = TestMeshes::readText(log);
        if (!in.loads) {
          EXPECT_EQ(WEXITSTATUS(status), 1) << run;
          EXPECT_TRUE(InputChecks::hasLineStarting(messages, "Error")) << run << ": " << messages;
          continue;
        }
        ASSERT_EQ(WEXITSTATUS(status), 0) << run << ": " << messages;
        const std::string written = TestMeshes::readText(output);
        EXPECT_EQ(InputChecks::findNonFiniteText(written), "") << run;
        Mesh back;
        EXPECT_EQ(TestMeshes::loadObj(written, back), 0) << run;
      }
    }
  }
}

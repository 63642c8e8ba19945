// Per-vertex stripe frequencies: the map file's reader, the bending that --density
// curvature follows, and the edge frequency the stripe energy uses.
#include "FrequencyMap.h"
#include "Generators.h"
#include "Mesh.h"
#include "StripePattern.h"
#include "TestMeshes.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace Korvo;

// Runs hand-worked inputs through the frequency code and compares what comes back. The two reading
// calls report through their returned string, empty meaning accepted, and put the values into a
// vector passed by reference, so the tests check message and vector together. Text goes straight
// to the parser; PLY maps are first written to a temporary directory and read by path. The mesh
// tests build small surfaces from OBJ text, where bending, edge means and face maxima are known in
// advance. No test relies on state left by another.
TEST(FrequencyMap, ReadsOneNumberPerLineAndRefusesTheRestNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    size_t vertices;
    std::string problem;             // "" when accepted
    std::vector<double> frequencies; // when accepted
  };
  const Case cases[] = {
      {"plain", "1\n2.5\n3e1\n", 3, "", {1., 2.5, 30.}},
      {"comments, blank lines, CRLF, spaces", "# map\n\n 1 \r\n2\t\n#x\n3", 3, "", {1., 2., 3.}},
      {"too few", "1\n2\n", 3, "m.txt: holds 2 frequencies for a mesh of 3 vertices", {}},
      {"too many", "1\n2\n3\n4\n", 3, "m.txt: holds 4 frequencies for a mesh of 3 vertices", {}},
      {"two numbers", "1\n2 3\n4\n", 3, "m.txt:2: a line must hold one number", {}},
      {"text", "1\n\nx\n4\n", 3, "m.txt:3: a line must hold one number", {}},
      {"trailing text", "1\n2abc\n4\n", 3, "m.txt:2: a line must hold one number", {}},
      {"zero", "1\n0\n4\n", 3, "m.txt:2: the frequency must be positive and finite", {}},
      {"negative", "-1\n1\n4\n", 3, "m.txt:1: the frequency must be positive and finite", {}},
      {"infinite", "1\n1\n1e999\n", 3, "m.txt:3: ", {}},
      {"nan", "1\nnan\n1\n", 3, "m.txt:2: ", {}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that values read for one case cannot satisfy the next.
    std::vector<double> frequencies;
    const std::string problem = parseFrequencyMap(c.text, "m.txt", c.vertices, frequencies);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.name;
      EXPECT_EQ(frequencies, c.frequencies) << c.name;
    } else {
      // With start position 0, rfind matches only at the beginning, so this is a prefix test. The
      // "infinite" and "nan" rows use that to fix the file and line while leaving the reason open.
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
    }
  }
}

TEST(FrequencyMap, AMissingFileIsNamed) {
  std::vector<double> frequencies;
  const std::string problem = readFrequencyMap("/nonexistent/map.txt", 3, frequencies);
  // Only the start is compared; the system's own reason follows the last colon.
  EXPECT_EQ(problem.rfind("/nonexistent/map.txt: the frequency map cannot be read: ", 0), 0u)
      << problem;
}

TEST(FrequencyMap, BendingIsZeroOnAPlaneAndTheCurvatureOnACylinder) {
  Mesh flat = TestMeshes::meshFromObj(Generators::flatGrid(6));
  // Compared exactly, without a tolerance: even a rounding residue in the bending of a plane fails
  // here.
  for (double b : vertexBending(flat)) EXPECT_EQ(b, 0.);
  // Every frequency stays the base one where nothing bends, whatever the ratio.
  for (double f : curvatureDensity(flat, 7., 3.)) EXPECT_EQ(f, 7.);

  // An open cylinder of radius 2: the bending of its inner vertices is 1 / 2.
  const int around = 64, along = 8;
  // Nine rings of 64 vertices, 0.2 apart. Neighbours on a ring are about 4π/64 ≈ 0.196 apart, so
  // the triangles are nearly evenly shaped.
  std::string obj;
  for (int j = 0; j <= along; j++)
    for (int i = 0; i < around; i++) {
      const double t = 2. * M_PI * i / around;
      obj += "v " + std::to_string(2. * std::cos(t)) + " " + std::to_string(2. * std::sin(t)) +
             " " + std::to_string(0.2 * j) + "\n";
    }
  for (int j = 0; j < along; j++)
    for (int i = 0; i < around; i++) {
      // OBJ indices start at 1, hence the + 1. The modulo closes the seam: for j = 0 and i = 63, p
      // is 64 and q is 1 rather than 65, which lies on the next ring.
      const int p = j * around + i + 1, q = j * around + (i + 1) % around + 1;
      obj += "f " + std::to_string(p) + " " + std::to_string(q) + " " + std::to_string(q + around) +
             "\n";
      // Runs along the shared diagonal in the opposite direction to the first triangle, which
      // keeps the two faces consistently oriented.
      obj += "f " + std::to_string(p) + " " + std::to_string(q + around) + " " +
             std::to_string(p + around) + "\n";
    }
  Mesh cylinder = TestMeshes::meshFromObj(obj);
  const std::vector<double> bending = vertexBending(cylinder);
  // The first and last rings are left out because they lie on the open boundary. The tolerance
  // allows for the flat facets standing in for a round surface.
  for (int j = 1; j < along; j++)
    for (int i = 0; i < around; i++) EXPECT_NEAR(bending[size_t(j * around + i)], 0.5, 0.02);
}

TEST(FrequencyMap, AnEdgeTakesTheMeanOfItsEndsAndAFaceItsHighestCorner) {
  // Vertices (0,0), (1,0), (0,1), (1,1); the faces (0,1,3) and (0,3,2).
  Mesh mesh = TestMeshes::meshFromObj(Generators::flatGrid(1));
  StripeSettings settings;
  settings.frequency = 5.;
  // While vertexFrequency is empty, each edge falls back to the single base frequency.
  for (const Edge& e : mesh.edges) EXPECT_EQ(settings.edgeFrequency(e), 5.);
  // Sums and halves of these values are exact in binary, so the means below can be compared with
  // EXPECT_EQ.
  settings.vertexFrequency = {1., 2., 4., 0.5};
  // An edge's half-edge may run either way, so the ends are ordered smaller index first to match
  // the expected pairs.
  auto ends = [](const Edge& e) {
    const int a = e.he->vertex->index, b = e.he->flip->vertex->index;
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  // The diagonal and the four sides. Edge 0-3 gives (1 + 0.5) / 2 = 0.75; the five means all
  // differ, so a value taken from the wrong edge shows up.
  const std::pair<std::pair<int, int>, double> expected[] = {
      {{0, 3}, 0.75}, {{0, 1}, 1.5}, {{2, 3}, 2.25}, {{0, 2}, 2.5}, {{1, 3}, 1.25}};
  for (const auto& [pair, frequency] : expected) {
    int found = 0;
    for (const Edge& e : mesh.edges) {
      if (ends(e) != pair) continue;
      EXPECT_EQ(settings.edgeFrequency(e), frequency) << pair.first << "-" << pair.second;
      found++;
    }
    // Without this count, a pair that matched no edge would pass unnoticed.
    EXPECT_EQ(found, 1) << pair.first << "-" << pair.second;
  }
  std::vector<double> faceMost;
  // The mesh's face list can also hold boundary faces, which are not triangles of the surface.
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) faceMost.push_back(settings.faceFrequency(f));
  // Sorting makes the check independent of face order. Face (0,1,3) has the maximum of 1, 2 and
  // 0.5, which is 2; face (0,3,2) has that of 1, 0.5 and 4, which is 4.
  std::sort(faceMost.begin(), faceMost.end());
  EXPECT_EQ(faceMost, (std::vector<double>{2., 4.}));
}

// A PLY file's vertex property as the map: the header names the property, the records give
// one value each, in the file's vertex order. Refusals name the file and, for a value, the
// record as PLY counts it.
TEST(FrequencyMap, APlyVertexPropertyIsTheMapAndEveryFaultIsNamed) {
  // Ends while the vertex element is still open, so a property line appended next belongs to the
  // vertices.
  const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                             "property float y\nproperty float z\n";
  const std::string face = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
  // Three vertices with the extra values `a`, `b`, `c` of property line `property`.
  auto ply = [&](const std::string& property, const std::string& a, const std::string& b,
                 const std::string& c) {
    return header + property + face + "0 0 0 " + a + "\n1 0 0 " + b + "\n0 1 0 " + c +
           "\n3 0 1 2\n";
  };
  // Little-endian binary: x, y, z as floats and a double frequency per vertex.
  auto binary = [](double f1) {
    std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                       "property float y\nproperty float z\nproperty double frequency\n"
                       "end_header\n";
    const float xyz[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double f[3] = {2., f1, 8.};
    for (int v = 0; v < 3; v++) {
      // Coordinates and frequency are appended separately, giving packed records of 12 + 8 = 20
      // bytes without the padding a struct could add.
      text.append(reinterpret_cast<const char*>(xyz[v]), sizeof xyz[v]);
      text.append(reinterpret_cast<const char*>(&f[v]), sizeof f[v]);
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string suffix;  // after the file's path in the argument
    std::string problem; // "" when accepted; '@' stands for the file's path
    std::vector<double> frequencies;
  };
  const Case cases[] = {
      {"property frequency",
       ply("property double frequency\n", "1.5", "2", "3e1"),
       "",
       "",
       {1.5, 2., 30.}},
      {"a named integer property",
       ply("property uchar level\n", "1", "2", "3"),
       ":level",
       "",
       {1., 2., 3.}},
      {"binary, exactly as stored", binary(0.1), "", "", {2., 0.1, 8.}},
      {"no such property",
       ply("property float quality\n", "1", "2", "3"),
       "",
       "@: element vertex has no property \"frequency\" (it has x, y, z, quality).",
       {}},
      {"a list",
       header + "property list uchar float frequency\n" + face +
           "0 0 0 1 5\n1 0 0 1 5\n0 1 0 1 5\n3 0 1 2\n",
       "",
       "@: property \"frequency\" of element vertex is a list, not one number.",
       {}},
      {"zero",
       ply("property float frequency\n", "1", "0", "1"),
       "",
       "@: element vertex 1 property frequency: the frequency must be positive and finite",
       {}},
      {"negative",
       ply("property int frequency\n", "-2", "1", "1"),
       "",
       "@: element vertex 0 property frequency: the frequency must be positive and finite",
       {}},
      {"infinite in text",
       ply("property double frequency\n", "1", "1", "1e999"),
       "",
       "@: element vertex 2 property frequency: the frequency must be positive and finite",
       {}},
      {"nan in binary",
       binary(std::nan("")),
       "",
       "@: element vertex 1 property frequency: the frequency must be positive and finite",
       {}},
      {"not a number",
       ply("property double frequency\n", "1", "1.2.3", "1"),
       "",
       "cannot read PLY file @: line 12: element vertex 1 property frequency: \"1.2.3\" is not "
       "a number.",
       {}},
  };
  TestMeshes::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("map.ply");
    // Every case reuses the same file name, so going on after a failed write could test the
    // previous case's contents.
    ASSERT_TRUE(TestMeshes::writeText(path, c.text));
    std::vector<double> frequencies;
    const std::string problem = readFrequencyMap(path + c.suffix, 3, frequencies);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(frequencies, c.frequencies);
    } else {
      std::string expected = c.problem;
      // Replaces one '@', so each refusal must contain exactly one; with none, replace would
      // throw.
      expected.replace(expected.find('@'), 1, path);
      EXPECT_EQ(problem, expected);
      // A refusal leaves no partial result, even when valid values came before the bad one.
      EXPECT_TRUE(frequencies.empty());
    }
  }
  // A map for another mesh: the count is the mesh's.
  ASSERT_TRUE(
      TestMeshes::writeText(dir.file("map.ply"), ply("property float frequency\n", "1", "2", "3")));
  std::vector<double> frequencies;
  EXPECT_EQ(readFrequencyMap(dir.file("map.ply"), 4, frequencies),
            dir.file("map.ply") + ": element vertex holds 3 records for a mesh of 4 vertices");
  // The message drops ":frequency" although the file does not exist, so the property is split off
  // by the name alone.
  EXPECT_EQ(readFrequencyMap(dir.file("gone.ply:frequency"), 3, frequencies),
            dir.file("gone.ply") + ": the frequency map cannot be read: No such file or directory");
}

TEST(FrequencyMap, TheArgumentNamesAPlyPropertyOnlyAfterAPlyFile) {
  // The extension matches in any case, and a bare PLY path defaults to "frequency". A colon
  // separates a property only directly after the PLY extension, and only if what follows is
  // neither empty nor contains a slash; otherwise the whole argument remains the file name with an
  // empty property.
  const std::pair<std::string, FrequencyMapSource> cases[] = {
      {"map.txt", {"map.txt", ""}},
      {"m/Mesh.PLY", {"m/Mesh.PLY", "frequency"}},
      {"mesh.ply:quality", {"mesh.ply", "quality"}},
      {"a:b/mesh.ply:quality", {"a:b/mesh.ply", "quality"}},
      {"mesh.ply:", {"mesh.ply:", ""}},
      {"mesh.ply:dir/x", {"mesh.ply:dir/x", ""}},
      {"map.txt:quality", {"map.txt:quality", ""}},
  };
  for (const auto& [argument, expected] : cases) {
    const FrequencyMapSource source = frequencyMapSource(argument);
    EXPECT_EQ(source.file, expected.file) << argument;
    EXPECT_EQ(source.property, expected.property) << argument;
  }
}

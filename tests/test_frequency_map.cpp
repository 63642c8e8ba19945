// Per-vertex stripe frequencies: the map file's reader, the bending that --density
// curvature follows, and the edge frequency the stripe energy uses.
#include "FrequencyMap.h"
#include "Generators.h"
#include "Mesh.h"
#include "TestMeshes.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace Korvo;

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
    std::vector<double> frequencies;
    const std::string problem = parseFrequencyMap(c.text, "m.txt", c.vertices, frequencies);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.name;
      EXPECT_EQ(frequencies, c.frequencies) << c.name;
    } else {
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
    }
  }
}

TEST(FrequencyMap, AMissingFileIsNamed) {
  std::vector<double> frequencies;
  const std::string problem = readFrequencyMap("/nonexistent/map.txt", 3, frequencies);
  EXPECT_EQ(problem.rfind("/nonexistent/map.txt: the frequency map cannot be read: ", 0), 0u)
      << problem;
}

TEST(FrequencyMap, BendingIsZeroOnAPlaneAndTheCurvatureOnACylinder) {
  Mesh flat = TestMeshes::meshFromObj(Generators::flatGrid(6));
  for (double b : vertexBending(flat)) EXPECT_EQ(b, 0.);
  // Every frequency stays the base one where nothing bends, whatever the ratio.
  for (double f : curvatureDensity(flat, 7., 3.)) EXPECT_EQ(f, 7.);

  // An open cylinder of radius 2: the bending of its inner vertices is 1 / 2.
  const int around = 64, along = 8;
  std::string obj;
  for (int j = 0; j <= along; j++)
    for (int i = 0; i < around; i++) {
      const double t = 2. * M_PI * i / around;
      obj += "v " + std::to_string(2. * std::cos(t)) + " " + std::to_string(2. * std::sin(t)) +
             " " + std::to_string(0.2 * j) + "\n";
    }
  for (int j = 0; j < along; j++)
    for (int i = 0; i < around; i++) {
      const int p = j * around + i + 1, q = j * around + (i + 1) % around + 1;
      obj += "f " + std::to_string(p) + " " + std::to_string(q) + " " + std::to_string(q + around) +
             "\n";
      obj += "f " + std::to_string(p) + " " + std::to_string(q + around) + " " +
             std::to_string(p + around) + "\n";
    }
  Mesh cylinder = TestMeshes::meshFromObj(obj);
  const std::vector<double> bending = vertexBending(cylinder);
  for (int j = 1; j < along; j++)
    for (int i = 0; i < around; i++) EXPECT_NEAR(bending[size_t(j * around + i)], 0.5, 0.02);
}

TEST(FrequencyMap, AnEdgeTakesTheMeanOfItsEndsAndAFaceItsHighestCorner) {
  // Vertices (0,0), (1,0), (0,1), (1,1); the faces (0,1,3) and (0,3,2).
  Mesh mesh = TestMeshes::meshFromObj(Generators::flatGrid(1));
  mesh.stripeFrequency = 5.;
  for (const Edge& e : mesh.edges) EXPECT_EQ(mesh.edgeFrequency(e), 5.);
  mesh.vertexFrequency = {1., 2., 4., 0.5};
  auto ends = [](const Edge& e) {
    const int a = e.he->vertex->index, b = e.he->flip->vertex->index;
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  const std::pair<std::pair<int, int>, double> expected[] = {
      {{0, 3}, 0.75}, {{0, 1}, 1.5}, {{2, 3}, 2.25}, {{0, 2}, 2.5}, {{1, 3}, 1.25}};
  for (const auto& [pair, frequency] : expected) {
    int found = 0;
    for (const Edge& e : mesh.edges) {
      if (ends(e) != pair) continue;
      EXPECT_EQ(mesh.edgeFrequency(e), frequency) << pair.first << "-" << pair.second;
      found++;
    }
    EXPECT_EQ(found, 1) << pair.first << "-" << pair.second;
  }
  std::vector<double> faceMost;
  for (const Face& f : mesh.faces)
    if (!f.isBoundary()) faceMost.push_back(mesh.faceFrequency(f));
  std::sort(faceMost.begin(), faceMost.end());
  EXPECT_EQ(faceMost, (std::vector<double>{2., 4.}));
}

// Fixed results: processing a committed mesh must write exactly the files
// that were committed beside it.
//
// tests/data/regression_input.obj is Generators::bumpySphere(3, 0.25)
// (642 vertices, 1280 triangles, closed, so the smoothest line field has
// singularities and the gluing meets stripe and field singular faces).
// regression_1.obj and regression_2.obj were written by the first working
// version of the pipeline, before any performance work on assembly,
// products, factorisation reuse or OBJ parsing, with
//   lineweave-batch regression_input.obj regression_K.obj --frequency 20 --coordinates K
// for K = 1 and 2. Every later change must reproduce them byte for byte: the
// records handed to the solver, the random draws and the order of every
// floating-point sum are part of the observable behaviour.
#include "Generators.h"
#include "LineField.h"
#include "Mesh.h"
#include "MeshIO.h"
#include "MeshImport.h"
#include "Session.h"
#include "StripePattern.h"
#include "SymbolicCache.h"
#include "TestMeshes.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Korvo;

namespace {

std::string dataPath(const std::string& name) {
  return std::string(LW_SOURCE_DIR) + "/tests/data/" + name;
}

using TestMeshes::readText;

// First line where a and b differ (1-based), for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int line = 1;; line++) {
    bool ga = static_cast<bool>(std::getline(sa, la));
    bool gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) return "no line differs (line ends or final newline differ)";
    if (!ga || !gb || la != lb)
      return "line " + std::to_string(line) + ": got '" + (ga ? la : "<end>") + "', expected '" +
             (gb ? lb : "<end>") + "'";
  }
}

TEST(Regression, WritesTheCommittedFilesForOneAndTwoCoordinates) {
  const std::string input = dataPath("regression_input.obj");
  for (unsigned coordinates : {1u, 2u}) {
    SCOPED_TRACE("coordinates " + std::to_string(coordinates));
    std::string expected = readText(dataPath("regression_" + std::to_string(coordinates) + ".obj"));
    ASSERT_FALSE(expected.empty());

    Session session;
    ASSERT_EQ(session.open(input), 0);
    ASSERT_TRUE(session.setFrequency(20.));
    session.setCoordinates(coordinates);
    session.processSmoothest();
    char out[] = "/tmp/lineweave-regression-XXXXXX";
    int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(session.write(out), 0);
    std::string written = readText(out);
    std::remove(out);

    EXPECT_TRUE(written == expected) << firstDifference(written, expected);
  }
}

std::vector<double> coordinate0(const Session& session) {
  std::vector<double> t;
  for (const Complex& corner : session.stripes().texcoord) t.push_back(corner.re);
  for (const Complex& z : session.stripes().parameterization) t.push_back(z.re);
  return t;
}

// A pass after other passes (other frequency, turned field, another mesh in
// between) must give bit for bit what the same pass gives on a fresh mesh:
// nothing the solver keeps from earlier passes may leak into later values.
TEST(Regression, LaterPassesMatchFreshPassesBitForBit) {
  const std::string input = dataPath("regression_input.obj");
  Session a;
  ASSERT_EQ(a.open(input), 0);
  ASSERT_TRUE(a.setFrequency(20.));
  a.processSmoothest();
  std::vector<double> at20 = coordinate0(a);
  ASSERT_TRUE(a.setFrequency(22.)); // set exactly (the `+` key multiplies by 1.1)
  a.updateStripes();
  std::vector<double> at22 = coordinate0(a);
  EXPECT_NE(at20, at22);

  {
    // Another mesh, so another sparsity pattern, in between.
    Session other;
    ASSERT_EQ(TestMeshes::loadObj(Generators::icosphere(2), other.mesh), 0);
    other.rebuild();
    other.processSmoothest();
  }

  Session b;
  ASSERT_EQ(b.open(input), 0);
  ASSERT_TRUE(b.setFrequency(22.));
  b.processSmoothest();
  EXPECT_EQ(coordinate0(b), at22);

  // One animation step on a, the same field values given to b (one coordinate: its
  // stripes are the pass of coordinate 0 alone, as the frame's).
  a.animationFrame();
  b.adoptField(Session::Field::Smoothest, a.lineField(), a.fieldStartAngle());
  b.updateStripes();
  EXPECT_EQ(coordinate0(b), coordinate0(a));
  EXPECT_NE(coordinate0(a), at22);
}

// Space (or `c`) and `w` on the file read afresh, run by the layers' functions as the
// session runs them, with this run's analyses kept in `cache`.
std::string processedAndWritten(const std::string& path, bool curvature, unsigned coordinates,
                                SymbolicCache& cache) {
  Mesh mesh;
  EXPECT_EQ(readMeshFile(path, mesh), 0) << path;
  FieldOperators ops = buildFieldOperators(mesh);
  StripeSettings settings;
  settings.coordinates = coordinates;
  const FieldSolve solve{&cache, settings.iteration};
  const LineField field = curvature ? computeCurvatureAlignedSection(mesh, ops, 2, solve)
                                    : computeSmoothestSection(mesh, ops, 2, solve);
  StripeCoordinates stripes = emptyStripes(mesh);
  parameterize(mesh, ops, field, settings, cache, stripes);
  std::ostringstream out;
  MeshIO::write(out, mesh, writtenTexcoords(mesh, ops, field, stripes));
  return out.str();
}

// Reusing symbolic analyses must not change a written bit: the same runs with
// a cache that reuses and with reuse switched off, on a closed mesh and on two
// components, both fields, one and two coordinates.
TEST(Regression, AnalysisReuseChangesNoWrittenByte) {
  const TestMeshes::TempDir dir;
  const std::string twoSpheres = dir.file("two-spheres.obj");
  ASSERT_TRUE(TestMeshes::writeText(twoSpheres, TestMeshes::twoSpheres(2)));
  const struct {
    const char* name;
    std::string path;
  } inputs[] = {{"regression input", dataPath("regression_input.obj")},
                {"two spheres", twoSpheres}};
  for (const auto& input : inputs) {
    for (bool curvature : {false, true}) {
      for (unsigned coordinates : {1u, 2u}) {
        const std::string what = std::string(input.name) +
                                 (curvature ? ", curvature" : ", smoothest") + ", coordinates " +
                                 std::to_string(coordinates);
        std::string written[2];
        size_t reused[2] = {0, 0};
        for (int reuse = 0; reuse < 2; reuse++) {
          SymbolicCache cache(reuse ? SymbolicCache::Reuse::On : SymbolicCache::Reuse::Off);
          ASSERT_EQ(cache.reuseOn(), reuse == 1) << what;
          written[reuse] = processedAndWritten(input.path, curvature, coordinates, cache);
          reused[reuse] = cache.reused();
        }
        EXPECT_EQ(reused[0], 0u) << what;
        if (coordinates == 2) {
          EXPECT_GT(reused[1], 0u) << what << ": the second pass reuses";
        }
        EXPECT_TRUE(written[0] == written[1])
            << what << ": " << firstDifference(written[1], written[0]);
      }
    }
  }
}

} // namespace

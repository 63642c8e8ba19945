// Every hard case (TestMeshes::hardCases) through every processing a user can
// ask for (smoothest, curvature-aligned or edited trivial field, one or two
// stripe coordinates), run by the session's actions and by the batch tool:
// everything stored and written stays finite, and what is written reads back.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/wait.h>

#include "InputChecks.h"
#include "Mesh.h"
#include "Session.h"
#include "StripePattern.h"
#include "TestMeshes.h"

using namespace Korvo;
using InputChecks::FieldKind;
using InputChecks::Processing;

namespace {

bool finite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

const char* kindName(FieldKind kind) {
  switch (kind) {
  case FieldKind::Smoothest:
    return "Smoothest";
  case FieldKind::Curvature:
    return "Curvature";
  case FieldKind::Trivial:
    return "Trivial";
  }
  return "Unknown";
}

} // namespace

namespace InputChecks {

// How failure messages show a processing.
void PrintTo(const Processing& p, std::ostream* out) {
  *out << kindName(p.field) << " field, " << p.coordinates << " coordinate(s)";
}

} // namespace InputChecks

namespace {

using Param = std::tuple<size_t, Processing>; // index into hardCases(), processing

class EveryHardCase : public testing::TestWithParam<Param> {
protected:
  const TestMeshes::HardCase& hardCase() const {
    return TestMeshes::hardCases()[std::get<0>(GetParam())];
  }
  Processing processing() const { return std::get<1>(GetParam()); }
};

// The case's name without what a test name may not hold, the field and the count.
std::string paramName(const testing::TestParamInfo<Param>& info) {
  std::string name;
  for (char ch : TestMeshes::hardCases()[std::get<0>(info.param)].name)
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  const Processing p = std::get<1>(info.param);
  return name + "_" + kindName(p.field) + "_" + std::to_string(p.coordinates) + "coordinates";
}

} // namespace

// The fuzz harness's whole check without its size limit: loaded over an
// earlier mesh, sound references and components, finite numbers before and
// after the processing, a finite written file that reads back as the same mesh.
TEST_P(EveryHardCase, PassesTheWholeInputCheck) {
  EXPECT_EQ(InputChecks::checkObjInput(hardCase().obj, 1 << 30, processing()), "");
}

// The field, the stripe energy and 1-forms, the stripe values and corner
// coordinates, and the written file, at a frequency high enough that the
// stripes wind around every small case.
TEST_P(EveryHardCase, GivesFiniteFieldStripesAndFile) {
  Session session;
  const Mesh& mesh = session.mesh;
  std::string messages;
  ASSERT_EQ(TestMeshes::loadObj(hardCase().obj, session, &messages), 0) << messages;
  ASSERT_TRUE(session.setFrequency(30.));
  std::string written;
  {
    TestMeshes::ConsoleCapture quiet;
    written = InputChecks::processAndWrite(session, processing());
  }
  ASSERT_TRUE(session.solved());
  const LineField& field = session.lineField();
  const StripeCoordinates& stripes = session.stripes();

  bool someNonZero = false;
  for (const Vertex& v : mesh.vertices) {
    const Complex& u = field.direction[size_t(v.index)];
    ASSERT_TRUE(finite(u)) << "vertex " << v.index;
    if (v.isIsolated()) {
      EXPECT_EQ(u.norm(), 0.) << "isolated vertex " << v.index;
    }
    someNonZero |= u.norm() > 0.;
  }
  // A surface that is flat everywhere has no principal direction to align
  // with, so only the other fields promise to be non-zero somewhere.
  if (processing().field != FieldKind::Curvature) {
    EXPECT_TRUE(someNonZero);
  }

  // A vertex without a phase (isolated: an exactly zero eigenvector value)
  // still gets a unit value.
  ASSERT_EQ(stripes.parameterization.size(), mesh.vertices.size());
  for (const Vertex& v : mesh.vertices)
    EXPECT_NEAR(stripes.parameterization[size_t(v.index)].norm(), 1., 1e-12)
        << "vertex " << v.index;
  ASSERT_EQ(stripes.texcoord.size(), mesh.halfedges.size());
  for (const Complex& corner : stripes.texcoord) EXPECT_TRUE(finite(corner));
  TestMeshes::expectStripedObj(written, mesh);
  EXPECT_EQ(InputChecks::findNonFinite(session), "");

  SparseMatrix<Real> A;
  StripeCoordinates energy = emptyStripes(mesh);
  {
    TestMeshes::ConsoleCapture quiet;
    buildEnergy(mesh, session.operators(), field, session.stripeSettings(), energy, A);
  }
  for (const auto& entry : A.entries()) ASSERT_TRUE(std::isfinite(double(entry.second)));
  ASSERT_EQ(energy.omega.size(), mesh.edges.size());
  for (const Edge& e : mesh.edges)
    ASSERT_TRUE(std::isfinite(energy.omega[size_t(e.index)])) << "edge " << e.index;
}

// The batch program (which offers the smoothest and the curvature-aligned
// field), on the case written to a file, finishes and writes a finite file
// that reads back.
class BatchOnEveryHardCase : public EveryHardCase {};

TEST_P(BatchOnEveryHardCase, WritesAFiniteFileThatReadsBack) {
  const char* field = processing().field == FieldKind::Curvature ? "curvature" : "smoothest";
  const std::string tool = std::string(LW_BINARY_DIR) + "/lineweave-batch";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  TestMeshes::TempDir dir;
  const std::string input = dir.file("in.obj"), output = dir.file("out.obj"),
                    log = dir.file("log.txt");
  ASSERT_TRUE(TestMeshes::writeText(input, hardCase().obj));
  const std::string command = "'" + tool + "' '" + input + "' '" + output + "' --field " + field +
                              " --coordinates " + std::to_string(processing().coordinates) + " >'" +
                              log + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << TestMeshes::readText(log);
  const std::string written = TestMeshes::readText(output);
  EXPECT_EQ(InputChecks::findNonFiniteText(written), "");
  Mesh back;
  EXPECT_EQ(TestMeshes::loadObj(written, back), 0);
}

namespace {

// Each field with one and with two stripe coordinates.
std::vector<Processing> processings(std::initializer_list<FieldKind> fields) {
  std::vector<Processing> all;
  for (FieldKind field : fields)
    for (unsigned coordinates : {1u, 2u}) all.push_back({field, coordinates});
  return all;
}

const auto everyCase = testing::Range<size_t>(0, TestMeshes::hardCases().size());

} // namespace

INSTANTIATE_TEST_SUITE_P(HardCases, EveryHardCase,
                         testing::Combine(everyCase,
                                          testing::ValuesIn(processings({FieldKind::Smoothest,
                                                                         FieldKind::Curvature,
                                                                         FieldKind::Trivial}))),
                         paramName);

INSTANTIATE_TEST_SUITE_P(HardCases, BatchOnEveryHardCase,
                         testing::Combine(everyCase,
                                          testing::ValuesIn(processings({FieldKind::Smoothest,
                                                                         FieldKind::Curvature}))),
                         paramName);

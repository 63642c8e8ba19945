// The user's actions (Session) without a window: what each key, menu entry and pick does
// to the mesh, checked by invariants of the field and stripes rather than by repeating
// the calls the actions make.
#include "Generators.h"
#include "Session.h"
#include "TestMeshes.h"
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;

namespace {

using TestMeshes::LoadedSession;

// Runs an action with the progress lines and warnings kept out of the test's output.
template <class F>
void quietly(F&& action) {
  TestMeshes::ConsoleCapture quiet;
  action();
}

// The current field's index around each real face, in face order.
std::vector<double> faceIndices(const Session& session) {
  std::vector<double> indices;
  for (const Face& f : session.mesh.faces)
    if (!f.isBoundary()) indices.push_back(fieldIndex(session.operators(), session.lineField(), f));
  return indices;
}

// Sum of the line field's indices (a line field's fieldIndex counts half turns).
double sumOfIndices(const Session& session) {
  double sum = 0.;
  for (double k : faceIndices(session)) sum += k / 2.;
  return sum;
}

// The stripe coordinates of every corner, in halfedge order.
std::vector<Complex> cornerCoordinates(const Session& session) {
  const std::vector<Complex>& texcoords = session.stripes().texcoord;
  EXPECT_EQ(texcoords.size(), session.mesh.halfedges.size());
  return texcoords;
}

std::vector<Complex> fieldOf(const Session& session) {
  const std::vector<Complex>& field = session.lineField().direction;
  EXPECT_EQ(field.size(), session.mesh.vertices.size());
  return field;
}

double largestFieldChange(const Session& session, const std::vector<Complex>& before) {
  const std::vector<Complex> field = fieldOf(session);
  double largest = 0.;
  for (size_t i = 0; i < field.size(); ++i)
    largest = std::max(largest, (field[i] - before[i]).norm());
  return largest;
}

std::string written(Session& session) {
  std::ostringstream out;
  EXPECT_EQ(session.write(out), 0);
  return out.str();
}

} // namespace

TEST(SessionActions, ProcessingMarksTheKindOfFieldAndAReloadClearsTheResult) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  EXPECT_FALSE(session.solved());
  EXPECT_EQ(session.field(), Session::Field::None);

  quietly([&] { session.processSmoothest(); });
  EXPECT_TRUE(session.solved());
  EXPECT_EQ(session.field(), Session::Field::Smoothest);
  // A closed sphere: the line field's indices add up to its Euler characteristic.
  EXPECT_NEAR(sumOfIndices(session), 2., 1e-9);
  EXPECT_EQ(session.stripes().computed, 1u);

  quietly([&] { session.processCurvature(); });
  EXPECT_EQ(session.field(), Session::Field::Curvature);

  EXPECT_EQ(session.reload(), 0);
  EXPECT_FALSE(session.solved());
  for (const Vertex& v : session.mesh.vertices)
    EXPECT_EQ(session.lineField().direction.at(size_t(v.index)).norm(), 0.);
}

TEST(SessionActions, ConvertingToATrivialFieldKeepsTheSingularitiesOnce) {
  LoadedSession s(Generators::bumpySphere(2, 0.2));
  Session& session = s.session;
  quietly([&] { session.processSmoothest(); });
  const std::vector<double> smoothest = faceIndices(session);

  bool converted = false;
  quietly([&] { converted = session.convertToTrivialField(); });
  EXPECT_TRUE(converted);
  EXPECT_TRUE(session.editing());
  EXPECT_EQ(faceIndices(session), smoothest);

  // A second `e` changes nothing.
  const std::string before = written(session);
  quietly([&] { converted = session.convertToTrivialField(); });
  EXPECT_FALSE(converted);
  EXPECT_EQ(written(session), before);

  // Space leaves edit mode.
  quietly([&] { session.processSmoothest(); });
  EXPECT_FALSE(session.editing());
}

TEST(SessionActions, EverySecondPickInEditModeEditsAPairAndKeepsTheIndexSum) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  quietly([&] { session.processSmoothest(); });

  // Outside edit mode picks only select.
  EXPECT_EQ(session.pick(3), SingularityEdit::None);
  EXPECT_EQ(session.pick(40), SingularityEdit::None);
  EXPECT_EQ(session.pickedFace(), 40);

  quietly([&] { session.convertToTrivialField(); });
  const std::vector<double> before = faceIndices(session);
  int a = -1, b = -1; // the first and the last face without a singularity, far apart
  for (int i = 0; i < static_cast<int>(before.size()); ++i)
    if (before[i] == 0.) (a < 0 ? a : b) = i;
  ASSERT_GE(b, 0);

  SingularityEdit first = SingularityEdit::CreatePair, second = SingularityEdit::None;
  quietly([&] {
    first = session.pick(a);
    second = session.pick(b);
  });
  EXPECT_EQ(first, SingularityEdit::None);
  EXPECT_EQ(second, SingularityEdit::CreatePair);
  EXPECT_EQ(session.pickedFace(), b);
  EXPECT_EQ(session.lineField().singularityIndex[size_t(a)], 0.5);
  EXPECT_EQ(session.lineField().singularityIndex[size_t(b)], -0.5);
  // The recomputed field has the new singularities.
  const std::vector<double> after = faceIndices(session);
  EXPECT_EQ(after[a], 1.);
  EXPECT_EQ(after[b], -1.);
  EXPECT_NEAR(sumOfIndices(session), 2., 1e-9);

  // The background is no face: a pair with it edits nothing.
  quietly([&] {
    session.pick(a);
    second = session.pick(-1);
  });
  EXPECT_EQ(second, SingularityEdit::None);
  EXPECT_EQ(session.pickedFace(), -1);
}

TEST(SessionActions, TurningTheFieldAndChangingTheFrequencyRecomputeTheStripes) {
  LoadedSession s(Generators::torus(24, 12, 1., 0.4));
  Session& session = s.session;
  quietly([&] { session.processSmoothest(); });
  const std::vector<Complex> field = fieldOf(session);
  const std::vector<Complex> stripes = cornerCoordinates(session);
  const double frequency = session.frequency();

  quietly([&] { session.turnField(true); });
  // The line field (power 2) turns by pi/32: its representative vector by pi/16.
  for (size_t i = 0; i < field.size(); ++i)
    EXPECT_NEAR((session.lineField().direction[i] - field[i] * Session::fieldStep).norm(), 0.,
                1e-15);
  EXPECT_NE(cornerCoordinates(session), stripes);
  quietly([&] { session.turnField(false); });
  EXPECT_LT(largestFieldChange(session, field), 1e-14);

  quietly([&] { session.scaleFrequency(true); });
  EXPECT_DOUBLE_EQ(session.frequency(), frequency * 1.1);
  EXPECT_NE(cornerCoordinates(session), stripes);
  quietly([&] { session.scaleFrequency(false); });
  EXPECT_NEAR(session.frequency(), frequency, 1e-12);
}

TEST(SessionActions, AnAnimationFrameRecomputesOnlyTheFirstCoordinate) {
  LoadedSession s(Generators::torus(24, 12, 1., 0.4));
  Session& session = s.session;
  session.setCoordinates(2);
  quietly([&] { session.processSmoothest(); });
  ASSERT_EQ(session.stripes().computed, 2u);
  const std::vector<Complex> before = cornerCoordinates(session);

  quietly([&] { session.animationFrame(); });
  const std::vector<Complex> after = cornerCoordinates(session);
  bool firstChanged = false;
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].im, before[i].im) << "corner " << i;
    firstChanged = firstChanged || after[i].re != before[i].re;
  }
  EXPECT_TRUE(firstChanged);
}

TEST(SessionActions, ConvergenceIteratesFieldAndStripesAndTabFramesKeepTheFixedSteps) {
  LoadedSession s(Generators::torus(24, 12, 1., 0.4));
  Session& session = s.session;
  // The session's own reports: the actions replace their values in place.
  const IterationReport& fieldIteration = session.lineField().iteration;
  const IterationReport& stripeIteration = session.stripes().iteration;
  quietly([&] { session.processSmoothest(); });
  EXPECT_EQ(fieldIteration.steps, 20);
  EXPECT_EQ(stripeIteration.steps, 20);
  EXPECT_EQ(session.iterationSummary(), "") << "only asked-for convergence is reported";
  const double defaultStripeResidual = stripeIteration.residual;

  EXPECT_FALSE(session.setConvergence(-1.));
  EXPECT_FALSE(session.setConvergence(std::nan("")));
  ASSERT_TRUE(session.setConvergence(1e-9));
  quietly([&] { session.processSmoothest(); });
  for (const IterationReport* r : {&fieldIteration, &stripeIteration}) {
    EXPECT_TRUE(r->converged);
    EXPECT_GE(r->steps, 20);
    EXPECT_LE(r->residual, 1e-9);
  }
  EXPECT_LT(stripeIteration.residual, defaultStripeResidual);
  const std::string summary = session.iterationSummary();
  EXPECT_EQ(summary.rfind("field converged in ", 0), 0u) << summary;
  EXPECT_NE(summary.find(", stripes converged in "), std::string::npos) << summary;

  // A field that is not an eigenproblem reports only the stripes.
  quietly([&] { session.processCurvature(); });
  EXPECT_EQ(fieldIteration.steps, 0);
  EXPECT_EQ(session.iterationSummary().rfind("stripes converged in ", 0), 0u);

  // Tab previews a moving field with the fixed steps, and leaves the choice as it was.
  quietly([&] { session.animationFrame(); });
  EXPECT_EQ(stripeIteration.steps, 20);
  EXPECT_EQ(session.eigenIteration().tolerance, 1e-9);

  ASSERT_TRUE(session.setConvergence(0.));
  quietly([&] { session.processSmoothest(); });
  EXPECT_EQ(stripeIteration.steps, 20);
  EXPECT_EQ(session.iterationSummary(), "");
}

TEST(SessionActions, WritingToAFileAndToAStreamGivesTheSameText) {
  LoadedSession s(Generators::bumpySphere(2, 0.2));
  Session& session = s.session;
  session.setCoordinates(2);
  quietly([&] { session.processSmoothest(); });
  const std::string path = s.dir.file("output.obj");
  EXPECT_EQ(session.write(path), 0);
  const std::string file = TestMeshes::readText(path);
  EXPECT_FALSE(file.empty());
  EXPECT_EQ(written(session), file);
}

TEST(SessionActions, AFieldAndThenItsStripesWriteWhatProcessingWrites) {
  for (unsigned coordinates : {1u, 2u}) {
    for (bool curvature : {false, true}) {
      SCOPED_TRACE(std::to_string(coordinates) + (curvature ? " curvature" : " smoothest"));
      LoadedSession whole(Generators::bumpySphere(2, 0.2)), steps(Generators::bumpySphere(2, 0.2));
      whole.session.setCoordinates(coordinates);
      steps.session.setCoordinates(coordinates);
      quietly([&] {
        curvature ? whole.session.processCurvature() : whole.session.processSmoothest();
        curvature ? steps.session.computeCurvatureField() : steps.session.computeSmoothestField();
      });
      EXPECT_FALSE(steps.session.solved());
      EXPECT_EQ(steps.session.field(),
                curvature ? Session::Field::Curvature : Session::Field::Smoothest);
      quietly([&] { steps.session.updateStripes(); });
      EXPECT_TRUE(steps.session.solved());
      EXPECT_EQ(written(steps.session), written(whole.session));
    }
  }
}

TEST(SessionActions, PrescribedSingularitiesAreTheFieldsSingularities) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  // chi = 2 on a sphere: four half turns, or five with one opposite pair.
  const std::vector<std::vector<std::pair<int, double>>> prescriptions = {
      {{3, 0.5}, {77, 0.5}, {150, 0.5}, {301, 0.5}},
      {{10, 0.5}, {20, -0.5}, {90, 0.5}, {200, 0.5}, {250, 0.5}, {310, 0.5}},
  };
  for (const auto& singularities : prescriptions) {
    int result = -1;
    quietly([&] { result = session.prescribeSingularities(singularities); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(session.editing());
    EXPECT_EQ(session.singularities(), singularities);
  }
}

TEST(SessionActions, RefusedSingularitiesChangeNothing) {
  LoadedSession s(Generators::flatDisk(3));
  Session& session = s.session;
  quietly([&] { session.processSmoothest(); });
  const std::vector<Complex> field = fieldOf(session);
  const int loop = static_cast<int>(session.mesh.faces.size()) - 1;
  ASSERT_TRUE(session.mesh.faces[loop].isBoundary());
  struct Case {
    const char* name;
    std::pair<int, double> singularity;
    std::string message;
  };
  const Case cases[] = {
      {"negative face", {-1, 0.5}, "Error: -1 is not a face of the mesh.\n"},
      {"boundary loop",
       {loop, 0.5},
       "Error: " + std::to_string(loop) + " is not a face of the mesh.\n"},
      {"beyond the faces",
       {loop + 1, 0.5},
       "Error: " + std::to_string(loop + 1) + " is not a face of the mesh.\n"},
      {"not a half turn", {2, 0.3}, "Error: the index 0.3 of face 2 is not a multiple of 1/2.\n"},
      {"not finite", {2, HUGE_VAL}, "Error: the index inf of face 2 is not a multiple of 1/2.\n"},
      {"a whole turn",
       {2, 1.},
       "Error: the index 1 of face 2 is more than one face can hold: the field turns by less "
       "than 1/4 turn along each edge, so a triangle holds -1/2, 0 or 1/2; put 1/2 on faces "
       "apart from each other instead.\n"},
      {"three half turns the other way",
       {2, -1.5},
       "Error: the index -1.5 of face 2 is more than one face can hold: the field turns by less "
       "than 1/4 turn along each edge, so a triangle holds -1/2, 0 or 1/2; put 1/2 on faces "
       "apart from each other instead.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    const std::string messages = TestMeshes::captureStderr([&] {
      result = session.prescribeSingularities({{0, 0.5}, c.singularity});
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(messages, c.message);
    EXPECT_EQ(session.field(), Session::Field::Smoothest);
    EXPECT_EQ(fieldOf(session), field);
    for (const Face& f : session.mesh.faces)
      EXPECT_EQ(session.lineField().singularityIndex.at(size_t(f.index)), 0.);
  }
  // Indices that do not add up to the Euler characteristic are kept, with the warning.
  int result = -1;
  const std::string messages = TestMeshes::captureStderr([&] {
    result = session.prescribeSingularities({{2, 0.5}, {5, 0.5}});
  });
  EXPECT_EQ(result, 0);
  EXPECT_NE(messages.find("WARNING: singularity indices do not satisfy Poincar"),
            std::string::npos);
}

TEST(SessionActions, NoSingularitiesBeforeAnyField) {
  // A zero field's indices are whatever the rounding of zero angles gives (half the faces
  // of a sphere came out "singular"); before a field there are none.
  const std::pair<const char*, std::string> meshes[] = {
      {"sphere", Generators::icosphere(2)},
      {"disk", Generators::flatDisk(3)},
      {"torus", Generators::torus(12, 8, 2., 0.7)},
  };
  for (const auto& [name, obj] : meshes) {
    SCOPED_TRACE(name);
    LoadedSession s(obj);
    EXPECT_EQ(s.session.field(), Session::Field::None);
    EXPECT_TRUE(s.session.singularities().empty());
    quietly([&] { s.session.processSmoothest(); });
    if (std::string(name) == "sphere") {
      EXPECT_FALSE(s.session.singularities().empty());
    }
  }
}

TEST(SessionActions, SingularitiesTheFieldCannotHoldAsGivenAreReported) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  // Two half turns of one sign on faces around one vertex: for some pairs the field's
  // corner values cannot tell them from a whole turn there, and the field has them
  // elsewhere nearby. The warning comes exactly when the field's singularities differ.
  const Mesh& mesh = session.mesh;
  const Vertex* corner = &*mesh.faces[0].he->vertex;
  std::vector<int> around;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he;
    do {
      if (&*h->vertex == corner) around.push_back(f.index);
      h = h->next;
    } while (h != f.he);
  }
  ASSERT_GE(around.size(), 3u);
  int moved = 0;
  for (size_t i = 0; i < around.size(); ++i)
    for (size_t j = i + 1; j < around.size(); ++j) {
      SCOPED_TRACE(std::to_string(around[i]) + " and " + std::to_string(around[j]));
      const std::vector<std::pair<int, double>> given = {
          {around[i], 0.5}, {around[j], 0.5}, {150, 0.5}, {301, 0.5}};
      int result = -1;
      const std::string messages =
          TestMeshes::captureStderr([&] { result = session.prescribeSingularities(given); });
      EXPECT_EQ(result, 0);
      const bool differ = session.singularities() != given;
      moved += differ;
      EXPECT_EQ(messages.find("Poincar\xc3\xa9"), std::string::npos) << messages; // balanced
      EXPECT_EQ(messages.rfind("Warning: the field's singularities differ from the prescribed "
                               "ones on ",
                               0) == 0,
                differ)
          << messages;
      double sum = 0.;
      for (const auto& [face, index] : session.singularities()) sum += index;
      EXPECT_EQ(sum, 2.);
    }
  EXPECT_GT(moved, 0);
}

TEST(SessionActions, TurnedStripesFollowTheTurnedFieldAndLeaveTheFieldAsItWas) {
  LoadedSession turned(Generators::torus(24, 12, 1., 0.4)),
      keyed(Generators::torus(24, 12, 1., 0.4));
  quietly([&] {
    turned.session.processSmoothest();
    keyed.session.processSmoothest();
  });
  const std::vector<Complex> field = fieldOf(turned.session);
  const std::vector<Complex> unturned = cornerCoordinates(turned.session);
  // `(` turns the stored values by pi/32, the lines of the line field by pi/64.
  quietly([&] {
    turned.session.updateStripes(M_PI / 64.);
    keyed.session.turnField(true);
  });
  EXPECT_EQ(fieldOf(turned.session), field);
  const std::vector<Complex> a = cornerCoordinates(turned.session);
  const std::vector<Complex> b = cornerCoordinates(keyed.session);
  EXPECT_NE(a, unturned);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR((a[i] - b[i]).norm(), 0., 1e-9) << i;

  // Angles do not add up: turning back to 0 gives the first stripes again.
  quietly([&] { turned.session.updateStripes(0.); });
  EXPECT_EQ(cornerCoordinates(turned.session), unturned);
}

TEST(SessionActions, WrittenCoordinatesAreTheWrittenTextureCoordinates) {
  for (unsigned coordinates : {1u, 2u}) {
    SCOPED_TRACE(coordinates);
    LoadedSession s(Generators::bumpySphere(2, 0.2));
    Session& session = s.session;
    session.setCoordinates(coordinates);
    quietly([&] { session.processSmoothest(); });
    const std::vector<Complex> computed = cornerCoordinates(session);
    const std::vector<Complex> glued = session.writtenCoordinates();
    EXPECT_EQ(cornerCoordinates(session), computed);

    // Each "f a/t b/t c/t" line against the corners of its face, matched by vertex.
    const std::string file = written(session);
    std::istringstream text(file);
    std::vector<std::string> vt;
    std::string line;
    size_t face = 0;
    while (std::getline(text, line)) {
      std::istringstream in(line);
      std::string keyword;
      in >> keyword;
      if (keyword == "vt") vt.push_back(line.substr(3));
      if (keyword != "f") continue;
      const Face& f = session.mesh.faces[face];
      HalfEdgeCIter first = f.he->next;
      std::string corner;
      while (in >> corner) {
        const int v = std::stoi(corner) - 1;
        const size_t t = std::stoul(corner.substr(corner.find('/') + 1)) - 1;
        int k = 0;
        HalfEdgeCIter h = first;
        while (h->vertex->index != v) h = h->next, ++k;
        const Complex uv = glued[3 * face + k] / (2. * M_PI) + Complex(0.5, 0.5);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g %g", uv.re, uv.im);
        EXPECT_EQ(vt.at(t), expected) << "face " << face << " corner " << k;
      }
      ++face;
    }
    EXPECT_EQ(3 * face, glued.size());
    // Writing glues nothing in place: the stripes stay, and the next write is the same.
    EXPECT_EQ(cornerCoordinates(session), computed);
    EXPECT_EQ(written(session), file);
  }
}

namespace {

// A failed solve is reported by the action that ran it and forgotten by the next one.
TEST(SessionSolve, FailureIsReportedUntilTheNextComputation) {
  LoadedSession collinear("v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n");
  EXPECT_FALSE(collinear.session.solveFailed());
  quietly([&] { collinear.session.processSmoothest(); });
  EXPECT_TRUE(collinear.session.solveFailed());

  LoadedSession sphere(Generators::icosphere(1));
  quietly([&] { sphere.session.processCurvature(); });
  EXPECT_FALSE(sphere.session.solveFailed());
  // A stripe pass forgets the failure of the field before it: the sphere read in place of
  // the collinear triangle (a load computes nothing) with the sphere's field adopted.
  ASSERT_TRUE(TestMeshes::writeText(collinear.dir.file("input.obj"), Generators::icosphere(1)));
  ASSERT_EQ(collinear.session.reload(), 0);
  collinear.session.adoptField(Session::Field::Curvature, sphere.session.lineField(), 0.);
  ASSERT_TRUE(collinear.session.solveFailed()) << "as left by the earlier failure";
  quietly([&] { collinear.session.scaleFrequency(true); });
  EXPECT_FALSE(collinear.session.solveFailed());
}

// The frequencies a mesh takes end where frequency x longest edge reaches 2^20 radians.
// Right triangle (0,0,0) (2,0,0) (0,1,0): longest edge sqrt 5.
TEST(SessionFrequency, RangeEndsWhereTheLongestEdgeCarriesTwoToTheTwentyRadians) {
  LoadedSession s("v 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n");
  Session& session = s.session;
  const double most = 1048576. / std::sqrt(5.);
  EXPECT_DOUBLE_EQ(session.maxFrequency(), most);
  struct Case {
    const char* name;
    double frequency;
    bool taken;
  };
  const Case cases[] = {
      {"default", 130., true},
      {"largest", most, true},
      {"just above the largest", std::nextafter(most, HUGE_VAL), false},
      {"1e308", 1e308, false},
      {"smallest normal", std::numeric_limits<double>::min(), true},
      {"subnormal", std::numeric_limits<double>::denorm_min(), false},
      {"zero", 0., false},
      {"negative", -130., false},
      {"infinite", HUGE_VAL, false},
      {"NaN", std::nan(""), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(session.setFrequency(77.));
    EXPECT_EQ(session.frequencyProblem(c.frequency).empty(), c.taken) << c.name;
    EXPECT_EQ(session.setFrequency(c.frequency), c.taken) << c.name;
    EXPECT_EQ(session.frequency(), c.taken ? c.frequency : 77.) << c.name;
  }
  // The largest as printed is itself taken (rounded down, not to nearest).
  const std::string problem = session.frequencyProblem(1e308);
  EXPECT_EQ(problem, "the stripe frequency must be greater than 0 and at most 468937 for this "
                     "mesh (frequency times its longest edge, 2.23607, at most 1048576 "
                     "radians), not 1e+308");
  EXPECT_TRUE(session.setFrequency(468937.));
  // A bound whose six digits round up even after a relative step down of 1e-6 (its text
  // stayed "3.70728e+06", and the loop that rounded it down never ended).
  LoadedSession small("v 0 0 0\nv 0.2 0 0\nv 0 0.2 0\nf 1 2 3\n");
  EXPECT_EQ(small.session.frequencyProblem(1e308),
            "the stripe frequency must be greater than 0 and at most 3.70727e+06 for this "
            "mesh (frequency times its longest edge, 0.282843, at most 1048576 radians), not "
            "1e+308");
  EXPECT_TRUE(small.session.setFrequency(3.70727e6));

  // Without an edge of positive length every positive frequency is taken.
  LoadedSession point("v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n");
  EXPECT_EQ(point.session.maxFrequency(), HUGE_VAL);
  EXPECT_TRUE(point.session.setFrequency(1e300));
  EXPECT_EQ(point.session.frequencyProblem(-1.),
            "the stripe frequency must be a positive number, not -1");
}

// At the largest frequency the stripes stay finite and exact: corner coordinates far
// below 2^53 and winding numbers that are whole numbers of an int's size. (At 1e308 the
// integration overflowed: coordinates of -1e306, windings beyond any integer type.)
TEST(SessionFrequency, TheLargestFrequencyGivesFiniteCoordinatesAndIntegerWindings) {
  LoadedSession s(Generators::torus(24, 12, 1., 0.4));
  Session& session = s.session;
  session.setCoordinates(2);
  ASSERT_TRUE(session.setFrequency(session.maxFrequency()));
  quietly([&] { session.processSmoothest(); });
  for (const Complex& z : session.writtenCoordinates()) {
    ASSERT_TRUE(std::isfinite(z.re) && std::isfinite(z.im));
    ASSERT_LT(std::max(std::abs(z.re), std::abs(z.im)), 9007199254740992.); // 2^53
  }
  ASSERT_EQ(session.stripes().paramIndex.size(), session.mesh.faces.size());
  for (const std::array<double, 2>& windings : session.stripes().paramIndex)
    for (double n : windings) {
      ASSERT_EQ(n, std::nearbyint(n));
      ASSERT_LT(std::abs(n), 2147483647.);
    }
}

// `+` and `-` stop at the ends of the range: the frequency stays and nothing is
// recomputed.
TEST(SessionFrequency, PlusAndMinusStopAtTheEndsOfTheRange) {
  LoadedSession s(Generators::torus(12, 6, 1., 0.4));
  Session& session = s.session;
  quietly([&] { session.processSmoothest(); });
  struct Case {
    const char* name;
    double start;
    bool up;
    bool taken;
  };
  const double most = session.maxFrequency();
  const double least = std::numeric_limits<double>::min();
  const Case cases[] = {
      {"up below the largest", most / 1.2, true, true},
      {"up near the largest", most / 1.05, true, false},
      {"up at the largest", most, true, false},
      {"down from the largest", most, false, true},
      {"down near the smallest", least * 1.05, false, false},
      {"up from the smallest", least, true, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(session.setFrequency(c.start)) << c.name;
    quietly([&] { session.finishStripes(); });
    const std::vector<Complex> before = cornerCoordinates(session);
    bool taken = false;
    quietly([&] { taken = session.scaleFrequency(c.up); });
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(session.frequency(), c.taken ? (c.up ? c.start * 1.1 : c.start / 1.1) : c.start)
        << c.name;
    if (!c.taken) {
      EXPECT_EQ(cornerCoordinates(session), before) << c.name;
    }
  }
}

// N periods across the diagonal: for the unit cube's corners (diagonal sqrt 3) the
// frequency is 2 pi N / sqrt 3, independent of where the model sits.
TEST(SessionSolve, StripesAcrossTheDiagonal) {
  const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 1\nf 1 2 3\nf 1 3 4\n";
  LoadedSession s(cube + "f 2 3 5\n");
  EXPECT_NEAR(s.session.boundingBoxDiagonal(), std::sqrt(3.), 1e-15);
  ASSERT_TRUE(s.session.setStripesAcrossDiagonal(10.));
  EXPECT_NEAR(s.session.frequency(), 2. * 3.141592653589793 * 10. / std::sqrt(3.), 1e-12);
  for (double bad : {0., -1., HUGE_VAL, std::nan("")}) {
    EXPECT_FALSE(s.session.setStripesAcrossDiagonal(bad)) << bad;
    EXPECT_NEAR(s.session.frequency(), 2. * 3.141592653589793 * 10. / std::sqrt(3.), 1e-12);
  }
  // The longest edge, sqrt 2, carries 2 pi N sqrt(2 / 3) radians: at most 2^20 up to
  // N = 204 392.8.
  EXPECT_TRUE(s.session.setStripesAcrossDiagonal(204392.));
  EXPECT_FALSE(s.session.setStripesAcrossDiagonal(204393.));
  EXPECT_NEAR(s.session.frequency(), 2. * 3.141592653589793 * 204392. / std::sqrt(3.), 1e-6);
  Session empty;
  EXPECT_EQ(empty.boundingBoxDiagonal(), 0.);
  EXPECT_FALSE(empty.setStripesAcrossDiagonal(5.));
  EXPECT_EQ(empty.frequency(), StripeSettings().frequency);
}

} // namespace

namespace {

// OBJ text without the given face lines (0-based among the "f" lines): holes.
std::string withoutFaces(const std::string& obj, const std::vector<int>& dropped) {
  std::istringstream in(obj);
  std::ostringstream out;
  std::string line;
  int face = 0;
  while (std::getline(in, line)) {
    if (line.rfind("f ", 0) == 0 &&
        std::find(dropped.begin(), dropped.end(), face++) != dropped.end())
      continue;
    out << line << "\n";
  }
  return out.str();
}

// OBJ text (plain "f a b c" lines) without the faces whose centroid has x > cutX or
// z > cutZ: a surface with large holes that turn the field.
std::string withCapsCut(const std::string& obj, double cutX, double cutZ) {
  std::istringstream in(obj);
  std::ostringstream out;
  std::vector<Vector> positions;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    if (key == "v") {
      double x, y, z;
      ss >> x >> y >> z;
      positions.push_back(Vector(x, y, z));
    } else if (key == "f") {
      Vector c;
      int corner;
      while (ss >> corner) c += positions[corner - 1] / 3.;
      if (c.x > cutX || c.z > cutZ) continue;
    }
    out << line << "\n";
  }
  return out.str();
}

// The first and the last face where the field is regular: a pick pair on them
// prescribes a +1/2, -1/2 pair away from the field's own singularities.
std::pair<int, int> firstAndLastRegularFace(const Session& session) {
  const std::vector<Face>& faces = session.mesh.faces;
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(faces.size()); ++i)
    if (fieldIndex(session.operators(), session.lineField(), faces[i]) == 0.)
      (first < 0 ? first : last) = i;
  return {first, last};
}

// Picks a, then b: what the second pick did, and what the session printed on standard error.
std::pair<SingularityEdit, std::string> pickPair(Session& session, int a, int b) {
  SingularityEdit edit = SingularityEdit::None;
  std::string messages;
  TestMeshes::captureStdout([&] {
    messages = TestMeshes::captureStderr([&] {
      session.pick(a);
      edit = session.pick(b);
    });
  });
  return {edit, messages};
}

// `e` on meshes with holes: each boundary loop is prescribed the index the field has
// around it, so the prescribed indices sum to the Euler characteristic (no warning), and
// the trivial field has the singularities of the field it replaces, also after a pair of
// edits.
TEST(SessionEditMode, MeshesWithHolesKeepTheirSingularitiesWithoutAWarning) {
  struct Case {
    const char* name;
    std::string obj;
  };
  const Case cases[] = {
      {"gridWithHole(12): flat, two loops", TestMeshes::gridWithHole(12)},
      {"flatDisk(5): flat, one loop", Generators::flatDisk(5)},
      {"bumpy sphere with three holes",
       withoutFaces(Generators::bumpySphere(2, 0.2), {0, 101, 202})},
      {"icosphere(3) with five one-face holes",
       withoutFaces(Generators::icosphere(3), {7, 200, 400, 650, 1100})},
      {"bumpy sphere with two caps cut off",
       withCapsCut(Generators::bumpySphere(3, 0.2), 0.6, 0.5)},
      {"hemisphere", withCapsCut(Generators::icosphere(3), 2., 0.)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSession s(c.obj);
    Session& session = s.session;
    quietly([&] { session.processSmoothest(); });
    const std::vector<double> smoothest = faceIndices(session);

    std::string messages;
    TestMeshes::captureStdout(
        [&] { messages = TestMeshes::captureStderr([&] { session.convertToTrivialField(); }); });
    EXPECT_EQ(messages.find("Poincar"), std::string::npos) << messages;
    EXPECT_EQ(faceIndices(session), smoothest);
    // The trivial-connection system is consistent: its right-hand side (2 pi index -
    // curvature per face and loop) sums to zero.
    double rhsSum = 0.;
    int loops = 0;
    for (const Face& f : session.mesh.faces) {
      rhsSum += 2. * M_PI * session.lineField().singularityIndex[size_t(f.index)] -
                faceCurvature(session.operators(), f);
      loops += f.isBoundary();
    }
    EXPECT_GT(loops, 0);
    EXPECT_NEAR(rhsSum, 0., 1e-8);

    // A pair of edits keeps the sum: still no warning, and exactly the edited faces
    // change. The two faces keep a ring of faces from the boundary: a singularity right
    // beside a hole may be measured as the hole's.
    auto awayFromBoundary = [&](int i) {
      bool away = true;
      HalfEdgeCIter h = session.mesh.faces[i].he;
      do {
        HalfEdgeCIter g = h->vertex->he; // around the corner's vertex
        do {
          if (g->onBoundary || g->flip->vertex->onBoundary()) away = false;
          g = g->flip->next;
        } while (g != h->vertex->he);
        h = h->next;
      } while (h != session.mesh.faces[i].he);
      return away;
    };
    int a = -1, b = -1;
    for (int i = 0; i < static_cast<int>(smoothest.size()); ++i)
      if (smoothest[i] == 0. && awayFromBoundary(i)) (a < 0 ? a : b) = i;
    ASSERT_GE(b, 0);
    TestMeshes::captureStdout([&] {
      messages = TestMeshes::captureStderr([&] {
        session.pick(a);
        session.pick(b);
      });
    });
    EXPECT_EQ(messages.find("Poincar"), std::string::npos) << messages;
    std::vector<double> expected = smoothest;
    expected[a] = 1.;
    expected[b] = -1.;
    EXPECT_EQ(faceIndices(session), expected);
  }
}

// Indices that really break the sum still warn: a single +1/2 placed by hand.
TEST(SessionEditMode, AnUnbalancedIndexStillWarns) {
  LoadedSession s(TestMeshes::gridWithHole(6));
  Session& session = s.session;
  quietly([&] {
    session.processSmoothest();
    session.convertToTrivialField();
  });
  LineField unbalanced = session.lineField();
  unbalanced.singularityIndex[0] += 0.5;
  FieldOperators ops = buildFieldOperators(session.mesh);
  std::string messages;
  TestMeshes::captureStdout([&] {
    messages = TestMeshes::captureStderr([&] {
      computeTrivialSection(session.mesh, ops, unbalanced, session.fieldStartAngle(), {});
    });
  });
  EXPECT_NE(messages.find("WARNING: singularity indices do not satisfy Poincaré-Hopf!"),
            std::string::npos)
      << messages;
}

// `l`: before any stripes nothing is written (see SessionWriters); afterwards the file
// holds the level lines of the current stripes.
TEST(SessionCurves, WritesTheCurrentStripesLevelLines) {
  LoadedSession s(Generators::torus(16, 8, 2., 0.7));
  const std::string path = s.dir.file("curves.obj");
  std::string err = TestMeshes::captureStderr([&] { EXPECT_EQ(s.session.writeCurves(path), 1); });
  EXPECT_EQ(err, "Error writing to curve file " + path +
                     ": no stripes have been computed, so nothing was written\n");
  EXPECT_FALSE(std::filesystem::exists(path));

  quietly([&] { s.session.processSmoothest(); });
  err = TestMeshes::captureStderr([&] { EXPECT_EQ(s.session.writeCurves(path), 0); });
  EXPECT_EQ(err, "");
  const std::string text = TestMeshes::readText(path);
  EXPECT_NE(text.find("\ng coordinate0\nl "), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(text.find("coordinate1"), std::string::npos) << "one coordinate was computed";
}

// `r` in edit mode: the reloaded mesh has no field, so edit mode ends and the next two
// picks only select; they must not prescribe a pair on a mesh whose indices then no
// longer add up to its Euler characteristic. After space and `e` editing works again.
TEST(SessionEditMode, AReloadEndsEditModeSoPicksNeverBreakTheIndexSum) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  quietly([&] {
    session.processSmoothest();
    session.convertToTrivialField();
  });
  const auto [a, b] = firstAndLastRegularFace(session);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(session.editing());

  EXPECT_EQ(session.reload(), 0);
  EXPECT_FALSE(session.editing());
  EXPECT_EQ(session.field(), Session::Field::None);
  auto [edit, messages] = pickPair(session, a, b);
  EXPECT_EQ(edit, SingularityEdit::None);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(session.pickedFace(), b) << "a pick still selects";
  for (const Face& f : session.mesh.faces)
    EXPECT_EQ(session.lineField().singularityIndex.at(size_t(f.index)), 0.);

  quietly([&] {
    session.processSmoothest();
    session.convertToTrivialField();
  });
  std::tie(edit, messages) = pickPair(session, a, b);
  EXPECT_EQ(edit, SingularityEdit::CreatePair);
  EXPECT_EQ(messages.find("Poincar"), std::string::npos) << messages;
  EXPECT_NEAR(sumOfIndices(session), 2., 1e-9);
}

// A reload that fails keeps the previous mesh with its edited field: edit mode goes on
// with it, and its edits stay consistent.
TEST(SessionEditMode, AFailedReloadKeepsEditModeOnTheKeptMesh) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  quietly([&] {
    session.processSmoothest();
    session.convertToTrivialField();
  });
  ASSERT_TRUE(TestMeshes::writeText(s.dir.file("input.obj"), "not a mesh\n"));
  int result = 0;
  quietly([&] { result = session.reload(); });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(session.editing());

  const auto [a, b] = firstAndLastRegularFace(session);
  ASSERT_GE(b, 0);
  const auto [edit, messages] = pickPair(session, a, b);
  EXPECT_EQ(edit, SingularityEdit::CreatePair);
  EXPECT_EQ(messages.find("Poincar"), std::string::npos) << messages;
  EXPECT_NEAR(sumOfIndices(session), 2., 1e-9);
}

// `l` and `v` write nothing from a mesh that did not load or from stripes never
// computed: an earlier file of the same name keeps its bytes, and one line on standard
// error says why. `w` refuses the mesh without faces the same way.
TEST(SessionWriters, NothingIsWrittenWithoutAMeshOrStripes) {
  TestMeshes::TempDir dir;
  const std::string curves = dir.file("curves.obj"), drawing = dir.file("drawing.svg"),
                    mesh = dir.file("output.obj");
  const std::string garbage = dir.file("garbage.obj");
  ASSERT_TRUE(TestMeshes::writeText(garbage, "this is not a mesh\n"));
  const std::string valid = dir.file("valid.obj");
  ASSERT_TRUE(TestMeshes::writeText(valid, Generators::icosphere(1)));

  const std::string noFaces = "the mesh has no faces, so nothing was written";
  const std::string noStripes = "no stripes have been computed, so nothing was written";
  const struct Case {
    const char* name;
    std::function<void(Session&)> prepare;
    std::string curvesReason, meshReason; // "" where the write goes ahead
  } cases[] = {
      {"garbage input", [&](Session& s) { s.open(garbage); }, noFaces, noFaces},
      {"garbage input, then space",
       [&](Session& s) {
         s.open(garbage);
         s.processSmoothest();
       },
       noFaces, noFaces},
      {"loaded, nothing computed", [&](Session& s) { s.open(valid); }, noStripes, ""},
      {"computed, then reloaded",
       [&](Session& s) {
         s.open(valid);
         s.processSmoothest();
         s.reload();
       },
       noStripes, ""},
      {"a field without its stripes",
       [&](Session& s) {
         s.open(valid);
         s.computeSmoothestField();
       },
       noStripes, ""},
      {"computed",
       [&](Session& s) {
         s.open(valid);
         s.processSmoothest();
       },
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {curves, drawing, mesh})
      ASSERT_TRUE(TestMeshes::writeText(path, "earlier\n"));
    Session session;
    quietly([&] { c.prepare(session); });
    int results[3] = {-1, -1, -1};
    std::string err;
    TestMeshes::captureStdout([&] {
      err = TestMeshes::captureStderr([&] {
        results[0] = session.writeCurves(curves);
        results[1] = session.writeDrawing(drawing, ViewerState());
        results[2] = session.write(mesh);
      });
    });
    std::string expected;
    if (!c.curvesReason.empty())
      expected += "Error writing to curve file " + curves + ": " + c.curvesReason + "\n" +
                  "Error writing to drawing file " + drawing + ": " + c.curvesReason + "\n";
    if (!c.meshReason.empty())
      expected += "Error writing to mesh file " + mesh + ": " + c.meshReason + "\n";
    EXPECT_EQ(err, expected);
    const bool curvesWritten = c.curvesReason.empty(), meshWritten = c.meshReason.empty();
    EXPECT_EQ(results[0], curvesWritten ? 0 : 1);
    EXPECT_EQ(results[1], curvesWritten ? 0 : 1);
    EXPECT_EQ(results[2], meshWritten ? 0 : 1);
    EXPECT_EQ(TestMeshes::readText(curves) == "earlier\n", !curvesWritten);
    EXPECT_EQ(TestMeshes::readText(drawing) == "earlier\n", !curvesWritten);
    EXPECT_EQ(TestMeshes::readText(mesh) == "earlier\n", !meshWritten);
  }
}

} // namespace

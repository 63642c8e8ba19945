// Alignment constraints on the smoothest field: the penalised solve, the projection of
// user directions and its refusals, sharp-edge features, stroke files and their snapping.
#include "Alignment.h"
#include "Batch.h"
#include "Generators.h"
#include "Mesh.h"
#include "Session.h"
#include "TestMeshes.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;
namespace G = Korvo::Generators;

namespace {

// Open cylinder of radius 1 round the z axis, height 3: `around` columns of quads, `along`
// rows, each quad split into two triangles. Vertex (i, j) at angle 2 pi i / around, height
// 3 j / along.
std::string openCylinder(int around, int along) {
  std::ostringstream obj;
  obj.precision(17);
  for (int j = 0; j <= along; j++)
    for (int i = 0; i < around; i++) {
      const double a = 2. * M_PI * i / around;
      obj << "v " << std::cos(a) << ' ' << std::sin(a) << ' ' << 3. * j / along << '\n';
    }
  for (int j = 0; j < along; j++)
    for (int i = 0; i < around; i++) {
      const int a = j * around + i + 1, b = j * around + (i + 1) % around + 1;
      obj << "f " << a << ' ' << b << ' ' << b + around << '\n';
      obj << "f " << a << ' ' << b + around << ' ' << a + around << '\n';
    }
  return obj.str();
}

// A mesh with its field operators and a field (zero until computed).
using Pattern = TestMeshes::MeshPattern;

// Bits of every vertex's field value.
std::vector<std::pair<double, double>> fieldBits(const LineField& field) {
  std::vector<std::pair<double, double>> bits;
  for (const Complex& u : field.direction) bits.emplace_back(u.re, u.im);
  return bits;
}

// The pattern's field becomes the aligned field of these constraints (line fields).
void align(Pattern& p, const std::vector<AlignmentConstraint>& constraints, double weight) {
  p.field = computeAlignedSection(p.mesh, p.operators, constraints, weight, 2, p.solve());
}

bool sameBits(const std::vector<std::pair<double, double>>& a,
              const std::vector<std::pair<double, double>>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// Angle in degrees between the field's drawn line at v and the line of d seen in v's
// tangent plane (where the field is drawn), in [0, 90].
double lineAngle(const Pattern& p, const Vertex& v, Vector d) {
  Vector e1, e2;
  EXPECT_TRUE(vertexDrawingFrame(p.operators, v, e1, e2));
  const Vector N = cross(e1, e2);
  d -= dot(d, N) * N;
  const Vector f = fieldVector(p.operators, p.field, v, 0.);
  const double c = std::abs(dot(f, d)) / (f.norm() * d.norm());
  return std::acos(std::min(1., c)) * 180. / M_PI;
}

void quiet(const std::function<void()>& f) {
  TestMeshes::StreamCapture err;
  TestSupport::StreamCapture out(std::cout);
  f();
}

// A stroke running up the cylinder's side at angle `at` from z = 0.3 to 2.7, 11 points,
// each listed on its own "v" line (lines 1-11), the "l" line 12.
std::vector<Stroke> strokeUpTheSide(double at) {
  std::ostringstream text;
  for (int k = 0; k <= 10; k++)
    text << "v " << std::cos(at) << ' ' << std::sin(at) << ' ' << 0.3 + 0.24 * k << '\n';
  text << "l 1 2 3 4 5 6 7 8 9 10 11\n";
  std::vector<Stroke> strokes;
  EXPECT_EQ(parseStrokes(text.str(), "stroke.obj", strokes), "");
  return strokes;
}

TEST(AlignedField, NoConstraintOrWeightZeroIsTheSmoothestFieldBitForBit) {
  for (const std::string& obj : {G::icosphere(2), G::twoSpheres(1), G::flatGrid(6)}) {
    auto reference = TestMeshes::patternOf(obj);
    quiet([&] { reference->computeSmoothest(); });
    const auto expected = fieldBits(reference->field);

    const std::vector<AlignmentConstraint> one = {
        {0, reference->mesh.faces[0].he->vector().unit()}};
    for (const auto& [constraints, weight] :
         std::vector<std::pair<std::vector<AlignmentConstraint>, double>>{
             {{}, 1.}, {one, 0.}, {{}, 0.}}) {
      Session session;
      ASSERT_EQ(TestMeshes::loadObj(obj, session), 0);
      quiet([&] { EXPECT_EQ(session.computeAlignedField(constraints, weight), 0); });
      EXPECT_TRUE(sameBits(fieldBits(session.lineField()), expected))
          << constraints.size() << " constraints, weight " << weight;
      EXPECT_EQ(session.field(), Session::Field::Smoothest);
    }
    // And a weight does change it.
    auto aligned = TestMeshes::patternOf(obj);
    quiet([&] { align(*aligned, one, 1.); });
    EXPECT_FALSE(sameBits(fieldBits(aligned->field), expected));
  }
}

// The figure: on a cylinder, the smoothest field may have any constant angle against the
// axis (every such field is parallel); a stroke along the axis turns it onto the axis,
// near the stroke and, since nothing resists, all the way round.
TEST(AlignedField, CylinderStrokeAlongTheAxisAlignsTheFieldWithIt) {
  const int around = 48;
  auto p = TestMeshes::patternOf(openCylinder(around, 24));
  const Mesh& mesh = p->mesh;
  const Vector axis(0., 0., 1.);
  const double strokeAt = M_PI / around; // between two columns of vertices
  auto distanceFromStroke = [&](const Vertex& v) {
    const double a = std::atan2(v.position.y, v.position.x) - strokeAt;
    return std::abs(std::remainder(a, 2. * M_PI)); // arc length on the unit circle
  };

  quiet([&] { p->computeSmoothest(); });
  double plainWorst = 0.;
  for (const Vertex& v : mesh.vertices) plainWorst = std::max(plainWorst, lineAngle(*p, v, axis));
  // Otherwise this fixture could not tell an aligned field from today's.
  ASSERT_GT(plainWorst, 10.);

  std::vector<AlignmentConstraint> constraints;
  ASSERT_EQ(strokeConstraints(mesh, strokeUpTheSide(strokeAt), "stroke.obj", constraints), "");
  ASSERT_GE(constraints.size(), 20u); // two triangles per row crossed, ten rows at least
  for (const AlignmentConstraint& c : constraints) EXPECT_NEAR(std::abs(c.direction.z), 1., 1e-9);

  for (double weight : {0.1, 1., 100.}) {
    quiet([&] { align(*p, constraints, weight); });
    // Worst angle in bands of distance from the stroke (arc length, radius 1).
    const double bands[] = {0., 0.25, 0.5, 1., 2., M_PI + 1e-9};
    for (int b = 0; b + 1 < 6; b++) {
      double worst = 0.;
      int count = 0;
      for (const Vertex& v : mesh.vertices) {
        const double d = distanceFromStroke(v);
        if (d < bands[b] || d >= bands[b + 1]) continue;
        worst = std::max(worst, lineAngle(*p, v, axis));
        count++;
      }
      ASSERT_GT(count, 0);
      EXPECT_LT(worst, 2.) << "weight " << weight << ", distance " << bands[b] << " to "
                           << bands[b + 1];
    }
  }
}

// Two faces of a flat grid pulled across each other: the smoothness resists, and only
// large weights keep both directions; the error at the constrained corners falls with
// the weight.
TEST(AlignedField, LargeWeightsApproachHardConstraints) {
  auto p = TestMeshes::patternOf(G::flatGrid(8));
  const Mesh& mesh = p->mesh;
  const std::vector<AlignmentConstraint> constraints = {{10, Vector(1., 0., 0.)},
                                                        {100, Vector(0., 1., 0.)}};
  auto worstAtCorners = [&] {
    double worst = 0.;
    for (const AlignmentConstraint& c : constraints) {
      HalfEdgeCIter h = mesh.faces[c.face].he;
      do {
        worst = std::max(worst, lineAngle(*p, *h->vertex, c.direction));
        h = h->next;
      } while (h != mesh.faces[c.face].he);
    }
    return worst;
  };
  double previous = 90.;
  for (double weight : {0.01, 1., 100., 1e4, 1e8}) {
    quiet([&] { align(*p, constraints, weight); });
    const double worst = worstAtCorners();
    EXPECT_LE(worst, previous + 1e-9) << "weight " << weight;
    previous = worst;
  }
  EXPECT_LT(previous, 1e-3);
  // Weights beyond the cap act as the cap.
  quiet([&] { align(*p, constraints, kMaxAlignmentWeight); });
  const auto atCap = fieldBits(p->field);
  quiet([&] { align(*p, constraints, 1e300); });
  EXPECT_TRUE(sameBits(fieldBits(p->field), atCap));
  ASSERT_EQ(p->field.direction.size(), mesh.vertices.size());
  for (const Complex& u : p->field.direction)
    ASSERT_TRUE(std::isfinite(u.re) && std::isfinite(u.im));
}

// Normalised as the smoothest field (u^H M u = 1 on each component); a component without
// constraints keeps its smoothest field bit for bit.
TEST(AlignedField, OnlyConstrainedComponentsChange) {
  auto plain = TestMeshes::patternOf(G::twoSpheres(1));
  quiet([&] { plain->computeSmoothest(); });
  auto p = TestMeshes::patternOf(G::twoSpheres(1));
  const Mesh& mesh = p->mesh;
  std::vector<int> componentOf;
  ASSERT_EQ(mesh.connectedComponents(componentOf), 2);
  const int face = 0;
  const int constrainedComponent = componentOf[mesh.faces[face].he->vertex->index];
  quiet([&] { align(*p, {{face, mesh.faces[face].he->vector().unit()}}, 1e6); });

  double norm2[2] = {0., 0.};
  for (const Vertex& v : mesh.vertices) {
    const int c = componentOf[v.index];
    const Complex& u = p->field.direction[v.index];
    norm2[c] += p->operators.massMatrix.value(v.index, v.index).re * u.norm2();
    const Complex& before = plain->field.direction[v.index];
    if (c != constrainedComponent) {
      EXPECT_EQ(std::memcmp(&u, &before, sizeof before), 0) << "vertex " << v.index;
    }
  }
  EXPECT_NEAR(norm2[constrainedComponent], 1., 1e-12);
  EXPECT_LT(lineAngle(*p, *mesh.faces[face].he->vertex, mesh.faces[face].he->vector()), 5.);
}

TEST(AlignmentInput, DirectionsAreProjectedIntoTheFacesPlanes) {
  Mesh mesh = TestMeshes::meshFromObj(G::flatGrid(2)); // in the plane z = 0
  std::vector<AlignmentConstraint> out;
  ASSERT_EQ(projectAlignment(mesh, {0, 3, 3},
                             {Vector(3., 4., 12.), Vector(0., -2., 0.1), Vector(1e-300, 0., 0.)},
                             out),
            "");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].face, 0);
  EXPECT_NEAR(out[0].direction.x, 0.6, 1e-15);
  EXPECT_NEAR(out[0].direction.y, 0.8, 1e-15);
  EXPECT_EQ(out[0].direction.z, 0.);
  EXPECT_EQ(out[1].face, 3);
  EXPECT_NEAR(out[1].direction.y, -1., 1e-15);
  EXPECT_NEAR(out[2].direction.x, 1., 1e-15); // tiny but a direction
}

TEST(AlignmentInput, RefusedEntriesSayWhy) {
  // Face 2 of this soup has its corners on one line: no normal.
  const std::string withDegenerate = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
                                     "f 1 2 3\nf 2 4 3\nf 3 4 5\n";
  Mesh grid = TestMeshes::meshFromObj(G::flatGrid(2));
  Mesh degenerate = TestMeshes::meshFromObj(withDegenerate);
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Mesh* mesh;
    int face;
    Vector direction;
    std::string reason;
  };
  const int loop = int(grid.faces.size()) - 1; // the boundary loop comes last
  ASSERT_TRUE(grid.faces[loop].isBoundary());
  const std::vector<Case> cases = {
      {"zero vector", &grid, 1, Vector(0., 0., 0.),
       "the direction of face 1 is the zero vector, which has no direction"},
      {"normal to the face", &grid, 1, Vector(0., 0., -2.),
       "the direction of face 1 is normal to the face, so it has no direction in the face's plane"},
      {"almost normal", &grid, 1, Vector(1e-12, 0., 1.),
       "the direction of face 1 is normal to the face, so it has no direction in the face's plane"},
      {"not finite", &grid, 1, Vector(nan, 0., 0.), "the direction of face 1 is not finite"},
      {"infinite", &grid, 1, Vector(INFINITY, 0., 0.), "the direction of face 1 is not finite"},
      {"negative face", &grid, -1, Vector(1., 0., 0.), "face -1 is not a face of the mesh"},
      {"past the faces", &grid, loop + 1, Vector(1., 0., 0.),
       "face " + std::to_string(loop + 1) + " is not a face of the mesh"},
      {"boundary loop", &grid, loop, Vector(1., 0., 0.),
       "face " + std::to_string(loop) + " is not a face of the mesh"},
      {"no area", &degenerate, 2, Vector(1., 0., 0.),
       "face 2 has no area, so it has no plane to take a direction in"},
  };
  for (const Case& c : cases) {
    std::vector<AlignmentConstraint> out = {{0, Vector(1., 0., 0.)}};
    // A good entry before the refused one: nothing is kept.
    EXPECT_EQ(projectAlignment(*c.mesh, {0, c.face}, {Vector(1., 0., 0.), c.direction}, out),
              c.reason)
        << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

TEST(AlignmentInput, WeightsAndFeatureAnglesOutOfRange) {
  for (double w : {-1., -1e-300, std::nan(""), double(INFINITY), -double(INFINITY)})
    EXPECT_NE(alignmentWeightProblem(w), "") << w;
  for (double w : {0., 1e-300, 1., 1e300}) EXPECT_EQ(alignmentWeightProblem(w), "") << w;
  EXPECT_EQ(alignmentWeightProblem(-1.),
            "the alignment weight must be a finite number, 0 or more, not -1");
  for (double a : {-1., 180., 360., std::nan(""), double(INFINITY)})
    EXPECT_NE(featureAngleProblem(a), "") << a;
  for (double a : {0., 30., 179.9}) EXPECT_EQ(featureAngleProblem(a), "") << a;

  Session session;
  ASSERT_EQ(TestMeshes::loadObj(G::flatGrid(2), session), 0);
  std::string err;
  {
    TestMeshes::StreamCapture capture;
    EXPECT_EQ(session.computeAlignedField({{0, Vector(1., 0., 0.)}}, -2.), 1);
    err = capture.text();
  }
  EXPECT_EQ(err, "Error: the alignment weight must be a finite number, 0 or more, not -2.\n");
  EXPECT_EQ(session.field(), Session::Field::None);
}

// A flat grid folded along x = 0.5 (the right half lifted by `degrees`): the fold's edges
// are the only features, and both faces along each give the fold's direction.
TEST(AlignmentFeatures, SharpEdgesGiveBothFacesTheirDirection) {
  const int n = 4;
  auto folded = [&](double degrees) {
    Mesh mesh = TestMeshes::meshFromObj(G::flatGrid(n));
    const double t = std::tan(degrees * M_PI / 180.);
    for (Vertex& v : mesh.vertices)
      if (v.position.x > 0.5) v.position.z = (v.position.x - 0.5) * t;
    return mesh;
  };
  Mesh mesh = folded(45.);
  const std::vector<AlignmentConstraint> sharp = featureConstraints(mesh, 30.);
  ASSERT_EQ(sharp.size(), size_t(2 * n)); // n fold edges, two faces each
  for (const AlignmentConstraint& c : sharp) {
    EXPECT_NEAR(std::abs(c.direction.y), 1., 1e-12) << "face " << c.face;
    const Face& f = mesh.faces[c.face];
    bool touchesFold = false;
    HalfEdgeCIter h = f.he;
    do {
      touchesFold = touchesFold || std::abs(h->vertex->position.x - 0.5) < 1e-12;
      h = h->next;
    } while (h != f.he);
    EXPECT_TRUE(touchesFold) << "face " << c.face;
  }
  EXPECT_TRUE(featureConstraints(mesh, 50.).empty());      // 45 degrees is not sharper than 50
  EXPECT_TRUE(featureConstraints(folded(0.), 0.).empty()); // flat: nothing exceeds 0
}

TEST(StrokeFile, ReadsPolylinesAsCurvesWritesThem) {
  const std::string text = "# Lineweave stripe curves: 2 curves, 5 points\n"
                           "v 0 0 0\nv 1 0 0\nv 1 1 0 0.5\nv 2 2 2\nv 3 3 3\n"
                           "g coordinate0\nl 1 2 3 1\nvt 0 0\nl -2 -1\n";
  std::vector<Stroke> strokes;
  ASSERT_EQ(parseStrokes(text, "c.obj", strokes), "");
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].points.size(), 4u); // closed: the first point again
  EXPECT_EQ(strokes[0].line, 8);
  EXPECT_EQ(strokes[0].pointLines, (std::vector<int>{2, 3, 4, 2}));
  EXPECT_EQ(strokes[1].points[0].x, 2.);
  EXPECT_EQ(strokes[1].points[1].z, 3.);
}

TEST(StrokeFile, RefusalsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"v 0 0\nl 1 1\n", "s.obj:1: a vertex needs three coordinates ('v 0 0')"},
      {"v 0 0 0\nv 1 x 0\n", "s.obj:2: 'x' is not a finite number ('v 1 x 0')"},
      {"v 0 0 nan\n", "s.obj:1: 'nan' is not a finite number ('v 0 0 nan')"},
      {"v 0 0 0\nv 1 0 0\n\nl 1\n", "s.obj:4: a stroke needs at least two points ('l 1')"},
      {"v 0 0 0\nv 1 0 0\nl 1 3\n",
       "s.obj:3: vertex 3 is not among the 2 vertices read so far ('l 1 3')"},
      {"v 0 0 0\nl 1 -2\n",
       "s.obj:2: vertex -2 is not among the 1 vertices read so far ('l 1 -2')"},
      {"v 0 0 0\nv 1 0 0\nl 1 0\n",
       "s.obj:3: vertex 0 is not among the 2 vertices read so far ('l 1 0')"},
      {"v 0 0 0\nv 1 0 0\nl 1 2.5\n", "s.obj:3: '2.5' is not a vertex index ('l 1 2.5')"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       "s.obj:4: faces are no strokes: a stroke file holds 'v' and 'l' lines ('f 1 2 3')"},
      {"# nothing\nv 0 0 0\n", "s.obj: the file holds no stroke ('l' line)"},
      {"", "s.obj: the file holds no stroke ('l' line)"},
  };
  for (const Case& c : cases) {
    std::vector<Stroke> strokes;
    EXPECT_EQ(parseStrokes(c.text, "s.obj", strokes), c.message) << c.text;
    EXPECT_TRUE(strokes.empty()) << c.text;
  }
  std::vector<Stroke> strokes;
  EXPECT_EQ(readStrokes("/nonexistent/strokes.obj", strokes),
            "/nonexistent/strokes.obj: the stroke file cannot be read: No such file or directory");
}

TEST(StrokeFile, StrokesOffTheSurfaceAreRefused) {
  Mesh mesh = TestMeshes::meshFromObj(G::flatGrid(4)); // diagonal sqrt 2: tolerance 0.0141
  std::vector<Stroke> strokes;
  ASSERT_EQ(
      parseStrokes("v 0.1 0.1 0.01\nv 0.9 0.1 0\nv 0.9 0.9 0.5\nl 1 2\nl 2 3\n", "s.obj", strokes),
      "");
  std::vector<AlignmentConstraint> out;
  EXPECT_EQ(strokeConstraints(mesh, strokes, "s.obj", out),
            "s.obj:3: the stroke point is 0.5 from the surface, more than 0.0141421 (1 % of the "
            "mesh's size): the strokes must lie on the surface");
  EXPECT_TRUE(out.empty());

  // The first stroke alone lies on it (1 cm above is within the tolerance) and crosses
  // the bottom row of cells, each face once, all along x.
  strokes.pop_back();
  ASSERT_EQ(strokeConstraints(mesh, strokes, "s.obj", out), "");
  EXPECT_GE(out.size(), 4u);
  std::vector<int> seen;
  for (const AlignmentConstraint& c : out) {
    EXPECT_NEAR(std::abs(c.direction.x), 1., 1e-12);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), c.face), 0) << "face " << c.face;
    seen.push_back(c.face);
  }
}

TEST(StrokeFile, ClosestPointsAgreeWithAllFacesSearched) {
  Mesh mesh = TestMeshes::meshFromObj(G::icosphere(2));
  ClosestPointQuery query(mesh);
  std::srand(7);
  for (int k = 0; k < 200; k++) {
    const Vector p(2. * std::rand() / RAND_MAX - 1., 2. * std::rand() / RAND_MAX - 1.,
                   2. * std::rand() / RAND_MAX - 1.);
    const SurfacePoint q = query.closest(p);
    ASSERT_GE(q.face, 0);
    EXPECT_NEAR((q.point - p).norm(), q.distance, 1e-12);
    // Nothing nearer: every corner of every face is at least as far.
    for (const Vertex& v : mesh.vertices) ASSERT_GE((v.position - p).norm(), q.distance - 1e-12);
    // On the sphere's faces, which lie inside the unit sphere.
    EXPECT_LE(q.point.norm(), 1. + 1e-12);
  }
}

} // namespace

namespace {

std::string writtenText(Session& session) {
  std::ostringstream out;
  EXPECT_EQ(session.write(out), 0);
  return out.str();
}

} // namespace

// The window's strokes, saved with `w` and given to lineweave-batch --align, give the file
// that the window writes: the points come back bit for bit, the constraints and the field
// with them.
TEST(PaintedStrokes, SavedStrokesGiveTheBatchToolTheWindowsFile) {
  const std::string cylinder = openCylinder(24, 12);
  for (double features : {-1., 30.}) {
    SCOPED_TRACE(features < 0. ? "strokes" : "strokes and features");
    TestMeshes::LoadedSession window(cylinder);
    window.session.setFeatureAlignment(features);
    std::vector<Stroke> strokes = strokeUpTheSide(0.5);
    // Points as a drag gives them: no round numbers, no file lines.
    for (Vector& p : strokes[0].points) p = p + Vector(1e-3 / 3., -1e-3 / 7., 1. / 9.);
    strokes[0].pointLines.assign(strokes[0].points.size(), 0);
    quiet([&] {
      EXPECT_EQ(window.session.paintStrokes(strokes), "");
      EXPECT_EQ(window.session.paintStrokes(strokeUpTheSide(2.)), "");
    });
    EXPECT_EQ(window.session.field(), Session::Field::Aligned);
    const std::string path = window.dir.file("input.strokes.obj");
    ASSERT_EQ(window.session.writeStrokes(path), 0);

    std::vector<Stroke> read;
    ASSERT_EQ(readStrokes(path, read), "");
    ASSERT_EQ(read.size(), 2u);
    for (size_t s = 0; s < read.size(); s++)
      EXPECT_TRUE(read[s].points == window.session.strokes()[s].points) << "stroke " << s;

    BatchOptions options;
    std::vector<std::string> args = {window.dir.file("input.obj"), window.dir.file("batch.obj"),
                                     "--align", path, "-q"};
    if (features >= 0.) args.insert(args.end(), {"--align-features", "30"});
    ASSERT_EQ(parseBatchArguments(args, options), "");
    Session batch;
    BatchSummary summary;
    int status = 1;
    quiet([&] { status = runBatch(options, batch, summary); });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(TestMeshes::readText(window.dir.file("batch.obj")) == writtenText(window.session))
        << "the batch tool's file differs from the window's";
  }
}

// `x` takes the strokes away and computes the field as space now would; a field that was
// not aligned to them stays. Without strokes nothing is saved.
TEST(PaintedStrokes, ClearingComputesTheFieldWithoutThemAndSavesNothingAfter) {
  const std::string cylinder = openCylinder(24, 12);
  TestMeshes::LoadedSession plain(cylinder), painted(cylinder), featured(cylinder);
  featured.session.setFeatureAlignment(0.);
  quiet([&] {
    plain.session.processSmoothest();
    featured.session.processSmoothest();
    painted.session.paintStrokes(strokeUpTheSide(0.5));
  });
  const std::string features = writtenText(featured.session);
  ASSERT_NE(writtenText(painted.session), writtenText(plain.session));

  const std::string path = painted.dir.file("input.strokes.obj");
  ASSERT_EQ(painted.session.writeStrokes(path), 0);
  const std::string saved = TestMeshes::readText(path);
  size_t cleared = 0;
  quiet([&] { cleared = painted.session.clearStrokes(); });
  EXPECT_EQ(cleared, 1u);
  EXPECT_EQ(painted.session.field(), Session::Field::Smoothest);
  EXPECT_TRUE(writtenText(painted.session) == writtenText(plain.session));
  std::string error;
  {
    TestMeshes::StreamCapture err;
    EXPECT_EQ(painted.session.writeStrokes(path), 1);
    error = err.text();
  }
  EXPECT_EQ(error, "Error writing to stroke file " + path +
                       ": no strokes have been painted, so nothing was written\n");
  EXPECT_EQ(TestMeshes::readText(path), saved) << "an earlier stroke file stays";

  // Cleared with the features on, the field is aligned to the features alone.
  quiet([&] {
    featured.session.paintStrokes(strokeUpTheSide(1.));
    EXPECT_EQ(featured.session.clearStrokes(), 1u);
  });
  EXPECT_EQ(featured.session.field(), Session::Field::Aligned);
  EXPECT_TRUE(writtenText(featured.session) == features);

  // The curvature field does not follow strokes: clearing them leaves it.
  TestMeshes::LoadedSession curvature(cylinder);
  quiet([&] {
    curvature.session.addStrokes(strokeUpTheSide(0.5), "s.obj");
    curvature.session.processCurvature();
  });
  const std::string before = writtenText(curvature.session);
  EXPECT_EQ(curvature.session.clearStrokes(), 1u);
  EXPECT_EQ(curvature.session.field(), Session::Field::Curvature);
  EXPECT_TRUE(writtenText(curvature.session) == before);
}

// Strokes name faces of the mesh they were painted on: a reload snaps them to the mesh
// read, dropping those that are no longer on it; refinement takes none.
TEST(PaintedStrokes, AReloadKeepsTheStrokesOnTheSurfaceAndRefinementTakesNone) {
  TestMeshes::LoadedSession s(openCylinder(24, 12));
  quiet([&] {
    ASSERT_EQ(s.session.addStrokes(strokeUpTheSide(0.5), "a.obj"), "");
    ASSERT_EQ(s.session.addStrokes(strokeUpTheSide(2.), "b.obj"), "");
  });
  std::string err;
  {
    TestMeshes::StreamCapture capture;
    ASSERT_EQ(s.session.reload(), 0);
    err = capture.text();
  }
  EXPECT_EQ(err, "");
  EXPECT_EQ(s.session.strokes().size(), 2u);

  // The file now holds half the cylinder (angles 0 to pi): the stroke at angle 2 stays,
  // the one at 0.5 too; a stroke at angle 4 would be off it.
  quiet([&] { ASSERT_EQ(s.session.addStrokes(strokeUpTheSide(4.), "c.obj"), ""); });
  std::ostringstream half;
  half.precision(17);
  for (int j = 0; j <= 12; j++)
    for (int i = 0; i <= 12; i++)
      half << "v " << std::cos(M_PI * i / 12) << ' ' << std::sin(M_PI * i / 12) << ' '
           << 3. * j / 12 << '\n';
  for (int j = 0; j < 12; j++)
    for (int i = 0; i < 12; i++) {
      const int a = j * 13 + i + 1, b = a + 1;
      half << "f " << a << ' ' << b << ' ' << b + 13 << "\nf " << a << ' ' << b + 13 << ' '
           << a + 13 << '\n';
    }
  ASSERT_TRUE(TestMeshes::writeText(s.dir.file("input.obj"), half.str()));
  {
    TestMeshes::StreamCapture capture;
    ASSERT_EQ(s.session.reload(), 0);
    err = capture.text();
  }
  EXPECT_EQ(err,
            "Warning: 1 stroke does not lie on the surface of the mesh read and was dropped\n");
  ASSERT_EQ(s.session.strokes().size(), 2u);
  EXPECT_EQ(s.session.strokes()[1].points, strokeUpTheSide(2.)[0].points);
  EXPECT_FALSE(s.session.alignmentConstraints().empty());

  TestMeshes::LoadedSession refined(openCylinder(24, 12));
  refined.session.setRefinement(true);
  EXPECT_EQ(refined.session.addStrokes(strokeUpTheSide(0.5), "a.obj"),
            "strokes cannot be used with --refine: they name the faces of the mesh as read");
  EXPECT_TRUE(refined.session.strokes().empty());
}

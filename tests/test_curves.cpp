// Stripe curves: level lines of the stripe coordinates traced over the surface,
// checked against the known geometry of the surfaces and against the corner
// values they come from; their OBJ and PLY files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Generators.h"
#include "LineField.h"
#include "Mesh.h"
#include "StripeCurves.h"
#include "StripePattern.h"
#include "TestMeshes.h"

using namespace Korvo;

namespace {

const double kTwoPi = 2. * M_PI;

template <class F>
void quietly(F&& action) {
  TestMeshes::captureStdout([&] { TestMeshes::captureStderr(action); });
}

// A mesh with its operators, field, settings and stripes, as Session holds them.
using Pattern = TestMeshes::MeshPattern;
using TestMeshes::patternOf;
using TestMeshes::stripedPattern;

// Sets the line field to the world tangent direction dir(p) at every vertex:
// the angle from the vertex's he in its tangent plane, scaled into the
// angular frame (which maps the vertex's angle sum onto 2 pi), doubled.
void setLineField(Pattern& pattern, const std::function<Vector(const Vector&)>& dir) {
  for (Vertex& v : pattern.mesh.vertices) {
    Vector n = v.normal();
    auto project = [&](Vector w) { return w - dot(w, n) * n; };
    Vector d = project(v.he->vector()), w = project(dir(v.position));
    double angle = std::atan2(dot(n, cross(d, w)), dot(d, w));
    if (angle < 0.) angle += kTwoPi;
    double frame = 2. * angle * kTwoPi / v.angleSum();
    pattern.field.direction[size_t(v.index)] = Complex(std::cos(frame), std::sin(frame));
  }
}

double distanceToSegment(const Vector& p, const Vector& a, const Vector& b) {
  Vector d = b - a;
  double t = d.norm2() > 0. ? std::clamp(dot(p - a, d) / d.norm2(), 0., 1.) : 0.;
  return (p - (a + t * d)).norm();
}

// True when p lies in the triangle of face f (within tol of its plane and
// of its sides).
bool onFace(const Mesh& mesh, int f, const Vector& p, double tol = 1e-9) {
  if (f < 0 || f >= int(mesh.faces.size()) || mesh.faces[size_t(f)].isBoundary()) return false;
  HalfEdgeCIter h = mesh.faces[size_t(f)].he;
  Vector a = h->vertex->position, b = h->next->vertex->position,
         c = h->next->next->vertex->position;
  Vector n = cross(b - a, c - a);
  double area2 = n.norm();
  double scale = std::max({(b - a).norm(), (c - a).norm(), (c - b).norm(), 1e-300});
  if (area2 <= 1e-14 * scale * scale) {
    // A sliver: inside the bounding box of its corners.
    for (int k = 0; k < 3; k++) {
      double lo = std::min({a[k], b[k], c[k]}), hi = std::max({a[k], b[k], c[k]});
      if (p[k] < lo - tol * scale || p[k] > hi + tol * scale) return false;
    }
    return true;
  }
  Vector u = n / area2;
  if (std::fabs(dot(p - a, u)) > tol * scale) return false;
  double wa = dot(cross(b - p, c - p), u) / area2;
  double wb = dot(cross(c - p, a - p), u) / area2;
  double wc = dot(cross(a - p, b - p), u) / area2;
  if (wa >= -tol && wb >= -tol && wc >= -tol) return true;
  // Barycentric coordinates of a needle blow rounding up: a point on one of
  // its sides may read as far outside. Within tol * scale of a side is on it.
  return std::min({distanceToSegment(p, a, b), distanceToSegment(p, b, c),
                   distanceToSegment(p, c, a)}) <= tol * scale;
}

bool onBoundary(const Mesh& mesh, const Vector& p, double tol = 1e-9) {
  for (const HalfEdge& h : mesh.halfedges)
    if (h.onBoundary && distanceToSegment(p, h.vertex->position, h.next->vertex->position) < tol)
      return true;
  return false;
}

// The faces holding both p and q (a segment of a curve lies in one of them).
std::vector<int> commonFaces(const Mesh& mesh, const CurvePoint& p, const CurvePoint& q) {
  std::vector<int> result;
  for (int f : {p.face, q.face}) {
    if (onFace(mesh, f, p.position) && onFace(mesh, f, q.position) &&
        std::find(result.begin(), result.end(), f) == result.end())
      result.push_back(f);
  }
  // Both on edges of the same third face.
  if (result.empty() && p.edge >= 0 && q.edge >= 0) {
    for (HalfEdgeCIter h : {mesh.edges[size_t(p.edge)].he, mesh.edges[size_t(p.edge)].he->flip})
      if (!h->onBoundary && onFace(mesh, h->face->index, q.position))
        result.push_back(h->face->index);
  }
  return result;
}

void expectPointsOnFaces(const Mesh& mesh, const std::vector<StripeCurve>& curves,
                         const std::string& name) {
  int bad = 0;
  for (const StripeCurve& c : curves) {
    ASSERT_GE(c.points.size(), 2u) << name;
    for (size_t i = 0; i < c.points.size(); i++) {
      const CurvePoint& p = c.points[i];
      if (!onFace(mesh, p.face, p.position)) bad++;
      // Every segment lies in a triangle.
      const CurvePoint& q = c.points[(i + 1) % c.points.size()];
      if ((i + 1 < c.points.size() || c.closed) && commonFaces(mesh, p, q).empty()) bad++;
    }
  }
  EXPECT_EQ(bad, 0) << name << ": points or segments off their faces";
}

// A face where a stripe of coordinate k ends (winding) or the line field is
// singular: it turns around the face, or changes sheet along an odd number
// of its edges.
bool endingFace(const PatternView& pattern, const Face& f, int k) {
  if (f.isBoundary()) return false;
  const StripeCoordinates& stripes = pattern.stripes;
  HalfEdgeCIter h = f.he;
  int crossings = stripes.crossesSheets(h) + stripes.crossesSheets(h->next) +
                  stripes.crossesSheets(h->next->next);
  return stripes.paramIndex[size_t(f.index)][size_t(k)] != 0. ||
         fieldIndex(pattern.operators, pattern.field, f) != 0. || crossings % 2 != 0;
}

// The coordinate k of face f at p, interpolated linearly from its corners.
double valueAt(const PatternView& pattern, int f, int k, const Vector& p) {
  HalfEdgeCIter h = pattern.mesh.faces[size_t(f)].he;
  Vector a = h->vertex->position, b = h->next->vertex->position,
         c = h->next->next->vertex->position;
  Vector n = cross(b - a, c - a);
  double area2 = n.norm2();
  double wa = dot(cross(b - p, c - p), n) / area2;
  double wb = dot(cross(c - p, a - p), n) / area2;
  double wc = dot(cross(a - p, b - p), n) / area2;
  auto corner = [&](HalfEdgeCIter c) { return pattern.stripes.texcoord[size_t(c->index)][k]; };
  return wa * corner(h) + wb * corner(h->next) + wc * corner(h->next->next);
}

// In faces without winding or singularity the coordinate is linear, so the
// middle of every segment lies on the traced level too: pi (mod 2 pi) for
// centre lines, pi/2 (mod pi) for band edges.
void expectSegmentsOnTheirLevel(const PatternView& pattern, const std::vector<StripeCurve>& curves,
                                const std::string& name) {
  const Mesh& mesh = pattern.mesh;
  int checked = 0, off = 0;
  for (const StripeCurve& c : curves) {
    const double period = c.bandEdge ? M_PI : kTwoPi, level = c.bandEdge ? M_PI / 2. : M_PI;
    size_t n = c.points.size(), last = c.closed ? n : n - 1;
    for (size_t i = 0; i < last; i++) {
      const CurvePoint& p = c.points[i];
      const CurvePoint& q = c.points[(i + 1) % n];
      for (int f : commonFaces(mesh, p, q)) {
        const Face& face = mesh.faces[size_t(f)];
        if (endingFace(pattern, face, c.coordinate) || face.isDegenerate()) continue;
        double v = valueAt(pattern, f, c.coordinate, 0.5 * (p.position + q.position));
        if (std::fabs(std::remainder(v - level, period)) > 1e-6) off++;
        checked++;
      }
    }
  }
  EXPECT_EQ(off, 0) << name << ": " << off << " of " << checked << " segments leave their level";
}

// Torus of revolution about z: the tube angle of p and the direction around
// the tube (along a meridian).
struct TorusGeometry {
  double R, r;
  double tubeAngle(const Vector& p) const { return std::atan2(p.z, std::hypot(p.x, p.y) - R); }
  Vector meridian(const Vector& p) const {
    double rho = std::hypot(p.x, p.y);
    Vector radial(p.x / rho, p.y / rho, 0.);
    Vector around(-radial.y, radial.x, 0.);
    Vector out = p - R * radial;
    return cross(around, out.unit());
  }
};

double circularMean(const std::vector<double>& angles) {
  double s = 0., c = 0.;
  for (double a : angles) s += std::sin(a), c += std::cos(a);
  return std::atan2(s, c);
}

double wrapAngle(double a) { return std::remainder(a, kTwoPi); }

// Centre lines (or band edges) of a field along the tube of a torus are
// parallels: closed, count fixed by the tube's length, evenly spaced.
struct TorusCase {
  const char* name;
  bool bandEdges;
  double frequency;
  int expectedCount;
  double expectedSpacing; // along the tube, as distance on the surface
};

class TorusCurves : public ::testing::TestWithParam<TorusCase> {};

TEST_P(TorusCurves, ParallelLoopsWithTheStripeSpacing) {
  const TorusCase& tc = GetParam();
  const TorusGeometry torus{3., 1.};
  const int nv = 64;
  auto pattern = patternOf(Generators::torus(96, nv, torus.R, torus.r));
  pattern->settings.frequency = tc.frequency;
  pattern->settings.coordinates = 1;
  setLineField(*pattern, [&](const Vector& p) { return torus.meridian(p); });
  quietly([&] { pattern->computeStripes(); });
  for (const Face& f : pattern->mesh.faces) {
    if (!f.isBoundary()) {
      ASSERT_EQ(fieldIndex(pattern->operators, pattern->field, f), 0.)
          << "the field along the tube is regular";
    }
  }

  StripeCurveOptions options;
  options.centres = !tc.bandEdges;
  options.bandEdges = tc.bandEdges;
  std::vector<StripeCurve> curves = extractStripeCurves(pattern->view(), options);
  expectPointsOnFaces(pattern->mesh, curves, tc.name);
  expectSegmentsOnTheirLevel(pattern->view(), curves, tc.name);
  ASSERT_EQ(int(curves.size()), tc.expectedCount) << tc.name;

  // The perimeter of the tube's polygon, the length the stripes divide.
  const double perimeter = 2. * nv * torus.r * std::sin(M_PI / nv);
  std::vector<double> means;
  for (const StripeCurve& c : curves) {
    EXPECT_TRUE(c.closed) << tc.name;
    EXPECT_EQ(c.bandEdge, tc.bandEdges);
    std::vector<double> angles;
    for (const CurvePoint& p : c.points) angles.push_back(torus.tubeAngle(p.position));
    double mean = circularMean(angles);
    double spread = 0.;
    for (double a : angles) spread = std::max(spread, std::fabs(wrapAngle(a - mean)));
    // A parallel: the tube angle stays within 2 % of the spacing.
    EXPECT_LT(spread * torus.r, 0.02 * tc.expectedSpacing) << tc.name;
    // Goes once around the axis.
    double turn = 0.;
    for (size_t i = 0; i < c.points.size(); i++) {
      const Vector& p = c.points[i].position;
      const Vector& q = c.points[(i + 1) % c.points.size()].position;
      turn += wrapAngle(std::atan2(q.y, q.x) - std::atan2(p.y, p.x));
    }
    EXPECT_NEAR(std::fabs(turn), kTwoPi, 1e-6) << tc.name;
    means.push_back(mean);
  }
  std::sort(means.begin(), means.end());
  for (size_t i = 0; i < means.size(); i++) {
    double next = i + 1 < means.size() ? means[i + 1] : means[0] + kTwoPi;
    double spacing = (next - means[i]) * perimeter / kTwoPi;
    EXPECT_NEAR(spacing, tc.expectedSpacing, 0.02 * tc.expectedSpacing)
        << tc.name << " between curves " << i << " and " << i + 1;
  }
}

// Around the tube (perimeter 6.2807) a frequency of 8 fits 8 periods.
INSTANTIATE_TEST_SUITE_P(Curves, TorusCurves,
                         ::testing::Values(TorusCase{"centres", false, 8., 8, kTwoPi / 8.},
                                           TorusCase{"bandEdges", true, 8., 16, M_PI / 8.},
                                           TorusCase{"finer", false, 12., 12, kTwoPi / 12.}),
                         [](const auto& info) { return std::string(info.param.name); });

// True when p is the centre of a face where a stripe of coordinate k ends.
bool atEndingFaceCentre(const PatternView& pattern, int k, const Vector& p) {
  for (const Face& f : pattern.mesh.faces)
    if (endingFace(pattern, f, k) && (f.barycenter() - p).norm() < 1e-12) return true;
  return false;
}

// Meshes with boundary: every open curve ends on the boundary or at the
// centre of a face where a stripe ends or the field is singular.
TEST(Curves, OpenCurvesEndOnTheBoundaryOrAtStripeEndings) {
  namespace G = Generators;
  struct Case {
    const char* name;
    std::string obj;
    double frequency;
    unsigned coordinates;
    bool circling; // line field around the origin instead of the smoothest one
  };
  const std::vector<Case> cases = {
      {"flatDisk(10)", G::flatDisk(10), 25., 1, false},
      {"gridWithHole(14)", TestMeshes::gridWithHole(14), 30., 2, false},
      {"flatGrid(12) grid", G::flatGrid(12), 40., 2, false},
      // Several crossings per edge.
      {"flatGrid(6) fine stripes", G::flatGrid(6), 80., 1, false},
      // Stripes across circles: their number grows outwards, so stripes end
      // (winding faces), and the field turns once around the centre.
      {"flatDisk(16) circling", G::flatDisk(16), 40., 1, true},
  };
  for (const Case& bc : cases) {
    auto pattern = patternOf(bc.obj);
    const Mesh& mesh = pattern->mesh;
    pattern->settings.frequency = bc.frequency;
    pattern->settings.coordinates = bc.coordinates;
    quietly([&] {
      if (bc.circling)
        setLineField(*pattern, [](const Vector& p) { return Vector(-p.y, p.x, 0.); });
      else
        pattern->computeSmoothest();
      pattern->computeStripes();
    });
    int windingFaces = 0;
    for (const Face& f : mesh.faces)
      windingFaces += !f.isBoundary() && pattern->stripes.paramIndex[size_t(f.index)][0] != 0.;
    if (bc.circling) {
      EXPECT_GT(windingFaces, 0) << bc.name << ": the case must end stripes";
    }

    std::vector<StripeCurve> curves = extractStripeCurves(pattern->view());
    expectPointsOnFaces(mesh, curves, bc.name);
    expectSegmentsOnTheirLevel(pattern->view(), curves, bc.name);
    int open = 0, badEnds = 0, centreEnds = 0;
    for (const StripeCurve& c : curves) {
      if (c.closed) continue;
      open++;
      for (const CurvePoint* end : {&c.points.front(), &c.points.back()}) {
        if (onBoundary(mesh, end->position)) continue;
        if (atEndingFaceCentre(pattern->view(), c.coordinate, end->position))
          centreEnds++;
        else
          badEnds++;
      }
    }
    EXPECT_GT(open, 0) << bc.name << ": stripes must cross these patches";
    EXPECT_EQ(badEnds, 0) << bc.name;
    if (windingFaces > 0) {
      EXPECT_GT(centreEnds, 0) << bc.name;
    }
  }
}

// Every mesh of the hard-case group gives curves on its faces, including
// slivers, nonmanifold vertices and several components.
TEST(Curves, HardCasesGiveCurvesOnTheirFaces) {
  for (const TestMeshes::HardCase& hc : TestMeshes::hardCases()) {
    auto pattern = stripedPattern(hc.obj, 20., 2);
    std::vector<StripeCurve> curves;
    StripeCurveOptions both;
    both.bandEdges = true;
    curves = extractStripeCurves(pattern->view(), both);
    expectPointsOnFaces(pattern->mesh, curves, hc.name);
    expectSegmentsOnTheirLevel(pattern->view(), curves, hc.name);
    for (const StripeCurve& c : curves)
      for (size_t i = 0; i + 1 < c.points.size(); i++)
        EXPECT_FALSE(c.points[i].position == c.points[i + 1].position) << hc.name;
  }
}

// The number of levels pi + 2 pi m in (min, max] of two values.
int levelsBetween(double a, double b) {
  double lo = std::min(a, b), hi = std::max(a, b);
  return int(std::floor((hi - M_PI) / kTwoPi) - std::floor((lo - M_PI) / kTwoPi));
}

// On the sphere the line field changes sheet along many edges. Each edge
// between two faces without winding or singularity is crossed by as many
// curve points as levels lie between its corner values in either face, and
// no point is repeated.
TEST(Curves, EveryEdgeCrossingIsOnePointOfOneCurve) {
  auto pattern = stripedPattern(Generators::icosphere(3), 24., 1);
  const Mesh& mesh = pattern->mesh;
  const StripeCoordinates& stripes = pattern->stripes;
  std::vector<StripeCurve> curves = extractStripeCurves(pattern->view());
  std::map<int, int> pointsOnEdge;
  std::set<std::tuple<double, double, double>> seen;
  int repeated = 0;
  for (const StripeCurve& c : curves)
    for (const CurvePoint& p : c.points) {
      if (p.edge < 0) continue;
      pointsOnEdge[p.edge]++;
      if (!seen.insert({p.position.x, p.position.y, p.position.z}).second) repeated++;
    }
  EXPECT_EQ(repeated, 0);

  auto plain = [&](FaceCIter f) { return !f->isBoundary() && !endingFace(pattern->view(), *f, 0); };
  auto coordinate0 = [&](HalfEdgeCIter h) { return stripes.texcoord[size_t(h->index)][0]; };
  int checked = 0, crossingEdgesWithPoints = 0;
  for (const Edge& e : mesh.edges) {
    HalfEdgeCIter h = e.he, f = h->flip;
    if (!plain(h->face) || !plain(f->face)) continue;
    int inH = levelsBetween(coordinate0(h), coordinate0(h->next));
    int inF = levelsBetween(coordinate0(f), coordinate0(f->next));
    ASSERT_EQ(inH, inF) << "the two faces of edge " << (&e - mesh.edges.data()) << " disagree";
    const int index = int(&e - mesh.edges.data());
    EXPECT_EQ(pointsOnEdge[index], inH) << "edge " << index;
    checked++;
    if (stripes.crossing[size_t(e.index)] && inH > 0) crossingEdgesWithPoints++;
  }
  EXPECT_GT(checked, int(mesh.edges.size()) / 2);
  EXPECT_GT(crossingEdgesWithPoints, 0) << "the case must cross sheets";
}

// Two coordinates on the sphere: the curves of coordinate 0 cross those of
// coordinate 1 at right angles.
TEST(Curves, TheTwoFamiliesCrossAtRightAngles) {
  auto pattern = stripedPattern(Generators::icosphere(4), 40., 2);
  const Mesh& mesh = pattern->mesh;
  std::vector<StripeCurve> curves = extractStripeCurves(pattern->view());
  // Segments of each family per face.
  struct Segment {
    Vector a, b;
  };
  std::vector<std::vector<Segment>> perFace[2];
  perFace[0].resize(mesh.faces.size());
  perFace[1].resize(mesh.faces.size());
  for (const StripeCurve& c : curves) {
    size_t n = c.points.size(), last = c.closed ? n : n - 1;
    for (size_t i = 0; i < last; i++) {
      const CurvePoint& p = c.points[i];
      const CurvePoint& q = c.points[(i + 1) % n];
      for (int f : commonFaces(mesh, p, q))
        perFace[c.coordinate][size_t(f)].push_back({p.position, q.position});
    }
  }
  std::vector<double> cosines;
  for (size_t f = 0; f < mesh.faces.size(); f++) {
    if (mesh.faces[f].isBoundary()) continue;
    Vector n = mesh.faces[f].normal();
    for (const Segment& s : perFace[0][f])
      for (const Segment& t : perFace[1][f]) {
        // Do they cross inside the face? Signs of the ends against each other.
        Vector ds = s.b - s.a, dt = t.b - t.a;
        double a1 = dot(cross(ds, t.a - s.a), n), a2 = dot(cross(ds, t.b - s.a), n);
        double b1 = dot(cross(dt, s.a - t.a), n), b2 = dot(cross(dt, s.b - t.a), n);
        if (a1 * a2 >= 0. || b1 * b2 >= 0.) continue;
        cosines.push_back(std::fabs(dot(ds.unit(), dt.unit())));
      }
  }
  ASSERT_GT(cosines.size(), 100u);
  std::nth_element(cosines.begin(), cosines.begin() + cosines.size() / 2, cosines.end());
  EXPECT_LT(cosines[cosines.size() / 2], 0.05) << cosines.size() << " crossings";
}

TEST(Curves, NothingBeforeTheFirstComputation) {
  auto pattern = patternOf(Generators::icosphere(1));
  EXPECT_TRUE(extractStripeCurves(pattern->view()).empty());
}

// Parses the "v" and "l" lines of an OBJ text.
struct ObjLines {
  std::vector<Vector> vertices;
  std::vector<std::vector<long>> lines;
  std::vector<std::string> groupOfLine;
};

ObjLines parseObjLines(const std::string& text) {
  ObjLines obj;
  std::istringstream in(text);
  std::string line, group;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "v") {
      Vector p;
      words >> p.x >> p.y >> p.z;
      obj.vertices.push_back(p);
    } else if (key == "l") {
      std::vector<long> ids;
      long id;
      while (words >> id) ids.push_back(id);
      obj.lines.push_back(ids);
      obj.groupOfLine.push_back(group);
    } else if (key == "g") {
      words >> group;
    }
  }
  return obj;
}

TEST(CurveFiles, ObjHoldsEveryPointAndOneLinePerCurve) {
  auto pattern = stripedPattern(TestMeshes::gridWithHole(10), 20., 2);
  StripeCurveOptions both;
  both.bandEdges = true;
  std::vector<StripeCurve> curves = extractStripeCurves(pattern->view(), both);
  ASSERT_FALSE(curves.empty());
  std::ostringstream text;
  ASSERT_EQ(writeCurvesObj(text, curves), 0);
  ObjLines obj = parseObjLines(text.str());
  ASSERT_EQ(obj.lines.size(), curves.size());
  size_t next = 1;
  for (size_t k = 0; k < curves.size(); k++) {
    const StripeCurve& c = curves[k];
    const std::vector<long>& ids = obj.lines[k];
    ASSERT_EQ(ids.size(), c.points.size() + (c.closed ? 1 : 0));
    for (size_t i = 0; i < c.points.size(); i++) {
      ASSERT_EQ(size_t(ids[i]), next + i);
      EXPECT_TRUE(obj.vertices[size_t(ids[i] - 1)] == c.points[i].position) << "exact digits";
    }
    if (c.closed) {
      EXPECT_EQ(ids.back(), ids.front());
    }
    EXPECT_EQ(obj.groupOfLine[k],
              "coordinate" + std::to_string(c.coordinate) + (c.bandEdge ? "_edges" : ""));
    next += c.points.size();
  }
  EXPECT_EQ(obj.vertices.size(), next - 1);
}

TEST(CurveFiles, PlyEdgesJoinConsecutivePointsOfEachCurve) {
  auto pattern = stripedPattern(Generators::torus(24, 12, 2., 0.7), 10., 2);
  std::vector<StripeCurve> curves = extractStripeCurves(pattern->view());
  ASSERT_FALSE(curves.empty());
  std::ostringstream text;
  ASSERT_EQ(writeCurvesPly(text, curves), 0);
  std::istringstream in(text.str());
  std::string line;
  size_t nVertices = 0, nEdges = 0;
  while (std::getline(in, line) && line != "end_header") {
    std::sscanf(line.c_str(), "element vertex %zu", &nVertices);
    std::sscanf(line.c_str(), "element edge %zu", &nEdges);
  }
  std::vector<Vector> vertices(nVertices);
  for (Vector& p : vertices) in >> p.x >> p.y >> p.z;
  // Expected edges, curve by curve.
  size_t first = 0, e = 0;
  for (size_t k = 0; k < curves.size(); k++) {
    const StripeCurve& c = curves[k];
    size_t n = c.points.size();
    for (size_t i = 0; i < (c.closed ? n : n - 1); i++, e++) {
      long a, b, coordinate, curve, bandEdge;
      ASSERT_TRUE(in >> a >> b >> coordinate >> curve >> bandEdge);
      EXPECT_EQ(size_t(a), first + i);
      EXPECT_EQ(size_t(b), first + (i + 1) % n);
      EXPECT_EQ(coordinate, c.coordinate);
      EXPECT_EQ(size_t(curve), k);
      EXPECT_EQ(bandEdge, 0);
      EXPECT_TRUE(vertices[size_t(a)] == c.points[i].position);
    }
    first += n;
  }
  EXPECT_EQ(e, nEdges);
  EXPECT_EQ(first, nVertices);
  std::string rest;
  EXPECT_FALSE(in >> rest) << "nothing after the last edge";
}

TEST(CurveFiles, WriteChoosesTheFormatByExtensionAndReportsFailures) {
  auto pattern = stripedPattern(Generators::flatDisk(6), 15., 1);
  std::vector<StripeCurve> curves = extractStripeCurves(pattern->view());
  TestMeshes::TempDir dir;
  ASSERT_EQ(writeCurves(dir.file("c.obj"), curves), 0);
  ASSERT_EQ(writeCurves(dir.file("c.PLY"), curves), 0);
  std::ostringstream obj, ply;
  writeCurvesObj(obj, curves);
  writeCurvesPly(ply, curves);
  EXPECT_EQ(TestMeshes::readText(dir.file("c.obj")), obj.str());
  EXPECT_EQ(TestMeshes::readText(dir.file("c.PLY")), ply.str());

  const std::string bad = dir.file("missing/c.obj");
  std::string err = TestMeshes::captureStderr([&] { EXPECT_EQ(writeCurves(bad, curves), 1); });
  EXPECT_EQ(err, "Error writing to curve file " + bad + ": No such file or directory\n");
}

} // namespace

// Line drawings of a view: the projection against the viewer's, and the SVG
// of a self-occluding torus read back and checked against exact ray casts
// through the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Batch.h"
#include "Camera.h"
#include "Generators.h"
#include "Mesh.h"
#include "PenPaths.h"
#include "Session.h"
#include "StripeCurves.h"
#include "SvgCheck.h"
#include "TestMeshes.h"
#include "VectorDrawing.h"
#include "ViewProjection.h"
#include "ViewerState.h"

using namespace Korvo;

namespace {

// The viewer's OpenGL transform written out as 4 x 4 matrices, the way
// gluPerspective, gluLookAt, glTranslatef and glMultMatrixd compose it.
struct Matrix4 {
  double m[16] = {}; // column-major
  static Matrix4 identity() {
    Matrix4 r;
    for (int i = 0; i < 4; i++) r.m[5 * i] = 1.;
    return r;
  }
  Matrix4 operator*(const Matrix4& b) const {
    Matrix4 r;
    for (int c = 0; c < 4; c++)
      for (int row = 0; row < 4; row++)
        for (int k = 0; k < 4; k++) r.m[4 * c + row] += m[4 * k + row] * b.m[4 * c + k];
    return r;
  }
};

struct ClipPoint {
  double x, y, w;
};

ClipPoint glWindow(const Camera& camera, int width, int height, const Vector& p) {
  const double f = 1. / std::tan(45. * M_PI / 360.), aspect = double(width) / height;
  const double n = 0.01, far = 10000.;
  Matrix4 projection;
  projection.m[0] = f / aspect;
  projection.m[5] = f;
  projection.m[10] = (far + n) / (n - far);
  projection.m[11] = -1.;
  projection.m[14] = 2. * far * n / (n - far);
  // gluLookAt from (0, 0, -d) to the origin, up +y: side = (-1, 0, 0), forward +z.
  const double d = 2.5 * camera.zoom;
  Matrix4 look = Matrix4::identity();
  look.m[0] = -1.;
  look.m[10] = -1.;
  look.m[14] = -d;
  Matrix4 shift = Matrix4::identity();
  shift.m[12] = float(camera.translation.x);
  shift.m[13] = float(camera.translation.y);
  shift.m[14] = float(camera.translation.z);
  Matrix4 rotation;
  Camera::rotationMatrix(camera.currentRotation(), rotation.m);
  // The frame: glScaled(s, s, s), then glTranslated(-centre).
  Matrix4 frame = Matrix4::identity();
  frame.m[0] = frame.m[5] = frame.m[10] = camera.frameScale;
  frame.m[12] = -camera.frameScale * camera.frameCentre.x;
  frame.m[13] = -camera.frameScale * camera.frameCentre.y;
  frame.m[14] = -camera.frameScale * camera.frameCentre.z;
  const Matrix4 all = projection * look * shift * rotation * frame;
  double q[4];
  for (int row = 0; row < 4; row++)
    q[row] = all.m[row] * p.x + all.m[4 + row] * p.y + all.m[8 + row] * p.z + all.m[12 + row];
  // Window coordinates with y from the top.
  return ClipPoint{(q[0] / q[3] + 1.) * 0.5 * width, (1. - q[1] / q[3]) * 0.5 * height, q[3]};
}

TEST(ViewProjection, MatchesTheViewersMatricesAndInvertsItself) {
  struct Case {
    const char* name;
    const char* state;
    double frameRadius; // > 0: a model of this radius around (100, -3, 2) is framed
  };
  const Case cases[] = {
      {"default", "1\n0\n0\n0\n0\n0\n1\n512\n512\n0\n", 0.},
      {"turned, moved, wide", "0.9\n0.3\n-0.3\n0.1\n0.12\n-0.05\n0.7\n640\n360\n0\n", 0.},
      // Six digits of a state file: not quite a unit quaternion.
      {"not unit", "0.707107\n0\n0.707107\n0.000001\n0\n0.03\n1.3\n300\n500\n0\n", 0.},
      {"framed large model", "0.9\n0.3\n-0.3\n0.1\n0.12\n-0.05\n0.7\n640\n360\n0\n", 40.},
  };
  for (const Case& c : cases) {
    TestMeshes::TempDir dir;
    ASSERT_TRUE(TestMeshes::writeText(dir.file("state"), c.state));
    ViewerState state;
    ASSERT_EQ(readViewerState(dir.file("state"), state), 0);
    Camera camera;
    applyViewerState(state, camera);
    const Vector centre(100., -3., 2.);
    if (c.frameRadius > 0.) camera.frame(centre, c.frameRadius);
    const ViewProjection view(camera, state.width, state.height);
    const double size = c.frameRadius > 0. ? c.frameRadius : 1.;
    const Vector origin = c.frameRadius > 0. ? centre : Vector(0., 0., 0.);
    for (const Vector& unit :
         {Vector(0., 0., 0.), Vector(0.3, -0.2, 0.5), Vector(-0.7, 0.4, -0.1)}) {
      const Vector p = origin + size * unit;
      const ClipPoint expected = glWindow(camera, state.width, state.height, p);
      const ViewProjection::Pixel got = view.project(p);
      // A millionth of a pixel: the two paths round differently at -O2 and -O3.
      EXPECT_NEAR(got.x, expected.x, 1e-6) << c.name;
      EXPECT_NEAR(got.y, expected.y, 1e-6) << c.name;
      EXPECT_NEAR(got.depth, expected.w, 1e-12) << c.name;
      const Vector back = view.unproject(got.x, got.y, got.depth);
      EXPECT_NEAR((back - p).norm(), 0., 1e-12 * size) << c.name;
    }
    // The eye projects nowhere: depth 0.
    EXPECT_NEAR(view.project(view.eye()).depth, 0., 1e-12) << c.name;
  }
}

// --- exact visibility --------------------------------------------------------

// Parameter t in (0, 1] where the segment from `from` to `to` first meets a
// triangle of the mesh, or 2 when it meets none.
double firstHit(const Mesh& mesh, const Vector& from, const Vector& to) {
  const Vector d = to - from;
  double best = 2.;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he;
    const Vector a = h->vertex->position, b = h->next->vertex->position,
                 c = h->next->next->vertex->position;
    const Vector e1 = b - a, e2 = c - a, p = cross(d, e2);
    const double det = dot(e1, p);
    if (std::fabs(det) < 1e-300) continue;
    const Vector s = from - a;
    const double u = dot(s, p) / det;
    if (u < 0. || u > 1.) continue;
    const Vector q = cross(s, e1);
    const double v = dot(d, q) / det;
    if (v < 0. || u + v > 1.) continue;
    const double t = dot(e2, q) / det;
    if (t > 1e-12 && t < best) best = t;
  }
  return best;
}

// A point of a curve is hidden when the surface lies in front of it by more
// than the drawing's depth tolerance.
bool visible(const Mesh& mesh, const Vector& eye, const Vector& p, double tolerance) {
  return firstHit(mesh, eye, p) >= 1. - tolerance;
}

struct Segment3 {
  Vector a, b;
};

std::vector<Segment3> segmentsOf(const std::vector<StripeCurve>& curves) {
  std::vector<Segment3> segments;
  for (const StripeCurve& c : curves) {
    const size_t n = c.points.size();
    for (size_t i = 0; i < (c.closed ? n : n - 1); i++)
      segments.push_back({c.points[i].position, c.points[(i + 1) % n].position});
  }
  return segments;
}

double distance2d(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  const double t = l2 > 0. ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0., 1.) : 0.;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A torus seen from above its rim, tilted so that the near side of the tube
// hides parts of the far side and the hole shows the surface behind it.
class TorusDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(TestMeshes::loadObj(Generators::torus(48, 24, 0.6, 0.25), session), 0);
    ASSERT_TRUE(session.setFrequency(40.));
    session.setCoordinates(2);
    TestMeshes::captureStdout(
        [&] { TestMeshes::captureStderr([&] { session.processSmoothest(); }); });
    state.rotation = Quaternion(std::cos(M_PI / 6.), std::sin(M_PI / 6.), 0., 0.);
    state.width = 480;
    state.height = 360;
    curves = extractStripeCurves(session.pattern());
    ASSERT_FALSE(curves.empty());
  }
  Session session;
  ViewerState state;
  std::vector<StripeCurve> curves;
};

TEST_F(TorusDrawing, SvgShowsTheVisibleCurvesAndNoHiddenOnes) {
  TestMeshes::TempDir dir;
  const std::string path = dir.file("drawing.svg");
  ASSERT_EQ(session.writeDrawing(path, state, {}, 0.5), 0);
  const std::string text = TestMeshes::readText(path);
  EXPECT_LT(text.size(), 3u << 20);
  EXPECT_NE(text.find("stroke-width=\"0.5\""), std::string::npos);
  const SvgCheck::Document svg = SvgCheck::parse(text);
  ASSERT_EQ(svg.error, "");
  ASSERT_EQ(svg.width.value, 480);
  ASSERT_EQ(svg.height.value, 360);
  ASSERT_EQ(svg.width.unit, "");
  ASSERT_EQ(svg.layers.size(), 3u);
  std::vector<SvgCheck::Path> drawn;
  for (const char* id : {"coordinate0", "coordinate1"}) {
    ASSERT_NE(svg.layer(id), nullptr) << id;
    drawn.insert(drawn.end(), svg.layer(id)->paths.begin(), svg.layer(id)->paths.end());
  }
  ASSERT_GT(drawn.size(), 20u);
  ASSERT_NE(svg.layer("silhouette"), nullptr);
  EXPECT_GT(svg.layer("silhouette")->paths.size(), 0u);

  const ViewProjection view(state, session.mesh);
  const Vector eye = view.eye();
  const Mesh& mesh = session.mesh;

  // Plotter-ready: no segment shorter than a pixel (coordinates carry two
  // decimals), every point inside the canvas.
  int shortSegments = 0, outside = 0, drawnPoints = 0;
  for (const SvgCheck::Layer& layer : svg.layers)
    for (const auto& path : layer.paths) {
      EXPECT_GE(path.size(), 2u) << layer.id;
      for (size_t i = 0; i < path.size(); i++) {
        drawnPoints++;
        outside += path[i].x < 0. || path[i].y < 0. || path[i].x > 480. || path[i].y > 360.;
        if (i > 0)
          shortSegments +=
              std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y) < 1. - 0.01;
      }
    }
  EXPECT_EQ(shortSegments, 0);
  EXPECT_EQ(outside, 0);

  // Every drawn curve point is the projection of a curve point that the eye
  // sees, by a ray through the surface. The drawing decides per pixel centre
  // with a 1 % depth margin: a candidate may lie a pixel away and 2 % behind
  // the surface.
  const std::vector<Segment3> segments = segmentsOf(curves);
  int hiddenDrawn = 0;
  for (const auto& path : drawn)
    for (const SvgCheck::Point& s : path) {
      bool seen = false;
      for (const Segment3& g : segments) {
        const auto a = view.project(g.a), b = view.project(g.b);
        if (distance2d(s.x, s.y, a.x, a.y, b.x, b.y) > 1.) continue;
        // The nearest point of the segment in the picture, as a 3D point.
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        const double t =
            l2 > 0. ? std::clamp(((s.x - a.x) * dx + (s.y - a.y) * dy) / l2, 0., 1.) : 0.;
        // Seen, or seen next to the rim of what hides it: the cut is placed
        // per pixel centre, so within a pixel.
        const Vector p = g.a + t * (g.b - g.a);
        const ViewProjection::Pixel q = view.project(p);
        for (const auto& [dx, dy] :
             {std::pair{0., 0.}, {0.75, 0.}, {-0.75, 0.}, {0., 0.75}, {0., -0.75}})
          seen = seen || visible(mesh, eye, view.unproject(q.x + dx, q.y + dy, q.depth), 0.02);
        if (seen) break;
      }
      hiddenDrawn += !seen;
    }
  EXPECT_EQ(hiddenDrawn, 0) << "of " << drawnPoints << " drawn points";

  // And what the eye sees is drawn: curve points in clear view (nothing in
  // front of them at all, two pixels from the canvas edge) lie on a drawn
  // path.
  int clear = 0, missing = 0, hiddenPoints = 0;
  for (const StripeCurve& c : curves)
    for (const CurvePoint& p : c.points) {
      const auto q = view.project(p.position);
      if (q.x < 2. || q.y < 2. || q.x > 478. || q.y > 358.) continue;
      if (!visible(mesh, eye, p.position, 1e-6)) {
        hiddenPoints++;
        continue;
      }
      clear++;
      double best = 1e300;
      for (const auto& path : drawn)
        for (size_t i = 0; i + 1 < path.size() && best > 1.5; i++)
          best = std::min(best,
                          distance2d(q.x, q.y, path[i].x, path[i].y, path[i + 1].x, path[i + 1].y));
      missing += best > 1.5;
    }
  EXPECT_GT(hiddenPoints, clear / 10) << "the view must hide a good part of the curves";
  EXPECT_LT(missing, std::max(1, clear / 100)) << "of " << clear << " points in clear view";
}

TEST_F(TorusDrawing, LineWidthOptionsAndWriteFailures) {
  const LineDrawing drawing = drawView(session.mesh, curves, ViewProjection(state));
  DrawingOptions noSilhouette;
  noSilhouette.silhouette = false;
  const LineDrawing bare = drawView(session.mesh, curves, ViewProjection(state), noSilhouette);
  EXPECT_FALSE(drawing.layer("silhouette")->paths.empty());
  EXPECT_TRUE(bare.layer("silhouette")->paths.empty());
  EXPECT_EQ(bare.layer("coordinate0")->paths.size(), drawing.layer("coordinate0")->paths.size());

  DrawingOptions coarse;
  coarse.minSegment = 4.;
  for (const DrawingLayer& layer :
       drawView(session.mesh, curves, ViewProjection(state), coarse).layers)
    for (const DrawingPath& path : layer.paths)
      for (size_t i = 1; i < path.size(); i++)
        EXPECT_GE(std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y), 4. - 0.015)
            << layer.id;

  std::ostringstream out;
  ASSERT_EQ(writeSvg(out, drawing, 2.25), 0);
  EXPECT_NE(out.str().find("stroke-width=\"2.25\""), std::string::npos);
  TestMeshes::TempDir dir;
  const std::string bad = dir.file("missing/d.svg");
  const std::string err =
      TestMeshes::captureStderr([&] { EXPECT_EQ(session.writeDrawing(bad, state), 1); });
  EXPECT_EQ(err, "Error writing to drawing file " + bad + ": No such file or directory\n");
}

// --- plotter paths -----------------------------------------------------------

SvgCheck::Path checked(const DrawingPath& path) {
  SvgCheck::Path out;
  for (const DrawingPoint& p : path) out.push_back({p.x, p.y});
  return out;
}

std::vector<SvgCheck::Path> checked(const std::vector<DrawingPath>& paths) {
  std::vector<SvgCheck::Path> out;
  for (const DrawingPath& p : paths) out.push_back(checked(p));
  return out;
}

// Points i0..i1 (inclusive) of the polyline x = x0 + k step, y = f(x).
DrawingPath line(double x0, double y0, double x1, double y1, int pieces) {
  DrawingPath path;
  for (int k = 0; k <= pieces; k++) {
    const double t = double(k) / pieces;
    path.push_back({x0 + t * (x1 - x0), y0 + t * (y1 - y0)});
  }
  return path;
}

// A circle of radius r about (cx, cy) from angle a0 to a1 (radians), a point
// every degree or so.
DrawingPath arc(double cx, double cy, double r, double a0, double a1) {
  DrawingPath path;
  const int n = std::max(2, int(std::ceil(std::fabs(a1 - a0) * 180. / M_PI)));
  for (int k = 0; k <= n; k++) {
    const double a = a0 + (a1 - a0) * k / n;
    path.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return path;
}

DrawingPath reversed(DrawingPath path) {
  std::reverse(path.begin(), path.end());
  return path;
}

TEST(PenPaths, JoinNearbyEndsIntoTheFewestPaths) {
  struct Case {
    const char* name;
    std::vector<DrawingPath> paths;
    size_t open, closed; // expected
    size_t nearEnds;     // pairs of ends left within the distance
  };
  // Twelve dashes of a circle with 1.5 px gaps, out of order, every other one reversed.
  std::vector<DrawingPath> dashes;
  for (int k : {3, 0, 7, 11, 1, 5, 9, 2, 10, 4, 8, 6}) {
    const double a0 = 2. * M_PI * k / 12., a1 = 2. * M_PI * (k + 1) / 12. - 1.5 / 50.;
    dashes.push_back(k % 2 ? reversed(arc(100., 100., 50., a0, a1)) : arc(100., 100., 50., a0, a1));
  }
  const Case cases[] = {
      {"dashed circle", dashes, 0, 1, 0},
      {"dashes of a line",
       {line(0, 0, 10, 0, 10), line(22, 0, 12, 0, 10), line(24, 0.5, 40, 0, 16)},
       1,
       0,
       0},
      {"gap wider than the distance", {line(0, 0, 10, 0, 10), line(14, 0, 24, 0, 10)}, 2, 0, 0},
      {"lines far apart", {line(0, 0, 10, 0, 10), line(0, 10, 10, 10, 10)}, 2, 0, 0},
      {"a short hook stays open", {line(0, 0, 4, 0, 4), line(4, 1, 0, 1, 4)}, 1, 0, 1},
      {"a closed path stays",
       {arc(0, 0, 100., 0., 2. * M_PI), line(100.5, 0, 140, 0, 10)},
       1,
       1,
       0},
  };
  for (const Case& c : cases) {
    std::vector<DrawingPath> paths = c.paths;
    if (std::string(c.name) == "a closed path stays") paths[0].back() = paths[0].front();
    double before = 0.;
    for (const DrawingPath& p : paths) before += pathLength(p);
    joinNearbyEnds(paths, 3., 1.);
    size_t open = 0, closed = 0;
    double after = 0.;
    for (const DrawingPath& p : paths) {
      (isClosed(p) ? closed : open)++;
      after += pathLength(p);
      for (size_t i = 1; i < p.size(); i++)
        EXPECT_GE(std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y), 1.) << c.name;
    }
    EXPECT_EQ(open, c.open) << c.name;
    EXPECT_EQ(closed, c.closed) << c.name;
    EXPECT_EQ(SvgCheck::nearbyEnds(checked(paths), 3.), c.nearEnds) << c.name;
    // Bridges add at most the gaps; thinning cuts corners of a pixel.
    EXPECT_NEAR(after, before, 12 * 1.5 + 1.) << c.name;
  }
}

TEST(PenPaths, JoinAtJunctionsDrawsEachConnectedPartInTheFewestStrokes) {
  struct Case {
    const char* name;
    std::vector<DrawingPath> paths;
    size_t strokes; // max(1, odd places / 2) of each connected part, summed
  };
  DrawingPath ring = arc(0, 0, 40., 0., 2. * M_PI);
  ring.back() = ring.front();
  const Case cases[] = {
      // A rim that runs into a boundary loop: the loop is drawn on the way.
      {"line ending on a loop", {line(-100, 0.5, -41, 0.5, 59), ring}, 1},
      // Two places of degree three on the loop and two free ends.
      {"lines ending on both sides of a loop",
       {line(-100, 0.5, -41, 0.5, 59), ring, line(41, -0.5, 100, -0.5, 59)},
       2},
      // T: three ends and one place of degree three, four odd places.
      {"T", {line(0, 0, 100, 0, 100), line(50.3, 1.5, 50.3, 60, 59)}, 2},
      {"plus: four arms meet",
       {line(0, 0, 49, 0, 49), line(51, 0, 100, 0, 49), line(50, 1, 50, 50, 49),
        line(50, -1, 50, -50, 49)},
       2},
      {"loop alone", {ring}, 1},
      {"apart", {line(0, 0, 10, 0, 10), line(0, 20, 10, 20, 10)}, 2},
  };
  for (const Case& c : cases) {
    std::vector<DrawingPath> paths = c.paths;
    double before = 0.;
    for (const DrawingPath& p : paths) before += pathLength(p);
    joinAtJunctions(paths, 3., 1.);
    EXPECT_EQ(paths.size(), c.strokes) << c.name;
    double after = 0.;
    for (const DrawingPath& p : paths) after += pathLength(p);
    // Every line drawn once: the length stays, up to the bridges and thinning.
    EXPECT_NEAR(after, before, 8.) << c.name;
    EXPECT_EQ(SvgCheck::nearbyEnds(checked(paths), 2.5), 0u) << c.name;
  }
}

// Every segment of `after` lies on a segment of `before` (the cut only drops points).
bool onlyDropsPoints(const std::vector<DrawingPath>& before,
                     const std::vector<DrawingPath>& after) {
  auto same = [](const DrawingPoint& a, const DrawingPoint& b) { return a.x == b.x && a.y == b.y; };
  for (const DrawingPath& p : after)
    for (size_t i = 1; i < p.size(); i++) {
      bool found = false;
      for (const DrawingPath& q : before)
        for (size_t j = 1; j < q.size() && !found; j++)
          found = same(p[i - 1], q[j - 1]) && same(p[i], q[j]);
      if (!found) return false;
    }
  return true;
}

TEST(PenPaths, RemoveCrossingsCutsSpursBackAndSplitsTheRest) {
  const size_t some = 1000; // any number above 0 (found), any number (paths)
  const size_t none = 99;
  struct Case {
    const char* name;
    std::vector<DrawingPath> paths;
    size_t found;      // pairs of segments found meeting
    size_t pathsAfter; // paths left
    size_t untouched;  // index of a path that must stay exactly as it was, or none
  };
  const DrawingPath square{{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}};
  const DrawingPath figure{{0, 0}, {40, 40}, {40, 0}, {0, 40}}; // crosses itself once
  const DrawingPath row = line(0, 0, 100, 0, 100), row4 = line(0, 4, 100, 4, 100);
  const Case cases[] = {
      {"spur over a line", {row, line(50.5, -20.3, 50.5, 2.7, 23)}, 1, 2, 0},
      {"spur over two lines", {row, row4, line(50.5, -20.3, 50.5, 5.7, 26)}, 2, 3, 0},
      {"stripe ending on a line's point: a fork", {row, line(50, -20, 50, 0, 20)}, 0, 2, 0},
      {"stripe ending inside a segment: a fork", {row, line(50.5, -20, 50.5, 0, 20)}, 0, 2, 0},
      {"fork of three lines",
       {line(0, 0, 50, 0, 50), line(50, 0, 100, 20, 50), line(50, 0, 100, -20, 50)},
       0,
       3,
       0},
      {"through another line's point", {row, line(50, -20, 50, 20, 40)}, some, 3, 0},
      {"two long lines", {line(0, 0, 100, 100, 100), line(0, 100.5, 100, 0.5, 100)}, 1, 3, none},
      {"loop and a line", {square, line(-10.5, 15, 99.5, 15, 110)}, 2, 3, 0},
      {"a path over itself", {figure}, 1, 1, none},
      {"collinear overlap", {line(0, 0, 50, 0, 50), line(40, 0, 90, 0, 50)}, some, some, none},
  };
  for (const Case& c : cases) {
    std::vector<DrawingPath> paths = c.paths;
    snapToGrid(paths, 0.01);
    const std::vector<DrawingPath> before = paths;
    const size_t found = removeCrossings(paths, 0.01, 0.5, 12.);
    if (c.found == some) {
      EXPECT_GT(found, 0u) << c.name;
    } else {
      EXPECT_EQ(found, c.found) << c.name;
    }
    EXPECT_TRUE(SvgCheck::crossings(checked(paths)).empty()) << c.name;
    if (c.pathsAfter != some) {
      EXPECT_EQ(paths.size(), c.pathsAfter) << c.name;
    }
    // What is left is clean: a second pass finds nothing.
    EXPECT_EQ(removeCrossings(paths, 0.01, 0.5, 12.), 0u) << c.name;
    EXPECT_TRUE(onlyDropsPoints(before, paths)) << c.name;
    if (c.untouched != none) {
      bool kept = false;
      for (const DrawingPath& p : paths)
        kept = kept || (p.size() == before[c.untouched].size() &&
                        std::equal(p.begin(), p.end(), before[c.untouched].begin(),
                                   [](const DrawingPoint& a, const DrawingPoint& b) {
                                     return a.x == b.x && a.y == b.y;
                                   }));
      EXPECT_TRUE(kept) << c.name << ": the line the spur crossed must stay whole";
    }
  }
  // The spur is cut back to before the line it crossed, not beyond what it needs.
  std::vector<DrawingPath> spur{line(0, 0, 100, 0, 100), line(50.5, -20.3, 50.5, 2.7, 23)};
  removeCrossings(spur, 0.01, 0.5, 12.);
  ASSERT_EQ(spur.size(), 2u);
  const DrawingPath& cut = spur[0].size() == 101 ? spur[1] : spur[0];
  EXPECT_LE(cut.back().y, -0.5);
  EXPECT_GE(cut.back().y, -2.);
}

// From `home`, each path starts where the nearest start of the paths still
// to draw was (an end of an open path, any point of a closed one).
std::string greedyFault(const std::vector<SvgCheck::Path>& paths, SvgCheck::Point home) {
  SvgCheck::Point at = home;
  for (size_t k = 0; k < paths.size(); k++) {
    const double taken = std::hypot(paths[k].front().x - at.x, paths[k].front().y - at.y);
    for (size_t m = k + 1; m < paths.size(); m++) {
      const SvgCheck::Path& p = paths[m];
      const size_t n = SvgCheck::isClosed(p) ? p.size() : 1;
      for (size_t i = 0; i < n + (SvgCheck::isClosed(p) ? 0 : 1); i++) {
        const SvgCheck::Point& q = SvgCheck::isClosed(p) ? p[i] : (i == 0 ? p.front() : p.back());
        if (std::hypot(q.x - at.x, q.y - at.y) < taken - 1e-9)
          return "path " + std::to_string(k) + " is not the nearest: path " + std::to_string(m) +
                 " starts nearer";
      }
    }
    at = paths[k].back();
  }
  return "";
}

TEST(PenPaths, OrderForPenTakesTheNearestStartNext) {
  // Rows of strokes listed bottom first, every other one reversed, and a
  // square whose nearest corner is not its first point.
  std::vector<DrawingPath> paths;
  for (int row : {3, 8, 0, 6, 1, 9, 4, 7, 2, 5}) {
    const DrawingPath stroke = line(10, 10 + 10 * row, 90, 10 + 10 * row, 8);
    paths.push_back(row % 2 ? reversed(stroke) : stroke);
  }
  paths.push_back({{200, 200}, {150, 200}, {150, 150}, {200, 150}, {200, 200}});
  const std::vector<DrawingPath> before = paths;
  const double travelBefore = penUpTravel(paths, {0., 0.});
  orderForPen(paths, {0., 0.});
  EXPECT_EQ(greedyFault(checked(paths), {0., 0.}), "");
  EXPECT_LT(penUpTravel(paths, {0., 0.}), 0.5 * travelBefore);
  // Boustrophedon: every row once, turning at its nearer end.
  ASSERT_EQ(paths.size(), before.size());
  EXPECT_NEAR(penUpTravel(paths, {0., 0.}), std::hypot(10, 10) + 9 * 10 + std::hypot(140, 50),
              1e-9);
  // The same strokes, turned or reversed.
  for (const DrawingPath& p : before) {
    const double length = pathLength(p);
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [&](const DrawingPath& q) {
      return q.size() == p.size() && std::fabs(pathLength(q) - length) < 1e-9;
    }));
  }
  EXPECT_TRUE(isClosed(paths.back()));
  EXPECT_EQ(paths.back().front().x, 150.);
  EXPECT_EQ(paths.back().front().y, 150.);
}

// --- drawings of whole views -------------------------------------------------

// A sphere whose vertices are moved radially by up to 1 % at random (a fixed
// sequence): a scanned surface's rim turns to and fro like this one's.
std::string noisySphere(int subdivisions) {
  std::istringstream in(TestMeshes::icosphere(subdivisions));
  std::ostringstream out;
  std::string text;
  unsigned state = 12345;
  while (std::getline(in, text)) {
    if (text.rfind("v ", 0) != 0) {
      out << text << '\n';
      continue;
    }
    std::istringstream v(text.substr(2));
    double x, y, z;
    v >> x >> y >> z;
    state = state * 1103515245u + 12345u;
    const double f = 1. + 0.01 * (double((state >> 8) % 20001) / 10000. - 1.);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "v %.17g %.17g %.17g", f * x, f * y, f * z);
    out << buffer << '\n';
  }
  return out.str();
}

struct Drawn {
  std::string text;
  SvgCheck::Document svg;
};

Drawn drawMesh(const std::string& obj, unsigned coordinates, const DrawingPage& page = {},
               const ViewerState& view = ViewerState()) {
  Session session;
  Drawn d;
  if (TestMeshes::loadObj(obj, session) != 0) return d;
  session.setCoordinates(coordinates);
  TestMeshes::captureStdout(
      [&] { TestMeshes::captureStderr([&] { session.processSmoothest(); }); });
  TestMeshes::TempDir dir;
  if (session.writeDrawing(dir.file("d.svg"), view, {}, 1., page) != 0) return d;
  d.text = TestMeshes::readText(dir.file("d.svg"));
  d.svg = SvgCheck::parse(d.text);
  return d;
}

// Pixel centres near a point, and whether the surface covers them (a ray from
// the eye through the centre meets it).
bool covered(const Mesh& mesh, const ViewProjection& view, double x, double y) {
  const Vector eye = view.eye(), far = view.unproject(x, y, 100.);
  return firstHit(mesh, eye, far) <= 1.;
}

TEST(DrawingSilhouette, ANoisyRimIsOneLoopAlongTheOutline) {
  const std::string obj = noisySphere(3);
  const Drawn d = drawMesh(obj, 1);
  ASSERT_EQ(d.svg.error, "");
  const SvgCheck::Layer* rim = d.svg.layer("silhouette");
  ASSERT_NE(rim, nullptr);
  ASSERT_EQ(rim->paths.size(), 1u) << "the outline of a sphere is one loop";
  EXPECT_TRUE(SvgCheck::isClosed(rim->paths[0]));
  // About the sphere's outline: the unit sphere framed in a fresh view.
  EXPECT_GT(SvgCheck::length(rim->paths[0]), 900.);
  // On the rim: surface and background within two pixels of every point.
  const Mesh mesh = TestMeshes::meshFromObj(obj);
  const ViewProjection view(ViewerState(), mesh);
  int off = 0;
  for (size_t i = 0; i < rim->paths[0].size(); i += 4) {
    const SvgCheck::Point& p = rim->paths[0][i];
    bool surface = false, background = false;
    for (double dy = -2.; dy <= 2.; dy += 1.)
      for (double dx = -2.; dx <= 2.; dx += 1.)
        (covered(mesh, view, std::floor(p.x + dx) + 0.5, std::floor(p.y + dy) + 0.5) ? surface
                                                                                     : background) =
            true;
    off += !(surface && background);
  }
  EXPECT_EQ(off, 0);
}

TEST(DrawingCurves, NoCentreLineCrossesAnotherOfItsCoordinate) {
  // A bumpy sphere's stripes end and fork in many faces.
  for (unsigned coordinates : {1u, 2u}) {
    const Drawn d = drawMesh(TestMeshes::bumpySphere(3, 0.1), coordinates);
    ASSERT_EQ(d.svg.error, "");
    for (unsigned k = 0; k < coordinates; k++) {
      const SvgCheck::Layer* layer = d.svg.layer("coordinate" + std::to_string(k));
      ASSERT_NE(layer, nullptr);
      EXPECT_GT(layer->paths.size(), 20u);
      const auto found = SvgCheck::crossings(layer->paths);
      EXPECT_TRUE(found.empty()) << found.size() << " crossings in coordinate " << k << " of "
                                 << coordinates << ", the first at (" << found[0].at.x << ", "
                                 << found[0].at.y << ")";
    }
  }
}

TEST(DrawingLayout, LayersOrderAndThePage) {
  const std::string obj = TestMeshes::bumpySphere(3, 0.1);
  const Drawn pixels = drawMesh(obj, 2);
  ASSERT_EQ(pixels.svg.error, "");
  EXPECT_TRUE(pixels.svg.unexpected.empty());
  EXPECT_TRUE(pixels.svg.inkscapeNamespace);
  EXPECT_EQ(pixels.svg.width.value, 512);
  EXPECT_EQ(pixels.svg.width.unit, "");
  const char* const expected[][2] = {{"coordinate0", "coordinate 0"},
                                     {"coordinate1", "coordinate 1"},
                                     {"silhouette", "silhouette"}};
  ASSERT_EQ(pixels.svg.layers.size(), 3u);
  for (size_t k = 0; k < 3; k++) {
    EXPECT_EQ(pixels.svg.layers[k].id, expected[k][0]);
    EXPECT_EQ(pixels.svg.layers[k].label, expected[k][1]);
    EXPECT_EQ(pixels.svg.layers[k].groupMode, "layer");
    EXPECT_EQ(greedyFault(pixels.svg.layers[k].paths, {0., 0.}), "") << expected[k][0];
  }
  // Nothing in the file depends on the run.
  EXPECT_EQ(drawMesh(obj, 2).text, pixels.text);

  struct PageCase {
    const char* name;
    DrawingPage page;
  };
  const PageCase pages[] = {{"A4, 10 mm", {210., 297., 10.}},
                            {"A3 on its side, 25 mm", {420., 297., 25.}},
                            {"a strip, no margin", {300., 50., 0.}}};
  const SvgCheck::Box inPixels = SvgCheck::bounds(pixels.svg.allPaths());
  for (const PageCase& c : pages) {
    const Drawn paper = drawMesh(obj, 2, c.page);
    ASSERT_EQ(paper.svg.error, "") << c.name;
    EXPECT_EQ(paper.svg.width.value, c.page.width) << c.name;
    EXPECT_EQ(paper.svg.width.unit, "mm") << c.name;
    EXPECT_EQ(paper.svg.height.value, c.page.height) << c.name;
    EXPECT_EQ(paper.svg.height.unit, "mm") << c.name;
    EXPECT_EQ(paper.svg.viewBox[2], c.page.width) << c.name;
    EXPECT_EQ(paper.svg.viewBox[3], c.page.height) << c.name;
    ASSERT_EQ(paper.svg.layers.size(), 3u) << c.name;
    // The 512 x 512 window scaled into the margins and centred.
    const double s =
        std::min(c.page.width - 2 * c.page.margin, c.page.height - 2 * c.page.margin) / 512.;
    const double x0 = 0.5 * (c.page.width - 512. * s), y0 = 0.5 * (c.page.height - 512. * s);
    const SvgCheck::Box box = SvgCheck::bounds(paper.svg.allPaths());
    EXPECT_NEAR(box.x0, x0 + s * inPixels.x0, 0.5 * s + 0.01) << c.name;
    EXPECT_NEAR(box.x1, x0 + s * inPixels.x1, 0.5 * s + 0.01) << c.name;
    EXPECT_NEAR(box.y0, y0 + s * inPixels.y0, 0.5 * s + 0.01) << c.name;
    EXPECT_NEAR(box.y1, y0 + s * inPixels.y1, 0.5 * s + 0.01) << c.name;
    EXPECT_GE(box.x0, c.page.margin) << c.name;
    EXPECT_GE(box.y0, c.page.margin) << c.name;
    EXPECT_LE(box.x1, c.page.width - c.page.margin) << c.name;
    EXPECT_LE(box.y1, c.page.height - c.page.margin) << c.name;
    for (size_t k = 0; k < 2; k++)
      EXPECT_TRUE(SvgCheck::crossings(paper.svg.layers[k].paths).empty()) << c.name;
  }
}

TEST(DrawingLayout, PaperOptionsOfTheBatchTool) {
  struct Good {
    std::vector<std::string> extra;
    double width, height, margin;
  };
  const Good good[] = {
      {{"--paper", "A4"}, 210., 297., 10.},
      {{"--paper=a3", "--margin", "5"}, 297., 420., 5.},
      {{"--paper", "Letter", "--margin=0"}, 215.9, 279.4, 0.},
      {{"--paper", "297x210"}, 297., 210., 10.},
      {{"--paper", "100.5x80"}, 100.5, 80., 10.},
      {{}, 0., 0., 10.},
  };
  for (const Good& c : good) {
    std::vector<std::string> args{"in.obj", "out.obj", "--svg", "d.svg"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    BatchOptions o;
    ASSERT_EQ(parseBatchArguments(args, o), "") << args.back();
    EXPECT_EQ(o.page.width, c.width) << args.back();
    EXPECT_EQ(o.page.height, c.height) << args.back();
    EXPECT_EQ(o.page.margin, c.margin) << args.back();
  }
  const std::string size = "--paper must be A4, A3, letter or WIDTHxHEIGHT in millimetres, not '";
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--svg", "d.svg", "--paper", "A5"}, size + "A5'"},
      {{"--svg", "d.svg", "--paper", "210x"}, size + "210x'"},
      {{"--svg", "d.svg", "--paper", "0x297"}, size + "0x297'"},
      {{"--svg", "d.svg", "--paper", "-210x297"}, size + "-210x297'"},
      {{"--svg", "d.svg", "--paper", "210x297mm"}, size + "210x297mm'"},
      {{"--svg", "d.svg", "--paper", "A4", "--margin", "-1"},
       "--margin must be a number of millimetres, 0 or more, not '-1'"},
      {{"--svg", "d.svg", "--paper", "A4", "--margin", "wide"},
       "--margin must be a number of millimetres, 0 or more, not 'wide'"},
      {{"--svg", "d.svg", "--margin", "5"}, "--margin needs --paper SIZE"},
      {{"--paper", "A4"}, "--paper needs --svg FILE"},
      {{"--svg", "d.svg", "--paper", "100x300", "--margin", "50"},
       "--margin leaves no room on the page"},
      {{"--svg", "d.svg", "--paper"}, "--paper needs a value"},
  };
  for (const auto& [extra, error] : bad) {
    std::vector<std::string> args{"in.obj", "out.obj"};
    args.insert(args.end(), extra.begin(), extra.end());
    BatchOptions o;
    EXPECT_EQ(parseBatchArguments(args, o), error) << extra.back();
  }
  EXPECT_NE(batchHelp().find("--paper SIZE"), std::string::npos);
  EXPECT_NE(std::string(batchUsage()).find("--paper"), std::string::npos);
}

} // namespace

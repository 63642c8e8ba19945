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

#include "Camera.h"
#include "Generators.h"
#include "Mesh.h"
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
    ASSERT_EQ(TestMeshes::loadObj(Generators::torus(48, 24, 0.6, 0.25), session.mesh), 0);
    session.mesh.stripeFrequency = 40.;
    session.setCoordinates(2);
    TestMeshes::captureStdout(
        [&] { TestMeshes::captureStderr([&] { session.processSmoothest(); }); });
    state.rotation = Quaternion(std::cos(M_PI / 6.), std::sin(M_PI / 6.), 0., 0.);
    state.width = 480;
    state.height = 360;
    curves = extractStripeCurves(session.mesh);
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

} // namespace

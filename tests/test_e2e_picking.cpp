// End-to-end picking under Xvfb: Alt-clicks on faces whose window positions
// follow from the camera, and the singularity markers the viewer then draws.
#include "Generators.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "ModelBounds.h"
#include "ViewerHarness.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace LineweaveTest;

namespace {

// An icosphere of 320 triangles shrunk to radius 0.11, seen from 0.375 model
// units in a 400 x 400 window: each face spans some 40 pixels. Its smoothest
// line field has four +1/2 singularities and no negative one, so a blue
// marker can only come from an edit.
constexpr double kRadius = 0.11;
constexpr int kSize = 400;
constexpr double kEyeDistance = 0.375;

std::string scaledSphere() {
  std::istringstream in(Korvo::Generators::icosphere(2));
  std::ostringstream out;
  out.precision(17);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) == 0) {
      double x, y, z;
      std::istringstream(line.substr(2)) >> x >> y >> z;
      out << "v " << kRadius * x << " " << kRadius * y << " " << kRadius * z << "\n";
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

struct Pixel {
  int x, y; // window pixel, y counted from the top as the mouse reports it
};

// Where a model point lands with the unrotated camera: the viewer frames the
// mesh (its bounding sphere's centre at the origin, model units scaled), then
// looks from (0, 0, -2.5 zoom) at the origin with up +y, 45 degree vertical
// field of view. In model units around the centre that is an eye kEyeDistance
// away.
Pixel project(const Korvo::Vector& model, const Korvo::Vector& centre) {
  const Korvo::Vector p = model - centre;
  const double t = std::tan(M_PI / 8.);
  const double depth = p.z + kEyeDistance;
  const double ndcX = -p.x / (depth * t); // square window: aspect 1
  const double ndcY = p.y / (depth * t);
  return Pixel{static_cast<int>(std::floor((ndcX + 1.) / 2. * kSize)),
               static_cast<int>(std::floor((1. - ndcY) / 2. * kSize))};
}

enum class Marker { None, Positive, Negative };

// The markers are lit spheres in pure red (+) and pure blue (-); the
// orange surface, its dark stripes and the translucent blue selection over
// them never reach those hues.
Marker markerAt(const Korvo::Image& image, int x, int y) {
  const int row = image.h - 1 - y; // image rows run from the bottom
  const float* s = &image.pixels[3 * (x + row * image.w)];
  const float r = s[0], g = s[1], b = s[2];
  if (r > 0.3f && g < 0.25f * r && b < 0.25f * r) return Marker::Positive;
  if (b > 0.4f && r < 0.5f * b && g < 0.5f * b) return Marker::Negative;
  return Marker::None;
}

// Which marker covers the few pixels around p (None when none does).
Marker markerNear(const Korvo::Image& image, Pixel p) {
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      const Marker m = markerAt(image, p.x + dx, p.y + dy);
      if (m != Marker::None) return m;
    }
  }
  return Marker::None;
}

int countPixels(const Korvo::Image& image, Marker kind) {
  int n = 0;
  for (int y = 0; y < image.h; ++y) {
    for (int x = 0; x < image.w; ++x) n += markerAt(image, x, y) == kind;
  }
  return n;
}

// Largest distance from p of a pixel that differs between a and b; -1 when
// none differs.
double farthestChange(const Korvo::Image& a, const Korvo::Image& b,
                      const std::vector<Pixel>& around) {
  double farthest = -1.;
  for (int y = 0; y < a.h; ++y) {
    for (int x = 0; x < a.w; ++x) {
      const int row = a.h - 1 - y;
      const float* s = &a.pixels[3 * (x + row * a.w)];
      const float* t = &b.pixels[3 * (x + row * b.w)];
      if (std::fabs(s[0] - t[0]) + std::fabs(s[1] - t[1]) + std::fabs(s[2] - t[2]) < 0.02f) {
        continue;
      }
      double nearest = 1e9;
      for (const Pixel& p : around) nearest = std::min(nearest, std::hypot(x - p.x, y - p.y));
      farthest = std::max(farthest, nearest);
    }
  }
  return farthest;
}

class PickingE2E : public testing::Test {
protected:
  void SetUp() override {
    const std::string why = ViewerHarness::unavailableReason(LW_TEST_PATHS);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Starts the viewer on `obj` with the close-up view, and reads the same
  // mesh here for the face positions.
  void launch(const std::string& obj) {
    harness = std::make_unique<ViewerHarness>(obj, LW_TEST_PATHS);
    harness->stateFile(closeUpState(obj, kEyeDistance, kSize, kSize));
    ASSERT_EQ(Korvo::readMeshFile(harness->root() + "/input.obj", mesh), 0);
    centre = Korvo::boundingSphere(mesh).centre;
    ASSERT_TRUE(harness->start()) << harness->error();
  }

  Korvo::Image shot() {
    Korvo::Image image = harness->screenshot();
    EXPECT_EQ(image.w, kSize) << harness->error();
    return image;
  }

  // Alt-click on the window pixel, then the picture after it.
  Korvo::Image pickAt(Pixel p) {
    EXPECT_TRUE(harness->click(p.x, p.y, true)) << harness->error();
    return shot();
  }

  // Faces turned towards the eye, nearest the middle of the window first,
  // whose centres lie at least `spacing` pixels apart and away from any
  // marker in `picture`.
  std::vector<Pixel> targets(const Korvo::Image& picture, size_t count, double spacing) {
    struct Candidate {
      Pixel p;
      double fromMiddle;
    };
    std::vector<Candidate> candidates;
    for (const Korvo::Face& f : mesh.faces) {
      if (f.isBoundary() || f.normal().z > -0.8) continue;
      const Pixel p = project(f.barycenter(), centre);
      candidates.push_back({p, std::hypot(p.x - kSize / 2., p.y - kSize / 2.)});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.fromMiddle < b.fromMiddle; });
    std::vector<Pixel> chosen;
    for (const Candidate& c : candidates) {
      if (chosen.size() == count) break;
      bool clear = true;
      for (const Pixel& q : chosen) clear = clear && std::hypot(c.p.x - q.x, c.p.y - q.y) > spacing;
      for (int dy = -30; clear && dy <= 30; dy += 3) {
        for (int dx = -30; clear && dx <= 30; dx += 3) {
          clear = markerAt(picture, c.p.x + dx, c.p.y + dy) == Marker::None;
        }
      }
      if (clear) chosen.push_back(c.p);
    }
    return chosen;
  }

  Korvo::Mesh mesh;
  Korvo::Vector centre; // of the mesh's bounding sphere, the middle of the view
  std::unique_ptr<ViewerHarness> harness;
};

TEST_F(PickingE2E, EditModePairsPicksIntoSingularityEdits) {
  launch(scaledSphere());
  EXPECT_TRUE(harness->key("space"));
  const Korvo::Image processed = shot();
  ASSERT_EQ(processed.w, kSize);
  ASSERT_GT(countPixels(processed, Marker::Positive), 0) << "the sphere's +1/2 markers";
  ASSERT_EQ(countPixels(processed, Marker::Negative), 0);

  const std::vector<Pixel> face = targets(processed, 3, 90.);
  ASSERT_EQ(face.size(), 3u) << "three empty faces in view";
  const Pixel a = face[0], b = face[1], c = face[2];
  const Pixel background{5, 5};
  ASSERT_GT(processed.pixels[3 * (5 + (kSize - 6) * kSize) + 2], 0.99f) << "white corner";

  // Outside edit mode a pick only moves the translucent overlay, also on the
  // second (pairing) pick.
  const Korvo::Image atA = pickAt(a);
  EXPECT_GE(farthestChange(processed, atA, {a}), 0.) << "the overlay should show";
  EXPECT_LT(farthestChange(processed, atA, {a}), 40.);
  const Korvo::Image atB = pickAt(b);
  EXPECT_LT(farthestChange(atA, atB, {a, b}), 40.);
  EXPECT_EQ(countPixels(atB, Marker::Negative), 0);
  EXPECT_EQ(markerNear(atB, a), Marker::None);
  const Korvo::Image atC = pickAt(c);
  EXPECT_LT(farthestChange(atB, atC, {b, c}), 40.);

  // Three picks so far, an odd number: picks are counted afresh in edit mode,
  // so its first pick never pairs with the one before it.
  EXPECT_TRUE(harness->key("e"));
  const Korvo::Image editing = shot();
  for (const Pixel& p : face) EXPECT_EQ(markerNear(editing, p), Marker::None);

  struct Step {
    const char* what;
    std::vector<Pixel> picks;
    Marker atA, atB, atC;
  } steps[] = {
      {"first pick in edit mode", {b}, Marker::None, Marker::None, Marker::None},
      {"pair with it", {c}, Marker::None, Marker::Positive, Marker::Negative},
      {"move the positive one", {b, a}, Marker::Positive, Marker::None, Marker::Negative},
      {"cancel the pair", {a, c}, Marker::None, Marker::None, Marker::None},
      {"same face twice", {a, a}, Marker::None, Marker::None, Marker::None},
      {"pair with the background", {a, background}, Marker::None, Marker::None, Marker::None},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::vector<Korvo::Image> after;
    for (const Pixel& p : s.picks) after.push_back(pickAt(p));
    const Korvo::Image& edited = after.back();
    ASSERT_EQ(edited.w, kSize);
    EXPECT_EQ(markerNear(edited, a), s.atA);
    EXPECT_EQ(markerNear(edited, b), s.atB);
    EXPECT_EQ(markerNear(edited, c), s.atC);
    const bool negative =
        s.atA == Marker::Negative || s.atB == Marker::Negative || s.atC == Marker::Negative;
    EXPECT_EQ(countPixels(edited, Marker::Negative) > 0, negative);
    if (s.picks.back().x == background.x) {
      // Nothing recomputed: only the overlay at the first face went away.
      EXPECT_LT(farthestChange(after[0], edited, {s.picks[0]}), 40.);
    }
  }

  EXPECT_EQ(harness->transcript().find("GLSL Error"), std::string::npos) << harness->transcript();
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// A reload leaves the field zero: no markers until a field is computed again.
TEST_F(PickingE2E, NoMarkersAfterAReloadUntilAFieldIsComputed) {
  launch(scaledSphere());
  EXPECT_TRUE(harness->key("space"));
  const Korvo::Image processed = shot();
  ASSERT_GT(countPixels(processed, Marker::Positive), 0) << "the sphere's +1/2 markers";

  EXPECT_TRUE(harness->key("r"));
  const Korvo::Image reloaded = shot();
  ASSERT_EQ(reloaded.w, kSize);
  EXPECT_EQ(countPixels(reloaded, Marker::Positive), 0);
  EXPECT_EQ(countPixels(reloaded, Marker::Negative), 0);

  EXPECT_TRUE(harness->key("space"));
  EXPECT_GT(countPixels(shot(), Marker::Positive), 0) << "markers again with the field";
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// A flat disk facing the eye: its depth is the same everywhere, so the
// surface's polygon offset is a single depth unit. The selection and the
// wireframe drawn onto it must still show.
TEST_F(PickingE2E, OverlayAndWireframeShowOnAFaceOnPlane) {
  std::istringstream in(Korvo::Generators::flatDisk(6));
  std::ostringstream disk;
  disk.precision(17);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) == 0) {
      double x, y, z;
      std::istringstream(line.substr(2)) >> x >> y >> z;
      disk << "v " << kRadius * x << " " << kRadius * y << " " << z << "\n";
    } else {
      disk << line << "\n";
    }
  }
  launch(disk.str());
  const Korvo::Image plain = shot();
  ASSERT_EQ(plain.w, kSize);

  const Pixel middle{kSize / 2, kSize / 2};
  const Korvo::Image selected = pickAt(middle);
  const double reach = farthestChange(plain, selected, {middle});
  EXPECT_GE(reach, 0.) << "the overlay should tint the picked face";
  EXPECT_LT(reach, 40.);

  EXPECT_TRUE(harness->key("f"));
  const Korvo::Image wireframe = shot();
  EXPECT_GT(differingFraction(selected, wireframe), 0.01) << "the edges should show";
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

} // namespace

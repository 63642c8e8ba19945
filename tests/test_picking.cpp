// Face picking without a window: the index colours and the decision table of
// singularity editing.
#include "Generators.h"
#include "PickColor.h"
#include "Session.h"
#include "SingularityEdit.h"
#include "StrokePainter.h"
#include "TestMeshes.h"
#include "ViewProjection.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;

namespace {

TEST(PickColor, EncodesIndexInBase256RedFirst) {
  struct Case {
    int index;
    PickColor color;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},
      {1, {1, 0, 0}},
      {255, {255, 0, 0}},
      {256, {0, 1, 0}},
      {65535, {255, 255, 0}},
      {65536, {0, 0, 1}},
      {65536 * 3 + 256 * 2 + 1, {1, 2, 3}},
      {70000, {0x70, 0x11, 0x01}},
      {kPickMaxFaceIndex, {254, 255, 255}},
  };
  for (const Case& c : cases) {
    const PickColor got = pickColorOf(c.index);
    EXPECT_EQ(got.r, c.color.r) << c.index;
    EXPECT_EQ(got.g, c.color.g) << c.index;
    EXPECT_EQ(got.b, c.color.b) << c.index;
    EXPECT_EQ(faceIndexOf(got), c.index) << c.index;
  }
}

TEST(PickColor, EveryColourDecodesBackAndWhiteIsBackground) {
  // Walk all 2^24 colours in steps that touch every byte value of every
  // channel; decode(encode(decode(c))) must be the identity on colours.
  for (int i = 0; i <= kPickBackground; i += 4099) {
    const PickColor c = pickColorOf(i);
    EXPECT_EQ(faceIndexOf(c), i);
  }
  EXPECT_EQ(faceIndexOf(PickColor{255, 255, 255}), kPickBackground);
}

TEST(PickColor, MouseRowCountsFromTopPixelRowFromBottom) {
  EXPECT_EQ(pickPixelRow(480, 0), 479); // top row of the window
  EXPECT_EQ(pickPixelRow(480, 479), 0); // bottom row
  EXPECT_EQ(pickPixelRow(1, 0), 0);
}

// The window depth that OpenGL stores for a point `distance` in front of the eye, from
// the projection matrix that gluPerspective makes.
double glWindowDepth(double distance) {
  const double n = ViewProjection::nearPlane, f = ViewProjection::farPlane;
  const double zClip = (f + n) / (n - f) * -distance + 2. * f * n / (n - f);
  return 0.5 * (zClip / distance + 1.);
}

TEST(StrokeSample, WindowDepthsGoBackToTheirDistanceFromTheEye) {
  for (double distance : {0.01, 0.3, 1., 2.5, 40., 9000.})
    EXPECT_NEAR(viewDepthOf(glWindowDepth(distance)), distance, 1e-9 * distance) << distance;
}

// A stroke sample is the point a pixel of the pick pass shows: at the pixel's centre and
// the depth stored there, in the model's coordinates of a turned, moved and framed view.
TEST(StrokeSample, APixelOfThePickPassGivesThePointItShows) {
  Camera camera;
  camera.frame(Vector(3., -1., 2.), 0.5);
  camera.rotation = Quaternion(0.9, 0.3, -0.2, 0.25);
  camera.zoom = 0.8;
  camera.translation = Vector(0.1, -0.05, 0.);
  const int width = 64, height = 48;
  const ViewProjection view(camera, width, height);

  PickImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(3 * width * height, 255);
  image.depth.assign(width * height, 1.f);
  // Face 300 at window pixel (20, 10) (from the top), 1.7 framed units in front of the eye.
  const int x = 20, y = 10;
  const Vector shown = view.unproject(x + 0.5, y + 0.5, 1.7);
  const size_t at = size_t(pickPixelRow(height, y)) * width + x;
  const PickColor color = pickColorOf(300);
  image.rgb[3 * at] = color.r, image.rgb[3 * at + 1] = color.g, image.rgb[3 * at + 2] = color.b;
  image.depth[at] = static_cast<float>(glWindowDepth(1.7));

  EXPECT_EQ(image.faceAt(x, y), 300);
  Vector point;
  ASSERT_TRUE(surfacePointAt(image, view, x, y, point));
  // Within what a float depth resolves there: a small part of one pixel.
  EXPECT_LT((point - shown).norm(), 0.1 * view.pixelSize(1.7));

  // The background, the far plane and places outside the image show no surface.
  const std::pair<int, int> nowhere[] = {{x + 1, y}, {-1, y}, {x, height}, {width, 0}};
  for (const auto& [px, py] : nowhere) {
    EXPECT_EQ(image.faceAt(px, py), kPickBackground) << px << "," << py;
    EXPECT_FALSE(surfacePointAt(image, view, px, py, point)) << px << "," << py;
  }
  image.depth[at] = 1.f;
  EXPECT_FALSE(surfacePointAt(image, view, x, y, point)) << "a face at the far plane";
}

// A drag, sample by sample: what the painter makes of it on the release.
TEST(StrokePainter, ADragBecomesTheStrokesItsSurfacePiecesMake) {
  struct Sample {
    int x, y;
    bool on;
    double px, py; // the point, on the plane z = 0
  };
  const double pixel = 0.01; // model units per pixel
  auto along = [&](int from, int to, int y) {
    std::vector<Sample> samples;
    for (int x = from; x <= to; x += 5) samples.push_back({x, y, true, x * pixel, y * pixel});
    return samples;
  };
  auto join = [](std::vector<Sample> a, const std::vector<Sample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<Sample> drag;
    std::vector<size_t> strokes; // points of each stroke made
  } cases[] = {
      {"across the surface", along(0, 40, 0), {9}},
      {"a press without motion", {{5, 5, true, 0.05, 0.05}}, {}},
      {"the same pixel again and again",
       join(along(0, 0, 0), join(along(0, 0, 0), along(0, 10, 0))),
       {3}},
      {"over the background only", {{0, 0, false, 0, 0}, {10, 0, false, 0, 0}}, {}},
      {"off the surface and back",
       join(join(along(0, 20, 0), {{25, 0, false, 0, 0}}), along(30, 50, 0)),
       {5, 5}},
      {"a single point between two gaps",
       join(join(along(0, 10, 0),
                 {{15, 0, false, 0, 0}, {20, 0, true, 0.2, 0.}, {25, 0, false, 0, 0}}),
            along(30, 40, 0)),
       {3, 3}},
      // The pointer passes from the model's front onto a part far behind it: 5 pixels on
      // the screen, 2 model units on the model.
      {"a jump onto a far part",
       join(along(0, 20, 0), {{25, 0, true, 0.25, 2.}, {30, 0, true, 0.3, 2.}}),
       {5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokePainter painter;
    painter.add(1, 1, true, Vector(1., 1., 1.), pixel); // before any press: ignored
    painter.begin();
    for (const Sample& s : c.drag) painter.add(s.x, s.y, s.on, Vector(s.px, s.py, 0.), pixel);
    EXPECT_TRUE(painter.painting());
    const std::vector<std::vector<Vector>> made = painter.finish();
    EXPECT_FALSE(painter.painting());
    std::vector<size_t> sizes;
    for (const std::vector<Vector>& stroke : made) sizes.push_back(stroke.size());
    EXPECT_EQ(sizes, c.strokes);
    EXPECT_EQ(painter.shown(), made);
  }
}

TEST(StrokePainter, TheDragShowsWhileItIsPaintedAndTheStrokesStayUntilCleared) {
  StrokePainter painter;
  painter.setShown({{Vector(0., 0., 0.), Vector(1., 0., 0.)}});
  painter.begin();
  painter.add(10, 10, true, Vector(0., 1., 0.), 0.01);
  // A press on the surface shows a dot at once.
  ASSERT_EQ(painter.polylines().size(), 2u);
  EXPECT_EQ(painter.polylines()[1], std::vector<Vector>{Vector(0., 1., 0.)});
  painter.add(12, 10, true, Vector(0.02, 1., 0.), 0.01);
  EXPECT_EQ(painter.polylines()[1].size(), 2u);
  painter.finish();
  EXPECT_EQ(painter.shown().size(), 2u);
  EXPECT_EQ(painter.polylines(), painter.shown());
  painter.clear();
  EXPECT_TRUE(painter.shown().empty());
  EXPECT_TRUE(painter.polylines().empty());
}

TEST(SingularityEditTable, ClassifiesByIndices) {
  struct Case {
    double first, second;
    SingularityEdit edit;
  };
  const Case cases[] = {
      {0., 0., SingularityEdit::CreatePair},    {0.5, -0.5, SingularityEdit::CancelPair},
      {-0.5, 0.5, SingularityEdit::CancelPair}, {0.5, 0., SingularityEdit::Move},
      {0., -0.5, SingularityEdit::Move},        {0.5, 0.5, SingularityEdit::None},
      {-0.5, -0.5, SingularityEdit::None},      {1., -0.5, SingularityEdit::None},
      {1., -1., SingularityEdit::CancelPair},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifySingularityEdit(c.first, c.second), c.edit)
        << c.first << " then " << c.second;
  }
}

// Singularity indices of five face records (LineField::singularityIndex); the last
// stands for a boundary loop, which the face list holds like any other face.
TEST(SingularityEditTable, AppliesEditsAndKeepsTheIndexSum) {
  struct Case {
    const char* name;
    std::vector<double> before;
    int first, second;
    SingularityEdit edit;
    std::vector<double> after;
  };
  const Case cases[] = {
      {"empty face twice", {0, 0, 0, 0, 0}, 2, 2, SingularityEdit::None, {0, 0, 0, 0, 0}},
      {"singular face twice", {0.5, 0, 0, 0, 0}, 0, 0, SingularityEdit::None, {0.5, 0, 0, 0, 0}},
      {"two empty faces", {0, 0, 0, 0, 0}, 1, 3, SingularityEdit::CreatePair, {0, 0.5, 0, -0.5, 0}},
      {"cancel in the same order",
       {0, 0.5, 0, -0.5, 0},
       1,
       3,
       SingularityEdit::CancelPair,
       {0, 0, 0, 0, 0}},
      {"cancel in the other order",
       {0, 0.5, 0, -0.5, 0},
       3,
       1,
       SingularityEdit::CancelPair,
       {0, 0, 0, 0, 0}},
      {"move positive", {0.5, 0, 0, -0.5, 0}, 0, 2, SingularityEdit::Move, {0, 0, 0.5, -0.5, 0}},
      {"move onto it from empty",
       {0, 0, 0, -0.5, 0},
       2,
       3,
       SingularityEdit::Move,
       {0, 0, -0.5, 0, 0}},
      {"same sign", {0.5, 0.5, -1, 0, 0}, 0, 1, SingularityEdit::None, {0.5, 0.5, -1, 0, 0}},
      {"background second",
       {0, 0, 0, 0, 0},
       1,
       kPickBackground,
       SingularityEdit::None,
       {0, 0, 0, 0, 0}},
      {"background first",
       {0.5, 0, 0, 0, -0.5},
       kPickBackground,
       0,
       SingularityEdit::None,
       {0.5, 0, 0, 0, -0.5}},
      {"no earlier pick", {0, 0, 0, 0, 0}, -1, 2, SingularityEdit::None, {0, 0, 0, 0, 0}},
      {"one past the list", {0, 0, 0, 0, 0}, 2, 5, SingularityEdit::None, {0, 0, 0, 0, 0}},
      {"last face of the list",
       {0, 0, 0, 0, 0},
       0,
       4,
       SingularityEdit::CreatePair,
       {0.5, 0, 0, 0, -0.5}},
  };
  for (const Case& c : cases) {
    std::vector<double> after = c.before;
    EXPECT_EQ(editSingularityPair(after, c.first, c.second), c.edit) << c.name;
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(std::accumulate(after.begin(), after.end(), 0.),
              std::accumulate(c.before.begin(), c.before.end(), 0.))
        << c.name;
  }
}

TEST(SingularityEditTable, CreateThenRepeatCancelsBackToStart) {
  std::vector<double> indices = {0, 0, 0, 0, 0};
  EXPECT_EQ(editSingularityPair(indices, 2, 0), SingularityEdit::CreatePair);
  EXPECT_EQ(indices, (std::vector<double>{-0.5, 0, 0.5, 0, 0}));
  EXPECT_EQ(editSingularityPair(indices, 2, 0), SingularityEdit::CancelPair);
  EXPECT_EQ(indices, (std::vector<double>{0, 0, 0, 0, 0}));
}

} // namespace

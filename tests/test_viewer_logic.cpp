// Viewer logic that needs no window: arcball arithmetic, TGA bytes, the
// viewer state file and close-up views, the phases drawn on singular faces,
// where the viewer writes its files and finds its shaders.
#include "Camera.h"
#include "Image.h"
#include "ModelBounds.h"
#include "OutputFiles.h"
#include "Overlay.h"
#include "ResourceFiles.h"
#include "SingularFace.h"
#include "TestMeshes.h"
#include "ViewProjection.h"
#include "ViewerArguments.h"
#include "ViewerState.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Korvo;
namespace fs = std::filesystem;

namespace {

// An absolute tolerance, meant for values of about size one such as quaternion components. Tests
// on larger numbers pass their own, wider bound.
constexpr double kTol = 1e-12;

// Compares component by component, so q and -q count as different although they turn a vector the
// same way. A change that flips the sign of a result fails here. A tolerance of 0.0 demands exact
// equality.
void expectQuaternionNear(const Quaternion& a, const Quaternion& b, double tol = kTol) {
  EXPECT_NEAR(a.s, b.s, tol);
  EXPECT_NEAR(a.v.x, b.v.x, tol);
  EXPECT_NEAR(a.v.y, b.v.y, tol);
  EXPECT_NEAR(a.v.z, b.v.z, tol);
}

// Unit rotation by `angle` radians about the unit axis (x, y, z).
Quaternion axisAngle(double angle, double x, double y, double z) {
  // Half the angle, because a rotation multiplies by the quaternion on both sides and so applies
  // it twice. A quarter turn about z gives (cos 45°, 0, 0, sin 45°). The axis is not normalised,
  // so callers must pass one of length 1.
  const double s = std::sin(angle / 2);
  return Quaternion(std::cos(angle / 2), s * x, s * y, s * z);
}

using TestMeshes::TempDir;

// Whole files, bytes as they are.
std::string readBytes(const std::string& path) { return TestMeshes::readText(path); }
// The function must return void because ASSERT_TRUE leaves it with a plain return. A failed write
// ends this helper alone: the calling test is marked failed but runs on.
void writeBytes(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(TestMeshes::writeText(path, bytes)) << path;
}

} // namespace

// --- Camera --------------------------------------------------------------

TEST(CameraArcball, ClickToSphereInsideAndOutsideTheCircle) {
  // The top left corner maps to (-1, -1), which lies outside the unit circle. Pulled back to
  // length 1 it becomes (-r, -r) with r = sqrt(0.5).
  const double r = std::sqrt(0.5);
  struct Case {
    const char* name;
    int x, y, w, h;
    // Each axis is scaled by its own window size to run from -1 to 1, and z lifts the point onto
    // the unit sphere. In the wide viewport 150 of 200 gives 2 * 0.75 - 1 = 0.5, 75 of 100 also
    // gives 0.5, and z = sqrt(1 - 0.25 - 0.25) = r.
    Quaternion expected;
  } cases[] = {
      {"centre", 50, 50, 100, 100, Quaternion(0, 0, 0, 1)},
      {"half right", 75, 50, 100, 100, Quaternion(0, 0.5, 0, std::sqrt(0.75))},
      // y counts down from the top and enters unflipped
      {"bottom edge", 50, 100, 100, 100, Quaternion(0, 0, 1, 0)},
      {"top left corner", 0, 0, 100, 100, Quaternion(0, -r, -r, 0)},
      {"far outside", 400, 50, 100, 100, Quaternion(0, 1, 0, 0)},
      {"wide viewport", 150, 75, 200, 100, Quaternion(0, 0.5, 0.5, r)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Quaternion p = Camera::clickToSphere(c.x, c.y, c.w, c.h);
    expectQuaternionNear(p, c.expected);
    // Outside the circle the point is scaled onto its rim with z = 0, so the length stays 1 there
    // too. The drag product q * p.bar() is a pure rotation only if both points have unit length.
    EXPECT_NEAR(p.norm(), 1.0, kTol);
  }
}

TEST(CameraArcball, DragFoldsIntoRotationOnRelease) {
  Camera camera;
  const Quaternion start = axisAngle(0.3, 0, 1, 0);
  camera.rotation = start;

  // The press lands at (-0.2, 0) and the drag goes on to (0.4, -0.4), both inside the circle, so
  // neither point is pulled to the rim.
  const Quaternion p = Camera::clickToSphere(40, 50, 100, 100);
  const Quaternion q = Camera::clickToSphere(70, 30, 100, 100);
  camera.press(p);
  expectQuaternionNear(camera.currentRotation(), start); // a press alone turns nothing
  camera.drag(q, 1000);
  const Quaternion during = camera.currentRotation();
  // The order of the factors matters. The start rotation stands on the right and acts first, so
  // the drag turns the model about the axes of the view and not about the model's own turned axes.
  expectQuaternionNear(during, q * p.bar() * start);

  camera.release(1000 + 500000); // half a second later: no momentum
  expectQuaternionNear(camera.rotation, q * p.bar() * start);
  expectQuaternionNear(camera.currentRotation(), during); // no jump at release
  // Release has already folded the drag into the rotation, so both points must return to the
  // identity. If they stayed, currentRotation would count the same drag a second time. The
  // tolerance 0.0 asks for an exact reset, not one that leaves rounding behind.
  expectQuaternionNear(camera.clickPoint, Quaternion(1.0), 0.0);
  expectQuaternionNear(camera.dragPoint, Quaternion(1.0), 0.0);
  expectQuaternionNear(camera.momentum, Quaternion(1.0), 0.0);
}

TEST(CameraArcball, PressAndReleaseWithoutMotionKeepsRotation) {
  Camera camera;
  camera.rotation = axisAngle(1.1, 0, 0, 1);
  const Quaternion before = camera.rotation;
  camera.press(Camera::clickToSphere(10, 80, 100, 100));
  // Five ticks after the last motion is well inside the 0.1 s in which a release can start a spin,
  // so this is the case where a leftover drag point would show. The press alone must have set the
  // drag point to match the click point.
  camera.release(camera.lastMotionTime + 5);
  expectQuaternionNear(camera.rotation, before);
}

TEST(CameraArcball, MomentumOnlyAfterAQuickRelease) {
  const Quaternion p = Camera::clickToSphere(50, 50, 100, 100);
  const Quaternion q1 = Camera::clickToSphere(55, 50, 100, 100);
  const Quaternion q2 = Camera::clickToSphere(60, 52, 100, 100);
  // The spin comes from the last drag step alone, q1 to q2, and the earlier step from p to q1
  // plays no part. That step is mixed 3 % to 97 % with the identity and normalised again, so one
  // idle step turns the model by about 3 % of the last mouse step.
  const Quaternion flick = (0.03 * (q2 * q1.bar()) + Quaternion(0.97)).unit();
  struct Case {
    const char* name;
    long ticksAfterMotion; // clock() ticks, 10^6 per second
    Quaternion expected;
  } cases[] = {
      {"immediately", 0, flick},
      {"just under 0.1 s", 99999, flick},
      {"at 0.1 s", 100000, Quaternion(1.0)},
      {"much later", 3000000, Quaternion(1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera camera;
    camera.press(p);
    camera.drag(q1, 2000000);
    camera.drag(q2, 2001000);
    // The wait is counted from the second drag at tick 2001000, not from the press. With 99999
    // ticks the release comes at 2100999 and still spins; with 100000 it does not, so the limit
    // itself is excluded.
    camera.release(2001000 + c.ticksAfterMotion);
    expectQuaternionNear(camera.momentum, c.expected);
  }
}

TEST(CameraArcball, IdleStepSpinsAndDecaysMomentum) {
  Camera camera;
  const Quaternion spin = axisAngle(0.02, 0, 1, 0);
  camera.momentum = spin;
  // One step applies the momentum to the rotation once, which from the identity gives the spin
  // itself, however many seconds are passed. The seconds set the decay instead.
  camera.step(1.0); // one second: half way towards the identity
  expectQuaternionNear(camera.rotation, spin);
  expectQuaternionNear(camera.momentum, (0.5 * spin + Quaternion(0.5)).unit());

  // The identity's share of the mix grows by one half per second and reaches 1 after two seconds,
  // so the momentum must land on the identity here and not overshoot into a turn the other way.
  camera.step(2.0); // two seconds: the momentum is gone
  expectQuaternionNear(camera.momentum, Quaternion(1.0));

  // Without momentum, idling never moves the model.
  Camera still;
  still.rotation = axisAngle(0.7, 1, 0, 0);
  const Quaternion before = still.rotation;
  // idle() takes no time argument, so the test cannot rely on how long a pass lasts. An identity
  // momentum must stay the identity under the decay, whatever the elapsed time.
  for (int i = 0; i < 5; ++i) still.idle();
  expectQuaternionNear(still.rotation, before);
}

TEST(CameraArcball, RotationMatrixMatchesTheQuaternion) {
  // A quarter turn about z, column-major: x goes to y, y to -x.
  double m[16];
  Camera::rotationMatrix(axisAngle(M_PI / 2, 0, 0, 1), m);
  // Each group of four is one column: the first, (0, 1, 0, 0), is where x goes, and the second,
  // (-1, 0, 0, 0), is where y goes. A row-major matrix would have the 1 and the -1 exchanged and
  // turn the model the other way.
  const double quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], quarter[i], kTol) << "entry " << i;

  // In general M v equals the rotated vector r v conj(r).
  const Quaternion r = axisAngle(0.9, 2 / 3.0, -1 / 3.0, 2 / 3.0);
  // The axis has length 1 because 4/9 + 1/9 + 4/9 = 1. With three unequal or signed components a
  // swapped index or a lost sign in the matrix shows up, which a turn about one coordinate axis
  // can hide.
  Camera::rotationMatrix(r, m);
  const Vector vs[] = {Vector(1, 0, 0), Vector(0.3, -2, 0.5), Vector(-1, 4, 7)};
  for (const Vector& v : vs) {
    // The vector is put in as a quaternion with real part 0 and multiplied from both sides. The
    // real part of the product is 0 again up to rounding, so just the vector part is compared.
    const Vector expected = (r * Quaternion(0., v) * r.bar()).v;
    for (int row = 0; row < 3; ++row) {
      // Entry (row, column) sits at m[4 * column + row]. The fourth column, m[12 + row], is added
      // as a translation and has to be 0 for a pure rotation.
      const double mv = m[row] * v.x + m[4 + row] * v.y + m[8 + row] * v.z + m[12 + row];
      EXPECT_NEAR(mv, expected[row], 1e-12);
    }
  }
  EXPECT_EQ(m[15], 1.0);
  EXPECT_EQ(m[3], 0.0);
  EXPECT_EQ(m[12], 0.0);
}

TEST(CameraArcball, ZoomAndMoveStepsChangeOneFieldEach) {
  struct Case {
    const char* name;
    // Pointers to the step methods let one loop run all six. The columns after it hold the signed
    // change each step makes. Note the horizontal signs: moveLeft raises translation.x by 0.03 and
    // moveRight lowers it.
    void (Camera::*op)();
    double dZoom, dX, dY;
  } cases[] = {
      {"zoomIn", &Camera::zoomIn, -0.03, 0, 0},    {"zoomOut", &Camera::zoomOut, 0.03, 0, 0},
      {"moveUp", &Camera::moveUp, 0, 0, 0.03},     {"moveDown", &Camera::moveDown, 0, 0, -0.03},
      {"moveLeft", &Camera::moveLeft, 0, 0.03, 0}, {"moveRight", &Camera::moveRight, 0, -0.03, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera camera;
    (camera.*c.op)();
    // All three values are checked after every step, the unchanged ones included, so a step that
    // also touches another field fails.
    EXPECT_NEAR(camera.zoom, 1.0 + c.dZoom, kTol);
    EXPECT_NEAR(camera.translation.x, c.dX, kTol);
    EXPECT_NEAR(camera.translation.y, c.dY, kTol);
    EXPECT_EQ(camera.translation.z, 0.0);
  }
  Camera camera; // zoom is unbounded and crosses 0
  // 34 steps of 0.03 take 1.02 off the starting zoom of 1, which leaves -0.02; after 33 steps it
  // would still be 0.01. Code that restores a stored zoom therefore has to expect zero and
  // negative values.
  for (int i = 0; i < 34; ++i) camera.zoomIn();
  EXPECT_LT(camera.zoom, 0.0);
}

// A tetrahedron in model units 50 times a unit one, its box centred at (100, -20, 7):
// framed, its vertices lie within framedRadius of the origin with one on it, whatever
// the units; the view steps are then relative to the model.
TEST(CameraFrame, BoundingSphereMapsOntoTheFramedRadius) {
  // The vertices are four alternating corners of a cube with half edge 50: (150, 30, 57) less the
  // centre (100, -20, 7) is (50, 50, 50). Each vertex is thus 50 * sqrt(3), about 86.6, from the
  // centre.
  const Mesh tetra =
      TestMeshes::meshFromObj("v 150 30 57\nv 50 -70 57\nv 50 30 -43\nv 150 -70 -43\n"
                              "f 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n");
  const BoundingSphere bounds = boundingSphere(tetra);
  EXPECT_NEAR((bounds.centre - Vector(100., -20., 7.)).norm(), 0., 1e-12);
  EXPECT_NEAR(bounds.radius, 50. * std::sqrt(3.), 1e-9);

  Camera camera;
  // Set before framing, so that the check further down can tell whether frame() touches the zoom.
  camera.zoom = 0.5;
  camera.frame(bounds.centre, bounds.radius);
  EXPECT_NEAR(camera.frameScale, Camera::framedRadius / (50. * std::sqrt(3.)), 1e-15);
  for (const Vertex& v : tetra.vertices) {
    const Vector framed = camera.frameScale * (v.position - camera.frameCentre);
    // In this tetrahedron all four vertices are equally far from the centre, so each one lands on
    // the framed radius exactly and not just within it.
    EXPECT_NEAR(framed.norm(), Camera::framedRadius, 1e-12);
    // toModel undoes the framing. The bound is wider than for the framed point because going back
    // multiplies the rounding error by the model's size and adds a centre near 100.
    EXPECT_NEAR((camera.toModel(framed) - v.position).norm(), 0., 1e-9);
  }
  EXPECT_EQ(camera.zoom, 0.5) << "framing leaves the view's own settings";

  // Reset: a fresh camera's view in the same frame.
  camera.rotation = Quaternion(0.5, 0.5, 0.5, 0.5);
  // A spin under way must end as well: if reset left the momentum, the next idle step would turn
  // the model out of the fresh view again.
  camera.momentum = Quaternion(0.9, 0.1, 0., 0.);
  camera.translation = Vector(0.3, -0.2, 0.);
  camera.resetView();
  expectQuaternionNear(camera.rotation, Quaternion(1.0));
  expectQuaternionNear(camera.momentum, Quaternion(1.0));
  EXPECT_EQ(camera.zoom, 1.0);
  EXPECT_EQ(camera.translation.norm(), 0.0);
  // The frame belongs to the mesh, not to the view. If reset cleared it, a mesh in large units
  // would jump out of the window.
  EXPECT_NEAR((camera.frameCentre - Vector(100., -20., 7.)).norm(), 0., 1e-12);
  EXPECT_EQ(camera.frameScale, Camera::framedRadius / bounds.radius);
}

TEST(CameraFrame, MeshesWithoutExtentKeepScaleOne) {
  // Each of these radii would give a useless scale if divided by: 0 and 1e-320 lead to infinity,
  // an infinite radius to 0, and NaN to NaN. frame() falls back to scale 1 in such cases.
  const double inf = INFINITY, nan = NAN;
  const struct Case {
    const char* name;
    Vector centre;
    double radius;
    // The centre is kept whenever it is finite, even with an infinite radius, and becomes the
    // origin when a coordinate is NaN.
    Vector expectedCentre;
  } cases[] = {
      {"no vertices", Vector(0., 0., 0.), 0., Vector(0., 0., 0.)},
      {"one point", Vector(3., 4., 5.), 0., Vector(3., 4., 5.)},
      {"infinite radius", Vector(1., 2., 3.), inf, Vector(1., 2., 3.)},
      {"not a number", Vector(nan, 0., 0.), nan, Vector(0., 0., 0.)},
      {"tiny radius", Vector(0., 0., 0.), 1e-320, Vector(0., 0., 0.)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera camera;
    camera.frame(c.centre, c.radius);
    // Exact comparison also catches NaN, which equals nothing, not even itself. The same holds for
    // the norm of the difference in the centre check.
    EXPECT_EQ(camera.frameScale, 1.0);
    EXPECT_EQ((camera.frameCentre - c.expectedCentre).norm(), 0.0);
  }
  // Ties the first row of the table to the real source of its values: an empty mesh must give
  // radius 0, not a leftover from an empty minimum and maximum.
  EXPECT_EQ(boundingSphere(Mesh()).radius, 0.0);
}

// --- Image ----------------------------------------------------------------

TEST(ImageTga, HeaderAndSizeOfA640By480Screenshot) {
  TempDir dir;
  const Image image(640, 480);
  ASSERT_EQ(image.write(dir.file("shot.tga").c_str()), 0);
  const std::string bytes = readBytes(dir.file("shot.tga"));
  // 18 header bytes and 640 * 480 * 3 = 921600 bytes of samples. An exact match also shows that
  // nothing is appended after the pixels.
  ASSERT_EQ(bytes.size(), 18u + 921600u);
  // Type 2 means uncompressed true colour and 24 is the bits per pixel. Sizes are stored low byte
  // first: 640 = 0x0280 becomes 0x80, 0x02 and 480 = 0x01E0 becomes 0xE0, 0x01, whatever the byte
  // order of the machine.
  const unsigned char header[18] = {0, 0, 2, 0,    0,    0,    0,    0,  0,
                                    0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 24, 0};
  for (int i = 0; i < 18; ++i) {
    // char may be signed, in which case 0x80 and 0xE0 would read as negative numbers and not match
    // the table without the cast.
    EXPECT_EQ(static_cast<unsigned char>(bytes[i]), header[i]) << "header byte " << i;
  }
}

// Samples go to the file in the order they are stored, with no swap of channels. TGA puts blue
// first, so the caller has to store blue, green, red for the colours to come out right.
TEST(ImageTga, SamplesBecomeTruncatedBytesInStorageOrder) {
  TempDir dir;
  Image image(2, 1);
  // 1/255 checks that truncation does not drop a value that should be exactly 1 down to 0. The
  // sample 2.0 is above the range: 510 is 0x1FE and its low byte 0xFE is 254, so values above 1
  // wrap and do not saturate.
  image.pixels = {1.0f, 0.5f, 0.0f, 0.999f, 1.0f / 255.0f, 2.0f};
  ASSERT_EQ(image.write(dir.file("px.tga").c_str()), 0);
  const std::string bytes = readBytes(dir.file("px.tga"));
  ASSERT_EQ(bytes.size(), 18u + 6u);
  // 255, 127 (127.5 truncated), 0, 254 (254.745), 1, 510 -> low byte 254
  const unsigned char expected[6] = {255, 127, 0, 254, 1, 254};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(bytes[18 + i]), expected[i]) << "sample " << i;
  }
}

TEST(ImageTga, WriteFailureIsReportedNotFatal) {
  const Image image(4, 4);
  TestMeshes::StreamCapture stderrCapture;
  // The folder does not exist, so opening the file fails. The caller gets 1 and a line with the
  // system's reason, and the program goes on.
  const int result = image.write("/nonexistent-dir/frames/viewer00000000.tga");
  EXPECT_EQ(stderrCapture.text(),
            "Error: could not open file /nonexistent-dir/frames/viewer00000000.tga for output: "
            "No such file or directory\n");
  EXPECT_EQ(result, 1);
}

TEST(ImageTga, ReadBackSwapsToRedGreenBlue) {
  TempDir dir;
  Image image(3, 2);
  // 18 samples with byte values 3, 13, up to 173, all different and below 256. Any exchange of
  // channels, pixels or rows therefore changes a compared value.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = (10.0f * i + 3) / 255.0f;
  ASSERT_EQ(image.write(dir.file("rt.tga").c_str()), 0);

  Image back;
  ASSERT_EQ(back.read(dir.file("rt.tga").c_str()), 0);
  ASSERT_EQ(back.width(), 3);
  ASSERT_EQ(back.height(), 2);
  ASSERT_EQ(back.pixels.size(), image.pixels.size());
  for (size_t p = 0; p < image.pixels.size(); p += 3) {
    // p is the index of a pixel's first sample. Reading exchanges the first and third sample and
    // leaves green in place, while writing exchanges nothing. An image that was read and is
    // written again unchanged thus has red and blue swapped in the new file.
    EXPECT_FLOAT_EQ(back.pixels[p], image.pixels[p + 2]) << "pixel " << p / 3;
    EXPECT_FLOAT_EQ(back.pixels[p + 1], image.pixels[p + 1]) << "pixel " << p / 3;
    EXPECT_FLOAT_EQ(back.pixels[p + 2], image.pixels[p]) << "pixel " << p / 3;
  }
}

namespace {
// A TGA header as bytes, with an optional identification field and colour map.
std::string tgaHeader(int type, int width, int height, int bits, int idLength = 0,
                      int colourMapType = 0, int mapLength = 0, int mapBits = 0) {
  // All 18 bytes start at 0, and those not set below stay 0, among them the image origin and the
  // descriptor byte.
  std::string h(18, '\0');
  h[0] = static_cast<char>(idLength);
  h[1] = static_cast<char>(colourMapType);
  h[2] = static_cast<char>(type);
  // Two-byte fields go low byte first: a map of 256 entries gives the bytes 0 and 1.
  h[5] = static_cast<char>(mapLength & 0xff);
  h[6] = static_cast<char>(mapLength >> 8);
  h[7] = static_cast<char>(mapBits);
  h[12] = static_cast<char>(width & 0xff);
  h[13] = static_cast<char>((width >> 8) & 0xff);
  // The masks let a test pass 0xFFFF, which fills both bytes with 0xFF. The reader takes the field
  // as a signed 16-bit number and sees -1.
  h[14] = static_cast<char>(height & 0xff);
  h[15] = static_cast<char>((height >> 8) & 0xff);
  h[16] = static_cast<char>(bits);
  return h;
}
} // namespace

TEST(ImageTga, ReadsThirtyTwoBitsAfterIdentificationAndColourMap) {
  TempDir dir;
  // 2 x 1 pixels, BGRA, behind a 3-byte id field and a 2-entry 24-bit map.
  const std::string pixels = {10, 20, 30, 40, 50, 60, 70, 80};
  // The reader must skip the 3 identification bytes and the map's 2 * 24 / 8 = 6 bytes, 9 in all,
  // before the pixels begin. The filler 0x7F would come back as 127/255 if it stopped short, a
  // value that is not among the pixels.
  writeBytes(dir.file("a.tga"),
             tgaHeader(2, 2, 1, 32, 3, 1, 2, 24) + "abc" + std::string(6, '\x7f') + pixels);
  Image image;
  ASSERT_EQ(image.read(dir.file("a.tga").c_str()), 0);
  ASSERT_EQ(image.pixels.size(), 8u);
  // With four samples per pixel the file's order is kept, so blue comes first here, unlike the
  // 24-bit read, which swaps to red first. The byte values stay below 128, so a signed char does
  // not turn negative in the division.
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(image.pixels[i], pixels[i] / 255.0f) << i;
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 1);
}

TEST(ImageTga, ReadRejectsBadFilesAndKeepsTheImage) {
  TempDir dir;
  const std::string p = dir.file("bad.tga");
  const std::string typeMessage =
      "Error: input must be uncompressed RGB image with 24 or 32 bits per pixel.\n";
  struct Case {
    const char* name;
    std::string bytes;
    // Sizes in the messages count pixel data alone: 2 x 2 x 3 = 12 bytes wanted with 11 present.
    // In the colour map case the map claims 256 * 3 = 768 bytes while three follow, and the
    // shortage is reported as the missing 1 x 1 x 3 = 3 bytes of pixels.
    std::string message;
  } cases[] = {
      {"run-length encoded", tgaHeader(10, 1, 1, 24) + "abc", typeMessage},
      {"16 bits per pixel", tgaHeader(2, 1, 1, 16) + "ab", typeMessage},
      {"zero width", tgaHeader(2, 0, 4, 24), "Error: image " + p + " has invalid size 0 x 4.\n"},
      {"negative height", tgaHeader(2, 2, 0xFFFF, 24),
       "Error: image " + p + " has invalid size 2 x -1.\n"},
      {"pixel data cut short", tgaHeader(2, 2, 2, 24) + std::string(11, 'x'),
       "Error: image " + p + " is truncated: expected 12 bytes of pixel data.\n"},
      {"colour map cut short", tgaHeader(2, 1, 1, 24, 0, 1, 256, 24) + "abc",
       "Error: image " + p + " is truncated: expected 3 bytes of pixel data.\n"},
      {"short header", std::string(10, '\0'),
       "Error: image " + p + " is truncated: expected 18 bytes of header.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(p, c.bytes);
    Image image(1, 1);
    // Recognisable values in the image before the read. A failed read must leave both them and the
    // size alone, so the reader may replace the image only once the whole file has proved good.
    image.pixels = {0.25f, 0.5f, 0.75f};
    TestMeshes::StreamCapture stderrCapture;
    const int result = image.read(p.c_str());
    EXPECT_EQ(stderrCapture.text(), c.message);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(image.width(), 1);
    EXPECT_EQ(image.pixels, (std::vector<float>{0.25f, 0.5f, 0.75f}));
  }

  Image image;
  TestMeshes::StreamCapture stderrCapture;
  EXPECT_EQ(image.read(dir.file("missing.tga").c_str()), 1);
  EXPECT_EQ(stderrCapture.text(), "Error: could not open file " + dir.file("missing.tga") +
                                      " for input: No such file or directory\n");
}

// Eight digits is a least width, not a limit: 100000000 has nine and keeps them all. Cutting it to
// eight would give the name of another picture. Without further arguments the folder is "frames",
// the prefix "viewer" and the ending ".tga".
TEST(ImageTga, ScreenshotNamesPadToEightDigitsWithoutCutting) {
  EXPECT_EQ(screenshotPath(0), "frames/viewer00000000.tga");
  EXPECT_EQ(screenshotPath(42), "frames/viewer00000042.tga");
  EXPECT_EQ(screenshotPath(99999999), "frames/viewer99999999.tga");
  EXPECT_EQ(screenshotPath(100000000), "frames/viewer100000000.tga");
  EXPECT_EQ(screenshotPath(3, ".png", "shots"), "shots/viewer00000003.png");
}

// Screenshots named after a mesh, in the working directory ("" folder) or another one.
TEST(ImageTga, ScreenshotNamesWithAPrefixAndWithoutAFolder) {
  EXPECT_EQ(screenshotPath(0, ".tga", "", "fandisk.screenshot"), "fandisk.screenshot00000000.tga");
  EXPECT_EQ(screenshotPath(12, ".png", "out", "fandisk.screenshot"),
            "out/fandisk.screenshot00000012.png");
  // A folder that is not empty always gets a slash after it, even "/" itself, hence the double
  // one. The prefix replaces "viewer" as it stands, so any dot before the number has to be part of
  // it.
  EXPECT_EQ(screenshotPath(1, ".png", "/", "m."), "//m.00000001.png");
}

// A run goes on after the highest picture already in the folder, whichever of the two
// kinds it is; names that are not screenshots do not count.
TEST(ScreenshotNumbers, ContinueAfterTheHighestPictureInTheFolder) {
  const struct Case {
    const char* name;
    std::vector<std::string> files;
    // The next number is the highest one found plus 1, compared as a number and not as text:
    // "100000000" sorts before "99999999" as text, yet gives 100000001. A folder without pictures
    // starts at 0.
    long long expected;
  } cases[] = {
      {"empty folder", {}, 0},
      {"one earlier run",
       {"viewer00000000.tga", "viewer00000000.png", "viewer00000001.tga", "viewer00000001.png"},
       2},
      {"a png alone counts", {"viewer00000003.tga", "viewer00000007.png"}, 8},
      {"a gap is not filled", {"viewer00000000.tga", "viewer00000005.tga"}, 6},
      {"nine digits", {"viewer99999999.tga", "viewer100000000.png"}, 100000001},
      {"not screenshots",
       {"viewer0000001.tga", "viewer00000009.jpg", "other00000004.tga", "viewer0000000x.tga",
        "viewer00000002.tga.part123", "xviewer00000006.png", "viewer1234567890123456789.tga"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // One byte of content is enough, because the numbers are taken from the file names and the
    // files need not be real images.
    for (const std::string& f : c.files) writeBytes(dir.file(f), "x");
    EXPECT_EQ(nextScreenshotNumber(dir.path()), c.expected);
  }
  // A folder that does not exist counts as empty and is not an error.
  EXPECT_EQ(nextScreenshotNumber("/nonexistent-dir/frames"), 0);
}

// With a prefix only that prefix's pictures count: the fixed names and other meshes'
// pictures in the same folder do not.
TEST(ScreenshotNumbers, APrefixCountsOnlyItsOwnPictures) {
  TempDir dir;
  for (const char* f : {"viewer00000009.tga", "bunny.screenshot00000004.png",
                        "fan.screenshot00000002.tga", "fan.screenshot0000003.tga"})
    writeBytes(dir.file(f), "x");
  // The highest is 2, not 3, because "fan.screenshot0000003.tga" has seven digits and so is not a
  // screenshot name.
  EXPECT_EQ(nextScreenshotNumber(dir.path(), "fan.screenshot"), 3);
  EXPECT_EQ(nextScreenshotNumber(dir.path(), "bunny.screenshot"), 5);
  EXPECT_EQ(nextScreenshotNumber(dir.path()), 10);
  // The number is both input and output: the search starts at 2, finds that
  // fan.screenshot00000002.tga exists, and hands back 3. An empty string as the result means
  // success.
  long long number = 2;
  ASSERT_EQ(reserveScreenshot(number, dir.path(), "fan.screenshot"), "");
  EXPECT_EQ(number, 3);
  EXPECT_TRUE(fs::exists(dir.file("fan.screenshot00000003.png")));
  // Nothing was written under number 3, so its two files are still empty and releasing removes
  // them.
  releaseScreenshot(3, dir.path(), "fan.screenshot");
  EXPECT_FALSE(fs::exists(dir.file("fan.screenshot00000003.tga")));
  EXPECT_EQ(readBytes(dir.file("fan.screenshot00000002.tga")), "x");
}

// A claimed number has both names to itself: numbers whose .tga or .png exists are
// passed over and those files keep their bytes.
TEST(ScreenshotNumbers, AClaimNeverTakesTheNameOfAnExistingPicture) {
  TempDir dir;
  // One number is taken through its .tga and the next through its .png, so both ways of being
  // passed over are met on the way from 2 to 4.
  writeBytes(dir.file("viewer00000002.tga"), "earlier tga");
  writeBytes(dir.file("viewer00000003.png"), "earlier png");
  long long number = 2;
  ASSERT_EQ(reserveScreenshot(number, dir.path()), "");
  EXPECT_EQ(number, 4);
  EXPECT_EQ(readBytes(dir.file("viewer00000002.tga")), "earlier tga");
  EXPECT_EQ(readBytes(dir.file("viewer00000003.png")), "earlier png");
  EXPECT_FALSE(fs::exists(dir.file("viewer00000002.png"))) << "a passed-over claim is undone";
  // Together with the check before it this covers either order of claiming. If the .tga is made
  // first, number 3 leaves half a claim to undo; if the .png is first, number 2 does.
  EXPECT_FALSE(fs::exists(dir.file("viewer00000003.tga")));
  EXPECT_TRUE(fs::exists(dir.file("viewer00000004.tga")));
  EXPECT_TRUE(fs::exists(dir.file("viewer00000004.png")));

  // The claim is taken: the next one moves on.
  long long next = 4;
  // Number 4 now exists as two empty files, which count as taken just like finished pictures. That
  // keeps a second claim from getting the same names before the first picture is written.
  ASSERT_EQ(reserveScreenshot(next, dir.path()), "");
  EXPECT_EQ(next, 5);

  // A written picture replaces its claim; releasing removes only what stayed empty.
  Image image(2, 1);
  ASSERT_EQ(image.write(screenshotPath(4, ".tga", dir.path()).c_str()), 0);
  releaseScreenshot(4, dir.path());
  // 18 header bytes and 2 * 1 * 3 sample bytes. The .tga is no longer empty and so survives the
  // release, while the .png, which was never written, goes.
  EXPECT_EQ(fs::file_size(dir.file("viewer00000004.tga")), 18u + 6u);
  EXPECT_FALSE(fs::exists(dir.file("viewer00000004.png")));
  // Releasing a number that was not claimed does no harm to a real picture, since a file with
  // content is left alone.
  releaseScreenshot(2, dir.path());
  EXPECT_EQ(readBytes(dir.file("viewer00000002.tga")), "earlier tga");

  // A folder that cannot hold files gives the reason and leaves nothing.
  writeBytes(dir.file("plain"), "not a folder");
  long long blocked = 0;
  // A failure other than a taken name has to end the search, because no later number could succeed
  // in such a place. The number then keeps its value and the result is the system's own text.
  EXPECT_EQ(reserveScreenshot(blocked, dir.file("plain")), "Not a directory");
  EXPECT_EQ(blocked, 0);
}

// --- Viewer state file -----------------------------------------------------

namespace {
// Exact comparison in every field, rotation included. Tests whose values pass through the file
// must round the expected state first or use numbers of at most six digits.
void expectStateEq(const ViewerState& a, const ViewerState& b) {
  expectQuaternionNear(a.rotation, b.rotation, 0.0);
  EXPECT_EQ(a.translationX, b.translationX);
  EXPECT_EQ(a.translationY, b.translationY);
  EXPECT_EQ(a.zoom, b.zoom);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.mode, b.mode);
}
} // namespace

TEST(ViewerStateFile, TenLinesInDefaultStreamFormat) {
  // The order is fixed: rotation s, x, y, z, then translation x and y, zoom, width, height and
  // mode. The lines carry no labels, so a reader knows a value by its position alone, and moving
  // one would change the meaning of existing files.
  EXPECT_EQ(formatViewerState(ViewerState()), "1\n0\n0\n0\n0\n0\n1\n512\n512\n0\n");
  ViewerState s;
  // Not a unit quaternion on purpose: formatting writes the components as they are. Six
  // significant digits turn 123456789 into 1.23457e+08, and 1e-7 shows the switch to exponent
  // form.
  s.rotation = Quaternion(0.7071067, -0.7071067, 1e-7, 123456789.0);
  s.translationX = 0.03;
  s.translationY = -0.06;
  s.zoom = 0.91;
  s.width = 800;
  s.height = 600;
  s.mode = 1;
  EXPECT_EQ(formatViewerState(s),
            "0.707107\n-0.707107\n1e-07\n1.23457e+08\n0.03\n-0.06\n0.91\n800\n600\n1\n");
}

TEST(ViewerStateFile, RoundTripKeepsSixSignificantDigits) {
  TempDir dir;
  const std::string path = dir.file(".viewer_state.txt");
  ViewerState s;
  s.rotation = axisAngle(1.234, 0.6, 0.8, 0);
  s.translationX = -0.09;
  s.translationY = 0.12;
  s.zoom = 1.4142135;
  s.width = 800;
  s.height = 600;
  s.mode = 1;
  ASSERT_EQ(writeViewerState(path, s), 0);
  // The state is written to a file with ".tmp" added and then renamed into place, so an
  // interrupted write does not leave half a state under the real name. After success the temporary
  // name must be gone.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // Six significant digits, as printf's %g rounds them.
  auto rounded = [](double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return std::strtod(text, nullptr);
  };
  ViewerState back;
  ASSERT_EQ(readViewerState(path, back), 0);
  ViewerState expected = s;
  // Index 0 is the real part and 1 to 3 are x, y and z. The other numbers in the state have six
  // digits or fewer and come back exactly, so they need no rounding.
  for (int i = 0; i < 4; ++i) expected.rotation[i] = rounded(s.rotation[i]);
  expected.zoom = 1.41421;
  expectStateEq(back, expected);

  // A second write replaces the first completely.
  ASSERT_EQ(writeViewerState(path, ViewerState()), 0);
  // The default text is a different length from the earlier one, so leftovers of the first write
  // would show at the end of the file.
  EXPECT_EQ(readBytes(path), formatViewerState(ViewerState()));
}

TEST(ViewerStateFile, BadFilesKeepDefaultsWhereValuesAreUnusable) {
  TempDir dir;
  const std::string path = dir.file(".viewer_state.txt");
  const Quaternion turned(0.5, 0.5, 0.5, 0.5);
  // Builds an expected state from the defaults and one change, so that each row spells out just
  // the fields its text is able to set.
  auto with = [](auto change) {
    ViewerState s;
    change(s);
    return s;
  };
  const ViewerState defaults;
  struct Case {
    const char* name;
    std::string text;
    // Two rules decide the result. Text that does not parse stops the reading, and the fields from
    // there on keep their defaults. A value that parses but is unusable is skipped by itself and
    // reading goes on.
    ViewerState expected;
  } cases[] = {
      {"empty", "", defaults},
      {"seven lines: camera only", "0.5\n0.5\n0.5\n0.5\n0.1\n0.2\n1.5\n", with([&](ViewerState& s) {
         s.rotation = turned;
         s.translationX = 0.1;
         s.translationY = 0.2;
         s.zoom = 1.5;
       })},
      {"not a number stops reading", "0.5\n0.5\n0.5\n0.5\nabc\n0.2\n1.5\n800\n600\n1\n",
       with([&](ViewerState& s) { s.rotation = turned; })},
      {"fractional width stops reading", "1\n0\n0\n0\n0\n0\n2\n800.5\n600\n1\n",
       with([&](ViewerState& s) { s.zoom = 2; })},
      {"zero width keeps the default width only", "1\n0\n0\n0\n0\n0\n1\n0\n600\n1\n",
       with([&](ViewerState& s) {
         // Width 0 is dropped, but the values after it are still read. Skipping a bad size must
         // not end the reading, or height and mode would be lost with it.
         s.height = 600;
         s.mode = 1;
       })},
      {"huge and negative sizes", "1\n0\n0\n0\n0\n0\n1\n20000\n-5\n1\n",
       with([&](ViewerState& s) { s.mode = 1; })},
      {"largest size accepted", "1\n0\n0\n0\n0\n0\n1\n16384\n1\n0\n", with([&](ViewerState& s) {
         // 16384 and 1 are the two ends of the accepted range and belong to it, while the row
         // before shows 20000 and -5 being refused.
         s.width = 16384;
         s.height = 1;
       })},
      {"nan zoom keeps the default zoom", "1\n0\n0\n0\n0.1\n0.2\nnan\n640\n480\n1\n",
       with([&](ViewerState& s) {
         // "nan" counts as a number that cannot be used, so just the zoom stays at its default and
         // the size and mode behind it are still taken.
         s.translationX = 0.1;
         s.translationY = 0.2;
         s.width = 640;
         s.height = 480;
         s.mode = 1;
       })},
      {"infinite rotation component keeps the whole rotation",
       "0.5\ninf\n0.5\n0.5\n0.1\n1e400\n1\n640\n480\n0\n", with([&](ViewerState& s) {
         // One infinite component drops all four, since three stored components beside a default
         // one would be a rotation nobody chose. 1e400 overflows, so translationY keeps its
         // default as well.
         s.translationX = 0.1;
         s.width = 640;
         s.height = 480;
       })},
      {"values too small for a normal double read as zero",
       "0.5\n0.5\n1e-400\n0.5\n-1e-318\n0.2\n1\n640\n480\n0\n", with([&](ViewerState& s) {
         // 1e-400 is below anything a double can hold and -1e-318 is a denormal. Both become 0 and
         // do not stop the reading, so the rotation keeps its other three components.
         s.rotation = Quaternion(0.5, 0.5, 0., 0.5);
         s.translationY = 0.2;
         s.width = 640;
         s.height = 480;
       })},
      {"explicit plus signs are numbers", "+1 0 0 0 +0.1 0 +1.5 +300 200 +1",
       with([&](ViewerState& s) {
         // A single leading plus is accepted for whole numbers as well as for fractions. Any white
         // space separates values, not just line ends.
         s.translationX = 0.1;
         s.zoom = 1.5;
         s.width = 300;
         s.height = 200;
         s.mode = 1;
       })},
      {"a second sign stops reading", "1 0 0 0 0 0 2 +-300 200 1",
       with([&](ViewerState& s) { s.zoom = 2; })},
      {"any mode as read, spaces instead of lines", "1 0 0 0 0 0 1 300 200 7",
       with([&](ViewerState& s) {
         s.width = 300;
         s.height = 200;
         // The reader passes any whole number on as the mode. Bringing it down to 0 or 1 is left
         // to clampViewerState, which has to run before the mode is used.
         s.mode = 7;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, c.text);
    ViewerState s;
    // The result is 0 even for empty or broken text: it says that the file could be read, not that
    // its values were usable. A missing file gives 1.
    EXPECT_EQ(readViewerState(path, s), 0);
    expectStateEq(s, c.expected);
  }

  ViewerState s;
  EXPECT_EQ(readViewerState(dir.file("missing.txt"), s), 1);
  expectStateEq(s, defaults);
}

TEST(ViewerStateFile, WriteFailureLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.file("no-such-dir/.viewer_state.txt");
  EXPECT_EQ(writeViewerState(path, ViewerState()), 1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A directory in the way of the rename: the old entry survives, the
  // temporary file is removed.
  const std::string blocked = dir.file("blocked");
  // The folder is given content so that the rename onto it must fail: a file cannot replace a
  // directory. The write has by then produced its temporary file, which it has to remove again.
  fs::create_directories(blocked + "/inside");
  EXPECT_EQ(writeViewerState(blocked, ViewerState()), 1);
  EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
  EXPECT_FALSE(fs::exists(blocked + ".tmp"));

  // A fifo in its place (no reader) is left alone instead of blocking the exit.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Starts at a value the function does not return in these tests, so a lambda that never ran
  // would be noticed.
  int result = -1;
  const std::string err =
      TestMeshes::captureStderr([&] { result = writeViewerState(fifo, ViewerState()); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, "Error: could not write the viewer state file " + fifo +
                     ": it is not a regular file but a fifo\n");
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  // Both simple ways of writing would go wrong here. Opening a fifo for writing blocks until
  // someone reads, and renaming over it would silently replace it with a regular file. The type is
  // therefore checked first and the entry must still be a fifo afterwards.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ViewerStateFile, CameraTravelsThroughTheState) {
  Camera camera;
  camera.rotation = axisAngle(0.4, 0, 0, 1);
  // The depth 0.5 is set although the state has no field for it, and it is lost on the way.
  camera.translation = Vector(0.06, -0.03, 0.5);
  camera.zoom = 0.94;
  const ViewerState s = captureViewerState(camera, 700, 500, 1);
  expectQuaternionNear(s.rotation, camera.rotation, 0.0);
  EXPECT_EQ(s.translationX, 0.06);
  EXPECT_EQ(s.translationY, -0.03);
  EXPECT_EQ(s.zoom, 0.94);
  EXPECT_EQ(s.width, 700);
  EXPECT_EQ(s.height, 500);
  EXPECT_EQ(s.mode, 1);

  Camera fresh;
  fresh.translation.z = 2.0;
  // Given values other than the defaults so that the checks below can tell "left alone" from
  // "reset". A spin in progress goes on after a state is applied.
  fresh.momentum = axisAngle(0.1, 1, 0, 0);
  // Only the camera is passed, so width, height and mode are not applied here and remain for the
  // caller to use.
  applyViewerState(s, fresh);
  expectQuaternionNear(fresh.rotation, camera.rotation, 0.0);
  EXPECT_EQ(fresh.translation.x, 0.06);
  EXPECT_EQ(fresh.translation.y, -0.03);
  EXPECT_EQ(fresh.translation.z, 2.0); // not part of the state
  EXPECT_EQ(fresh.zoom, 0.94);
  expectQuaternionNear(fresh.momentum, axisAngle(0.1, 1, 0, 0), 0.0);
}

// What is not a regular state file is refused before a byte is read: no hang on a fifo
// without a writer, no endless read of /dev/zero, one line on standard error each, and
// the state keeps what it held. A missing file stays silent.
TEST(ViewerStateFile, OnlyASmallRegularFileIsRead) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder");
  fs::create_directories(folder);
  const std::string large = dir.file("large");
  // The ten values take 24 bytes and are valid by themselves, so nothing but the size can be the
  // reason for refusing. With the padding the file has 65536 + 24 = 65560 bytes.
  writeBytes(large,
             "1\n0\n0\n0\n0\n0\n2\n300\n300\n1\n" + std::string(ViewerState::maxFileBytes, ' '));
  const std::string fits = dir.file("fits");
  // 24 + 65536 - 40 = 65520 bytes, just under the limit. Trailing blanks do no harm.
  writeBytes(fits, "1\n0\n0\n0\n0\n0\n2\n300\n300\n1\n" +
                       std::string(ViewerState::maxFileBytes - 40, ' '));
  const struct Case {
    std::string path;
    int result;
    std::string message;
  } cases[] = {
      {fifo, 1, "it is not a regular file but a fifo"},
      {"/dev/zero", 1, "it is not a regular file but a character device"},
      {folder, 1, "it is a folder"},
      {large, 1, "it is larger than 65536 bytes"},
      {dir.file("missing"), 1, ""},
      {fits, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ViewerState s;
    // The readable file holds zoom 2, so 3 afterwards proves that a refused file changed nothing.
    s.zoom = 3.;
    int result = -1;
    const std::string err = TestMeshes::captureStderr([&] { result = readViewerState(c.path, s); });
    EXPECT_EQ(result, c.result);
    // The missing file returns 1 like the refused ones but prints nothing, so the return value
    // alone does not tell the two apart.
    EXPECT_EQ(err, c.message.empty() ? ""
                                     : "Warning: ignoring the viewer state file " + c.path + ": " +
                                           c.message + "\n");
    EXPECT_EQ(s.zoom, c.result == 0 ? 2. : 3.);
  }
}

// A window too small to show anything and a mode that is neither 0 nor 1 come back as a
// usable window and one of the two modes; usable ones stay.
TEST(ViewerStateFile, ClampingKeepsTheWindowUsableAndTheModeOneOfTwo) {
  // The bounds are taken from ViewerState and not written out, so the table follows if they
  // change. The text compared at the end of this test does not: it spells out the least size as
  // 200.
  constexpr int lo = ViewerState::minWindowSize, hi = ViewerState::maxWindowSize;
  const struct Case {
    const char* name;
    int width, height, mode;
    int expectedWidth, expectedHeight, expectedMode;
  } cases[] = {
      {"usable", 640, 480, 1, 640, 480, 1},
      {"smallest usable", lo, lo, 0, lo, lo, 0},
      {"1 x 1", 1, 1, 0, lo, lo, 0},
      {"narrow", 1, 480, 1, lo, 480, 1},
      {"largest", hi, hi, 0, hi, hi, 0},
      {"too large", 1 << 30, -5, 0, hi, lo, 0},
      {"largest int mode", 640, 480, 2147483647, 640, 480, 0},
      {"negative mode", 640, 480, -1, 640, 480, 0},
      {"mode 2", 640, 480, 2, 640, 480, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState s;
    s.width = c.width;
    s.height = c.height;
    s.mode = c.mode;
    // Width and height are clamped each on its own, so 1 x 480 becomes lo x 480 without keeping
    // the shape. A mode other than 0 or 1 becomes 0 and is not brought to the nearer of the two.
    clampViewerState(s);
    EXPECT_EQ(s.width, c.expectedWidth);
    EXPECT_EQ(s.height, c.expectedHeight);
    EXPECT_EQ(s.mode, c.expectedMode);
  }
  // Through the file, as the viewer starts.
  TempDir dir;
  const std::string path = dir.file(".viewer_state.txt");
  // A size of 1 x 1 passes the reader, which accepts anything from 1 up, and is raised by the
  // clamping alone. Both calls are needed, in this order, to get a usable window from such a file.
  writeBytes(path, "1\n0\n0\n0\n0\n0\n1\n1\n1\n2147483647\n");
  ViewerState s;
  ASSERT_EQ(readViewerState(path, s), 0);
  clampViewerState(s);
  EXPECT_EQ(formatViewerState(s), "1\n0\n0\n0\n0\n0\n1\n200\n200\n0\n");
}

// Stored values that would leave the window blank come back in range; sensible ones
// stay exactly as they were.
TEST(ViewerStateFile, ClampingKeepsTheModelInView) {
  const double big = 1e300;
  // 2.5 * tan(22.5°), about 1.036, is half the height seen at distance 2.5 in a field of 45
  // degrees. Moved by that and the model's radius, the model would just touch the edge from
  // outside; the factor 0.9 keeps part of it in the picture.
  const double reachAtZoom1 = 0.9 * (Camera::framedRadius + 2.5 * std::tan(M_PI / 8.));
  const struct Case {
    const char* name;
    Quaternion rotation;
    double x, y, zoom;
    Quaternion expectedRotation;
    // Squaring 1e300 overflows and squaring 1e-300 gives 0, so a plain norm would lose both
    // rotations. They must be scaled before the norm is taken: (big, big, 0, 0) becomes
    // (sqrt(0.5), sqrt(0.5), 0, 0). A rotation of all zeros has no direction and becomes the
    // identity.
    double expectedX, expectedY, expectedZoom;
  } cases[] = {
      {"sensible", Quaternion(0.5, 0.5, 0.5, 0.5), 0.3, -0.2, 1.7, Quaternion(0.5, 0.5, 0.5, 0.5),
       0.3, -0.2, 1.7},
      {"zoom 0", Quaternion(1.0), 0., 0., 0., Quaternion(1.0), 0., 0., minZoom},
      {"negative zoom", Quaternion(1.0), 0., 0., -3., Quaternion(1.0), 0., 0., minZoom},
      {"huge zoom", Quaternion(1.0), 0., 0., big, Quaternion(1.0), 0., 0., maxZoom},
      {"huge rotation", Quaternion(big, big, 0., 0.), 0., 0., 1.,
       Quaternion(std::sqrt(0.5), std::sqrt(0.5), 0., 0.), 0., 0., 1.},
      {"tiny rotation", Quaternion(0., 0., 1e-300, 0.), 0., 0., 1., Quaternion(0., 0., 1., 0.), 0.,
       0., 1.},
      {"zero rotation", Quaternion(0., 0., 0., 0.), 0., 0., 1., Quaternion(1.0), 0., 0., 1.},
      {"not unit", Quaternion(2., 0., 0., 0.), 0., 0., 1., Quaternion(1.0), 0., 0., 1.},
      {"huge translation", Quaternion(1.0), big, -big, 1., Quaternion(1.0), reachAtZoom1,
       -reachAtZoom1, 1.},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState s;
    s.rotation = c.rotation;
    s.translationX = c.x;
    s.translationY = c.y;
    s.zoom = c.zoom;
    // Usable size and mode, so that the checks below show the clamping of the view leaves them
    // alone.
    s.width = 640;
    s.height = 480;
    s.mode = 1;
    clampViewerState(s);
    expectQuaternionNear(s.rotation, c.expectedRotation, 1e-15);
    EXPECT_NEAR(s.translationX, c.expectedX, 1e-15);
    EXPECT_NEAR(s.translationY, c.expectedY, 1e-15);
    EXPECT_EQ(s.zoom, c.expectedZoom);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.mode, 1);
  }
  // The reach grows with the zoom: a far eye sees a wider field.
  ViewerState far;
  // At the largest zoom the visible half height is maxZoom times as large, while the model's
  // radius in the sum stays the same. The zoom therefore has to be clamped before the translation,
  // whose limit depends on it.
  far.zoom = maxZoom;
  far.translationX = big;
  clampViewerState(far);
  EXPECT_NEAR(far.translationX, 0.9 * (Camera::framedRadius + 2.5 * maxZoom * std::tan(M_PI / 8.)),
              1e-12);
}

TEST(ViewerArguments, MeshPathStripesAndHelp) {
  const struct Case {
    std::vector<std::string> args;
    // An empty error means success. Failing rows leave the loop before the other columns are
    // compared, so the mesh names written in them are not checked.
    std::string error, mesh;
    // 0 stands for "not given", which is why 0 on the command line is refused. The whole text has
    // to be a number: "7x" fails although it begins with one.
    double stripes;
    // Help ends the reading: after "-h" the second mesh "b.obj" is not reported, while the same
    // two meshes without it are an error.
    bool help;
  } cases[] = {
      {{}, "", "../../../input.obj", 0., false},
      {{"bunny.ply"}, "", "bunny.ply", 0., false},
      {{"--stripes", "40", "scan.obj"}, "", "scan.obj", 40., false},
      {{"scan.obj", "--stripes", "2.5"}, "", "scan.obj", 2.5, false},
      {{"--help"}, "", "../../../input.obj", 0., true},
      {{"a.obj", "-h", "b.obj"}, "", "a.obj", 0., true},
      {{"a.obj", "b.obj"}, "unexpected argument b.obj", "a.obj", 0., false},
      {{"--frequency"}, "unexpected argument --frequency", "../../../input.obj", 0., false},
      {{"--stripes"}, "--stripes needs a positive number, not ''", "../../../input.obj", 0., false},
      {{"--stripes", "0"}, "--stripes needs a positive number, not '0'", "", 0., false},
      {{"--stripes", "-3"}, "--stripes needs a positive number, not '-3'", "", 0., false},
      {{"--stripes", "inf"}, "--stripes needs a positive number, not 'inf'", "", 0., false},
      {{"--stripes", "7x"}, "--stripes needs a positive number, not '7x'", "", 0., false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ViewerArguments parsed;
    EXPECT_EQ(parseViewerArguments(c.args, parsed), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.mesh, c.mesh);
    EXPECT_EQ(parsed.stripes, c.stripes);
    EXPECT_EQ(parsed.help, c.help);
    // Without --converge the tolerance stays 0, which means off.
    EXPECT_EQ(parsed.converge, 0.);
  }
}

// Computing ahead is on unless --no-lookahead, which takes no value and may stand anywhere.
TEST(ViewerArguments, NoLookaheadTurnsComputingAheadOff) {
  const struct Case {
    std::vector<std::string> args;
    bool lookahead;
    std::string mesh;
  } cases[] = {
      {{}, true, "../../../input.obj"},
      {{"m.obj"}, true, "m.obj"},
      {{"--no-lookahead", "m.obj"}, false, "m.obj"},
      {{"m.obj", "--no-lookahead", "--stripes", "3"}, false, "m.obj"},
  };
  for (const Case& c : cases) {
    // args[0] does not exist for the row without arguments, so the empty list needs a text of its
    // own.
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    ViewerArguments parsed;
    EXPECT_EQ(parseViewerArguments(c.args, parsed), "");
    EXPECT_EQ(parsed.lookahead, c.lookahead);
    EXPECT_EQ(parsed.mesh, c.mesh);
  }
  ViewerArguments parsed;
  // The option is matched as a whole. With a value attached it is an unknown argument and not a
  // switch that ignores its value.
  EXPECT_EQ(parseViewerArguments({"--no-lookahead=1"}, parsed),
            "unexpected argument --no-lookahead=1");
}

// Whether a mesh was given decides where the keys write (OutputFiles.h), so the parser
// tells a given mesh from the default one.
TEST(ViewerArguments, OutputFolderAndWhetherAMeshWasGiven) {
  const struct Case {
    std::vector<std::string> args;
    std::string error;
    // The first two rows need this flag: both give the same mesh path, but only the second was
    // asked for. Comparing the path with the default would treat them alike.
    bool meshGiven;
    std::string outputDir;
    // An empty folder text cannot mean "given", since "--output-dir" with an empty value is
    // refused. The text and the flag therefore rise together in the accepted rows.
    bool outputDirGiven;
  } cases[] = {
      {{}, "", false, "", false},
      {{"../../../input.obj"}, "", true, "", false}, // the default's name, given
      {{"fandisk.ply", "--output-dir", "out"}, "", true, "out", true},
      {{"--output-dir=/tmp/x", "fandisk.ply"}, "", true, "/tmp/x", true},
      {{"--output-dir", "out"}, "", false, "out", true},
      {{"--output-dir", "-"}, "", false, "-", true}, // a folder may be called anything
      {{"fandisk.ply", "--output-dir"}, "--output-dir needs a folder", true, "", false},
      {{"--output-dir="}, "--output-dir needs a folder", false, "", false},
      {{"--output-dir", ""}, "--output-dir needs a folder", false, "", false},
      {{"--output", "out"}, "unexpected argument --output", false, "", false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ViewerArguments parsed;
    // "--output" is reported as unexpected, so a shortened option name is not completed to the
    // longer one.
    EXPECT_EQ(parseViewerArguments(c.args, parsed), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.meshGiven, c.meshGiven);
    EXPECT_EQ(parsed.outputDir, c.outputDir);
    EXPECT_EQ(parsed.outputDirGiven, c.outputDirGiven);
  }
}

TEST(ViewerArguments, ConvergeWithAndWithoutATolerance) {
  const struct Case {
    std::vector<std::string> args;
    std::string error;
    // The bare option stands for 1e-6, and another tolerance is attached with "=". Because 0 in
    // this field means off, "--converge=0" is refused and not taken as an exact solve.
    double converge;
  } cases[] = {
      {{"scan.obj", "--converge"}, "", 1e-6},
      {{"--converge=1e-9", "scan.obj"}, "", 1e-9},
      {{"--converge=0"}, "--converge=TOL needs a tolerance between 0 and 1, not '0'", 0.},
      {{"--converge=x"}, "--converge=TOL needs a tolerance between 0 and 1, not 'x'", 0.},
      {{"--convergence"}, "unexpected argument --convergence", 0.},
  };
  for (const Case& c : cases) {
    ViewerArguments parsed;
    EXPECT_EQ(parseViewerArguments(c.args, parsed), c.error) << c.args[0];
    if (c.error.empty()) {
      EXPECT_EQ(parsed.converge, c.converge) << c.args[0];
    }
  }
}

TEST(ViewerArguments, AlignmentLikeTheBatchTools) {
  const struct Case {
    std::vector<std::string> args;
    std::string error;
    std::string align;
    // -1 stands for "no feature angle", because 0 is a valid one. The weight starts at 1 and may
    // be 0. A feature angle can be used without an alignment file, as the fourth row shows.
    double featureAngle, weight;
  } cases[] = {
      {{"fandisk.ply"}, "", "", -1., 1.},
      {{"fandisk.ply", "--align", "s.obj", "--align-weight", "20"}, "", "s.obj", -1., 20.},
      {{"--align=s.obj", "--align-features=30", "m.obj"}, "", "s.obj", 30., 1.},
      {{"--align-features", "0", "--align-weight", "0"}, "", "", 0., 0.},
      {{"--align"}, "--align needs a file name", "", -1., 1.},
      {{"--align="}, "--align needs a file name", "", -1., 1.},
      {{"--align-weight", "-1"},
       "--align-weight must be a finite number, 0 or more, not '-1'",
       "",
       -1.,
       1.},
      {{"--align-weight", "nan"},
       "--align-weight must be a finite number, 0 or more, not 'nan'",
       "",
       -1.,
       1.},
      {{"--align-features", "180"},
       "--align-features must be an angle in degrees from 0 to less than 180, not '180'",
       "",
       -1.,
       1.},
      {{"--align-features", "x"},
       "--align-features must be an angle in degrees from 0 to less than 180, not 'x'",
       "",
       -1.,
       1.},
      {{"--align", "s.obj", "--refine"},
       "--align and --refine cannot be used together",
       "",
       -1.,
       1.},
      {{"--refine", "--align-features", "30"},
       "--align-features and --refine cannot be used together",
       "",
       -1.,
       1.},
      {{"--aligned", "s.obj"}, "unexpected argument --aligned", "", -1., 1.},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ViewerArguments parsed;
    // The clash with --refine is found whichever option comes first, so it has to be judged after
    // all arguments are read or at both options. The message names the alignment option that was
    // used.
    EXPECT_EQ(parseViewerArguments(c.args, parsed), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.align, c.align);
    EXPECT_EQ(parsed.featureAngle, c.featureAngle);
    EXPECT_EQ(parsed.alignWeight, c.weight);
  }
}

TEST(Overlay, TextsOfPaintingAndClearingStrokes) {
  // The first number counts the strokes just painted and the second all strokes on the mesh. The
  // first alone decides between "a stroke" and "2 strokes".
  EXPECT_EQ(paintedStrokeNotice(1, 1), "Painted a stroke (1 in all): the field aligns to them");
  EXPECT_EQ(paintedStrokeNotice(2, 5), "Painted 2 strokes (5 in all): the field aligns to them");
  EXPECT_EQ(clearedStrokesNotice(0), "No strokes to clear");
  EXPECT_EQ(clearedStrokesNotice(1), "Cleared 1 stroke");
  EXPECT_EQ(clearedStrokesNotice(3), "Cleared 3 strokes");
  EXPECT_EQ(strokeRefusedNotice("why"), "Stroke not taken: why");
}

TEST(Overlay, TextsOfTheStatusProgressAndNotices) {
  struct Count {
    // Digits are grouped in threes from the right with a space, so 1310720 becomes 1 310 720. A
    // number of three digits or fewer has no space in front.
    size_t n;
    const char* text;
  } counts[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {75408, "75 408"}, {1310720, "1 310 720"}};
  for (const Count& c : counts) EXPECT_EQ(groupedCount(c.n), c.text) << c.n;

  EXPECT_EQ(statusLines("smoothest field", 130., 1),
            (std::vector<std::string>{"Smoothest field", "Frequency 130, 1 coordinate"}));
  // Three steps of 10 % give 130 * 1.331 = 173.03, shown as 173. The 0.5 below shows that small
  // frequencies are not rounded to whole numbers.
  EXPECT_EQ(statusLines("no field", 130. * 1.1 * 1.1 * 1.1, 2),
            (std::vector<std::string>{"No field", "Frequency 173, 2 coordinates"}));
  EXPECT_EQ(statusLines("edited field", 0.5, 1)[1], "Frequency 0.5, 1 coordinate");

  struct Step {
    const char* stage;
    // A total of 0 means it is not known, so the step is shown by itself. A step of 0 means
    // nothing has been reported yet and leaves the stage name with dots. The pass is named from
    // the second one on.
    int step, steps, pass;
    const char* text;
  } steps[] = {
      {"", 0, 0, 0, "Computing..."},
      {"Smoothest field", 0, 0, 0, "Smoothest field..."},
      {"Stripe pattern", 7, 20, 1, "Stripe pattern: step 7 of 20"},
      {"Stripe pattern", 3, 20, 2, "Stripe pattern (pass 2): step 3 of 20"},
      {"Smoothest field", 345, 0, 1, "Smoothest field: step 345"},
      {"Edit field", 0, 0, 0, "Edit field..."},
  };
  for (const Step& s : steps)
    EXPECT_EQ(progressText(s.stage, s.step, s.steps, s.pass), s.text) << s.text;

  // The second argument is the writer's result, with 0 for success. On failure the number of faces
  // is left out, as nothing can be said to have been written.
  EXPECT_EQ(writeNotice("../../../output.obj", 0, 75408),
            "Wrote ../../../output.obj (75 408 faces)");
  EXPECT_EQ(writeNotice("out.obj", 0, 1), "Wrote out.obj (1 face)");
  EXPECT_EQ(writeNotice("out.obj", 1, 75408), "Could not write out.obj");
  EXPECT_EQ(screenshotNotice("frames/viewer00000003.tga", 0),
            "Screenshot frames/viewer00000003.tga");
  EXPECT_EQ(screenshotNotice("frames/viewer00000003.tga", 1),
            "Could not write frames/viewer00000003.tga");

  // The reader's message loses what the notice says already: the word "Error:", the file's name
  // and the line end. What is left is the reason.
  EXPECT_EQ(loadErrorNotice("input.obj", "Error: face 12 (line 458) refers to vertex 9\n"),
            "Cannot read input.obj: face 12 (line 458) refers to vertex 9");
  EXPECT_EQ(loadErrorNotice("input.obj", "input.obj: line 458: bad number"),
            "Cannot read input.obj: line 458: bad number");
  EXPECT_EQ(loadErrorNotice("input.obj", ""), "Cannot read input.obj");
  // Once the standard phrase and the name are removed nothing remains, so the notice ends without
  // a colon and an empty reason.
  EXPECT_EQ(loadErrorNotice("../in.obj", "Error reading from mesh file ../in.obj"),
            "Cannot read ../in.obj");
  EXPECT_EQ(loadErrorNotice("in.obj", "Error reading from mesh file in.obj: Permission denied"),
            "Cannot read in.obj: Permission denied");

  // A refused write says why, in the writer's words after the file's name.
  EXPECT_EQ(writeFailureNotice("../../../curves.obj",
                               "Error writing to curve file ../../../curves.obj: no stripes have "
                               "been computed, so nothing was written"),
            "Could not write ../../../curves.obj: no stripes have been computed, so nothing was "
            "written");
  EXPECT_EQ(writeFailureNotice("out.obj", "Error: disk full"),
            "Could not write out.obj: disk full");
  EXPECT_EQ(writeFailureNotice("out.obj", ""), "Could not write out.obj");

  // The reason is found by the name the writer used; the notice shows the one given.
  EXPECT_EQ(writeFailureNotice("../../../curves.obj",
                               "Error writing to curve file ../../../curves.obj: the mesh has no "
                               "faces, so nothing was written",
                               "/tmp/r/curves.obj"),
            "Could not write /tmp/r/curves.obj: the mesh has no faces, so nothing was written");
  // With a third argument the two names part: the first is searched for in the message and the
  // last is displayed. Searching for "/tmp/in.obj" would find nothing here and leave the whole
  // message in the notice.
  EXPECT_EQ(loadErrorNotice("../in.obj", "Error reading from mesh file ../in.obj: Is a directory",
                            "/tmp/in.obj"),
            "Cannot read /tmp/in.obj: Is a directory");
  EXPECT_EQ(std::string(kStartHint), "space: compute stripes, right button: menu");

  const struct {
    const char *shown, *added;
    // The most lines, not the most notices, that may stand together. Three lines and two new ones
    // make five, so with 4 the oldest line "1" goes. A notice equal to the one shown is not
    // repeated, and an empty one changes nothing.
    size_t most;
    const char* joined;
  } notices[] = {
      {"", "Wrote /a/m.stripes.obj (8 faces)", 4, "Wrote /a/m.stripes.obj (8 faces)"},
      {"Wrote /a/x.obj (8 faces)", "Wrote /a/x.curves.obj\nWrote /a/x.drawing.svg", 4,
       "Wrote /a/x.obj (8 faces)\nWrote /a/x.curves.obj\nWrote /a/x.drawing.svg"},
      {"Frequency stays at 2e+05, the end of its range on this mesh",
       "Frequency stays at 2e+05, the end of its range on this mesh", 4,
       "Frequency stays at 2e+05, the end of its range on this mesh"},
      {"1\n2\n3", "4\n5", 4, "2\n3\n4\n5"},
      {"1\n2", "3", 1, "3"},
      {"a\n\nb", "", 4, "a\n\nb"},
  };
  for (const auto& n : notices)
    EXPECT_EQ(joinNotices(n.shown, n.added, n.most), n.joined) << n.shown << " + " << n.added;
}

// --- Where the viewer writes and finds its files -----------------------------

TEST(OutputFiles, FixedWithoutAMeshNamedAfterTheMeshOtherwise) {
  const OutputFiles fixed = fixedOutputFiles();
  EXPECT_EQ(fixed.mesh, "../../../output.obj");
  EXPECT_EQ(fixed.curves, "../../../curves.obj");
  EXPECT_EQ(fixed.drawing, "../../../drawing.svg");
  EXPECT_EQ(fixed.strokes, "../../../strokes.obj");
  // The folder and prefix pass through screenshotPath as the viewer would use them, so the test
  // holds whichever way the two fields share the name between them.
  EXPECT_EQ(screenshotPath(7, ".tga", fixed.screenshotFolder, fixed.screenshotPrefix),
            "frames/viewer00000007.tga");

  const struct Case {
    const char* mesh;
    const char* folder;
    const char* stripes; // what w writes
    // The name comes from the last part of the mesh path without its last ending: "../m/a.b.off"
    // gives "a.b". The mesh's own folder is dropped, so output goes to the working directory
    // unless a folder is given. A path ending in a slash has no name and falls back to "input".
    const char *curves, *drawing, *screenshot;
  } cases[] = {
      {"fandisk.ply", "", "fandisk.stripes.obj", "fandisk.curves.obj", "fandisk.drawing.svg",
       "fandisk.screenshot00000000.tga"},
      {"/data/scans/bunny.obj", "", "bunny.stripes.obj", "bunny.curves.obj", "bunny.drawing.svg",
       "bunny.screenshot00000000.tga"},
      {"../m/a.b.off", "out", "out/a.b.stripes.obj", "out/a.b.curves.obj", "out/a.b.drawing.svg",
       "out/a.b.screenshot00000000.tga"},
      {"knot", "out//", "out/knot.stripes.obj", "out/knot.curves.obj", "out/knot.drawing.svg",
       "out/knot.screenshot00000000.tga"},
      {"x.stl", "/", "/x.stripes.obj", "/x.curves.obj", "/x.drawing.svg",
       "//x.screenshot00000000.tga"},
      {"meshes/", "", "input.stripes.obj", "input.curves.obj", "input.drawing.svg",
       "input.screenshot00000000.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " in '" + c.folder + "'");
    const OutputFiles named = namedOutputFiles(c.mesh, c.folder);
    EXPECT_EQ(named.mesh, c.stripes);
    EXPECT_EQ(named.curves, c.curves);
    EXPECT_EQ(named.drawing, c.drawing);
    // The strokes beside the mesh: the stripes' name with "strokes" for "stripes".
    std::string strokes = c.stripes;
    // 12 is the length of ".stripes.obj". Searching from the end changes the ending even if the
    // mesh's own name contains the same text.
    strokes.replace(strokes.rfind(".stripes.obj"), 12, ".strokes.obj");
    EXPECT_EQ(named.strokes, strokes);
    EXPECT_EQ(screenshotPath(0, ".tga", named.screenshotFolder, named.screenshotPrefix),
              c.screenshot);
  }
}

TEST(OutputFiles, OnlyAnExistingFolderTakesTheFiles) {
  TempDir dir;
  writeBytes(dir.file("plain"), "x");
  const struct Case {
    // An empty problem means the folder can be used. "not a folder" is said of a file standing at
    // the path itself, while "Not a directory" is the system's text for a file in the middle of
    // it.
    std::string folder, problem;
  } cases[] = {
      {dir.path(), ""},
      {dir.path() + "/", ""},
      {dir.file("missing"), "no such folder"},
      {dir.file("plain"), "not a folder"},
      {dir.file("plain/below"), "Not a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(outputFolderProblem(c.folder), c.problem) << c.folder;
}

// Absolute paths as the system resolves them: a ".." after a symbolic link leaves the
// link's target, not the link (a lexical clean-up would name another file).
TEST(OutputFiles, AbsolutePathsFollowTheSystemsDotDot) {
  TempDir dir;
  fs::create_directories(dir.file("a/b/c"));
  fs::create_directory_symlink(dir.file("a/b/c"), dir.file("link"));
  // The temporary folder's own path may run through a symbolic link, so the expected paths start
  // from its resolved form.
  const std::string root = fs::canonical(dir.path()).string();
  const struct Case {
    // "link" points to a/b/c, whose parent is a/b, so "link/../drawing.svg" is a/b/drawing.svg.
    // Cancelling the text "link/.." would give drawing.svg in the root folder. Where the folders
    // do not exist there is nothing to resolve and the ".." is cancelled as text.
    std::string path, shown;
  } cases[] = {
      {dir.file("a/b/c/../../../output.obj"), root + "/output.obj"},
      {dir.file("a/./b//c/x.obj"), root + "/a/b/c/x.obj"},
      {dir.file("link/../drawing.svg"), root + "/a/b/drawing.svg"},
      {dir.file("missing/folder/../f.obj"), root + "/missing/f.obj"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolutePath(c.path), c.shown) << c.path;
  EXPECT_EQ(absolutePath("x.stripes.obj"), (fs::current_path() / "x.stripes.obj").string());
}

TEST(ResourceFiles, FirstFolderHoldingEveryShaderWins) {
  TempDir dir;
  auto stage = [&](const std::string& folder, std::vector<std::string> files) {
    for (const std::string& f : files) {
      fs::create_directories(fs::path(dir.file(folder + "/" + f)).parent_path());
      writeBytes(dir.file(folder + "/" + f), "void main() {}\n");
    }
    // The slash at the end belongs to the folder's name: file names are put straight after it, and
    // for the working directory the prefix is then simply empty.
    return dir.file(folder) + "/";
  };
  const std::string all = stage("all", kShaderFiles);
  const std::string allToo = stage("allToo", kShaderFiles);
  const std::string some = stage("some", {"shaders/vertex.glsl", "shaders/stripe.glsl"});
  // No files, so nothing is created and this folder does not even exist. The search must take that
  // as "not here" and go on.
  const std::string empty = stage("empty", {});
  const std::string dirs = stage("dirs", {"shaders/vertex.glsl", "shaders/smooth.glsl"});
  // All three names exist here, but one is a folder. A test for existence alone would choose this
  // place, and loading the shader would then fail.
  fs::create_directories(dirs + "shaders/stripe.glsl"); // a folder of the file's name

  const struct Case {
    const char* name;
    std::vector<std::string> folders;
    bool found;
    std::string folder;
  } cases[] = {
      {"the first complete one", {all, allToo}, true, all},
      {"a partial folder is passed over", {some, allToo, all}, true, allToo},
      {"a folder in place of a file is no file", {dirs, all}, true, all},
      {"none complete", {empty, some, dirs}, false, ""},
      {"no folders", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceLookup lookup = findResources(kShaderFiles, c.folders);
    EXPECT_EQ(lookup.found, c.found);
    EXPECT_EQ(lookup.folder, c.folder);
    // The list holds every folder that was passed in, also those after the one that was found, and
    // is filled on failure too, where the notice to the user needs it.
    EXPECT_EQ(lookup.searched, c.folders);
  }
}

// The working directory first, then beside the program and its installed data folder:
// for this test program, build/ and build/../share/lineweave/.
TEST(ResourceFiles, WorkingDirectoryThenBesideTheProgram) {
  const std::vector<std::string> folders = resourceFolders();
  // An assertion that stops the test, because the lines below index the first three entries.
  ASSERT_GE(folders.size(), 3u);
  // On Linux this link names the running program, so the result does not depend on the directory
  // the tests are started from.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(folders[0], "");
  EXPECT_EQ(folders[1], program.parent_path().string() + "/");
  // The parent is taken twice: build/program gives build and then the folder above it, so no ".."
  // is left in the path.
  EXPECT_EQ(folders[2], (program.parent_path().parent_path() / "share/lineweave/").string());
  // The build copies the shaders beside the programs it builds.
  const ResourceLookup lookup = findResources(kShaderFiles, {folders[1]});
  // Searches the program's folder alone. With the working directory in the list, a run from the
  // source folder could pass without the copied shaders.
  EXPECT_TRUE(lookup.found) << folders[1];
}

TEST(ResourceFiles, TheWindowNamesEveryFolderLookedIn) {
  ResourceLookup lookup;
  // The empty name is the working directory. A message with an empty entry would tell the user
  // nothing, so both texts replace it by the absolute path.
  lookup.searched = {"", "/opt/lw/bin/", "/opt/lw/share/lineweave/"};
  const std::string here = fs::current_path().string() + "/";
  EXPECT_EQ(missingShadersNotice(lookup),
            "No shaders found: the surface is drawn black\n"
            "Looked for vertex.glsl, smooth.glsl and stripe.glsl in\n" +
                here + "shaders/\n/opt/lw/bin/shaders/\n/opt/lw/share/lineweave/shaders/");
  EXPECT_EQ(searchedText(lookup),
            "shaders/vertex.glsl, shaders/smooth.glsl, shaders/stripe.glsl in " + here +
                ", /opt/lw/bin/, /opt/lw/share/lineweave/");
}

// ---------------------------------------------------------------------------
// Close-up views

namespace {

TEST(CloseUpView, PointAtTheCentreFacingTheEyeWithTheSpanAcrossTheHeight) {
  struct Case {
    const char* name;
    Vector point, normal;
    double span;
  } cases[] = {
      {"front of a unit sphere", Vector(0, 0, -1), Vector(0, 0, -1), 0.1},
      {"back of it (normal along +z)", Vector(0, 0, 1), Vector(0, 0, 1), 0.1},
      {"oblique corner", Vector(0.46, -0.46, -0.46), Vector(1, -1, -1).unit(), 0.03},
      {"off-centre surface, wide span", Vector(2, 3, -1), Vector(-0.2, 0.9, 0.4).unit(), 1.5},
  };
  const int width = 1000, height = 740;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewerState state = closeUpState(c.point, c.normal, c.span, width, height);
    EXPECT_NEAR(state.rotation.norm(), 1., 1e-12);
    const ViewProjection view(state);
    // The translation reaches the window as floats.
    const double pixelTolerance = 1e-6 * height / c.span;
    const ViewProjection::Pixel centre = view.project(c.point);
    EXPECT_NEAR(centre.x, width / 2., pixelTolerance);
    EXPECT_NEAR(centre.y, height / 2., pixelTolerance);

    // Along the normal the point stays at the centre and comes nearer the
    // eye: the eye is on the normal's side.
    const ViewProjection::Pixel above = view.project(c.point + 0.1 * c.span * c.normal);
    EXPECT_NEAR(above.x, width / 2., pixelTolerance);
    EXPECT_NEAR(above.y, height / 2., pixelTolerance);
    // Depth grows away from the eye, so the point moved out along the normal has the smaller one,
    // by exactly the distance moved. A view from the wrong side of the surface would give the
    // opposite sign.
    EXPECT_NEAR(centre.depth - above.depth, 0.1 * c.span, 1e-6 * c.span);

    // The span covers the window's height, whichever way across the normal.
    EXPECT_NEAR(view.pixelSize(centre.depth) * height, c.span, 1e-6 * c.span);
    // The fixed vector is not parallel to any normal in the table, so the cross product does not
    // vanish. a and b are then unit vectors at right angles to each other and to the normal.
    const Vector a = cross(c.normal, Vector(0.3, 0.5, 0.8)).unit();
    const Vector b = cross(c.normal, a);
    for (const Vector& t : {a, b, (a + b).unit()}) {
      // A thousandth of the span should cover a thousandth of the height, 0.74 pixels, in each
      // direction. Equal lengths along a, b and their diagonal show that the wide window does not
      // stretch the picture.
      const ViewProjection::Pixel q = view.project(c.point + 1e-3 * c.span * t);
      EXPECT_NEAR(std::hypot(q.x - centre.x, q.y - centre.y), 1e-3 * height,
                  2e-6 * height + 2 * pixelTolerance);
    }
  }
}

// ---------------------------------------------------------------------------
// Eye, light and marker size of a view

// Views that the window reaches: turned, moved by the arrow keys, zoomed in and
// out, of a mesh framed away from the origin, in two window shapes.
struct ViewCase {
  const char* name;
  Quaternion rotation;
  double zoom, tx, ty;
  int width, height;
};
std::vector<ViewCase> viewCases() {
  const Quaternion turned = Quaternion(0.9, 0.3, -0.2, 0.25).unit();
  return {
      {"default view", Quaternion(1., 0., 0., 0.), 1., 0., 0., 512, 512},
      {"turned", turned, 1., 0., 0., 400, 320},
      {"turned and moved", turned, 1., 0.3, -0.2, 400, 320},
      {"close-up: moved and zoomed in", turned, 0.08, 0.47, 0.066, 1000, 740},
      {"zoomed out and moved", turned, 4., -0.9, 0.9, 1000, 740},
  };
}
Camera cameraOf(const ViewCase& c) {
  Camera camera;
  // A centre away from the origin and a radius other than 1 make the difference between framed and
  // model coordinates visible. With the frame left at its defaults, code that mixes up the two
  // could still pass.
  camera.frame(Vector(2., -1., 0.5), 3.);
  camera.rotation = c.rotation;
  camera.zoom = c.zoom;
  camera.translation = Vector(c.tx, c.ty, 0.);
  return camera;
}

TEST(ViewLighting, EyeIsTheCentreOfProjectionOfEveryView) {
  // Points on one ray from the eye land on one pixel; a point off the ray does not.
  // An eye that leaves out the view's translation fails the moved views.
  for (const ViewCase& c : viewCases()) {
    SCOPED_TRACE(c.name);
    const Camera camera = cameraOf(c);
    const ViewProjection view(camera, c.width, c.height);
    const Vector eye = view.eye();
    for (const Vector& p : {Vector(2., -1., 0.5), Vector(2.5, -0.2, -0.4), Vector(0.3, -1.8, 1.)}) {
      // The two points lie at 0.5 and 2 times the distance of p from the eye, on the same ray.
      // Depth grows in proportion along a ray from the eye, so the second is 2 / 0.5 = 4 times as
      // deep.
      const ViewProjection::Pixel a = view.project(eye + 0.5 * (p - eye));
      const ViewProjection::Pixel b = view.project(eye + 2. * (p - eye));
      if (a.depth <= 0.) continue; // behind the eye: not in the picture
      EXPECT_NEAR(a.x, b.x, 1e-6 * c.width);
      EXPECT_NEAR(a.y, b.y, 1e-6 * c.height);
      EXPECT_NEAR(b.depth, 4. * a.depth, 1e-9 * b.depth);
    }
  }
}

TEST(ViewLighting, LightMovesWithTheEye) {
  // The light keeps its place in the picture, the same pixel at the same depth,
  // however the view is turned or moved at one zoom.
  for (double zoom : {1., 0.08, 4.}) {
    SCOPED_TRACE(zoom);
    // The unturned and unmoved view sets the reference afresh for each zoom, as the test makes no
    // claim that the light's place is the same from one zoom to another.
    ViewCase still{"still", Quaternion(1., 0., 0., 0.), zoom, 0., 0., 400, 320};
    const ViewProjection::Pixel reference =
        ViewProjection(cameraOf(still), 400, 320)
            .project(ViewProjection(cameraOf(still), 400, 320).light());
    // Copied and not bound by reference, because the zoom is overwritten below. The window is also
    // fixed at 400 x 320, since pixels from different window sizes could not be compared with the
    // reference.
    for (ViewCase c : viewCases()) {
      SCOPED_TRACE(c.name);
      c.zoom = zoom;
      const ViewProjection view(cameraOf(c), 400, 320);
      const ViewProjection::Pixel l = view.project(view.light());
      EXPECT_NEAR(l.x, reference.x, 1e-6 * 400);
      EXPECT_NEAR(l.y, reference.y, 1e-6 * 320);
      EXPECT_NEAR(l.depth, reference.depth, 1e-9);
    }
  }
}

TEST(MarkerSize, SameNumberOfPixelsAtEveryZoom) {
  // A marker's radius in model units, laid across the view at its centre, covers
  // markerRadiusPixels on screen in every view and in every direction across.
  for (const ViewCase& c : viewCases()) {
    SCOPED_TRACE(c.name);
    const ViewProjection view(cameraOf(c), c.width, c.height);
    // Marker centres near the middle of the picture at three depths.
    for (double depthFactor : {0.5, 1., 1.5}) {
      // Going back from a pixel and a depth to a model point puts each centre in the visible part
      // of its own view, whatever its turn, shift and zoom. It lies slightly off the middle so
      // that the test does not rest on symmetry.
      const Vector centre =
          view.unproject(0.45 * c.width, 0.55 * c.height,
                         depthFactor * ViewProjection::eyeDistancePerZoom * c.zoom);
      const double radius = view.markerRadius(centre);
      // Stops the test, because a radius of 0 would make the later distances meaningless; 0 is the
      // value kept for centres that cannot be drawn.
      ASSERT_GT(radius, 0.);
      const ViewProjection::Pixel p = view.project(centre);
      // Directions across the view axis at the centre's depth.
      const Vector across = view.unproject(p.x + 1., p.y, p.depth) - centre;
      const Vector up = view.unproject(p.x, p.y + 1., p.depth) - centre;
      for (const Vector& d : {across.unit(), up.unit(), (across.unit() + up.unit()).unit()}) {
        const ViewProjection::Pixel q = view.project(centre + radius * d);
        EXPECT_NEAR(std::hypot(q.x - p.x, q.y - p.y), ViewProjection::markerRadiusPixels, 1e-6);
      }
    }
  }
  // Nothing to draw for a centre behind the eye.
  const ViewCase c = viewCases()[2];
  const ViewProjection view(cameraOf(c), c.width, c.height);
  const Vector eye = view.eye();
  // The point at depth 1 is mirrored through the eye and so lies as far behind it. A radius
  // computed from the negative depth would be negative; 0 tells the caller to draw nothing.
  EXPECT_EQ(view.markerRadius(eye - (view.unproject(200., 160., 1.) - eye)), 0.);
}

// ---------------------------------------------------------------------------
// Singular faces

// s = sum_i b_i cos(phi_i) of the corner functions at barycentric b.
double blend(const CornerPhases& f, const double b[3]) {
  // f.at[i][j] is the value that corner i's function takes at corner j. Each function is first
  // interpolated linearly over the face, then its cosine is weighted by the barycentric coordinate
  // of its own corner. At corner i the other two weights are 0, so only that corner's function
  // counts.
  double s = 0;
  for (int i = 0; i < 3; i++) {
    double phi = 0;
    for (int j = 0; j < 3; j++) phi += b[j] * f.at[i][j];
    s += b[i] * std::cos(phi);
  }
  return s;
}

TEST(SingularFacePhases, BlendIsTheLoopPhaseAlongEveryEdge) {
  // Loops with theta[3] = -theta[0] + 2 pi m, small and large steps (a
  // step of several radians happens on fine stripes), either sign.
  struct Case {
    const char* name;
    // Three corner phases and the value on returning to corner 0. cos(theta[3]) equals
    // cos(theta[0]), because cosine ignores sign and whole turns, so the pattern closes at corner
    // 0 although the phase itself comes back mirrored.
    double theta[4];
  } cases[] = {
      {"small steps", {0.3, 0.9, 1.4, -0.3}},
      {"steps above pi", {0.3, 4.1, 8.9, -0.3 + 2 * M_PI}},
      {"negative, several turns", {-2.0, -9.5, -3.2, 2.0 - 4 * M_PI}},
      {"zero start", {0.0, 1.0, -1.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CornerPhases f = cornerPhases(c.theta);
    // Each function takes the loop's own phase at its corner, with no turns added or removed.
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(f.at[i][i], c.theta[i]);
    // Edge j runs from corner j to corner j + 1; the last one ends on the
    // loop's value after the half turn.
    for (int j = 0; j < 3; j++) {
      for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        double b[3] = {0, 0, 0};
        b[j] = 1 - t;
        // The corner index wraps, so edge 2 ends at corner 0. The loop index in the next line does
        // not wrap and reaches theta[3], the mirrored value.
        b[(j + 1) % 3] = t;
        const double loop = (1 - t) * c.theta[j] + t * c.theta[j + 1];
        // On an edge the third weight is 0, and the two remaining functions may differ just by
        // sign and whole turns for their cosines to agree. The neighbouring face sees the same
        // linear phase there, so the stripes join without a seam.
        EXPECT_NEAR(blend(f, b), std::cos(loop), 1e-12) << "edge " << j << " at " << t;
      }
    }
    // Each function changes along its corner's two edges by the loop's steps.
    EXPECT_NEAR(f.at[1][2] - f.at[1][1], c.theta[2] - c.theta[1], 1e-12);
    EXPECT_NEAR(f.at[1][0] - f.at[1][1], c.theta[0] - c.theta[1], 1e-12);
    // Corner 2's function arrives at corner 0 with theta[3], not theta[0], since it follows the
    // loop over the closing edge.
    EXPECT_NEAR(f.at[2][0] - f.at[2][2], c.theta[3] - c.theta[2], 1e-12);
    EXPECT_NEAR(f.at[0][1] - f.at[0][0], c.theta[1] - c.theta[0], 1e-12);
    // Corner 0's function walks the closing edge backwards and from the mirrored side, hence the
    // minus. In the first case it is 0.3 - (1.4 + 0.3) = -1.4 at corner 2, whose cosine equals
    // that of the loop's 1.4.
    EXPECT_NEAR(f.at[0][2] - f.at[0][0], -(c.theta[2] - c.theta[3]), 1e-12);
  }
}

} // namespace

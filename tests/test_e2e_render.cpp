// Pictures without a display: lineweave-batch --render run with no X server
// at all, its PNG against the real window's screenshot of the same view, and
// the SVG line drawing of the same run laid over the picture.
#include "Actions.h"
#include "Generators.h"
#include "Image.h"
#include "Session.h"
#include "SvgReader.h"
#include "TestMeshes.h"
#include "ViewerHarness.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
#ifdef LW_OFFSCREEN
#include "OffscreenRender.h"
#include "ViewerState.h"
#endif

using namespace LineweaveTest;
namespace fs = std::filesystem;

namespace {

std::string sourceDir() {
  const char* dir = std::getenv("LW_SOURCE_DIR");
  return dir && *dir ? dir : LW_SOURCE_DIR;
}
std::string binaryDir() {
  const char* dir = std::getenv("LW_BINARY_DIR");
  return dir && *dir ? dir : LW_BINARY_DIR;
}

// A private directory under /tmp, removed at the end.
struct Scratch {
  Scratch() {
    char name[] = "/tmp/lineweave-render-XXXXXX";
    const char* made = mkdtemp(name);
    path = made ? made : "";
  }
  ~Scratch() {
    if (!path.empty()) fs::remove_all(path);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Runs lineweave-batch (or `program`) in `dir` with DISPLAY and WAYLAND_DISPLAY removed
// from its environment, as on a machine without any display. Exit status.
int runBatchWithoutDisplay(const std::string& dir, const std::string& args,
                           const std::string& program = binaryDir() + "/lineweave-batch") {
  const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + program +
                              "' " + args + " >batch.out 2>batch.err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string smallMesh() { return TestMeshes::smallBumpySphere(); }

// Turned and moved a little, zoom 1 (the mesh framed as the window frames
// it), 400 x 320, smooth shaded.
const char* kView = "0.95\n0.2\n0.2\n0.1\n0.01\n-0.02\n1\n400\n320\n0\n";

// Samples of pixel (x, y), y from the top, of an image as read from a file
// (red, green, blue, bottom row first).
const float* pixel(const Korvo::Image& image, int x, int y) {
  return &image.pixels[3 * (size_t(x) + size_t(image.h - 1 - y) * size_t(image.w))];
}
float luminance(const float* p) { return 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]; }
bool background(const float* p) { return p[0] > 0.97f && p[1] > 0.97f && p[2] > 0.97f; }

// Of the rows that cross the surface, the share whose first surface pixel from
// the left is a blend with the background: lighter than the pixel inside it by
// a fifth of the way to white. Without multisampling a silhouette pixel is
// either background or all surface, and hardly any row qualifies.
double blendedRimFraction(const Korvo::Image& image) {
  int rows = 0, blended = 0;
  for (int y = 0; y < image.h; y++) {
    int x = 0;
    while (x < image.w && background(pixel(image, x, y))) x++;
    if (x + 3 >= image.w || x == 0) continue;
    rows++;
    const float rim = luminance(pixel(image, x, y)), inside = luminance(pixel(image, x + 2, y));
    blended += rim > inside + 0.2f * (1.f - inside);
  }
  return rows > 0 ? double(blended) / rows : 0.;
}

struct PixelDifference {
  double fraction; // share of pixels with a sample off by more than 2/255
  double any;      // share of pixels with any sample difference
  int largest;     // the largest sample difference, in 1/255
};

PixelDifference compare(const Korvo::Image& a, const Korvo::Image& b) {
  PixelDifference d{1., 1., 255};
  if (a.w != b.w || a.h != b.h || a.pixels.size() != b.pixels.size()) return d;
  d.fraction = differingFraction(a, b);
  d.any = differingFraction(a, b, 0.5f / 255.f);
  d.largest = 0;
  for (size_t i = 0; i < a.pixels.size(); i++)
    d.largest = std::max(d.largest, int(std::lround(255.f * std::fabs(a.pixels[i] - b.pixels[i]))));
  return d;
}

// Lays the drawing over the picture of the same view: the stripes' centre
// lines run along the middle of the dark bands, so nearly every curve point
// falls on a dark pixel (never on the background: a curve drawn there would
// be hidden or misplaced), and the silhouette runs along the rim between
// surface and background.
void expectDrawingOnPicture(const SvgDrawing& svg, const Korvo::Image& picture) {
  ASSERT_EQ(svg.width, picture.w);
  ASSERT_EQ(svg.height, picture.h);
  std::vector<float> surface;
  for (int y = 0; y < picture.h; y++)
    for (int x = 0; x < picture.w; x++)
      if (!background(pixel(picture, x, y))) surface.push_back(luminance(pixel(picture, x, y)));
  ASSERT_GT(surface.size(), 1000u);
  std::sort(surface.begin(), surface.end());
  const float dark = surface[surface.size() / 10], light = surface[surface.size() * 9 / 10];
  const float middle = 0.5f * (dark + light);

  auto at = [&](double x, double y) {
    const int i = std::clamp(int(x), 0, picture.w - 1), j = std::clamp(int(y), 0, picture.h - 1);
    return pixel(picture, i, j);
  };
  // Within a pixel: the drawing's coordinates are exact, the picture's
  // pixels sample the surface at their centres.
  int points = 0, onDark = 0, onBackground = 0;
  std::vector<SvgPath> curves;
  for (const auto& [id, paths] : svg.groups)
    if (id.rfind("coordinate", 0) == 0) curves.insert(curves.end(), paths.begin(), paths.end());
  for (const SvgPath& path : curves)
    for (const SvgPoint& p : path) {
      points++;
      float darkest = 1.f;
      bool allBackground = true;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const float* q = at(p.x + dx, p.y + dy);
          allBackground = allBackground && background(q);
          if (!background(q)) darkest = std::min(darkest, luminance(q));
        }
      onDark += darkest < middle;
      onBackground += allBackground;
    }
  ASSERT_GT(points, 200);
  EXPECT_GT(onDark, 0.9 * points) << "of " << points << " curve points";
  EXPECT_EQ(onBackground, 0) << "of " << points << " curve points";

  int rim = 0, silhouette = 0;
  for (const SvgPath& path : svg.groups.at("silhouette"))
    for (const SvgPoint& p : path) {
      silhouette++;
      bool nearSurface = false, nearBackground = false;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
          const bool b = background(at(p.x + dx, p.y + dy));
          nearBackground = nearBackground || b;
          nearSurface = nearSurface || !b;
        }
      rim += nearSurface && nearBackground;
    }
  ASSERT_GT(silhouette, 50);
  EXPECT_GT(rim, 0.9 * silhouette) << "of " << silhouette << " silhouette points";
}

TEST(RenderE2E, PictureOfTheViewAndItsDrawingWithoutDisplay) {
  Scratch dir;
  writeFile(dir.file("in.obj"), smallMesh());
  writeFile(dir.file("view.txt"), kView);
  ASSERT_EQ(
      runBatchWithoutDisplay(dir.path, "in.obj out.obj --render p.png --view view.txt --svg d.svg"),
      0)
      << readFile(dir.file("batch.err"));
  Korvo::Image picture;
  ASSERT_EQ(picture.readPng(dir.file("p.png").c_str()), 0);
  EXPECT_EQ(picture.w, 400) << "the view's window size";
  EXPECT_EQ(picture.h, 320);
  EXPECT_GT(coveredFraction(picture), 0.2);
  EXPECT_GE(stripeTransitions(picture, picture.h / 2), 6) << "stripes across the middle row";
  EXPECT_GT(blendedRimFraction(picture), 0.5) << "the silhouette should be anti-aliased";
  expectDrawingOnPicture(parseSvg(readFile(dir.file("d.svg"))), picture);

  // --size draws the same view into another canvas.
  ASSERT_EQ(runBatchWithoutDisplay(dir.path,
                                   "in.obj out.obj --render q.png --view view.txt --size 200x90"),
            0)
      << readFile(dir.file("batch.err"));
  Korvo::Image small;
  ASSERT_EQ(small.readPng(dir.file("q.png").c_str()), 0);
  EXPECT_EQ(small.w, 200);
  EXPECT_EQ(small.h, 90);
  EXPECT_GT(coveredFraction(small), 0.1);

  // A picture that cannot be written fails the run before OUTPUT.
  EXPECT_EQ(runBatchWithoutDisplay(dir.path, "in.obj out2.obj --render missing/p.png"), 1);
  EXPECT_NE(readFile(dir.file("batch.err"))
                .find("Error: could not open file missing/p.png for output: No such file or "
                      "directory\n"),
            std::string::npos)
      << readFile(dir.file("batch.err"));
  EXPECT_FALSE(fs::exists(dir.file("out2.obj")));
}

// A copy of the batch tool elsewhere, run from a folder without shaders: with an installed
// tree beside it (bin/, share/lineweave/shaders/) it draws the stripes as from the build;
// with nothing it refuses the picture at once, naming where it looked, and writes nothing.
TEST(RenderE2E, ShadersFoundAsTheViewerFindsThemOrNoFileAtAll) {
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed tree" : "nothing beside the program");
    Scratch tree;
    fs::create_directories(tree.file("bin"));
    fs::create_directories(tree.file("work"));
    fs::copy_file(binaryDir() + "/lineweave-batch", tree.file("bin/lineweave-batch"));
    if (installed) {
      fs::create_directories(tree.file("share/lineweave"));
      fs::copy(sourceDir() + "/shaders", tree.file("share/lineweave/shaders"));
    }
    const std::string work = tree.file("work");
    writeFile(work + "/in.obj", smallMesh());
    writeFile(work + "/view.txt", kView);
    const int status = runBatchWithoutDisplay(work, "in.obj out.obj --render p.png --view view.txt",
                                              tree.file("bin/lineweave-batch"));
    const std::string err = readFile(work + "/batch.err");
    if (installed) {
      ASSERT_EQ(status, 0) << err;
      Korvo::Image picture;
      ASSERT_EQ(picture.readPng((work + "/p.png").c_str()), 0);
      EXPECT_GE(stripeTransitions(picture, picture.h / 2), 6) << "stripes need the shaders";
      EXPECT_EQ(err.find("shader"), std::string::npos) << err;
    } else {
      EXPECT_EQ(status, 1);
      const std::string bin = fs::canonical(tree.file("bin")).string();
      EXPECT_EQ(err, "Error: no shaders found (looked for shaders/vertex.glsl, "
                     "shaders/smooth.glsl, shaders/stripe.glsl in " +
                         fs::canonical(work).string() + "/, " + bin + "/, " +
                         fs::canonical(tree.path).string() +
                         "/share/lineweave/), so p.png cannot be drawn\n");
      EXPECT_EQ(readFile(work + "/batch.out"), "") << "nothing computed";
      EXPECT_FALSE(fs::exists(work + "/p.png"));
      EXPECT_FALSE(fs::exists(work + "/out.obj"));
    }
  }
}

// The bundled example in its default view: the drawing a plotter would get
// stays small and lies on the picture. (Processing the example takes a while.)
TEST(RenderE2E, BundledExampleDrawingAndPictureWithoutDisplay) {
  Scratch dir;
  fs::copy_file(sourceDir() + "/examples/example.obj", dir.file("example.obj"));
  ASSERT_EQ(runBatchWithoutDisplay(dir.path, "example.obj out.obj --render p.png --svg d.svg"), 0)
      << readFile(dir.file("batch.err"));
  const std::string text = readFile(dir.file("d.svg"));
  EXPECT_LT(text.size(), 4u << 20);
  Korvo::Image picture;
  ASSERT_EQ(picture.readPng(dir.file("p.png").c_str()), 0);
  EXPECT_EQ(picture.w, 512);
  EXPECT_EQ(picture.h, 512);
  expectDrawingOnPicture(parseSvg(text), picture);
}

// The singularity markers are lit spheres in pure red (index > 0) and pure blue
// (index < 0). Light only adds white to them (green equals blue, or red equals
// green), which the orange surface, its dark bands and the blue-grey back never do.
enum class Marker { None, Positive, Negative };
Marker markerAt(const Korvo::Image& image, int x, int y) {
  const float* p = pixel(image, x, y);
  const float r = p[0], g = p[1], b = p[2], level = 3.5f / 255.f;
  if (r > 0.25f && std::fabs(g - b) < level && g < 0.6f * r) return Marker::Positive;
  if (b > 0.25f && std::fabs(r - g) < level && g < 0.6f * b) return Marker::Negative;
  return Marker::None;
}
int markerPixels(const Korvo::Image& image) {
  int n = 0;
  for (int y = 0; y < image.h; y++)
    for (int x = 0; x < image.w; x++) n += markerAt(image, x, y) != Marker::None;
  return n;
}

TEST(RenderE2E, PictureWithoutMarkers) {
  Scratch dir;
  writeFile(dir.file("in.obj"), smallMesh());
  writeFile(dir.file("view.txt"), kView);
  ASSERT_EQ(runBatchWithoutDisplay(dir.path, "in.obj out.obj --render with.png --view view.txt"), 0)
      << readFile(dir.file("batch.err"));
  ASSERT_EQ(runBatchWithoutDisplay(
                dir.path, "in.obj out2.obj --render without.png --view view.txt --no-markers"),
            0)
      << readFile(dir.file("batch.err"));
  Korvo::Image with, without;
  ASSERT_EQ(with.readPng(dir.file("with.png").c_str()), 0);
  ASSERT_EQ(without.readPng(dir.file("without.png").c_str()), 0);
  EXPECT_GT(markerPixels(with), 30) << "the sphere's +1/2 markers";
  EXPECT_EQ(markerPixels(without), 0);
  EXPECT_GE(stripeTransitions(without, without.h / 2), 6) << "the stripes are still there";
  // Only the picture changes.
  EXPECT_EQ(readFile(dir.file("out.obj")), readFile(dir.file("out2.obj")));

  EXPECT_EQ(runBatchWithoutDisplay(dir.path, "in.obj out3.obj --no-markers"), 1);
  EXPECT_NE(readFile(dir.file("batch.err")).find("--no-markers needs --render FILE.png"),
            std::string::npos)
      << readFile(dir.file("batch.err"));
}

#ifdef LW_OFFSCREEN

// A session that has read `obj` (written to a file in `dir`) and, with `process`,
// computed the smoothest field and the stripes.
void openSession(const Scratch& dir, const std::string& obj, bool process,
                 Korvo::Session& session) {
  writeFile(dir.file("mesh.obj"), obj);
  ASSERT_EQ(session.open(dir.file("mesh.obj")), 0);
  if (process) session.processSmoothest();
}

// The picture of `view` at its window size, in the samples' order of a file read back
// (red, green, blue; the renderer's image is stored blue first, as a screenshot).
Korvo::Image render(const Korvo::Session& session, const Korvo::ViewerState& view,
                    const Korvo::RenderOptions& options = {}) {
  Korvo::Image image;
  EXPECT_EQ(
      Korvo::renderView(session, view, view.width, view.height, sourceDir() + "/", image, options),
      0);
  for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
    std::swap(image.pixels[i], image.pixels[i + 2]);
  return image;
}

// A unit sphere seen from outside, plain shaded (nothing computed), in views that are
// moved off-centre and zoomed: every pixel of it faces the eye, so none may be lit as
// a back face. The side view paints each pixel by the side the shader lights.
//
// Within a few pixels of the silhouette a back face of the far side can win the depth
// test against the grazing front face: the surface's polygon offset, scaled by the
// depth slope, pushes that front face back by about a pixel's depth. Rim pixels (within
// three pixels of the background) are left out; an eye in the wrong place flips whole regions
// inside.
TEST(RenderE2E, MovedAndZoomedSphereIsLitAsAFrontFaceEverywhere) {
  Scratch dir;
  Korvo::Session session;
  openSession(dir, Korvo::Generators::icosphere(3), false, session);
  struct Case {
    const char* name;
    double zoom, tx, ty;
  } cases[] = {
      {"default view", 1., 0., 0.},
      {"moved", 1., 0.45, -0.3},
      {"moved and zoomed in", 0.5, 0.6, 0.25},
      {"close to the surface", 0.33, -0.5, 0.5},
      {"zoomed out and moved", 2., -0.8, -0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Korvo::ViewerState view;
    view.rotation = Korvo::Quaternion(0.95, 0.2, 0.2, 0.1).unit();
    view.zoom = c.zoom;
    view.translationX = c.tx;
    view.translationY = c.ty;
    view.width = 320;
    view.height = 240;
    Korvo::RenderOptions options;
    options.sideView = true;
    const Korvo::Image image = render(session, view, options);
    auto nearBackground = [&](int x, int y) {
      for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++) {
          const int i = std::clamp(x + dx, 0, image.w - 1), j = std::clamp(y + dy, 0, image.h - 1);
          if (background(pixel(image, i, j))) return true;
        }
      return false;
    };
    int front = 0, back = 0;
    for (int y = 0; y < image.h; y++)
      for (int x = 0; x < image.w; x++) {
        const float* p = pixel(image, x, y);
        front += p[0] < 0.1f && p[1] > 0.9f && p[2] < 0.1f;
        back +=
            p[1] < 0.9f && p[0] > 0.1f && p[2] > 0.1f && !background(p) && !nearBackground(x, y);
      }
    EXPECT_GT(front, image.w * image.h / 20) << "the sphere should be in view";
    EXPECT_EQ(back, 0) << "pixels facing the eye lit as a back face, away from the rim";
  }
}

// Markers keep their size on screen: the marker of one singular face seen from far
// and from near covers the same pixels. (In model units it would grow with 1/distance,
// by some 16 times in area between these two views.)
TEST(RenderE2E, MarkerCoversTheSamePixelsAtEveryZoom) {
  Scratch dir;
  Korvo::Session session;
  openSession(dir, smallMesh(), true, session);
  ASSERT_TRUE(session.solved());
  const Korvo::Mesh& mesh = session.mesh;
  const Korvo::Face* singular = nullptr;
  for (const Korvo::Face& f : mesh.faces)
    if (!f.isBoundary() && Korvo::fieldIndex(session.operators(), session.lineField(), f) > 0.)
      singular = &f;
  ASSERT_NE(singular, nullptr);

  // The connected marker pixels around the window's centre, where the view puts the face.
  auto blob = [](const Korvo::Image& image) {
    std::vector<char> seen(size_t(image.w) * size_t(image.h), 0);
    std::vector<std::pair<int, int>> todo{{image.w / 2, image.h / 2}};
    int n = 0;
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      if (x < 0 || y < 0 || x >= image.w || y >= image.h) continue;
      char& s = seen[size_t(y) * size_t(image.w) + size_t(x)];
      if (s || markerAt(image, x, y) != Marker::Positive) continue;
      s = 1;
      n++;
      todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    return n;
  };
  int pixels[2] = {0, 0};
  const double spans[2] = {0.2, 0.05}; // model units across the height; the mesh is 0.22 wide
  for (int i = 0; i < 2; i++) {
    const Korvo::ViewerState view =
        Korvo::closeUpState(singular->barycenter(), singular->normal(), spans[i], 400, 300, &mesh);
    pixels[i] = blob(render(session, view));
  }
  // A disc of the marker radius (6 pixels) holds some 113 pixels; its rim is blended.
  EXPECT_GT(pixels[0], 40);
  EXPECT_LT(pixels[0], 200);
  EXPECT_NEAR(double(pixels[1]) / pixels[0], 1., 0.25)
      << pixels[0] << " pixels at span " << spans[0] << ", " << pixels[1] << " at " << spans[1];
}

// Tab's frames rewrite only the stripe values of the surface the window keeps: after
// some of them its picture is the one a surface recorded afresh from the same stripes
// shows, in either display mode.
TEST(RenderE2E, SurfaceAfterTabFramesIsTheSurfaceRecordedAfresh) {
  const struct {
    const char* name;
    unsigned coordinates;
    int mode;
    int frames;
  } cases[] = {
      {"one frame", 1, 0, 1},
      {"four frames, wireframe", 1, 1, 4},
      {"three frames, two coordinates", 2, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    Korvo::Session session;
    session.setKeepPreviewState(true);
    session.setCoordinates(c.coordinates);
    openSession(dir, smallMesh(), true, session);
    writeFile(dir.file("view.txt"), kView);
    Korvo::ViewerState view;
    ASSERT_EQ(Korvo::readViewerState(dir.file("view.txt"), view), 0);
    view.mode = c.mode;
    const Korvo::Image before = render(session, view);

    int frames = 0, previews = 0;
    Korvo::RenderOptions options;
    options.nextFrame = [&] {
      if (frames == c.frames) return false;
      ++frames;
      previews += Korvo::previewAnimationFrame(session) ? 1 : 0;
      return true;
    };
    const Korvo::Image animated = render(session, view, options);
    ASSERT_EQ(previews, c.frames) << "every frame a preview";
    const Korvo::Image afresh = render(session, view);
    ASSERT_EQ(animated.pixels.size(), afresh.pixels.size());
    auto differing = [](const Korvo::Image& a, const Korvo::Image& b) {
      size_t count = 0;
      for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] == b.pixels[i] ? 0 : 1;
      return count;
    };
    EXPECT_GT(differing(before, afresh), 100u) << "samples the frames changed";
    EXPECT_EQ(differing(animated, afresh), 0u) << "samples that differ";
  }
}

#endif

// The window's screenshot of the same view after space, against the picture
// drawn off-screen; the PNG the viewer writes beside each TGA; and the
// viewer's drawing of its view laid over its screenshot.
TEST(RenderE2E, WindowAndOffscreenGiveTheSamePixels) {
  const std::string why = ViewerHarness::unavailableReason(LW_TEST_PATHS);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string mesh = smallMesh();
  ViewerHarness harness(mesh, LW_TEST_PATHS);
  harness.stateFile(kView);
  ASSERT_TRUE(harness.start()) << harness.error();
  ASSERT_TRUE(harness.key("space"));
  const Korvo::Image window = harness.screenshot();
  ASSERT_GT(window.w, 0) << harness.error();
  // The drawing of the window's view (v); a further screenshot: the viewer has then
  // finished the drawing and the PNGs of the first.
  ASSERT_TRUE(harness.key("v"));
  ASSERT_GT(harness.screenshot().w, 0) << harness.error();
  ASSERT_EQ(harness.exitWithEscape(), 0);
  expectDrawingOnPicture(parseSvg(readFile(harness.root() + "/drawing.svg")), window);

  int pngs = 0;
  for (const auto& entry : fs::directory_iterator(harness.workDir() + "/frames")) {
    if (entry.path().extension() != ".tga") continue;
    fs::path png = entry.path();
    png.replace_extension(".png");
    Korvo::Image tga, beside;
    ASSERT_EQ(tga.read(entry.path().c_str()), 0);
    ASSERT_EQ(beside.readPng(png.c_str()), 0) << png;
    EXPECT_EQ(tga.pixels, beside.pixels) << png;
    pngs++;
  }
  EXPECT_GE(pngs, 4);

  Scratch dir;
  writeFile(dir.file("in.obj"), mesh);
  writeFile(dir.file("view.txt"), kView);
  ASSERT_EQ(runBatchWithoutDisplay(dir.path, "in.obj out.obj --render p.png --view view.txt"), 0)
      << readFile(dir.file("batch.err"));
  Korvo::Image picture;
  ASSERT_EQ(picture.readPng(dir.file("p.png").c_str()), 0);
  ASSERT_EQ(picture.w, window.w);
  ASSERT_EQ(picture.h, window.h);
  // The window's overlay (status lines at the bottom, notices at the top) is not part
  // of the picture: those bands of rows are left out of the comparison.
  Korvo::Image surface = window;
  const int bottomBand = 70, topBand = 40;
  for (int y = 0; y < window.h; y++) {
    if (y >= bottomBand && y < window.h - topBand) continue;
    const size_t row = 3 * size_t(y) * size_t(window.w);
    std::copy(picture.pixels.begin() + row, picture.pixels.begin() + row + 3 * size_t(window.w),
              surface.pixels.begin() + row);
  }
  const PixelDifference d = compare(surface, picture);
  std::cout << "off-screen against window: " << d.any * 100. << " % of pixels differ, "
            << d.fraction * 100. << " % by more than 2/255, largest difference " << d.largest
            << "/255" << std::endl;
  // Same shaders, same rasteriser (llvmpipe), same arithmetic: at most rounding apart
  // (the per-pixel evaluation on faces with a zero moves a pixel or two by a few levels).
  EXPECT_LT(d.fraction, 1e-4);
  EXPECT_LE(d.largest, 8);
}

} // namespace

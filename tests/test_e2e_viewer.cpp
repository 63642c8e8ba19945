// End-to-end tests of the real viewer under Xvfb: keys go in through
// xdotool, and what a user would see comes back as the viewer's own
// screenshots, its written files and its terminal output.
#include "Generators.h"
#include "Mesh.h"
#include "MeshImport.h"
#include "Overlay.h"
#include "Session.h"
#include "TestMeshes.h"
#include "ViewProjection.h"
#include "ViewerHarness.h"
#include "ViewerState.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace LineweaveTest;
namespace fs = std::filesystem;

namespace {

std::string smallMesh() { return TestMeshes::smallBumpySphere(); }

// Unrotated, untranslated, the eye 0.375 model units from the mesh's centre, smooth
// shaded.
constexpr double kCloseUpEye = 0.375;

const char* kSmoothest = "Computing globally smoothest direction field...\n";
const char* kCurvature = "Computing curvature-aligned direction field...\n";
const char* kStripes = "Computing stripe pattern...\n";
const char* kDrawing = "Drawing mesh...\n";

// The lines of `text` that are one of `wanted`, in order.
std::vector<std::string> progressLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* w : {kSmoothest, kCurvature, kStripes, kDrawing}) {
      if (line + "\n" == w) lines.push_back(w);
    }
  }
  return lines;
}

// Largest number of light/dark changes over a few rows and columns through
// the middle (stripes may run along either).
int stripesAcrossMiddle(const Korvo::Image& image) {
  int best = 0;
  for (int k = -2; k <= 2; ++k) {
    best = std::max(best, stripeTransitions(image, image.h / 2 + k * 15, false));
    best = std::max(best, stripeTransitions(image, image.w / 2 + k * 15, true));
  }
  return best;
}

constexpr double kChanged = 1e-3;   // share of pixels that a visible change touches at least
constexpr double kUnchanged = 1e-5; // rendering is deterministic: same state, same pixels

class ViewerE2E : public testing::Test {
protected:
  void SetUp() override {
    const std::string why = ViewerHarness::unavailableReason(LW_TEST_PATHS);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Starts the viewer on `obj`, seen from close up in a 400 x 400 window.
  void launch(const std::string& obj) { launch(obj, closeUpState(obj, kCloseUpEye, 400, 400)); }
  // Starts the viewer on `obj` with `state` as .viewer_state.txt unless empty.
  void launch(const std::string& obj, const std::string& state) {
    harness = std::make_unique<ViewerHarness>(obj, LW_TEST_PATHS);
    if (!state.empty()) harness->stateFile(state);
    ASSERT_TRUE(harness->start()) << harness->error();
  }

  Korvo::Image shot() {
    Korvo::Image image = harness->screenshot();
    EXPECT_GT(image.w, 0) << harness->error();
    return image;
  }

  // Sends the keys, then returns the screenshot that follows them.
  Korvo::Image after(const std::vector<std::string>& keys) {
    for (const auto& k : keys) EXPECT_TRUE(harness->key(k)) << harness->error();
    return shot();
  }

  std::unique_ptr<ViewerHarness> harness;
};

TEST_F(ViewerE2E, ProcessingShowsStripesWithProgressInOrder) {
  launch(smallMesh());
  const Korvo::Image plain = shot();
  ASSERT_GT(plain.w, 0);
  EXPECT_GT(coveredFraction(plain), 0.3) << "the close-up mesh should fill much of the window";
  EXPECT_LE(stripesAcrossMiddle(plain), 2) << "shading alone should not look like stripes";

  size_t mark = harness->transcript().size();
  const Korvo::Image striped = after({"space"});
  ASSERT_GT(striped.w, 0);
  EXPECT_GT(differingFraction(plain, striped), 0.1);
  EXPECT_GE(stripesAcrossMiddle(striped), 6) << "expected several stripes across the surface";
  EXPECT_EQ(progressLines(harness->transcript().substr(mark)),
            (std::vector<std::string>{kSmoothest, kStripes, kDrawing}));

  // "2" alone changes nothing on screen; the next processing runs two passes.
  const Korvo::Image afterTwo = after({"2"});
  EXPECT_LT(differingFraction(striped, afterTwo), kUnchanged);
  mark = harness->transcript().size();
  const Korvo::Image grid = after({"space"});
  EXPECT_GT(differingFraction(striped, grid), kChanged);
  EXPECT_EQ(progressLines(harness->transcript().substr(mark)),
            (std::vector<std::string>{kSmoothest, kStripes, kStripes, kDrawing}));

  mark = harness->transcript().size();
  after({"c"});
  EXPECT_EQ(progressLines(harness->transcript().substr(mark)),
            (std::vector<std::string>{kCurvature, kStripes, kStripes}));

  EXPECT_EQ(harness->exitWithEscape(), 0);
}

namespace {
struct WrittenObj {
  size_t vertices = 0, texcoords = 0, faces = 0;
  std::vector<std::pair<double, double>> uv;       // "vt" lines in order
  std::vector<std::vector<std::pair<int, int>>> f; // (vertex, texcoord), 0-based
};

WrittenObj parseObj(const std::string& text) {
  WrittenObj obj;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    if (tag == "v") {
      ++obj.vertices;
    } else if (tag == "vt") {
      double u = 0, v = 0;
      l >> u >> v;
      obj.uv.emplace_back(u, v);
    } else if (tag == "f") {
      std::vector<std::pair<int, int>> corners;
      std::string c;
      while (l >> c) {
        const size_t slash = c.find('/');
        corners.emplace_back(std::stoi(c.substr(0, slash)) - 1, std::stoi(c.substr(slash + 1)) - 1);
      }
      obj.f.push_back(corners);
    }
  }
  obj.texcoords = obj.uv.size();
  obj.faces = obj.f.size();
  return obj;
}

// Share of the edges shared by two faces on which both faces give both end
// vertices the same texture coordinates (within the file's six digits).
double agreeingEdges(const WrittenObj& obj) {
  std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> sides; // edge -> (tc a, tc b)
  for (const auto& face : obj.f) {
    for (size_t k = 0; k < face.size(); ++k) {
      auto a = face[k], b = face[(k + 1) % face.size()];
      if (a.first > b.first) std::swap(a, b);
      sides[{a.first, b.first}].emplace_back(a.second, b.second);
    }
  }
  auto same = [&](int s, int t) {
    return std::fabs(obj.uv[s].first - obj.uv[t].first) < 1e-4 &&
           std::fabs(obj.uv[s].second - obj.uv[t].second) < 1e-4;
  };
  size_t shared = 0, agreeing = 0;
  for (const auto& [edge, list] : sides) {
    if (list.size() != 2) continue;
    ++shared;
    if (same(list[0].first, list[1].first) && same(list[0].second, list[1].second)) ++agreeing;
  }
  return shared ? static_cast<double>(agreeing) / shared : 0.0;
}

double spread(const std::vector<std::pair<double, double>>& uv, bool second) {
  double lo = 1e300, hi = -1e300;
  for (const auto& p : uv) {
    const double x = second ? p.second : p.first;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return hi - lo;
}
} // namespace

TEST_F(ViewerE2E, WriteStoresStripesThatReadBackAndTwoCoordinatesGlued) {
  const std::string input = smallMesh();
  launch(input);
  const std::string output = harness->root() + "/output.obj";
  after({"space", "w"}); // the screenshot after "w" means the file is complete
  ASSERT_TRUE(fs::exists(output));

  Korvo::Mesh written;
  ASSERT_EQ(Korvo::readMeshFile(output, written), 0);
  const WrittenObj one = parseObj(readFile(output));
  const WrittenObj original = parseObj(input);
  EXPECT_EQ(one.vertices, original.vertices);
  EXPECT_EQ(one.faces, original.faces);
  EXPECT_EQ(one.texcoords, 3 * written.faces.size()); // boundary loops included (none here)
  EXPECT_GT(spread(one.uv, false), 0.5) << "coordinate 0 should run through its period";

  after({"2", "space", "w"});
  const WrittenObj two = parseObj(readFile(output));
  ASSERT_EQ(two.faces, original.faces);
  // Gluing moves whole regions by periods, so both coordinates spread over
  // several periods (about five stripes span this mesh) and neighbouring
  // faces agree along most shared edges; unglued faces each stay near one
  // period and disagree wherever a phase wraps (about half the edges here).
  EXPECT_GT(spread(two.uv, false), 5.0);
  EXPECT_GT(spread(two.uv, true), 5.0);
  EXPECT_GT(agreeingEdges(two), 0.8);
  Korvo::Mesh again;
  EXPECT_EQ(Korvo::readMeshFile(output, again), 0);

  EXPECT_EQ(harness->exitWithEscape(), 0);
}

TEST_F(ViewerE2E, DisplayKeysChangeThePicture) {
  launch(smallMesh());
  const Korvo::Image base = after({"space"});
  ASSERT_GT(base.w, 0);

  // Each step: keys, then whether the picture differs from the one before
  // (and, for toggles back, equals the processed base picture again).
  struct Step {
    const char* keys;
    bool changes;
    bool backToBase;
  } steps[] = {
      {"q", false, true},          // not a key of the viewer
      {"S", false, true},          // upper case neither
      {"f", true, false},          // wireframe
      {"s", true, true},           // smooth again
      {"asterisk", true, false},   // hide singularities
      {"asterisk", true, true},    // show them
      {"d", true, false},          // field lines, stripes off
      {"d", true, true},           //
      {"plus", true, false},       // frequency up
      {"minus", true, false},      // and down
      {"parenleft", true, false},  // field turned left
      {"parenright", true, false}, // and right
  };
  Korvo::Image previous = base;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    const Korvo::Image now = after({s.keys});
    ASSERT_GT(now.w, 0);
    if (s.changes) {
      EXPECT_GT(differingFraction(previous, now), kChanged);
    } else {
      EXPECT_LT(differingFraction(previous, now), kUnchanged);
    }
    if (s.backToBase) {
      EXPECT_LT(differingFraction(base, now), kUnchanged);
    }
    previous = now;
  }

  // Tab animates: the stripes move between frames until Tab again.
  const Korvo::Image a = after({"Tab"});
  const Korvo::Image b = shot();
  EXPECT_GT(differingFraction(a, b), kChanged);
  const Korvo::Image c = after({"Tab"});
  const Korvo::Image d = shot();
  EXPECT_LT(differingFraction(c, d), kUnchanged);

  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// Tab's frames are previews made from the last exact pass (no stripe pass of their own,
// so nothing is printed while the stripes turn); the second Tab stops the animation and
// the exact pass of the last frame follows.
TEST_F(ViewerE2E, TabFramesArePreviewsAndTheExactStripesFollowTheSecondTab) {
  launch(smallMesh());
  ASSERT_GT(after({"space"}).w, 0);
  const std::string pass = "Computing stripe pattern...";
  const size_t mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("Tab"));
  usleep(500000);
  const Korvo::Image a = harness->grabWindow();
  usleep(500000);
  const Korvo::Image b = harness->grabWindow();
  EXPECT_GT(differingFraction(a, b), kChanged) << "the stripes should move";
  EXPECT_EQ(harness->transcript().find(pass, mark), std::string::npos)
      << "an animation frame ran a stripe pass of its own";
  ASSERT_TRUE(harness->key("Tab"));
  EXPECT_TRUE(harness->waitForText(pass, 60., mark)) << "no exact pass after the animation";
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// A window with nothing to change draws nothing: no idle callback spins while the view
// stands still, yet a flick still spins the model on and a key is still answered.
TEST_F(ViewerE2E, AStillWindowUsesNoProcessorTimeAndWakesForInput) {
  launch(smallMesh());
  const Korvo::Image striped = after({"space"});
  const double before = harness->processorSeconds();
  ASSERT_GE(before, 0.);
  usleep(2000000);
  const double used = harness->processorSeconds() - before;
  // A spinning idle callback used a whole core here (2 s); what is left are the timers'
  // few redraws (a notice expiring, the still frame multisampled).
  EXPECT_LT(used, 0.2) << "a still window used " << used << " s of processor time in 2 s";

  ASSERT_TRUE(harness->flick(150, 200, 250, 200)) << harness->error();
  const Korvo::Image spinning = harness->grabWindow();
  usleep(300000);
  EXPECT_GT(differingFraction(spinning, harness->grabWindow()), kChanged)
      << "a flick should keep the model turning";
  EXPECT_GT(differingFraction(striped, after({"h", "f"})), kChanged);
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// `+` twice and `(` once the window has computed them ahead show at once what their own
// computation shows (with the field lines shown for the turn, which moves them), and the
// file written after them is the same, byte for byte.
TEST_F(ViewerE2E, KeysComputedAheadShowAndWriteWhatTheirOwnComputationDoes) {
  const struct {
    std::vector<std::string> keys;
    bool fieldLines;
  } cases[] = {{{"plus", "plus"}, false}, {{"parenleft"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front());
    Korvo::Image shown[2];
    std::string file[2];
    size_t passes[2] = {0, 0};
    for (int ahead = 0; ahead < 2; ++ahead) {
      harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
      harness->stateFile(closeUpState(smallMesh(), kCloseUpEye, 400, 400));
      if (!ahead) harness->arguments({"--no-lookahead"});
      ASSERT_TRUE(harness->start()) << harness->error();
      after({"space"});
      if (c.fieldLines) after({"d"});
      // Until the states ahead are computed the viewer uses processor time; a second
      // without any means they are there.
      double last = harness->processorSeconds();
      for (int waited = 0; waited < 120; ++waited) {
        usleep(1000000);
        const double now = harness->processorSeconds();
        if (now - last < 0.02) break;
        last = now;
      }
      const size_t mark = harness->transcript().size();
      shown[ahead] = after(c.keys);
      for (const std::string& line : progressLines(harness->transcript().substr(mark)))
        passes[ahead] += line == kStripes;
      after({"w"});
      file[ahead] = readFile(harness->root() + "/output.obj");
      EXPECT_EQ(harness->exitWithEscape(), 0);
    }
    EXPECT_GE(passes[0], 1u) << "without computing ahead the keys compute their stripes";
    EXPECT_EQ(passes[1], 0u) << "the key's result should have been computed ahead";
    ASSERT_GT(shown[1].w, 0);
    EXPECT_LT(differingFraction(shown[0], shown[1]), kUnchanged);
    EXPECT_FALSE(file[0].empty());
    EXPECT_TRUE(file[0] == file[1]) << "the files written after the key differ";
  }
}

TEST_F(ViewerE2E, EscapeStoresTheStateAndTheNextStartRestoresIt) {
  const std::string mesh = smallMesh();
  const double zoom = framedZoom(mesh, kCloseUpEye);
  launch(mesh, closeUpState(mesh, kCloseUpEye, 640, 480));
  EXPECT_EQ(harness->windowSize(), std::make_pair(640, 480));
  const Korvo::Image start = after({"space"});
  ASSERT_EQ(start.w, 640);
  ASSERT_EQ(start.h, 480);

  ASSERT_TRUE(harness->drag(320, 240, 420, 200)) << harness->error();
  const Korvo::Image turned = after({"Up", "Up", "shift+Left"});
  EXPECT_GT(differingFraction(start, turned), 0.05);
  EXPECT_LT(differingFraction(turned, shot()), kUnchanged) << "the model should not keep spinning";
  ASSERT_EQ(harness->exitWithEscape(), 0);

  const std::string stateText = readFile(harness->workDir() + "/.viewer_state.txt");
  std::istringstream in(stateText);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u) << stateText;
  EXPECT_EQ(stateText.back(), '\n');
  const double a = std::stod(lines[0]), b = std::stod(lines[1]), c = std::stod(lines[2]),
               d = std::stod(lines[3]);
  EXPECT_NEAR(a * a + b * b + c * c + d * d, 1.0, 1e-5);
  EXPECT_LT(a, 0.9999) << "the drag should have turned the model";
  EXPECT_EQ(lines[4], "0.03");
  EXPECT_EQ(lines[5], "0");
  std::ostringstream zoomedIn; // two steps of 0.03 in, six significant digits
  zoomedIn << zoom - 0.03 - 0.03;
  EXPECT_EQ(lines[6], zoomedIn.str());
  EXPECT_EQ(lines[7], "640");
  EXPECT_EQ(lines[8], "480");
  EXPECT_EQ(lines[9], "0");

  // The next run opens the same window with the same view.
  ASSERT_TRUE(harness->start()) << harness->error();
  EXPECT_EQ(harness->windowSize(), std::make_pair(640, 480));
  const Korvo::Image restored = after({"space"});
  ASSERT_EQ(restored.w, 640);
  EXPECT_LT(differingFraction(turned, restored), 0.01);

  // A resized window is stored with its new size.
  ASSERT_TRUE(harness->resize(800, 600)) << harness->error();
  const Korvo::Image resized = shot();
  EXPECT_EQ(resized.w, 800);
  EXPECT_EQ(resized.h, 600);
  EXPECT_EQ(harness->exitWithEscape(), 0);
  const std::string resizedState = readFile(harness->workDir() + "/.viewer_state.txt");
  EXPECT_NE(resizedState.find("\n800\n600\n0\n"), std::string::npos) << resizedState;
}

TEST_F(ViewerE2E, ScreenshotThatCannotBeWrittenDoesNotEndTheProgram) {
  launch(smallMesh());
  // A missing folder is made; a file in its place cannot be replaced.
  fs::remove_all(harness->workDir() + "/frames");
  std::ofstream(harness->workDir() + "/frames") << "not a folder\n";
  const Korvo::Image failed = harness->screenshot(30.0); // number 1: start() took number 0
  EXPECT_EQ(failed.w, 0);
  EXPECT_NE(
      harness->transcript().find("Error: could not open file frames/viewer00000001.tga for output: "
                                 "Not a directory\n"),
      std::string::npos)
      << harness->transcript();
  EXPECT_TRUE(harness->running());

  fs::remove(harness->workDir() + "/frames");
  const Korvo::Image next = shot(); // the failed one still counted
  EXPECT_GT(next.w, 0);
  EXPECT_TRUE(fs::is_directory(harness->workDir() + "/frames"));
  EXPECT_TRUE(fs::exists(harness->framePath(2)));
  EXPECT_TRUE(fs::exists(harness->framePath(3)));
  EXPECT_FALSE(fs::exists(harness->framePath(1)));
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

namespace {
// Mean luminance step across the segment a-b (window pixels from the bottom
// left, as Image rows run): pixel pairs 2 pixels either side of it, along its middle 70 %. A face
// drawn with another phase than its neighbour's shows as a step along their shared edge.
double stepAcross(const Korvo::Image& image, double ax, double ay, double bx, double by) {
  const double length = std::hypot(bx - ax, by - ay);
  const double nx = -(by - ay) / length, ny = (bx - ax) / length;
  auto luminance = [&](double x, double y) {
    // Pixel (i, j) covers [i, i + 1) x [j, j + 1).
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    if (px < 0 || py < 0 || px >= image.w || py >= image.h) return -1.0;
    const size_t p = 3 * (static_cast<size_t>(py) * image.w + px);
    return (image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2]) / 3.0;
  };
  double sum = 0.;
  int n = 0;
  for (double t = 0.15; t <= 0.85; t += 0.7 / 40) {
    const double x = ax + t * (bx - ax), y = ay + t * (by - ay);
    const double inside = luminance(x + 2 * nx, y + 2 * ny);
    const double outside = luminance(x - 2 * nx, y - 2 * ny);
    if (inside < 0 || outside < 0) continue;
    sum += std::fabs(inside - outside);
    n++;
  }
  return n ? sum / n : 0.;
}

// A singular face of a mesh with its neighbourhood, as the viewer draws it
// from `state`: the mean step across the face's own three edges, and across
// the other edges of its three neighbours (edges between regular faces).
struct SeamProbe {
  std::vector<std::pair<Korvo::Vector, Korvo::Vector>> own, around;

  SeamProbe(const Korvo::Face& face) {
    Korvo::HalfEdgeCIter h = face.he;
    do {
      own.emplace_back(h->vertex->position, h->next->vertex->position);
      const Korvo::HalfEdge& g = *h->flip->next;
      around.emplace_back(g.vertex->position, g.next->vertex->position);
      around.emplace_back(g.next->vertex->position, g.next->next->vertex->position);
      h = h->next;
    } while (h != face.he);
  }

  static double mean(const Korvo::Image& image, const Korvo::ViewerState& state,
                     const std::vector<std::pair<Korvo::Vector, Korvo::Vector>>& edges) {
    // Image rows run from the bottom up, window pixels from the top down.
    const Korvo::ViewProjection view(state);
    double sum = 0.;
    for (const auto& [a, b] : edges) {
      const Korvo::ViewProjection::Pixel pa = view.project(a), pb = view.project(b);
      EXPECT_GT(pa.depth, 0.);
      EXPECT_GT(pb.depth, 0.);
      sum += stepAcross(image, pa.x, state.height - pa.y, pb.x, state.height - pb.y);
    }
    return sum / edges.size();
  }
};
} // namespace

// A close-up of a face around which the line field turns by a half turn,
// with the grid of two coordinates: the face is drawn from each
// coordinate's own loop, so it meets its neighbours without a step along
// its edges, also after an animation frame has recomputed coordinate 0
// alone (coordinate 1 stays as the neighbours draw it).
TEST_F(ViewerE2E, SingularFaceMeetsItsNeighboursInAGridAfterAnimation) {
  const std::string obj = smallMesh();
  TestMeshes::TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("mesh.obj"), obj));
  Korvo::Session session;
  {
    TestMeshes::StreamCapture quietOut(std::cout), quietErr(std::cerr);
    ASSERT_EQ(session.open(dir.file("mesh.obj")), 0);
    session.setCoordinates(2);
    session.processSmoothest();
  }
  const Korvo::Face* singular = nullptr;
  for (const Korvo::Face& f : session.mesh.faces) {
    if (!f.isBoundary() && Korvo::fieldIndex(session.operators(), session.lineField(), f) != 0.) {
      singular = &f;
      break;
    }
  }
  ASSERT_NE(singular, nullptr) << "a sphere's line field has singularities";
  double size = 0.;
  Korvo::HalfEdgeCIter h = singular->he;
  do {
    size = std::max(size, h->edge->length());
    h = h->next;
  } while (h != singular->he);
  const Korvo::ViewerState state = Korvo::closeUpState(singular->barycenter(), singular->normal(),
                                                       4. * size, 400, 400, &session.mesh);
  const SeamProbe probe(*singular);

  launch(obj, Korvo::formatViewerState(state));
  const Korvo::Image grid = after({"2", "space", "asterisk"}); // markers off
  ASSERT_GT(grid.w, 0);
  after({"Tab"});
  const Korvo::Image animated = after({"Tab"});
  ASSERT_GT(animated.w, 0);
  // The pattern itself crosses the face's edges too, so its own edges are
  // held against edges between regular faces nearby, and the animated
  // picture against the one before (a face drawn with coordinate 0 twice
  // showed two to three times the step there).
  double own[2] = {0., 0.};
  const Korvo::Image* images[2] = {&grid, &animated};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k == 0 ? "grid" : "after animation");
    own[k] = SeamProbe::mean(*images[k], state, probe.own);
    const double around = SeamProbe::mean(*images[k], state, probe.around);
    EXPECT_GT(around, 0.) << "the probes should fall on the surface";
    EXPECT_LT(own[k], 3. * around + 0.02) << "own edges " << own[k] << ", around " << around;
  }
  EXPECT_LT(own[1], 1.3 * own[0] + 0.005) << "before " << own[0] << ", after " << own[1];
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// The bundled mesh is large; processing it belongs to a manual run, not here.
TEST_F(ViewerE2E, BundledExampleFillsTheDefaultView) {
  const char* sourceDir = std::getenv("LW_SOURCE_DIR");
  const std::string example = readFile(
      std::string(sourceDir && *sourceDir ? sourceDir : LW_SOURCE_DIR) + "/examples/example.obj");
  ASSERT_FALSE(example.empty()) << "examples/example.obj is missing";
  launch(example, ""); // no state file: the defaults of a first run
  EXPECT_EQ(harness->windowSize(), std::make_pair(512, 512));
  const Korvo::Image plain = shot();
  ASSERT_EQ(plain.w, 512);
  // A sphere touching the window's edges would cover pi/4 of it.
  EXPECT_GT(coveredFraction(plain), 0.3);
  EXPECT_LT(coveredFraction(plain), 0.7) << "the whole surface should be in view";

  ASSERT_EQ(harness->exitWithEscape(), 0);
  EXPECT_EQ(readFile(harness->workDir() + "/.viewer_state.txt"),
            "1\n0\n0\n0\n0\n0\n1\n512\n512\n0\n");
}

} // namespace

namespace {

std::string bundledExample() {
  const char* sourceDir = std::getenv("LW_SOURCE_DIR");
  return readFile(std::string(sourceDir && *sourceDir ? sourceDir : LW_SOURCE_DIR) +
                  "/examples/example.obj");
}

constexpr double kBundledSeconds = 600.;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Dark (text) pixels in the band of rows [y0, y1) from the bottom, in the
// first 100 columns (where the overlay's lines begin, clear of the surface).
size_t darkPixels(const Korvo::Image& image, int y0, int y1) {
  size_t dark = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, image.h); ++y) {
    for (int x = 0; x < std::min(100, image.w); ++x) {
      const float* p = &image.pixels[3 * (static_cast<size_t>(y) * image.w + x)];
      dark += p[0] < 0.5f && p[1] < 0.5f && p[2] < 0.5f ? 1 : 0;
    }
  }
  return dark;
}

// stripesAcrossMiddle over the middle half of the window's height only, clear of the
// overlay's lines at the top and bottom (a column through them would count their glyphs).
int stripesAwayFromTheText(const Korvo::Image& image) {
  Korvo::Image middle(image.w, image.h / 2);
  const size_t row = 3 * static_cast<size_t>(image.w);
  std::copy(image.pixels.begin() + row * (image.h / 4),
            image.pixels.begin() + row * (image.h / 4 + middle.h), middle.pixels.begin());
  return stripesAcrossMiddle(middle);
}

} // namespace

// The bundled example takes seconds to process: the window keeps drawing
// meanwhile, with what is being computed, and shows the stripes once done.
TEST_F(ViewerE2E, ComputationRunsBehindAWindowThatKeepsDrawing) {
  const std::string example = bundledExample();
  ASSERT_FALSE(example.empty()) << "examples/example.obj is missing";
  launch(example, "");
  const Korvo::Image plain = shot();
  ASSERT_EQ(plain.w, 512);
  // The progress line sits above the two status lines, at the bottom left.
  const int progressRows[2] = {6 + 2 * 15 + 8, 6 + 4 * 15};
  const size_t idleText = darkPixels(plain, progressRows[0], progressRows[1]);

  size_t mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("space"));
  ASSERT_TRUE(harness->waitForText(kSmoothest, 30.0, mark)) << harness->transcript();
  // Zoomed in while the field is computed: the next frames show it.
  ASSERT_TRUE(harness->key("Up Up Up"));
  Korvo::Image during;
  const bool redrawn = [&] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      during = harness->grabWindow();
      if (during.w == plain.w && differingFraction(plain, during) > 0.01) return true;
      usleep(20000);
    }
    return false;
  }();
  const bool stillComputing = harness->transcript().find(kDrawing, mark) == std::string::npos;
  ASSERT_TRUE(redrawn) << "the window should follow the zoom while computing: read " << during.w
                       << " x " << during.h << ", covered " << coveredFraction(during)
                       << ", differing " << differingFraction(plain, during) << "\n"
                       << harness->transcript().substr(mark);
  if (stillComputing) {
    EXPECT_GT(coveredFraction(during), 0.3) << "the surface stays drawn";
    // (Away from the overlay's lines: the notice of start()'s screenshot names its absolute
    // path, far enough across to cross the middle columns.)
    EXPECT_LE(stripesAwayFromTheText(during), 2) << "no stripes before the result";
    EXPECT_GT(darkPixels(during, progressRows[0], progressRows[1]), idleText + 20)
        << "the progress line should show";
  } else {
    ADD_FAILURE() << "the computation ended before the window was read";
  }

  // A screenshot waits for the queued computation: it shows the result. On a
  // busy machine the bundled example takes minutes.
  const Korvo::Image striped = harness->screenshot(kBundledSeconds);
  ASSERT_EQ(striped.w, 512);
  EXPECT_GE(stripesAcrossMiddle(striped), 6);
  EXPECT_EQ(progressLines(harness->transcript().substr(mark)),
            (std::vector<std::string>{kSmoothest, kStripes, kDrawing}));
  EXPECT_LE(darkPixels(striped, progressRows[0], progressRows[1]), idleText + 5)
      << "no progress line once done";

  // Three quick presses: one stripe pass, at the frequency of all three.
  mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("plus plus plus"));
  const Korvo::Image denser = harness->screenshot(kBundledSeconds);
  EXPECT_GT(differingFraction(striped, denser), kChanged);
  EXPECT_EQ(occurrences(harness->transcript().substr(mark), kStripes), 1u)
      << harness->transcript().substr(mark);
  mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("w"));
  harness->screenshot(kBundledSeconds);
  const std::string written = readFile(harness->root() + "/output.obj");
  ASSERT_FALSE(written.empty());

  // The same keys one at a time write the same file.
  ASSERT_EQ(harness->exitWithEscape(), 0);
  ASSERT_TRUE(harness->start()) << harness->error();
  for (const char* k : {"space", "plus", "plus", "plus", "w"}) {
    ASSERT_TRUE(harness->key(k));
    harness->screenshot(kBundledSeconds);
  }
  EXPECT_TRUE(readFile(harness->root() + "/output.obj") == written)
      << "coalesced presses should write the same file";

  // Esc while a computation runs stops it and exits normally, with the state stored.
  fs::remove(harness->workDir() + "/.viewer_state.txt");
  mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("space"));
  ASSERT_TRUE(harness->waitForText(kSmoothest, 30.0, mark));
  EXPECT_EQ(harness->exitWithEscape(), 0);
  EXPECT_EQ(occurrences(harness->transcript().substr(mark), kStripes), 0u)
      << "Esc should stop the field's iteration before the stripes";
  EXPECT_TRUE(fs::exists(harness->workDir() + "/.viewer_state.txt"));
}

namespace {

// The same surface as smallMesh, 50 times larger and its centre moved to (100, 100, 100):
// model units a scanner might use.
std::string farAwayMesh() {
  return TestMeshes::withPositions(smallMesh(), [](int, const Korvo::Vector& p) {
    return 50. * p + Korvo::Vector(100., 100., 100.);
  });
}

// Mean window position of the pixels that are not white, as fractions of the width and
// height; (-1, -1) for a blank picture.
std::pair<double, double> coveredCentre(const Korvo::Image& image) {
  double sx = 0., sy = 0., n = 0.;
  for (int y = 0; y < image.h; ++y) {
    for (int x = 0; x < image.w; ++x) {
      const float* p = &image.pixels[3 * (static_cast<size_t>(y) * image.w + x)];
      if (p[0] > 0.95f && p[1] > 0.95f && p[2] > 0.95f) continue;
      sx += x;
      sy += y;
      n += 1.;
    }
  }
  if (n == 0.) return {-1., -1.};
  return {sx / n / image.w, sy / n / image.h};
}

// Dark pixels in the top band of the window, where the outcome of the last action shows.
size_t noticePixels(const Korvo::Image& image) { return darkPixels(image, image.h - 22, image.h); }
// ... and in the bottom band with the two status lines.
size_t statusPixels(const Korvo::Image& image) { return darkPixels(image, 0, 36); }

} // namespace

// A mesh in other units, far from the origin, given by path: the default view shows all
// of it in the middle, --stripes sets a density that suits its size, the written file
// keeps its coordinates, and `v` brings the default view back after turning and zooming.
TEST_F(ViewerE2E, EveryMeshIsFramedInTheDefaultViewAndVResetsIt) {
  const std::string big = farAwayMesh();
  harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
  std::ofstream(harness->root() + "/big.obj") << big;
  harness->arguments({"../../../big.obj", "--stripes", "12"});
  harness->screenshots("", "big.screenshot"); // given a mesh, named after it
  ASSERT_TRUE(harness->start()) << harness->error();

  const Korvo::Image plain = shot();
  ASSERT_EQ(plain.w, 512);
  EXPECT_GT(coveredFraction(plain), 0.2) << "the whole mesh should be in view";
  EXPECT_LT(coveredFraction(plain), 0.7) << "the whole mesh should be in view";
  const auto [cx, cy] = coveredCentre(plain);
  EXPECT_NEAR(cx, 0.5, 0.05);
  EXPECT_NEAR(cy, 0.5, 0.05);

  const Korvo::Image processed = after({"space"});
  EXPECT_GE(stripesAcrossMiddle(processed), 8) << "--stripes 12 across the diagonal";

  ASSERT_TRUE(harness->drag(256, 256, 330, 220)) << harness->error();
  const Korvo::Image moved = after({"Up", "Up", "shift+Left"});
  EXPECT_GT(differingFraction(processed, moved), 0.05);
  const Korvo::Image reset = after({"h"});
  EXPECT_LT(differingFraction(processed, reset), kUnchanged) << "h should restore the view";

  // The written vertices are the file's: the frame is the view's only. Given a mesh, the
  // viewer writes where it runs, named after the mesh.
  after({"w"});
  const std::string written = readFile(harness->workDir() + "/big.stripes.obj");
  std::istringstream lines(written);
  size_t vertices = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    double x = 0., y = 0., z = 0.;
    std::istringstream(line.substr(2)) >> x >> y >> z;
    vertices += x > 90. && y > 90. && z > 90. ? 1 : 0;
  }
  EXPECT_EQ(vertices, parseObj(big).vertices);
  EXPECT_EQ(harness->exitWithEscape(), 0);
  EXPECT_EQ(readFile(harness->workDir() + "/.viewer_state.txt"),
            "1\n0\n0\n0\n0\n0\n1\n512\n512\n0\n");
}

TEST_F(ViewerE2E, OverlayShowsTheFieldFrequencyAndTheOutcomeOfAWrite) {
  launch(smallMesh());
  const Korvo::Image start = shot();
  ASSERT_GT(start.w, 0);
  const Korvo::Image processed = after({"space"});
  ASSERT_GT(processed.w, 0);
  EXPECT_GT(statusPixels(start), 100u) << "the status lines should show";
  EXPECT_GT(differingFraction(start, processed), kChanged);
  const size_t quiet = noticePixels(processed);

  const Korvo::Image written = after({"w"});
  EXPECT_GT(noticePixels(written), quiet + 40) << "the write notice should show";
  EXPECT_TRUE(fs::exists(harness->root() + "/output.obj"));
  // The frequency in the status lines follows `+`; the notice stays meanwhile.
  const Korvo::Image denser = after({"plus"});
  size_t changed = 0;
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 100; ++x) {
      const float* a = &written.pixels[3 * (static_cast<size_t>(y) * written.w + x)];
      const float* b = &denser.pixels[3 * (static_cast<size_t>(y) * denser.w + x)];
      changed += std::fabs(a[0] - b[0]) > 0.1f ? 1 : 0;
    }
  }
  EXPECT_GT(changed, 10u) << "the frequency line should change";
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// --converge: the window computes, writes and reports what the library does with the same
// tolerance.
TEST_F(ViewerE2E, ConvergeIteratesAsTheLibraryDoesAndReportsIt) {
  harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
  harness->arguments({"--converge=1e-9"});
  ASSERT_TRUE(harness->start()) << harness->error();
  // `w` after the computation has ended: a batch that only writes repeats no report.
  after({"space"});
  after({"w"});

  Korvo::Session session;
  std::istringstream in(smallMesh());
  ASSERT_EQ(Korvo::MeshIO::read(in, session.mesh), 0);
  session.rebuild();
  ASSERT_TRUE(session.setConvergence(1e-9));
  session.processSmoothest();
  std::ostringstream expected;
  ASSERT_EQ(session.write(expected), 0);
  EXPECT_TRUE(readFile(harness->root() + "/output.obj") == expected.str());
  const std::string iterations = session.iterationSummary();
  ASSERT_NE(iterations.find("stripes converged in"), std::string::npos) << iterations;
  ASSERT_GT(session.stripes().iteration.steps, 20) << "the file must differ from the default's";
  EXPECT_EQ(occurrences(harness->transcript(), iterations + "\n"), 1u) << harness->transcript();
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// A file the reader refuses: the window says why instead of staying white, until a
// reload succeeds.
TEST_F(ViewerE2E, AFailedLoadIsShownInTheWindowUntilAReloadSucceeds) {
  launch("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n", ""); // the default view
  EXPECT_NE(harness->transcript().find("Error: face on line 4 refers to vertex 7"),
            std::string::npos)
      << harness->transcript();
  const Korvo::Image refused = shot();
  ASSERT_GT(refused.w, 0);
  EXPECT_GT(noticePixels(refused), 100u) << "the reason should show in the window";
  // It stays: still there after the few seconds a notice lasts.
  sleep(5);
  EXPECT_GT(noticePixels(shot()), 100u);

  std::ofstream(harness->root() + "/input.obj") << smallMesh();
  const Korvo::Image reloaded = after({"r"});
  EXPECT_LT(noticePixels(reloaded), 10u) << "a successful reload clears the reason";
  EXPECT_GT(coveredFraction(reloaded), 0.2);
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// Extreme but finite stored values: the window still shows the model, and what Esc
// writes back is in range.
TEST_F(ViewerE2E, ExtremeStoredViewsAreClampedToOnesThatShowTheModel) {
  const struct {
    const char* name;
    const char* state;
  } cases[] = {
      {"zoom 0", "1\n0\n0\n0\n0\n0\n0\n400\n400\n0\n"},
      {"huge values", "1e300\n1e300\n0\n0\n1e300\n-1e300\n1e300\n400\n400\n0\n"},
      {"zero rotation", "0\n0\n0\n0\n0\n0\n1\n400\n400\n0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launch(smallMesh(), c.state);
    const Korvo::Image image = shot();
    ASSERT_EQ(image.w, 400);
    EXPECT_GT(coveredFraction(image), 0.002) << "the model should be in view";
    ASSERT_EQ(harness->exitWithEscape(), 0);
    std::istringstream in(readFile(harness->workDir() + "/.viewer_state.txt"));
    std::vector<double> values;
    for (double x; in >> x;) values.push_back(x);
    ASSERT_EQ(values.size(), 10u);
    EXPECT_NEAR(values[0] * values[0] + values[1] * values[1] + values[2] * values[2] +
                    values[3] * values[3],
                1.0, 1e-5);
    EXPECT_GE(values[6], Korvo::minZoom);
    EXPECT_LE(values[6], Korvo::maxZoom);
  }
}

// The right-button menu offers the curvature-aligned field and one or two coordinates.
TEST_F(ViewerE2E, MenuComputesTheCurvatureFieldAndSwitchesCoordinates) {
  launch(smallMesh());
  constexpr int kMenuCurvature = 1, kMenuOne = 3, kMenuTwo = 4; // entry order
  size_t mark = harness->transcript().size();
  ASSERT_TRUE(harness->menuEntry(kMenuCurvature)) << harness->error();
  const Korvo::Image one = shot();
  EXPECT_EQ(progressLines(harness->transcript().substr(mark)),
            (std::vector<std::string>{kCurvature, kStripes}))
      << harness->transcript().substr(mark);
  EXPECT_GE(stripesAcrossMiddle(one), 6);

  ASSERT_TRUE(harness->menuEntry(kMenuTwo)) << harness->error();
  const Korvo::Image grid = after({"c"});
  EXPECT_GT(differingFraction(one, grid), kChanged) << "two coordinates draw a grid";
  ASSERT_TRUE(harness->menuEntry(kMenuOne)) << harness->error();
  const Korvo::Image again = after({"c"});
  EXPECT_LT(differingFraction(one, again), kUnchanged) << "one coordinate again";
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

TEST(ViewerCommandLine, HelpPrintsTheKeysAndBadArgumentsTheUsage) {
  const std::string binary = std::string(LW_BINARY_DIR) + "/lineweave";
  if (!fs::exists(binary)) GTEST_SKIP() << "no viewer built";
  const std::string out =
      fs::temp_directory_path() / ("lineweave_help_" + std::to_string(getpid()) + ".txt");
  ASSERT_EQ(std::system((binary + " --help > " + out + " 2>&1").c_str()), 0);
  const std::string help = readFile(out);
  EXPECT_EQ(help.rfind("Usage: lineweave [MESH]", 0), 0u) << help;
  for (const char* key : {"space", "Tab", "Esc", "reset the view", "--stripes", "Shift + left drag",
                          "clear the painted strokes", "--align-features"})
    EXPECT_NE(help.find(key), std::string::npos) << key;

  const int status = std::system((binary + " a.obj b.obj > " + out + " 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(readFile(out), "Error: unexpected argument b.obj\n"
                           "Usage: lineweave [MESH] [--output-dir DIR] [--stripes N] "
                           "[--converge[=TOL]] [--refine] [--align FILE] [--align-features "
                           "ANGLE] [--align-weight W] [--no-lookahead] [--help]\n");

  // An output folder that cannot take the files is refused before any window opens (no
  // display is needed to see it).
  TestMeshes::TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("plain"), "x"));
  const struct {
    std::string args, error;
  } refusals[] = {
      {"m.obj --output-dir " + dir.file("missing"),
       "Error: --output-dir " + dir.file("missing") + ": no such folder\n"},
      {"--output-dir=" + dir.file("plain"),
       "Error: --output-dir " + dir.file("plain") + ": not a folder\n"},
      {"m.obj --align " + dir.file("missing.obj"),
       "Error: --align " + dir.file("missing.obj") +
           ": the stroke file cannot be read: No such file or directory\n"},
      {"m.obj --output-dir", "Error: --output-dir needs a folder\n"
                             "Usage: lineweave [MESH] [--output-dir DIR] [--stripes N] "
                             "[--converge[=TOL]] [--refine] [--align FILE] [--align-features "
                             "ANGLE] [--align-weight W] [--no-lookahead] [--help]\n"},
  };
  for (const auto& r : refusals) {
    const int refused =
        std::system(("env -u DISPLAY " + binary + " " + r.args + " > " + out + " 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1) << r.args;
    EXPECT_EQ(readFile(out), r.error) << r.args;
  }
  fs::remove(out);
}

namespace {

// 81 920 triangles: processing takes seconds, long enough for keys pressed meanwhile to
// queue behind it.
std::string slowMesh() { return Korvo::Generators::bumpySphere(6, 0.2); }

// Starts the viewer on slowMesh and presses space; returns once the field is computing.
void startComputing(std::unique_ptr<ViewerHarness>& harness) {
  harness = std::make_unique<ViewerHarness>(slowMesh(), LW_TEST_PATHS);
  ASSERT_TRUE(harness->start()) << harness->error();
  const size_t mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("space"));
  ASSERT_TRUE(harness->waitForText(kSmoothest, 60.0, mark)) << harness->transcript();
}

} // namespace

// `w` and Esc while the computation runs: the program ends normally only once the file
// is written, whole and as the same keys without Esc write it; the window says what it
// waits for meanwhile.
TEST_F(ViewerE2E, EscapeFinishesAWriteQueuedBehindAComputation) {
  startComputing(harness);
  const Korvo::Image before = harness->grabWindow();
  ASSERT_GT(before.w, 0);
  const std::string output = harness->root() + "/output.obj";
  ASSERT_FALSE(fs::exists(output));
  ASSERT_TRUE(harness->key("w"));
  ASSERT_TRUE(harness->key("Escape"));

  // The notice goes above the one of start()'s screenshot: the two top lines fill up.
  auto topLines = [](const Korvo::Image& image) {
    return darkPixels(image, image.h - 37, image.h);
  };
  size_t notice = 0;
  for (int attempt = 0; attempt < 100 && harness->running() && !fs::exists(output); ++attempt) {
    const Korvo::Image during = harness->grabWindow();
    if (during.w == before.w) notice = std::max(notice, topLines(during));
    usleep(20000);
  }
  EXPECT_GT(notice, topLines(before) + 100) << "the window should say it is writing";
  EXPECT_EQ(harness->waitExit(300.), 0) << harness->transcript();

  Korvo::Session expected;
  TestMeshes::TempDir dir;
  ASSERT_TRUE(TestMeshes::writeText(dir.file("in.obj"), slowMesh()));
  std::ostringstream text;
  TestMeshes::captureStdout([&] {
    TestMeshes::captureStderr([&] {
      ASSERT_EQ(expected.open(dir.file("in.obj")), 0);
      expected.processSmoothest();
      ASSERT_EQ(expected.write(text), 0);
    });
  });
  EXPECT_TRUE(readFile(output) == text.str()) << "output.obj should be the whole result";
  EXPECT_TRUE(fs::exists(harness->workDir() + "/.viewer_state.txt"));
}

// A second Esc gives the write up: the program ends at once, says on the terminal what
// it did not write, and writes nothing.
TEST_F(ViewerE2E, ASecondEscapeExitsWithoutTheWriteAndSaysSo) {
  startComputing(harness);
  ASSERT_TRUE(harness->key("w"));
  ASSERT_TRUE(harness->key("Escape"));
  ASSERT_TRUE(harness->key("Escape"));
  EXPECT_EQ(harness->waitExit(60.), 0);
  EXPECT_NE(harness->transcript().find("Warning: exiting without writing ../../../output.obj\n"),
            std::string::npos)
      << harness->transcript();
  EXPECT_FALSE(fs::exists(harness->root() + "/output.obj"));
  EXPECT_EQ(harness->transcript().find(kStripes), std::string::npos)
      << "the computation should have stopped";
}

// A screenshot never replaces a picture already in frames/: a number whose .tga or .png
// exists is passed over, and that file keeps its bytes.
TEST_F(ViewerE2E, ScreenshotsPassOverPicturesAlreadyInTheFolder) {
  launch(smallMesh()); // start() took number 0
  const std::string frames = harness->workDir() + "/frames/";
  ASSERT_TRUE(TestMeshes::writeText(frames + "viewer00000001.png", "earlier png"));
  ASSERT_TRUE(TestMeshes::writeText(frames + "viewer00000002.tga", "earlier tga"));
  ASSERT_TRUE(harness->key("backslash"));
  const std::string taken = frames + "viewer00000003.tga";
  bool complete = false;
  for (int attempt = 0; attempt < 1500 && !complete; ++attempt) {
    std::error_code ec;
    complete = fs::file_size(taken, ec) == 18u + 3u * 400u * 400u && !ec;
    if (!complete) usleep(20000);
  }
  EXPECT_TRUE(complete) << harness->transcript();
  EXPECT_FALSE(readFile(frames + "viewer00000003.png").empty());
  EXPECT_EQ(readFile(frames + "viewer00000001.png"), "earlier png");
  EXPECT_EQ(readFile(frames + "viewer00000002.tga"), "earlier tga");
  EXPECT_FALSE(fs::exists(frames + "viewer00000001.tga"));
  EXPECT_FALSE(fs::exists(frames + "viewer00000002.png"));
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// A mesh that did not load gives no curves and no drawing: `l` and `v` keep the files
// of an earlier run and say why, on the terminal and in the window.
TEST_F(ViewerE2E, NothingIsWrittenFromAMeshThatDidNotLoad) {
  launch("this is not a mesh\n", "");
  const std::string curves = harness->root() + "/curves.obj";
  const std::string drawing = harness->root() + "/drawing.svg";
  ASSERT_TRUE(TestMeshes::writeText(curves, "earlier curves\n"));
  ASSERT_TRUE(TestMeshes::writeText(drawing, "earlier drawing\n"));
  const Korvo::Image refused = shot();
  const Korvo::Image after = this->after({"l", "v"}); // the screenshot waits for both
  ASSERT_GT(after.w, 0);
  EXPECT_EQ(readFile(curves), "earlier curves\n");
  EXPECT_EQ(readFile(drawing), "earlier drawing\n");
  const std::string text = harness->transcript();
  for (const char* line :
       {"Error writing to curve file ../../../curves.obj: the mesh has no faces, so nothing was "
        "written\n",
        "Error writing to drawing file ../../../drawing.svg: the mesh has no faces, so nothing "
        "was written\n"})
    EXPECT_NE(text.find(line), std::string::npos) << text;
  // The refusal shows above the load error that stays.
  EXPECT_GT(darkPixels(after, after.h - 37, after.h),
            darkPixels(refused, refused.h - 37, refused.h) + 100);
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// A fifo where the state file belongs (nothing writes or reads it): the viewer starts
// with the defaults and exits normally, neither blocking on it nor replacing it.
TEST_F(ViewerE2E, AStateFileThatIsAFifoIsIgnoredBothWays) {
  harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
  const std::string state = harness->workDir() + "/.viewer_state.txt";
  ASSERT_EQ(mkfifo(state.c_str(), 0600), 0);
  ASSERT_TRUE(harness->start()) << harness->error();
  EXPECT_EQ(harness->windowSize(), std::make_pair(512, 512));
  EXPECT_NE(harness->transcript().find("Warning: ignoring the viewer state file "
                                       ".viewer_state.txt: it is not a regular file but a fifo\n"),
            std::string::npos)
      << harness->transcript();
  EXPECT_EQ(harness->exitWithEscape(), 0);
  EXPECT_TRUE(fs::is_fifo(state));
}

// Space, `e`, `r`, two Alt-clicks: the reload ended edit mode (the window says so), so
// the clicks only select; no pair is prescribed on the reloaded mesh, whose indices
// could then not add up.
TEST_F(ViewerE2E, AReloadEndsEditModeAndTheNextPicksOnlySelect) {
  launch(smallMesh());
  ASSERT_GT(after({"space", "e"}).w, 0);
  const Korvo::Image beforeReload = shot();
  const size_t mark = harness->transcript().size();
  const Korvo::Image reloaded = after({"r"});
  EXPECT_GT(noticePixels(reloaded), noticePixels(beforeReload) + 50)
      << "the window should say edit mode ended";
  ASSERT_GT(coveredFraction(reloaded), 0.3) << "the clicks below should hit the surface";
  EXPECT_TRUE(harness->click(200, 200, true)) << harness->error();
  EXPECT_TRUE(harness->click(230, 200, true)) << harness->error();
  ASSERT_GT(shot().w, 0);
  const std::string text = harness->transcript().substr(mark);
  EXPECT_EQ(text.find("Poincar"), std::string::npos) << text;
  EXPECT_EQ(text.find("Computing"), std::string::npos)
      << "a pick outside edit mode computes nothing";
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// The reader's warnings show in the overlay when a reload brings them, and stay on the
// terminal: the mesh file gets an unused vertex while the window shows it, and `r` then
// shows the warning about it, where the same reload of the unchanged file shows nothing.
TEST_F(ViewerE2E, TheWarningsOfAReloadShowInTheOverlay) {
  std::map<bool, size_t> shown;
  for (const bool isolated : {false, true}) {
    SCOPED_TRACE(isolated);
    const std::string obj = smallMesh();
    launch(obj);
    ASSERT_GT(shot().w, 0);
    if (isolated) {
      ASSERT_TRUE(TestMeshes::writeText(harness->root() + "/input.obj", obj + "v 5 5 5\n"));
    }
    const size_t mark = harness->transcript().size();
    const Korvo::Image reloaded = after({"r"});
    ASSERT_GT(reloaded.w, 0);
    shown[isolated] = noticePixels(reloaded);
    const std::string warning = "Warning: vertex " + std::to_string(parseObj(obj).vertices) +
                                " is isolated (not contained in any face).\n";
    const std::string text = harness->transcript().substr(mark);
    EXPECT_EQ(text.find(warning) != std::string::npos, isolated) << text;
    EXPECT_EQ(harness->exitWithEscape(), 0);
  }
  EXPECT_GT(shown[true], shown[false] + 50) << "the warning should show in the window";
}

namespace {

// Pixels of the overlay's text colour (0.2 grey, drawn without blending) in the band of
// rows [y0, y1) from the bottom, first 100 columns: neither the black of a surface drawn
// without shaders nor its shading.
size_t textPixels(const Korvo::Image& image, int y0, int y1) {
  size_t text = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, image.h); ++y) {
    for (int x = 0; x < std::min(100, image.w); ++x) {
      const float* p = &image.pixels[3 * (static_cast<size_t>(y) * image.w + x)];
      text += std::fabs(p[0] - 0.2f) < 0.02f && std::fabs(p[1] - 0.2f) < 0.02f &&
                      std::fabs(p[2] - 0.2f) < 0.02f
                  ? 1
                  : 0;
    }
  }
  return text;
}

// Text pixels of the k-th overlay line from the top (0 = the first).
size_t topLineText(const Korvo::Image& image, int k) {
  const int baseline = image.h - 18 - 15 * k;
  return textPixels(image, baseline - 3, baseline + 10);
}

// The band of the line above the status lines, where the start's hint and the progress go.
size_t hintText(const Korvo::Image& image) { return textPixels(image, 47, 62); }

// The names in a folder.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

// Started in a folder of the user's own with a mesh from elsewhere: the shaders come from
// beside the program (the folder has none), the first frames hint at the keys, the stripes
// show, and everything the keys write lands in that folder under the mesh's name, each
// file named by its absolute path on the terminal as in the window. Nothing goes to the
// fixed places or beside the mesh.
TEST_F(ViewerE2E, StartedFromAnyFolderItWritesThereNamedAfterTheMesh) {
  harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
  fs::create_directories(harness->root() + "/meshes");
  ASSERT_TRUE(TestMeshes::writeText(harness->root() + "/meshes/bumpy.obj", smallMesh()));
  harness->workIn("scratch");
  harness->screenshots("", "bumpy.screenshot");
  harness->arguments({"../meshes/bumpy.obj", "--stripes", "12"});
  ASSERT_TRUE(harness->start()) << harness->error();
  const std::string here = fs::canonical(harness->workDir()).string();
  EXPECT_EQ(harness->transcript().find("shader"), std::string::npos) << harness->transcript();

  // The hint shows in the window (a screenshot leaves it out, start() took one) until a
  // key that is not a screenshot's.
  // The window may not have presented a frame yet when start()'s screenshot is done:
  // wait for one that shows the status lines.
  Korvo::Image first = harness->grabWindow();
  for (int attempt = 0; attempt < 250 && textPixels(first, 0, 36) < 40; ++attempt) {
    usleep(20000);
    first = harness->grabWindow();
  }
  ASSERT_GT(textPixels(first, 0, 36), 40u) << "no frame with the status lines";
  EXPECT_GT(hintText(first), 40u) << "the first frames should show the hint";
  EXPECT_LT(hintText(shot()), 5u) << "no hint in a screenshot";
  const Korvo::Image plain = after({"s"}); // changes nothing but ends the hint
  EXPECT_LT(stripesAwayFromTheText(plain), 3);
  Korvo::Image shown = harness->grabWindow();
  for (int attempt = 0; attempt < 100 && hintText(shown) >= 5; ++attempt) {
    usleep(20000);
    shown = harness->grabWindow();
  }
  EXPECT_LT(hintText(shown), 5u) << "the hint should go with the first key";
  EXPECT_GT(textPixels(shown, 0, 36), 40u) << "the status lines stay";

  const Korvo::Image striped = after({"space"});
  EXPECT_GE(stripesAwayFromTheText(striped), 8) << "stripes need the shaders";
  const size_t mark = harness->transcript().size();
  const Korvo::Image written = after({"w", "l", "v"});
  ASSERT_GT(written.w, 0);

  const WrittenObj obj = parseObj(readFile(here + "/bumpy.stripes.obj"));
  EXPECT_EQ(obj.faces, parseObj(smallMesh()).faces);
  EXPECT_EQ(obj.texcoords, 3 * obj.faces);
  EXPECT_NE(readFile(here + "/bumpy.curves.obj").find("\nl "), std::string::npos);
  EXPECT_NE(readFile(here + "/bumpy.drawing.svg").find("<polyline"), std::string::npos);
  const std::string text = harness->transcript().substr(mark);
  for (const std::string& line :
       {"Wrote " + here + "/bumpy.stripes.obj (" + Korvo::groupedCount(obj.faces) + " faces)\n",
        "Wrote " + here + "/bumpy.curves.obj\n", "Wrote " + here + "/bumpy.drawing.svg\n",
        "Screenshot " + here + "/bumpy.screenshot00000007.tga\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // The three writes of one batch each keep a line of the notice at the top.
  for (int k = 0; k < 3; ++k) EXPECT_GT(topLineText(written, k), 40u) << "notice line " << k;

  EXPECT_EQ(harness->exitWithEscape(), 0);
  std::vector<std::string> expected = {".viewer_state.txt", "bumpy.curves.obj", "bumpy.drawing.svg",
                                       "bumpy.stripes.obj"};
  for (int n = 0; n < 9; ++n) { // start() took 0, each shot() two more
    char name[64];
    std::snprintf(name, sizeof name, "bumpy.screenshot%08d", n);
    expected.push_back(std::string(name) + ".png");
    expected.push_back(std::string(name) + ".tga");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderNames(here), expected);
  EXPECT_EQ(folderNames(harness->root() + "/meshes"), std::vector<std::string>{"bumpy.obj"});
  for (const char* fixed : {"output.obj", "curves.obj", "drawing.svg"})
    EXPECT_FALSE(fs::exists(harness->root() + "/" + fixed)) << fixed;
}

// Without a mesh argument the files stay where they always were, relative to the working
// directory; the terminal and the window name them by their absolute paths.
TEST_F(ViewerE2E, WithoutAMeshArgumentTheFixedFilesStay) {
  launch(smallMesh());
  const size_t mark = harness->transcript().size();
  ASSERT_GT(after({"space", "w", "l", "v"}).w, 0);
  const std::string root = fs::canonical(harness->root()).string();
  const std::string work = fs::canonical(harness->workDir()).string();
  EXPECT_FALSE(readFile(root + "/output.obj").empty());
  EXPECT_NE(readFile(root + "/curves.obj").find("\nl "), std::string::npos);
  EXPECT_NE(readFile(root + "/drawing.svg").find("<polyline"), std::string::npos);
  EXPECT_TRUE(fs::exists(work + "/frames/viewer00000002.png"));
  const std::string text = harness->transcript().substr(mark);
  for (const std::string& line :
       {"Wrote " + root + "/output.obj (", "Wrote " + root + "/curves.obj\n",
        "Wrote " + root + "/drawing.svg\n", "Screenshot " + work + "/frames/viewer00000002.tga\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(harness->exitWithEscape(), 0);
  for (const std::string& name : folderNames(work))
    EXPECT_TRUE(name == "shaders" || name == "data" || name == "frames" ||
                name == ".viewer_state.txt")
        << name;
}

// A copy of the viewer elsewhere: with an installed tree beside it (bin/ and
// share/lineweave/shaders/) it draws stripes; with nothing it still opens, says in the
// window and on the terminal which folders it looked in, and draws the surface black.
TEST_F(ViewerE2E, ShadersFromTheInstalledFolderOrTheWindowSaysWhereItLooked) {
  const char* binary = std::getenv("LW_BINARY_DIR");
  const std::string built = std::string(binary && *binary ? binary : LW_BINARY_DIR) + "/lineweave";
  const char* source = std::getenv("LW_SOURCE_DIR");
  const std::string shaders = std::string(source && *source ? source : LW_SOURCE_DIR) + "/shaders";
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed tree" : "nothing beside the program");
    TestMeshes::TempDir tree;
    fs::create_directories(tree.file("bin"));
    fs::copy_file(built, tree.file("bin/lineweave"));
    if (installed) {
      fs::create_directories(tree.file("share/lineweave"));
      fs::copy(shaders, tree.file("share/lineweave/shaders"));
    }
    harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
    ASSERT_TRUE(TestMeshes::writeText(harness->root() + "/m.obj", smallMesh()));
    harness->workIn("scratch");
    harness->screenshots("", "m.screenshot");
    harness->program(tree.file("bin/lineweave"));
    harness->arguments({"../m.obj", "--stripes", "12"});
    ASSERT_TRUE(harness->start()) << harness->error();
    const Korvo::Image striped = after({"space"});
    ASSERT_GT(striped.w, 0);
    const std::string text = harness->transcript();
    const std::string here = fs::canonical(harness->workDir()).string();
    const std::string bin = fs::canonical(tree.file("bin")).string();
    const std::string missing =
        "Error: no shaders found (looked for shaders/vertex.glsl, shaders/smooth.glsl, "
        "shaders/stripe.glsl in " +
        here + "/, " + bin + "/, " + fs::path(bin).parent_path().string() + "/share/lineweave/)\n";
    if (installed) {
      EXPECT_EQ(text.find("shader"), std::string::npos) << text;
      EXPECT_GE(stripesAwayFromTheText(striped), 8);
    } else {
      EXPECT_NE(text.find(missing), std::string::npos) << text;
      EXPECT_LT(stripesAwayFromTheText(striped), 3);
      // The reason and the three folders: five lines at the top, above the notices.
      for (int k = 0; k < 5; ++k) EXPECT_GT(topLineText(striped, k), 40u) << "line " << k;
    }
    EXPECT_EQ(harness->exitWithEscape(), 0);
  }
}

// A mesh argument that does not load: `w`, `l` and `v` write nothing where the viewer runs,
// and each refusal names the file it did not write, on the terminal and in the window.
TEST_F(ViewerE2E, AMeshArgumentThatDidNotLoadWritesNothingWhereItRuns) {
  harness = std::make_unique<ViewerHarness>(smallMesh(), LW_TEST_PATHS);
  harness->workIn("scratch");
  harness->screenshots("", "garbage.screenshot");
  ASSERT_TRUE(TestMeshes::writeText(harness->workDir() + "/garbage.obj", "this is not a mesh\n"));
  harness->arguments({"garbage.obj"});
  ASSERT_TRUE(harness->start()) << harness->error();
  const Korvo::Image refused = after({"w", "l", "v"});
  ASSERT_GT(refused.w, 0);
  for (const char* name : {"garbage.stripes.obj", "garbage.curves.obj", "garbage.drawing.svg"})
    EXPECT_FALSE(fs::exists(harness->workDir() + "/" + name)) << name;
  const std::string text = harness->transcript();
  for (const char* line :
       {"Error writing to mesh file garbage.stripes.obj: the mesh has no faces, so nothing was "
        "written\n",
        "Error writing to curve file garbage.curves.obj: the mesh has no faces, so nothing was "
        "written\n",
        "Error writing to drawing file garbage.drawing.svg: the mesh has no faces, so nothing "
        "was written\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(text.find("Wrote "), std::string::npos) << text;
  // The load error, then one refusal per file.
  for (int k = 0; k < 4; ++k) EXPECT_GT(topLineText(refused, k), 40u) << "line " << k;
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

namespace {

// Pixels of the strokes' green: what is painted shows over the stripes.
size_t strokePixels(const Korvo::Image& image) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
    const float* p = &image.pixels[i];
    n += p[1] > 0.55f && p[0] < 0.3f && p[2] < 0.3f ? 1 : 0;
  }
  return n;
}

// A stroke across the middle of the 400 x 400 close-up, left to right.
std::vector<std::pair<int, int>> acrossTheMiddle() {
  std::vector<std::pair<int, int>> points;
  for (int x = 110; x <= 290; x += 10) points.push_back({x, 190 + (x - 110) / 9});
  return points;
}

// lineweave-batch with `args`; its exit status.
int runBatchTool(const std::string& args) {
  const std::string command =
      std::string(LW_BINARY_DIR) + "/lineweave-batch " + args + " -q > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Shift + left drag paints a stroke over the stripes; it aligns the field; `w` saves it
// beside the mesh, and lineweave-batch --align reads it back into the very file the
// window wrote; `x` clears it, and the next `w` leaves the stroke file alone; the viewer
// started with --align shows it and aligns to it again.
TEST_F(ViewerE2E, APaintedStrokeAlignsTheFieldSavesWithWAndReadsBackWithAlign) {
  launch(smallMesh());
  const std::string root = harness->root();
  ASSERT_GT(after({"space", "w"}).w, 0);
  const std::string smoothest = readFile(root + "/output.obj");
  ASSERT_FALSE(smoothest.empty());
  const Korvo::Image before = shot();
  EXPECT_EQ(strokePixels(before), 0u);

  size_t mark = harness->transcript().size();
  ASSERT_TRUE(harness->paint(acrossTheMiddle())) << harness->error();
  const Korvo::Image painted = shot();
  EXPECT_GT(strokePixels(painted), 150u) << "the stroke should show over the stripes";
  EXPECT_GE(stripesAcrossMiddle(painted), 6);
  std::string text = harness->transcript().substr(mark);
  EXPECT_NE(text.find(" alignment constraints...\n"), std::string::npos) << text;

  mark = harness->transcript().size();
  ASSERT_GT(after({"w"}).w, 0);
  const std::string shown = fs::canonical(root).string();
  EXPECT_NE(harness->transcript().find("Wrote " + shown + "/strokes.obj\n", mark),
            std::string::npos)
      << harness->transcript().substr(mark);
  const std::string aligned = readFile(root + "/output.obj");
  const std::string strokes = readFile(root + "/strokes.obj");
  EXPECT_NE(aligned, smoothest);
  EXPECT_NE(strokes.find("\nl 1 2 "), std::string::npos) << strokes;
  ASSERT_EQ(
      runBatchTool(root + "/input.obj " + root + "/batch.obj --align " + root + "/strokes.obj"), 0);
  EXPECT_TRUE(readFile(root + "/batch.obj") == aligned) << "--align gives another file";

  // x: the stroke goes, the smoothest field is back; w writes the mesh alone.
  mark = harness->transcript().size();
  const Korvo::Image cleared = after({"x", "w"});
  EXPECT_EQ(strokePixels(cleared), 0u);
  EXPECT_EQ(progressLines(harness->transcript().substr(mark)),
            (std::vector<std::string>{kSmoothest, kStripes}));
  EXPECT_TRUE(readFile(root + "/output.obj") == smoothest);
  EXPECT_TRUE(readFile(root + "/strokes.obj") == strokes) << "the stroke file should stay";
  EXPECT_EQ(harness->exitWithEscape(), 0);

  // The saved strokes, opened again: shown at once, aligned to by space.
  harness->arguments({"--align", root + "/strokes.obj"});
  ASSERT_TRUE(harness->start()) << harness->error();
  EXPECT_GT(strokePixels(shot()), 150u);
  ASSERT_GT(after({"space", "w"}).w, 0);
  EXPECT_TRUE(readFile(root + "/output.obj") == aligned);
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// Drags that paint nothing compute nothing; a stroke file that cannot be written is said
// in the window and on the terminal, and the viewer goes on; Esc right after a stroke
// ends the program as always.
TEST_F(ViewerE2E, StrokesThatMissTheSurfaceOrCannotBeSavedAreHandledPlainly) {
  launch(smallMesh());
  const std::string root = harness->root();
  ASSERT_GT(after({"space"}).w, 0);
  size_t mark = harness->transcript().size();
  // A Shift-click (one point) and a drag along the window's top edge, off the model.
  ASSERT_TRUE(harness->paint({{200, 200}})) << harness->error();
  ASSERT_TRUE(harness->paint({{5, 5}, {60, 5}, {120, 5}})) << harness->error();
  const Korvo::Image missed = shot();
  EXPECT_EQ(strokePixels(missed), 0u);
  EXPECT_EQ(harness->transcript().find("Computing", mark), std::string::npos)
      << harness->transcript().substr(mark);

  // The stroke file's place is taken by a folder.
  fs::create_directory(root + "/strokes.obj");
  ASSERT_TRUE(harness->paint(acrossTheMiddle())) << harness->error();
  mark = harness->transcript().size();
  const Korvo::Image refused = after({"w"});
  ASSERT_GT(refused.w, 0) << "the viewer should go on";
  EXPECT_NE(harness->transcript().find(
                "Error writing to stroke file ../../../strokes.obj: Is a directory\n", mark),
            std::string::npos)
      << harness->transcript().substr(mark);
  EXPECT_FALSE(readFile(root + "/output.obj").empty()) << "the mesh is written all the same";
  EXPECT_TRUE(fs::is_directory(root + "/strokes.obj"));

  ASSERT_TRUE(harness->paint(acrossTheMiddle())) << harness->error();
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// Painting while the field computes: each stroke shows at once over the picture the
// window has, the strokes queue behind the computation (sharing a field computation
// where they arrive together), and the result is the file lineweave-batch --align gives
// for the strokes saved. Esc during the recompute of a stroke ends the program at once.
TEST_F(ViewerE2E, StrokesPaintedWhileTheFieldComputesQueueAndShowAtOnce) {
  startComputing(harness);
  const std::string root = harness->root();
  // The default view of a 512 x 512 window: the sphere fills its middle.
  std::vector<std::pair<int, int>> first, second;
  for (int x = 170; x <= 340; x += 10) first.push_back({x, 230});
  for (int y = 180; y <= 330; y += 10) second.push_back({260, y});
  ASSERT_TRUE(harness->paint(first)) << harness->error();
  ASSERT_TRUE(harness->paint(second)) << harness->error();
  EXPECT_GT(strokePixels(harness->grabWindow()), 150u) << "painted strokes show at once";
  const size_t mark = harness->transcript().size();
  ASSERT_TRUE(harness->key("w"));
  const std::string shown = fs::canonical(root).string();
  ASSERT_TRUE(harness->waitForText("Wrote " + shown + "/strokes.obj\n", 300., mark))
      << harness->transcript().substr(mark);
  const std::string strokes = readFile(root + "/strokes.obj");
  size_t polylines = 0;
  for (const std::string& line : TestMeshes::lines(strokes)) polylines += line.rfind("l ", 0) == 0;
  EXPECT_EQ(polylines, 2u) << strokes;
  ASSERT_EQ(
      runBatchTool(root + "/input.obj " + root + "/batch.obj --align " + root + "/strokes.obj"), 0);
  EXPECT_TRUE(readFile(root + "/batch.obj") == readFile(root + "/output.obj"));

  const size_t again = harness->transcript().size();
  std::vector<std::pair<int, int>> third;
  for (int x = 180; x <= 330; x += 10) third.push_back({x, 300});
  ASSERT_TRUE(harness->paint(third)) << harness->error();
  ASSERT_TRUE(harness->waitForText("alignment constraints...\n", 60., again));
  EXPECT_EQ(harness->exitWithEscape(), 0);
}

// The window while the bundled example is processed: how often it redraws, and how
// long the stripes take to appear after space, for this build's viewer and for
// another one (for example a build that computes on the GLUT thread).
//
//   bench_viewer [--viewer DIR] [--baseline DIR] [--repeats N] [--keys-only] [--no-lookahead]
//
// DIR is a build folder holding a `lineweave` executable (default: this build). Each
// run starts the viewer under its own Xvfb on examples/example.obj, presses space,
// turns the model with the left button held (a motion event every 20 ms, from a second
// thread) and reads the window from the X server every 10 ms until the stripes show:
// frames per second = distinct pictures read / time to the result (a lower bound: two
// frames between reads count once, and a frame that looks like the one before does not
// count). DIR must be an absolute path. Medians over the repeats. Then, with the
// stripes shown and the view at rest, the time from `+` and from `(` to the first
// change of the surface in the window (the overlay's corners left out) for `+`, `-`, `(`
// and `)`, each pressed once the viewer has used no processor time for a second (it has
// computed their results ahead) and then again at once, the processor time over 10 s
// of that quiet window (--no-lookahead passes the option to the viewer measured), the time from
// Tab to the first moving frame, and the Tab animation: distinct pictures per second
// over four seconds and the median share of the surface that changes from one to the
// next (a jump of the bands' phase changes most of it). Last, the time from Esc during
// a computation to the end of the process. scripts/bench_viewer.sh runs it on a fixed
// set of cores.
#include "Image.h"
#include "ViewerHarness.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace LineweaveTest;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double resultSeconds = -1.; // space to the first picture with stripes
  double framesPerSecond = 0.;
};

bool striped(const Korvo::Image& image) {
  int best = 0;
  for (int k = -2; k <= 2; ++k) {
    best = std::max(best, stripeTransitions(image, image.h / 2 + k * 15, false));
    best = std::max(best, stripeTransitions(image, image.w / 2 + k * 15, true));
  }
  return best >= 6;
}

Run measure(const std::string& binaryDir, const std::string& example) {
  Run run;
  ViewerHarness harness(example, HarnessPaths{LW_SOURCE_DIR, binaryDir});
  if (!harness.start()) {
    std::fprintf(stderr, "cannot start %s/lineweave: %s\n", binaryDir.c_str(),
                 harness.error().c_str());
    return run;
  }
  Korvo::Image previous = harness.grabWindow();
  harness.key("space");
  const auto start = Clock::now();
  // The user turns the model all through the computation.
  std::atomic<bool> done{false};
  std::thread orbiter([&] {
    while (!done) harness.orbit(256, 256, 80, 5.0);
  });
  int distinct = 0;
  while (true) {
    const Korvo::Image now = harness.grabWindow();
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (now.w == 0 || t > 900.) break;
    if (differingFraction(previous, now) > 1e-4) ++distinct;
    if (striped(now)) {
      run.resultSeconds = t;
      run.framesPerSecond = distinct / t;
      break;
    }
    previous = now;
    // Reading without a pause would take a whole core from the viewer; 10 ms still
    // sees every frame of a window that redraws at up to 25 per second.
    usleep(10000);
  }
  done = true;
  orbiter.join();
  harness.exitWithEscape();
  return run;
}

// Share of the pixels of the window's middle half in each direction (the overlay's lines
// stay in the margins) that differ between a and b.
double middleChange(const Korvo::Image& a, const Korvo::Image& b) {
  if (a.w != b.w || a.h != b.h || a.w == 0) return 1.;
  size_t differing = 0, all = 0;
  for (int y = a.h / 4; y < 3 * a.h / 4; ++y)
    for (int x = a.w / 4; x < 3 * a.w / 4; ++x) {
      const size_t p = 3 * (size_t(y) * a.w + x);
      ++all;
      for (int c = 0; c < 3; ++c)
        if (std::fabs(a.pixels[p + c] - b.pixels[p + c]) > 2.f / 255.f) {
          ++differing;
          break;
        }
    }
  return double(differing) / double(all);
}

// A viewer with the example's stripes shown and the view settled (its multisampled
// still frame drawn); false when it could not be started or showed no stripes.
bool settledStripes(ViewerHarness& harness) {
  if (!harness.start()) return false;
  harness.key("space");
  const auto start = Clock::now();
  while (!striped(harness.grabWindow())) {
    if (std::chrono::duration<double>(Clock::now() - start).count() > 300.) return false;
    usleep(20000);
  }
  usleep(1500000);
  return true;
}

// Waits until the viewer has used less than 0.02 s of processor time in a second (what
// it computes ahead is done); the seconds waited, -1 after two minutes.
double waitUntilQuiet(ViewerHarness& harness) {
  const auto start = Clock::now();
  double last = harness.processorSeconds();
  while (true) {
    usleep(1000000);
    const double now = harness.processorSeconds();
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    if (now < 0. || waited > 120.) return -1.;
    if (now - last < 0.02) return waited;
    last = now;
  }
}

// Seconds from a key to the first change of the surface after `before` (-1 when none
// within 60 s).
double changeAfter(ViewerHarness& harness, const Korvo::Image& before, const char* key) {
  harness.key(key);
  const auto start = Clock::now();
  while (true) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (now > 60.) return -1.;
    if (middleChange(before, harness.grabWindow()) > 0.01) return now;
    usleep(5000);
  }
}

struct KeyRun {
  double first = -1.;     // the key, once the window is at rest: to the new picture
  double second = -1.;    // the same key again at once after that: to its picture
  double quiet = -1.;     // from the stripes (and 1.5 s) until the viewer used no processor
  double idleCores = -1.; // processor time over 10 s after that, in cores
  double residentMiB = -1., peakMiB = -1.; // the viewer's memory then
};

// `key` pressed on the example's stripes once the viewer is quiet (done computing ahead,
// where it does), then once more as soon as its picture shows.
KeyRun keyToChange(const std::string& binaryDir, const std::string& example, const char* key,
                   const std::vector<std::string>& args, bool idleCpu) {
  KeyRun run;
  ViewerHarness harness(example, HarnessPaths{LW_SOURCE_DIR, binaryDir});
  harness.arguments(args);
  if (!settledStripes(harness)) return run;
  run.quiet = waitUntilQuiet(harness);
  run.residentMiB = harness.residentMiB();
  run.peakMiB = harness.residentMiB(true);
  if (idleCpu) {
    const double before = harness.processorSeconds();
    usleep(10000000);
    run.idleCores = (harness.processorSeconds() - before) / 10.;
  }
  const Korvo::Image before = harness.grabWindow();
  run.first = changeAfter(harness, before, key);
  if (run.first >= 0.) {
    usleep(20000); // the picture has been read back once
    run.second = changeAfter(harness, harness.grabWindow(), key);
  }
  harness.exitWithEscape();
  return run;
}

struct Animation {
  double firstFrameSeconds = -1.; // Tab to the first moving frame
  double framesPerSecond = 0.;
  double medianChange = 0.; // share of the surface that changes between two frames
};

Animation animation(const std::string& binaryDir, const std::string& example) {
  Animation a;
  ViewerHarness harness(example, HarnessPaths{LW_SOURCE_DIR, binaryDir});
  if (!settledStripes(harness)) return a;
  Korvo::Image previous = harness.grabWindow();
  harness.key("Tab");
  const auto start = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (since() < 60.) {
    const Korvo::Image now = harness.grabWindow();
    if (middleChange(previous, now) > 0.01) {
      a.firstFrameSeconds = since();
      previous = now;
      break;
    }
    usleep(5000);
  }
  if (a.firstFrameSeconds >= 0.) {
    const double from = since();
    int frames = 0;
    std::vector<double> changes;
    while (since() - from < 4.) {
      const Korvo::Image now = harness.grabWindow();
      const double change = middleChange(previous, now);
      if (change > 1e-3) {
        ++frames;
        changes.push_back(change);
        previous = now;
      }
      usleep(10000);
    }
    a.framesPerSecond = frames / 4.;
    std::sort(changes.begin(), changes.end());
    a.medianChange = changes.empty() ? 0. : changes[changes.size() / 2];
  }
  harness.key("Tab");
  harness.exitWithEscape();
  return a;
}

// Seconds from Esc, pressed while the smoothest field is computed, to the end of the
// process (-1 when it did not end normally).
double escapeSeconds(const std::string& binaryDir, const std::string& example) {
  ViewerHarness harness(example, HarnessPaths{LW_SOURCE_DIR, binaryDir});
  if (!harness.start()) return -1.;
  harness.key("space");
  if (!harness.waitForText("Computing globally smoothest direction field...", 120.)) return -1.;
  usleep(500000); // well inside the field's computation
  const auto start = Clock::now();
  const int status = harness.exitWithEscape();
  const double t = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? t : -1.;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.;
}

void report(const char* name, const std::vector<Run>& runs) {
  std::vector<double> seconds, fps;
  for (const Run& r : runs) {
    seconds.push_back(r.resultSeconds);
    fps.push_back(r.framesPerSecond);
  }
  std::printf("%-10s result after space: median %.3f s, frames per second while computing: "
              "median %.1f   (runs:",
              name, median(seconds), median(fps));
  for (const Run& r : runs) std::printf(" %.3f s/%.1f fps", r.resultSeconds, r.framesPerSecond);
  std::printf(")\n");
}

} // namespace

int main(int argc, char** argv) {
  std::string viewer = LW_BINARY_DIR, baseline;
  int repeats = 5;
  bool keysOnly = false;               // only the key latencies and the animation
  std::vector<std::string> viewerArgs; // for the viewer measured (not the baseline)
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--keys-only"))
      keysOnly = true;
    else if (value && !std::strcmp(argv[i], "--viewer"))
      viewer = argv[++i];
    else if (value && !std::strcmp(argv[i], "--baseline"))
      baseline = argv[++i];
    else if (value && !std::strcmp(argv[i], "--repeats"))
      repeats = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-lookahead"))
      viewerArgs.push_back("--no-lookahead");
  }
  const std::string why = ViewerHarness::unavailableReason(HarnessPaths{LW_SOURCE_DIR, viewer});
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const std::string example = readFile(std::string(LW_SOURCE_DIR) + "/examples/example.obj");
  std::vector<Run> runs, baseRuns;
  // Alternating, so drift on a shared machine touches both alike.
  for (int k = 0; k < repeats && !keysOnly; ++k) {
    runs.push_back(measure(viewer, example));
    if (!baseline.empty()) baseRuns.push_back(measure(baseline, example));
  }
  if (!keysOnly) report("viewer", runs);
  if (!baseline.empty() && !keysOnly) {
    report("baseline", baseRuns);
    std::vector<double> a, b;
    for (const Run& r : runs) a.push_back(r.resultSeconds);
    for (const Run& r : baseRuns) b.push_back(r.resultSeconds);
    std::printf("result time viewer / baseline: %.3f\n", median(a) / median(b));
  }
  auto reportLatencies = [&](const char* name, const std::string& dir,
                             const std::vector<std::string>& args) {
    std::vector<double> plus, turn;
    std::vector<Animation> tabs;
    const char* keys[] = {"plus", "minus", "parenleft", "parenright"};
    std::vector<double> atRest[4], again[4], quiet, idle, resident, peak;
    for (int k = 0; k < repeats; ++k) {
      for (int j = 0; j < 4; ++j) {
        const KeyRun r = keyToChange(dir, example, keys[j], args, j == 0);
        atRest[j].push_back(r.first);
        again[j].push_back(r.second);
        quiet.push_back(r.quiet);
        resident.push_back(r.residentMiB);
        peak.push_back(r.peakMiB);
        if (j == 0) idle.push_back(r.idleCores);
      }
      plus.push_back(atRest[0].back());
      turn.push_back(atRest[2].back());
      tabs.push_back(animation(dir, example));
    }
    for (int j = 0; j < 4; ++j) {
      std::printf("%-10s %-10s at rest to a new picture: median %.3f s, the same key again: "
                  "%.3f s   (runs:",
                  name, keys[j], median(atRest[j]), median(again[j]));
      for (size_t k = 0; k < atRest[j].size(); ++k)
        std::printf(" %.3f/%.3f", atRest[j][k], again[j][k]);
      std::printf(")\n");
    }
    std::printf("%-10s quiet after the stripes (+1.5 s): median %.1f s; processor over 10 s "
                "then: median %.4f cores\n",
                name, median(quiet), median(idle));
    std::printf("%-10s memory when quiet: median %.0f MiB resident, %.0f MiB at the peak\n", name,
                median(resident), median(peak));
    std::vector<double> first, fps, change;
    for (const Animation& a : tabs) {
      first.push_back(a.firstFrameSeconds);
      fps.push_back(a.framesPerSecond);
      change.push_back(a.medianChange);
    }
    std::printf("%-10s + to a new picture: median %.3f s, ( : %.3f s, Tab to the first frame: "
                "%.3f s, Tab frames per second: %.1f, surface changed per frame: %.3f\n",
                name, median(plus), median(turn), median(first), median(fps), median(change));
    std::printf("           (runs: +");
    for (double v : plus) std::printf(" %.3f", v);
    std::printf(" | (");
    for (double v : turn) std::printf(" %.3f", v);
    std::printf(" | Tab fps");
    for (double v : fps) std::printf(" %.1f", v);
    std::printf(")\n");
  };
  // Alternating, as above, key by key would take long: viewer first, then the baseline.
  reportLatencies("viewer", viewer, viewerArgs);
  if (!baseline.empty()) reportLatencies("baseline", baseline, {});
  if (keysOnly) return 0;
  std::vector<double> escapes;
  for (int k = 0; k < repeats; ++k) escapes.push_back(escapeSeconds(viewer, example));
  std::printf("viewer     Esc while computing to exit: median %.3f s   (runs:", median(escapes));
  for (double e : escapes) std::printf(" %.3f", e);
  std::printf(")\n");
  return 0;
}

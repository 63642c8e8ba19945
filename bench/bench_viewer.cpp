// The window while the bundled example is processed: how often it redraws, and how
// long the stripes take to appear after space, for this build's viewer and for
// another one (for example a build that computes on the GLUT thread).
//
//   bench_viewer [--viewer DIR] [--baseline DIR] [--repeats N]
//
// DIR is a build folder holding a `lineweave` executable (default: this build). Each
// run starts the viewer under its own Xvfb on examples/example.obj, presses space,
// turns the model with the left button held (a motion event every 20 ms, from a second
// thread) and reads the window from the X server every 10 ms until the stripes show:
// frames per second = distinct pictures read / time to the result (a lower bound: two
// frames between reads count once, and a frame that looks like the one before does not
// count). DIR must be an absolute path. Medians over the repeats. Last, the time from
// Esc during a computation to the end of the process. scripts/bench_viewer.sh runs it
// on a fixed set of cores.
#include "Image.h"
#include "ViewerHarness.h"
#include <algorithm>
#include <atomic>
#include <chrono>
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
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--viewer"))
      viewer = argv[i + 1];
    else if (!std::strcmp(argv[i], "--baseline"))
      baseline = argv[i + 1];
    else if (!std::strcmp(argv[i], "--repeats"))
      repeats = std::atoi(argv[i + 1]);
  }
  const std::string why = ViewerHarness::unavailableReason(HarnessPaths{LW_SOURCE_DIR, viewer});
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const std::string example = readFile(std::string(LW_SOURCE_DIR) + "/examples/example.obj");
  std::vector<Run> runs, baseRuns;
  // Alternating, so drift on a shared machine touches both alike.
  for (int k = 0; k < repeats; ++k) {
    runs.push_back(measure(viewer, example));
    if (!baseline.empty()) baseRuns.push_back(measure(baseline, example));
  }
  report("viewer", runs);
  if (!baseline.empty()) {
    report("baseline", baseRuns);
    std::vector<double> a, b;
    for (const Run& r : runs) a.push_back(r.resultSeconds);
    for (const Run& r : baseRuns) b.push_back(r.resultSeconds);
    std::printf("result time viewer / baseline: %.3f\n", median(a) / median(b));
  }
  std::vector<double> escapes;
  for (int k = 0; k < repeats; ++k) escapes.push_back(escapeSeconds(viewer, example));
  std::printf("viewer     Esc while computing to exit: median %.3f s   (runs:", median(escapes));
  for (double e : escapes) std::printf(" %.3f", e);
  std::printf(")\n");
  return 0;
}

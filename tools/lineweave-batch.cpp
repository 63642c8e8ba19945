// Headless processing of one mesh: the viewer's space (or `c`) and `w` keys
// without a window. See batchUsage() for the arguments.
#include "Batch.h"
#include "BatchProgress.h"
#include "OutOfMemory.h"
#include "Session.h"
#include "SolverThreads.h"
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef LW_OFFSCREEN
#include "OffscreenRender.h"
#endif

namespace {

#ifdef LW_OFFSCREEN
// The viewer's shaders/: those of the working directory, as the viewer reads them, else
// those of the source tree this program was built from.
std::string resourceDir() {
  if (access("shaders/stripe.glsl", R_OK) == 0) return "";
  return LW_RESOURCE_DIR "/";
}
#endif

Korvo::PictureWriter pictureWriter([[maybe_unused]] const Korvo::BatchOptions& options) {
#ifdef LW_OFFSCREEN
  Korvo::RenderOptions render;
  render.markers = options.markers;
  return [render](const Korvo::Session& session, const Korvo::ViewerState& view, int width,
                  int height, const std::string& path) {
    return Korvo::renderPng(session, view, width, height, resourceDir(), path, render);
  };
#else
  return {};
#endif
}

} // namespace

int main(int argc, char** argv) {
  using namespace Korvo;
  std::vector<std::string> args(argv + 1, argv + argc);
  BatchOptions options;
  std::string error = parseBatchArguments(args, options);
  if (!error.empty()) {
    std::cerr << "lineweave-batch: " << error << '\n' << batchUsage() << std::endl;
    return 1;
  }
  if (options.help) {
    std::cout << batchHelp() << std::flush;
    return 0;
  }
  if (options.version) {
    std::cout << batchVersion() << std::endl;
    return 0;
  }

  configureSolverThreads();
  Session session;
  BatchSummary summary;
  Progress progress;
  // Standard output is kept for the results: everything said while working goes to
  // standard error.
  BatchConsole console(std::cerr, options.quiet, isatty(STDERR_FILENO) == 1, progress);
  const int result = reportingOutOfMemory(
      session, "read mesh file " + options.input,
      [&] { return runBatch(options, session, summary, pictureWriter(options)); }, &progress);
  console.stop();
  if (result != 0) return 1;
  std::ostream& results = writesToStandardOutput(options) ? std::cerr : std::cout;
  if (options.json) {
    results << formatJsonSummary(summary) << std::endl;
    return 0;
  }
  results << formatSummary(summary) << std::endl;
  if (options.timings) printStageTable(results, summary.seconds);
  return 0;
}

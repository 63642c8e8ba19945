// Headless processing of one mesh: the viewer's space (or `c`) and `w` keys
// without a window. See batchUsage() for the arguments.
#include "Batch.h"
#include "OutOfMemory.h"
#include "Session.h"
#include "SolverThreads.h"
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef LW_OFFSCREEN
#include "OffscreenRender.h"
#include "ResourceFiles.h"
#endif

namespace {


Korvo::PictureWriter pictureWriter([[maybe_unused]] const Korvo::BatchOptions& options) {
#ifdef LW_OFFSCREEN
  Korvo::RenderOptions render;
  render.markers = options.markers;
  return [render](const Korvo::Session& session, const Korvo::ViewerState& view, int width,
                  int height, const std::string& path) {
    // The viewer's shaders, found as the viewer finds them (ResourceFiles.h).
    const Korvo::ResourceLookup shaders = Korvo::findResources(Korvo::kShaderFiles);
    if (!shaders.found) {
      std::cerr << "Error: no shaders found (looked for " << Korvo::searchedText(shaders)
                << "), so " << path << " was not written" << std::endl;
      return 1;
    }
    return Korvo::renderPng(session, view, width, height, shaders.folder, path, render);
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

  configureSolverThreads();
  Session session;
  BatchSummary summary;
  const int result = reportingOutOfMemory(session, "read mesh file " + options.input, [&] {
    return runBatch(options, session, summary, pictureWriter(options));
  });
  if (result != 0) return 1;
  std::cout << formatSummary(summary) << std::endl;
  if (options.timings) printStageTable(std::cout, summary.seconds);
  return 0;
}

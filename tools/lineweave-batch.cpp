// Headless processing of one mesh: the viewer's space (or `c`) and `w` keys
// without a window. See batchUsage() for the arguments.
#include "Batch.h"
#include "BatchProgress.h"
#include "OutOfMemory.h"
#include "Session.h"
#include "SolverThreads.h"
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef LW_OFFSCREEN
#include "OffscreenRender.h"
#include "ResourceFiles.h"
#endif
#ifdef LW_MUMPS
#include "DistributedSolver.h"
#endif

namespace {

// The writer of --render's picture, with the viewer's shaders found as the viewer finds
// them (ResourceFiles.h); empty in a build without OpenGL. When a picture is asked for
// and there are no shaders, `missing` says so and where they were looked for: the run
// then stops before anything is read or computed.
Korvo::PictureWriter pictureWriter([[maybe_unused]] const Korvo::BatchOptions& options,
                                   [[maybe_unused]] std::string& missing) {
#ifdef LW_OFFSCREEN
  Korvo::ResourceLookup shaders;
  if (!options.render.empty()) {
    shaders = Korvo::findResources(Korvo::kShaderFiles);
    if (!shaders.found)
      missing = "Error: no shaders found (looked for " + Korvo::searchedText(shaders) + "), so " +
                options.render + " cannot be drawn";
  }
  Korvo::RenderOptions render;
  render.markers = options.markers;
  return [render, folder = shaders.folder](const Korvo::Session& session,
                                           const Korvo::ViewerState& view, int width, int height,
                                           const std::string& path) {
    return Korvo::renderPng(session, view, width, height, folder, path, render);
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
#ifdef LW_MUMPS
  // MPI only for --solver mumps: every other run stays a plain process.
  std::unique_ptr<DistributedRun> distributed;
  if (options.solver == BatchOptions::Solver::Mumps) {
    distributed = std::make_unique<DistributedRun>(&argc, &argv);
    if (distributed->rank() != 0) return distributed->serve();
  }
#else
  if (options.solver == BatchOptions::Solver::Mumps) {
    std::cerr << "lineweave-batch: --solver mumps is unavailable in this build (it was built "
                 "without MUMPS)"
              << std::endl;
    return 1;
  }
#endif

  std::string missing;
  const PictureWriter writePicture = pictureWriter(options, missing);
  if (!missing.empty()) {
    std::cerr << missing << std::endl;
    return 1;
  }
  configureSolverThreads();
#ifdef LW_MUMPS
  if (distributed) distributed->lead(); // the thread limit shared among the ranks
#endif
  Session session;
  BatchSummary summary;
  Progress progress;
  // Standard output is kept for the results: everything said while working goes to
  // standard error.
  BatchConsole console(std::cerr, options.quiet, isatty(STDERR_FILENO) == 1, progress);
  int result = 0;
  {
    DiagnosticScope diagnostics(console);
    result = reportingOutOfMemory(
        session, "read mesh file " + options.input,
        [&] { return runBatch(options, session, summary, writePicture); }, &progress);
  }
  console.stop();
  if (result != 0) return 1;
#ifdef LW_MUMPS
  if (distributed) summary.rankPeakMiB = distributed->finish();
#endif
  std::ostream& results = writesToStandardOutput(options) ? std::cerr : std::cout;
  if (options.json) {
    results << formatJsonSummary(summary) << std::endl;
    if (!summary.coarseWarning.empty()) std::cerr << summary.coarseWarning << std::endl;
    return 0;
  }
  results << formatSummary(summary) << std::endl;
  if (!summary.refinement.empty()) results << "Refinement: " << summary.refinement << std::endl;
  results << "Resolution: " << summary.resolution << std::endl;
  if (!summary.coarseWarning.empty()) std::cerr << summary.coarseWarning << std::endl;
  if (options.timings) printStageTable(results, summary.seconds);
  return 0;
}

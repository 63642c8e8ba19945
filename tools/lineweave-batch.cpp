// Headless processing of one mesh: the viewer's space (or `c`) and `w` keys
// without a window. See batchUsage() for the arguments.
#include "Batch.h"
#include "Session.h"
#include "SolverThreads.h"
#include <iostream>
#include <string>
#include <vector>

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
  int result = runBatch(options, session, summary);
  if (result != 0) return 1;
  std::cout << formatSummary(summary) << std::endl;
  if (options.timings) printStageTable(std::cout, summary.seconds);
  return 0;
}

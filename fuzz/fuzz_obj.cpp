// OBJ text through the reader, the halfedge builder, the smooth structure and
// the mass matrices, loaded over an earlier mesh as a reload does; inputs
// that build small meshes also get one of the viewer's field computations
// (smoothest, curvature-aligned, or trivial connection with an edited
// singularity pair), one or two stripe coordinates and the writer, whose
// output is read back.
//
// LW_FUZZ_TOLERATE="text1;text2" passes over faults whose description holds
// one of the texts, so fuzzing can go on past a known fault awaiting its fix.
#include "FuzzMain.h"
#include "InputChecks.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> tolerated;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* list = std::getenv("LW_FUZZ_TOLERATE")) {
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ';');)
      if (!item.empty()) tolerated.push_back(item);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FuzzMain::failOn(InputChecks::checkObjInput(text, InputChecks::kFuzzSolveVertices,
                                              InputChecks::processingForSize(size), tolerated));
  return 0;
}

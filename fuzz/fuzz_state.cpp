// The viewer-state file reader: whatever the file holds, the state it leaves
// is usable and stores back to a file that reads as the same state.
#include "FuzzMain.h"
#include "InputChecks.h"
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzMain::ScratchFile scratch(".viewer_state.txt");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FuzzMain::failOn(InputChecks::checkStateInput(bytes, scratch.path));
  return 0;
}

// The TGA reader: a file is either rejected with an error line and the image
// left alone, or read into exactly the samples its header promises.
#include "FuzzMain.h"
#include "InputChecks.h"
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzMain::ScratchFile scratch(".tga");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FuzzMain::failOn(InputChecks::checkTgaInput(bytes, scratch.path));
  return 0;
}

#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Shared pieces of the libFuzzer harnesses: a fault found by a check ends the
// run with abort(), which libFuzzer records as a crash together with the input.
namespace FuzzMain {

inline void failOn(const std::string& fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "lineweave fuzz fault: %s\n", fault.c_str());
  std::abort();
}

// A file name of this process for readers that take a path (several fuzzing
// processes run side by side). /dev/shm keeps the round trip in memory.
// The file is removed when the process exits normally.
class ScratchFile {
public:
  explicit ScratchFile(const char* suffix)
      : path(std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/lineweave-fuzz-" +
             std::to_string(getpid()) + suffix) {}
  ~ScratchFile() { std::remove(path.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string path;
};

} // namespace FuzzMain

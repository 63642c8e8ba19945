// Running out of memory: the words of the message, and computations that really run out,
// in a forked child whose address space is limited (RLIMIT_AS) to little more than it
// already uses. AddressSanitizer reserves terabytes of shadow memory, so a sanitizer build
// skips the limited cases.
#include "Generators.h"
#include "OutOfMemory.h"
#include "Session.h"
#include "SessionSnapshot.h"
#include "SolverThreads.h"
#include "TestMeshes.h"
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LW_ADDRESS_SANITIZER 1
#endif
#endif

using namespace Korvo;

namespace {

TEST(OutOfMemoryWords, NameTheStageAndTheFaces) {
  struct Case {
    const char* stage;
    const char* activity;
  } const stages[] = {
      {"Smoothest field", "compute the smoothest field"},
      {"Curvature-aligned field", "compute the curvature-aligned field"},
      {"Edit field", "compute the edited field"},
      {"Stripe pattern", "compute the stripe pattern"},
      {"Animation frame", "compute the animation frame"},
      {"", ""},
  };
  for (const Case& c : stages) EXPECT_EQ(stageActivity(c.stage), c.activity) << c.stage;

  EXPECT_EQ(notEnoughMemory("compute the smoothest field", 1310720),
            "not enough memory to compute the smoothest field on 1310720 faces");
  EXPECT_EQ(notEnoughMemory("compute the stripe pattern", 1),
            "not enough memory to compute the stripe pattern on 1 face");
  EXPECT_EQ(notEnoughMemory("read mesh file in.obj", 0),
            "not enough memory to read mesh file in.obj");
  EXPECT_EQ(notEnoughMemory("", 12), "not enough memory");
}

#ifndef LW_ADDRESS_SANITIZER

long virtualKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

// Limits the address space to what the process uses now plus `extra` bytes; 0 or -1.
int limitAddressSpace(long extra) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return -1;
  limit.rlim_cur = static_cast<rlim_t>(virtualKilobytes() * 1024 + extra);
  return setrlimit(RLIMIT_AS, &limit);
}

int liftAddressLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return -1;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_AS, &limit);
}

// Runs `body` in a forked child; its exit status, or -1 when it had to be killed after two
// minutes (a library that waits forever for memory).
int inChild(const std::function<int()>& body) {
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    std::cout.flush();
    std::cerr.flush();
    _exit(code);
  }
  for (int waited = 0; waited < 12000; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string written(Session& session) {
  std::ostringstream out;
  session.write(out);
  return out.str();
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stripe pass that runs out of memory half-way (after the field was turned for it) is
// reported with its stage and the face count, and the snapshot taken before puts the mesh
// back: the same file is written as before.
TEST(OutOfMemoryLimited, AStripePassIsReportedAndItsSessionRestored) {
  TestMeshes::LoadedSession s(Generators::bumpySphere(6, 0.2)); // 81 920 triangles
  Session& session = s.session;
  {
    TestMeshes::ConsoleCapture quiet;
    session.processSmoothest();
  }
  const std::string before = written(session);
  const std::string report = s.dir.file("report.txt");

  const int status = inChild([&] {
    configureSolverThreads(1); // the child has none of the parent's solver threads
    const SessionSnapshot snapshot(session);
    std::ostringstream lines;
    std::streambuf* const err = std::cerr.rdbuf(lines.rdbuf());
    std::streambuf* const out = std::cout.rdbuf(lines.rdbuf());
    if (limitAddressSpace(4L << 20) != 0) return 2;
    const int result = reportingOutOfMemory(session, "start", [&] {
      session.turnField(true);
      return 0;
    });
    if (liftAddressLimit() != 0) return 3;
    std::cerr.rdbuf(err);
    std::cout.rdbuf(out);
    const bool restored = snapshot.restore(session);
    std::ofstream(report) << lines.str()
                          << (restored && written(session) == before ? "same" : "changed") << "\n";
    return result;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readText(report), "Computing stripe pattern...\n"
                              "Error: not enough memory to compute the stripe pattern on 81920 "
                              "faces\nsame\n");
}

// The batch tool on a mesh whose reading alone needs more than the limit.
TEST(OutOfMemoryLimited, TheBatchToolSaysItCannotReadTheMeshAndExitsOne) {
  TestMeshes::TempDir dir;
  const std::string input = dir.file("large.obj");
  const std::string output = dir.file("out.obj");
  ASSERT_EQ(Generators::writeObjFile(input, Generators::largeClosedMesh()), 0);
  const std::string errors = dir.file("stderr.txt");
  const std::string tool = std::string(LW_BINARY_DIR) + "/lineweave-batch";

  const int status = inChild([&] {
    // One BLAS thread: the library's start-up reserves memory per thread.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    if (!freopen(errors.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) return 2;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return 3;
    // The program starts in about 350 MB; reading this mesh takes about 200 MB more.
    limit.rlim_cur = 500L << 20;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    // -q: without the status line a slow read would add before the error.
    execl(tool.c_str(), tool.c_str(), input.c_str(), output.c_str(), "-q",
          static_cast<char*>(nullptr));
    return 4;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readText(errors), "Error: not enough memory to read mesh file " + input + "\n");
  EXPECT_FALSE(std::ifstream(output).good());
}

#endif

} // namespace

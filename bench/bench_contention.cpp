// Contention benchmark: what other busy programs on the same cores cost the
// batch run (the viewer's space and `w`), stage by stage.
//
//   bench_contention [--meshes example,sphere,million] [--cores 1,2,4,all]
//                    [--repeats N] [--out DIR]
//
// Meshes: "example" is examples/example.obj (81 920 triangles), "sphere" the
// icosphere with 7 subdivisions (327 680 triangles), "million" the flat grid
// of 708 x 708 cells (1 002 528 triangles); generated ones are cached in DIR
// (default /tmp). Core counts are taken from the front of this process's own
// affinity mask ("all" is all of it), so `taskset -c 11-14 bench_contention`
// measures on cores 11, 11-12 and 11-14.
//
// For every mesh and core count the run is repeated idle and then with one
// busy-looping process pinned to each of those cores (started before the run
// and killed after it, both by this program). Every run is a fresh child
// process (this program re-executed with --child) restricted to the cores.
// Printed: the median seconds of each stage idle and contended, and the ratio
// contended / idle (a fair share of a core shared with one other process is
// 2). The written files of all runs are compared by hash: the thread count
// must not change a bit. Not part of the test suite: it takes minutes.
#include "Batch.h"
#include "BenchChild.h"
#include "Generators.h"
#include "Session.h"
#include "SolverThreads.h"
#include "StageTimes.h"
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Korvo;

namespace {

// The child: one batch run, its stage totals sent to fd (sendRecord).
int childMain(const char* input, const char* output, int fd) {
  configureSolverThreads();
  Session session;
  BatchOptions options;
  options.input = input;
  options.output = output;
  BatchSummary summary;
  StageTimes::reset();
  if (runBatch(options, session, summary) != 0) return 1;
  Record r;
  for (int k = 0; k < stageCount; k++) {
    Stage s = static_cast<Stage>(k);
    r[stageName(s)] = StageTimes::seconds(s);
  }
  r["whole run"] = summary.seconds;
  r["hash"] = fileHash(output);
  r["threads"] = lastSolverThreads();
  return sendRecord(r, fd);
}

// One busy-looping process per core of the set, each pinned to its core;
// they die with this process if it dies first.
std::vector<pid_t> startBusy(const std::vector<int>& cores) {
  std::vector<pid_t> pids;
  const pid_t parent = getpid();
  for (int c : cores) {
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(c, &one);
      sched_setaffinity(0, sizeof one, &one);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) pids.push_back(pid);
  }
  usleep(200000); // let them reach their cores
  return pids;
}

void stopBusy(std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGKILL);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  pids.clear();
}

double medianOf(const std::vector<Record>& runs, const std::string& key) {
  std::vector<double> v;
  for (const Record& r : runs)
    if (r.count(key)) v.push_back(r.at(key));
  return median(v);
}

std::string sourceRoot() {
  std::string file = __FILE__;
  size_t cut = file.rfind("bench/");
  return cut == std::string::npos ? std::string() : file.substr(0, cut);
}

// The mesh file for a name, generated into dir when missing; empty if unknown.
std::string meshPath(const std::string& name, const std::string& dir) {
  if (name == "example") return sourceRoot() + "examples/example.obj";
  std::string path;
  std::string (*make)() = nullptr;
  if (name == "sphere") {
    path = dir + "/lineweave-contention-sphere7.obj";
    make = [] { return Generators::icosphere(7); };
  } else if (name == "million") {
    path = dir + "/lineweave-contention-grid708.obj";
    make = [] { return Generators::flatGrid(708); };
  } else {
    return "";
  }
  if (access(path.c_str(), R_OK) != 0 && Generators::writeObjFile(path, make()) != 0) return "";
  return path;
}

void printTable(const std::string& mesh, int cores, const std::vector<Record>& idle,
                const std::vector<Record>& busy) {
  std::printf("\n== %s on %d core%s (median of %zu idle and %zu contended runs; solver threads "
              "%.0f idle, %.0f contended)\n",
              mesh.c_str(), cores, cores == 1 ? "" : "s", idle.size(), busy.size(),
              medianOf(idle, "threads"), medianOf(busy, "threads"));
  std::printf("  %-36s %9s %10s %7s\n", "stage", "idle s", "contended", "ratio");
  std::vector<std::string> keys;
  for (int k = 0; k < stageCount; k++) keys.push_back(stageName(static_cast<Stage>(k)));
  keys.push_back("whole run");
  for (const std::string& key : keys) {
    const double a = medianOf(idle, key), b = medianOf(busy, key);
    if (!(a > 0.) && !(b > 0.)) continue;
    std::printf("  %-36s %9.3f %10.3f %7.2f\n", key.c_str(), a, b, b / a);
  }
  bool same = true;
  for (const std::vector<Record>* runs : {&idle, &busy})
    for (const Record& r : *runs) same = same && r.at("hash") == idle[0].at("hash");
  std::printf("  written file identical in every run: %s\n", same ? "yes" : "NO");
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    return childMain(argv[2], argv[3], std::atoi(argv[4]));

  std::vector<std::string> meshes = {"example", "sphere", "million"};
  std::vector<std::string> coreCounts = {"1", "2", "4", "all"};
  int repeats = 3;
  std::string dir = "/tmp";
  for (int k = 1; k + 1 < argc; k += 2) {
    std::string a = argv[k];
    if (a == "--meshes")
      meshes = split(argv[k + 1]);
    else if (a == "--cores")
      coreCounts = split(argv[k + 1]);
    else if (a == "--repeats")
      repeats = std::max(1, std::atoi(argv[k + 1]));
    else if (a == "--out")
      dir = argv[k + 1];
    else {
      std::fprintf(stderr, "bench_contention: unknown option %s\n", a.c_str());
      return 1;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "bench_contention: option %s needs a value\n", argv[argc - 1]);
    return 1;
  }
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = 0;

  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &mask)) allowed.push_back(c);
  std::vector<int> counts;
  for (const std::string& c : coreCounts) {
    int n = c == "all" ? static_cast<int>(allowed.size()) : std::atoi(c.c_str());
    if (n < 1 || n > static_cast<int>(allowed.size())) continue;
    if (std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  }
  std::printf("bench_contention: %zu allowed cores (first %d), core counts", allowed.size(),
              allowed.empty() ? -1 : allowed[0]);
  for (int n : counts) std::printf(" %d", n);
  std::printf(", %d repeats\n", repeats);

  const std::string out = dir + "/lineweave-contention-out.obj";
  for (const std::string& name : meshes) {
    const std::string path = meshPath(name, dir);
    if (path.empty()) {
      std::fprintf(stderr, "bench_contention: no mesh '%s'\n", name.c_str());
      return 1;
    }
    for (int n : counts) {
      std::vector<int> cores(allowed.begin(), allowed.begin() + n);
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : cores) CPU_SET(c, &set);
      std::vector<Record> idle, busy;
      for (int contended = 0; contended < 2; contended++) {
        std::vector<pid_t> loops;
        if (contended) loops = startBusy(cores);
        for (int k = 0; k < repeats; k++) {
          Record r;
          if (!runChild(self, {path, out}, r, &set)) {
            stopBusy(loops);
            std::fprintf(stderr, "bench_contention: run on %s failed\n", path.c_str());
            return 1;
          }
          (contended ? busy : idle).push_back(r);
        }
        stopBusy(loops);
      }
      printTable(name, n, idle, busy);
    }
  }
  std::remove(out.c_str());
  return 0;
}

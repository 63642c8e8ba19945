#include "SolverThreads.h"
#include "SteadyCholesky.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace Korvo {

namespace {

typedef void (*SetIntFn)(int);

SetIntFn lookup(const char* name) { return reinterpret_cast<SetIntFn>(dlsym(RTLD_DEFAULT, name)); }

struct Symbols {
  SetIntFn ompThreads = lookup("omp_set_num_threads");
  SetIntFn ompDynamic = lookup("omp_set_dynamic");
  SetIntFn blasThreads = lookup("openblas_set_num_threads");
};

// The dense Cholesky kernels below this file's own: the next definitions in
// the lookup order (LAPACK's).
PotrfFn nextPotrf(const char* name) { return reinterpret_cast<PotrfFn>(dlsym(RTLD_NEXT, name)); }

const Symbols& symbols() {
  static const Symbols s;
  return s;
}

// Guards the state below: a factorisation may run on any thread.
std::mutex state;
int limit = solverThreads;   // most threads of one factorisation
int forced = 0;              // a fixed count, or 0
std::atomic<int> applied{0}; // the count last given to OpenBLAS
int chosen = 0;              // the count last chosen for a factorisation

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Busy time of the allowed cores (all processes), this process's own CPU
// time and the wall clock, at one moment.
struct CpuSample {
  double wall = 0.;
  double busy = 0.;
  double own = 0.;
  int cores = 1;
  bool valid = false;
};

CpuSample sampleCpu() {
  CpuSample s;
  s.wall = seconds(CLOCK_MONOTONIC);
  s.own = seconds(CLOCK_PROCESS_CPUTIME_ID);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return s;
  s.cores = std::max(1, CPU_COUNT(&set));
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return s;
  const double tick = 1. / static_cast<double>(std::max(1L, sysconf(_SC_CLK_TCK)));
  char line[512];
  unsigned long long busy = 0;
  int seen = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "cpu", 3) != 0) break;
    int cpu = -1;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                       steal = 0;
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice,
                    &system, &idle, &iowait, &irq, &softirq, &steal) < 5)
      continue; // the summary line "cpu  ..." has no number
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) continue;
    busy += user + nice + system + irq + softirq + steal;
    seen++;
  }
  std::fclose(f);
  s.busy = static_cast<double>(busy) * tick;
  s.valid = seen > 0;
  return s;
}

// The sample the next estimate measures from, and the last estimate.
CpuSample& previousSample() {
  static CpuSample s = sampleCpu();
  return s;
}
int lastIdle = -1;

// Shorter intervals than this say little at the kernel's 10 ms ticks.
constexpr double shortestInterval = 0.05;

// libgomp keeps these settings per thread (a thread that never set them
// uses the start-up values), so they are applied on the thread that is about
// to factorise, every time: a worker thread gets the same teams as main.
void keepOpenMpTeamsToCaller() {
  const Symbols& s = symbols();
  if (s.ompThreads) s.ompThreads(1);
  if (s.ompDynamic) s.ompDynamic(1);
}

void applyBlas(int threads) {
  if (!symbols().blasThreads) {
    applied = 0;
    return;
  }
  if (threads != applied) symbols().blasThreads(threads);
  applied = threads;
}

// OpenBLAS factorises a dense block with one algorithm on one thread and with
// a differently blocked one on two or more (from 64 columns on), so the bits
// of a factor would depend on whether the count is 1. The diagonal blocks
// therefore always take the steady count's algorithm; the rest of the
// factorisation (the bulk of the work) keeps the chosen count. At a chosen
// count of 1 no second thread is woken (on one busy core that cost more than
// all the rest of the factorisations): real blocks take the two-thread
// algorithm on this thread (SteadyCholesky.h) where it is known, complex ones
// (the field solves) the library's one-thread algorithm, whose last bits
// differ, like those of the other kernels (see SolverThreads.h).
void potrfAtSteadyCount(PotrfFn potrf, const char* uplo, const int* n, void* a, const int* lda,
                        int* info, size_t uploLength, bool real) {
  if (!potrf) { // no LAPACK behind this one: report an illegal call
    *info = -1;
    return;
  }
  const int threads = applied;
  if (threads == 1) {
    if (!real) {
      potrf(uplo, n, a, lda, info, uploLength);
      return;
    }
    if ((*uplo == 'L' || *uplo == 'l') &&
        steadyCholeskyOnThisThread(potrf, *n, static_cast<double*>(a), *lda, info))
      return;
  }
  const SetIntFn blas = symbols().blasThreads;
  const bool change = blas && threads > 0 && threads != steadyBitsThreads;
  if (change) blas(steadyBitsThreads);
  potrf(uplo, n, a, lda, info, uploLength);
  if (change) blas(threads);
}

} // namespace

int configureSolverThreads(int threads) {
  std::lock_guard<std::mutex> lock(state);
  limit = std::max(1, threads);
  keepOpenMpTeamsToCaller();
  previousSample();
  if (!symbols().blasThreads) return 0;
  applyBlas(1);
  return limit;
}

void forceSolverThreads(int threads) {
  std::lock_guard<std::mutex> lock(state);
  forced = std::max(0, threads);
}

namespace {

// idleAllowedCores with `state` held.
int idleCoresLocked() {
  CpuSample now = sampleCpu();
  CpuSample& before = previousSample();
  const double interval = now.wall - before.wall;
  if (!now.valid || !before.valid || now.cores != before.cores) {
    before = now;
    lastIdle = -1;
    return now.valid ? now.cores : 1;
  }
  if (interval < shortestInterval) return lastIdle >= 0 ? lastIdle : now.cores;
  // Cores the others kept busy: all busy time of the allowed cores less this
  // process's own, averaged over the interval.
  const double others = std::max(0., (now.busy - before.busy) - (now.own - before.own)) / interval;
  // A core counts as busy from about three quarters of its time.
  const int idle = static_cast<int>(std::floor(static_cast<double>(now.cores) - others + 0.25));
  lastIdle = std::clamp(idle, 0, now.cores);
  before = now;
  return lastIdle;
}

} // namespace

int idleAllowedCores() {
  std::lock_guard<std::mutex> lock(state);
  return idleCoresLocked();
}

int allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

int useSolverThreadsFor(double work) {
  std::lock_guard<std::mutex> lock(state);
  keepOpenMpTeamsToCaller();
  if (!symbols().blasThreads) return 0;
  int threads = 1;
  if (forced > 0)
    threads = forced;
  else if (work >= parallelFactorWork && limit > 1)
    threads = std::clamp(idleCoresLocked(), 1, limit);
  applyBlas(threads);
  chosen = threads;
  return threads;
}

int lastSolverThreads() {
  std::lock_guard<std::mutex> lock(state);
  return chosen;
}

} // namespace Korvo

// Take the place of LAPACK's dense Cholesky for CHOLMOD's supernodal
// factorisation (found first: the program's own symbols come before the
// libraries'). The trailing length is Fortran's hidden string length, passed
// on unused. The names are LAPACK's.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" __attribute__((visibility("default"))) void
dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t uploLength) {
  static const Korvo::PotrfFn next = Korvo::nextPotrf("dpotrf_");
  Korvo::potrfAtSteadyCount(next, uplo, n, a, lda, info, uploLength, true);
}

extern "C" __attribute__((visibility("default"))) void
zpotrf_(const char* uplo, const int* n, void* a, const int* lda, int* info, size_t uploLength) {
  static const Korvo::PotrfFn next = Korvo::nextPotrf("zpotrf_");
  Korvo::potrfAtSteadyCount(next, uplo, n, a, lda, info, uploLength, false);
}
// NOLINTEND(readability-identifier-naming)

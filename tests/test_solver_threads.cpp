// Thread counts of the supernodal factorisation: the choice, the busy-core
// count it rests on, and that the count never changes a written bit.
#include "Generators.h"
#include "LinearContext.h"
#include "LinearSolver.h"
#include "Session.h"
#include "SolverThreads.h"
#include "SparseMatrix.h"
#include "SteadyCholesky.h"
#include "StripePattern.h"
#include "TestSupport.h"
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Korvo;

// LAPACK's dense Cholesky, as CHOLMOD calls it.
extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
                        size_t uploLength);

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string tempPath() {
  char path[] = "/tmp/lineweave-threads-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

// Returns to the library's own choice however the test ends.
struct ForcedThreads {
  explicit ForcedThreads(int threads) { forceSolverThreads(threads); }
  ~ForcedThreads() { forceSolverThreads(0); }
  ForcedThreads(const ForcedThreads&) = delete;
  ForcedThreads& operator=(const ForcedThreads&) = delete;
};

bool usesOpenBlas() { return configureSolverThreads() > 0; }

// Symbolic analysis of A's upper triangle, owned by the caller.
cholmod_factor* analyse(SparseMatrix<Real>& A) {
  cholmod_sparse* record = A.to_cholmod();
  record->stype = 1;
  return cholmod_l_analyze(record, context);
}

// The grid Laplacian plus 1 on the diagonal.
SparseMatrix<Real> gridLaplacian3d(int n) { return TestSupport::gridLaplacian3d(n, 7.); }

// Threads of this process now.
int taskCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

TEST(SolverThreads, AFactorisationOnAWorkerThreadOpensNoOpenMpTeam) {
  // The supernodal factorisation opens OpenMP teams of its own size around
  // large copy loops; OpenMP settings are per thread, so a worker that never
  // set them would get a team of several spinning threads, kept afterwards
  // in its pool. One BLAS thread, so OpenBLAS adds none.
  ForcedThreads forced(1);
  SparseMatrix<Real> A = gridLaplacian3d(28);
  int added = -1;
  bool factored = false;
  std::thread worker([&] {
    SparseFactor<Real> factor;
    const int before = taskCount();
    factored = factor.build(A);
    added = taskCount() - before;
  });
  worker.join();
  EXPECT_TRUE(factored);
  EXPECT_EQ(added, 0);
}

TEST(SolverThreads, DenseCholeskyBitsAreTheSameWithOneAndTwoThreads) {
  if (!usesOpenBlas()) GTEST_SKIP() << "the BLAS in use has no threads";
  // OpenBLAS blocks its dense Cholesky differently on one thread than on two
  // from 64 columns on; the supernodal factorisation calls it for every
  // diagonal block, and a last-bit change there moved the written stripes of
  // a torus's curvature field. Sizes around the switch, the blocking steps and
  // beyond the depth block, with a leading dimension larger than n as CHOLMOD
  // uses; the last matrix is not positive definite from column 150 on, where
  // both counts must stop alike.
  for (int n : {63, 64, 100, 130, 257, 300, 700, 1031, 400}) {
    const bool indefinite = n == 400;
    SCOPED_TRACE("n " + std::to_string(n) + (indefinite ? " (indefinite)" : ""));
    const int lda = n + 3;
    std::vector<double> A(static_cast<size_t>(lda) * n, 0.);
    for (int j = 0; j < n; j++)
      for (int i = j; i < n; i++)
        A[i + static_cast<size_t>(j) * lda] = i == j ? n : std::sin(0.7 * i + 1.3 * j) * 0.5;
    if (indefinite) A[149 + 149 * static_cast<size_t>(lda)] = -1.;
    std::vector<double> factors[2];
    int infos[2] = {-1, -1};
    for (int threads : {1, 2}) {
      ForcedThreads forced(threads);
      ASSERT_EQ(useSolverThreadsFor(0.), threads);
      factors[threads - 1] = A;
      dpotrf_("L", &n, factors[threads - 1].data(), &lda, &infos[threads - 1], 1);
    }
    EXPECT_EQ(infos[0], indefinite ? 150 : 0);
    EXPECT_EQ(infos[0], infos[1]);
    EXPECT_EQ(std::memcmp(factors[0].data(), factors[1].data(), A.size() * sizeof(double)), 0);
  }
}

TEST(SolverThreads, OneThreadFormOfTheTwoThreadCholeskyIsFoundForThisLibrary) {
  if (!usesOpenBlas()) GTEST_SKIP() << "the BLAS in use has no threads";
  // Without it a one-thread factorisation would wake a second thread for every
  // large diagonal block: correct, but slow on a busy core. The blockings of
  // the processor kinds OpenBLAS 0.3 knows are all among the candidates.
  const PotrfFn library = reinterpret_cast<PotrfFn>(dlsym(RTLD_NEXT, "dpotrf_"));
  ASSERT_NE(library, nullptr);
  int largest = 0;
  EXPECT_TRUE(steadyCholeskyAvailable(library, &largest));
  EXPECT_GE(largest, 600);
  // Below the size the library blocks from, the caller's plain call stands.
  std::vector<double> small(63 * 63, 1.);
  int info = -7;
  EXPECT_FALSE(steadyCholeskyOnThisThread(library, 63, small.data(), 63, &info));
  EXPECT_EQ(info, -7);
}

TEST(SolverThreads, WrittenFileIsTheSameWithOneAndTwoThreads) {
  if (!usesOpenBlas()) GTEST_SKIP() << "the BLAS in use has no threads";
  // 10 242 vertices: large enough for a supernodal factor whose top
  // separators are blocks OpenBLAS splits between threads.
  const std::string input = tempPath();
  ASSERT_EQ(Generators::writeObjFile(input, Generators::icosphere(5)), 0);
  std::string written[2];
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ForcedThreads forced(threads);
    Session session;
    ASSERT_EQ(session.open(input), 0);
    session.setCoordinates(2);
    session.processSmoothest();
    EXPECT_EQ(lastSolverThreads(), threads);
    const std::string out = tempPath();
    ASSERT_EQ(session.write(out), 0);
    written[threads - 1] = readFile(out);
    std::remove(out.c_str());
    if (threads == 2) {
      // The factorisations took the supernodal (BLAS) path, where the
      // count is used at all.
      SparseMatrix<Real> A;
      StripeCoordinates energy = emptyStripes(session.mesh);
      buildEnergy(session.mesh, session.operators(), session.lineField(), session.stripeSettings(),
                  energy, A);
      cholmod_factor* L = analyse(A);
      ASSERT_NE(L, nullptr);
      EXPECT_TRUE(L->is_super);
      cholmod_l_free_factor(&L, context);
    }
  }
  std::remove(input.c_str());
  ASSERT_FALSE(written[0].empty());
  EXPECT_TRUE(written[0] == written[1]) << "the written files differ";
}

TEST(SolverThreads, FactorWorkIsZeroForSimplicialAndCountsComplexFourfold) {
  // A path: no fill, simplicial.
  SparseMatrix<Real> path(50, 50);
  for (int i = 0; i < 50; i++) {
    path(i, i) = 2.;
    if (i + 1 < 50) path(i, i + 1) = path(i + 1, i) = -1.;
  }
  cholmod_factor* L = analyse(path);
  ASSERT_NE(L, nullptr);
  EXPECT_FALSE(L->is_super);
  EXPECT_EQ(factorWork(L, false), 0.);
  cholmod_l_free_factor(&L, context);
  EXPECT_EQ(factorWork(nullptr, false), 0.);

  double previous = 0.;
  for (int n : {20, 28}) {
    SCOPED_TRACE("grid " + std::to_string(n));
    SparseMatrix<Real> A = gridLaplacian3d(n);
    cholmod_factor* S = analyse(A);
    ASSERT_NE(S, nullptr);
    ASSERT_TRUE(S->is_super);
    const double work = factorWork(S, false);
    // Bounded by the dense factorisation and more than the entries of L.
    const double N = static_cast<double>(n) * n * n;
    EXPECT_GT(work, static_cast<double>(S->xsize));
    EXPECT_LT(work, N * N * N / 3.);
    EXPECT_GT(work, previous);
    EXPECT_EQ(factorWork(S, true), 4. * work);
    previous = work;
    cholmod_l_free_factor(&S, context);
  }
}

TEST(SolverThreads, SmallWorkUsesOneThreadAndForcedCountsApply) {
  if (!usesOpenBlas()) GTEST_SKIP() << "the BLAS in use has no threads";
  EXPECT_EQ(useSolverThreadsFor(0.), 1);
  EXPECT_EQ(useSolverThreadsFor(parallelFactorWork / 2.), 1);
  const int large = useSolverThreadsFor(10. * parallelFactorWork);
  EXPECT_GE(large, 1);
  EXPECT_LE(large, std::min(solverThreads, allowedCores()));
  EXPECT_EQ(lastSolverThreads(), large);
  {
    ForcedThreads forced(3);
    EXPECT_EQ(useSolverThreadsFor(0.), 3);
    EXPECT_EQ(lastSolverThreads(), 3);
  }
  configureSolverThreads(1);
  EXPECT_EQ(useSolverThreadsFor(10. * parallelFactorWork), 1);
  configureSolverThreads();
  EXPECT_EQ(useSolverThreadsFor(0.), 1);
}

TEST(SolverThreads, ACoreKeptBusyByAnotherProcessIsNotCounted) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int core = sched_getcpu();
  ASSERT_GE(core, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(allowedCores(), 1);
  idleAllowedCores(); // measures from here on

  const pid_t parent = getpid();
  const pid_t busy = fork();
  ASSERT_GE(busy, 0);
  if (busy == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  usleep(400000); // this process sleeps: the core's time goes to the loop
  const int idle = idleAllowedCores();
  if (usesOpenBlas()) {
    EXPECT_EQ(useSolverThreadsFor(10. * parallelFactorWork), 1);
  }
  kill(busy, SIGKILL);
  waitpid(busy, nullptr, 0);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(idle, 0);
}

} // namespace

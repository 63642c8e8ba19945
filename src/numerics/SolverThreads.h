#pragma once
#include <cholmod.h>

namespace Korvo {

// How many threads the supernodal factorisation uses, chosen again for every
// factorisation:
//
// - one thread when the factorisation is too small to gain from more (below
//   `parallelFactorWork` multiply-adds); the bundled example and the meshes
//   people edit interactively stay below it, and one thread was measured as
//   fast as two there;
// - above it, as many as the cores this process may run on (its affinity
//   mask) that no other process keeps busy, at most the limit set by
//   configureSolverThreads (`solverThreads` by default).
//
// BLAS threads wait for each other by spinning: a thread that loses its core
// to another process stalls the others, so contention costs far more than a
// fair share when threads outnumber the idle cores. Counting busy cores
// keeps the threads no more than the cores they would get.
//
// OpenMP: the factorisation opens OpenMP teams of a fixed size (4) around
// small copy loops, whatever omp_set_num_threads says; on four allowed cores
// their spinning idle threads, together with the BLAS threads, made a run 10
// times slower. Dynamic adjustment with a thread count of 1 keeps every such
// team to the calling thread, which measured no slower on any core count.
// OpenMP keeps these settings per thread, so every factorisation applies them
// on its own thread (a viewer worker thread included).
//
// Bits: OpenBLAS's results depend on its thread count in places. Its dense
// Cholesky is blocked differently on one thread, and its matrix-vector
// products in the solves split sums by thread (1, 2 and 3 threads gave other
// last bits on a 3-D grid Laplacian). The written files have always been
// computed with `steadyBitsThreads`, so that is the count everywhere except
// in the bulk of a numeric factorisation (its matrix products and triangular
// solves, whose bits did not change with the count): the chosen count holds
// only during cholmod_l_factorize (FactorisationThreads), and the dense
// Cholesky of its diagonal blocks is run at the steady count by this
// library's own dpotrf_/zpotrf_, which take LAPACK's place.
constexpr int solverThreads = 4;
constexpr int steadyBitsThreads = 2;

// Factorisations with fewer estimated multiply-adds use one thread.
constexpr double parallelFactorWork = 2e9;

// Sets the most threads one factorisation may use (at least 1) and bounds
// OpenMP as above. With reference BLAS there is nothing to bound and the
// call does nothing. Looked up at run time, so no BLAS library is a build
// dependency. Idempotent; returns the limit, or 0 when the BLAS in use is not
// OpenBLAS.
int configureSolverThreads(int threads = solverThreads);

// Every later factorisation uses exactly `threads` (tests and benchmarks
// comparing counts); 0 returns to the choice above.
void forceSolverThreads(int threads);

// Estimated multiply-adds of the numeric factorisation of a symbolic factor
// (0 for a simplicial one, which calls no BLAS); `complex` for complex entries.
double factorWork(const cholmod_factor* symbolic, bool complex);

// Chooses and applies the thread count for a factorisation of `work`
// multiply-adds; returns the count (0 when the BLAS is not OpenBLAS).
int useSolverThreadsFor(double work);

// Returns OpenBLAS to `steadyBitsThreads` after a factorisation.
void endFactorisation();

// useSolverThreadsFor(work) for the lifetime of the object, which spans one
// cholmod_l_factorize; endFactorisation() when it ends.
class FactorisationThreads {
public:
  explicit FactorisationThreads(double work);
  ~FactorisationThreads();
  FactorisationThreads(const FactorisationThreads&) = delete;
  FactorisationThreads& operator=(const FactorisationThreads&) = delete;
  const int threads;
};

// The count chosen by the last useSolverThreadsFor, or 0.
int lastSolverThreads();

// Cores this process may run on, and of those, how many no other process
// kept busy since the previous call (the first call measures from program
// start). Exposed for the benchmarks' reports.
int allowedCores();
int idleAllowedCores();

} // namespace Korvo

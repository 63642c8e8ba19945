#pragma once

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
// Bits: OpenBLAS's results depend on its thread count. Its dense Cholesky
// of a real block is blocked differently on one thread than on two or more,
// which moved the written stripes of a torus's curvature field; so the real
// dense Cholesky of the factor's diagonal blocks always computes the bits of
// `steadyBitsThreads`, the count the files were always computed with, through
// this library's own dpotrf_, which takes LAPACK's place: at a chosen count
// of 1 by the same algorithm run on the calling thread (SteadyCholesky.h),
// otherwise on the library's threads. The other kernels (the complex dense
// Cholesky of the field solves, matrix products in the factorisation,
// matrix-vector products in the solves) also change last bits of a factor or
// solution with the count (1, 2 and 3 threads on a 3-D grid Laplacian), but
// keeping them at two threads made a run on one busy core 3 to 15 times
// slower than idle, so they use the chosen count; the written files, at 6
// significant digits, were the same as with two threads in every comparison
// run (19 meshes, both fields, one and two coordinates). A count chosen for a
// factorisation stays in force for the solves that follow it.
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

// Chooses and applies the thread count for a factorisation of `work`
// multiply-adds (factorWork in LinearContext.h estimates them); returns the
// count (0 when the BLAS is not OpenBLAS).
int useSolverThreadsFor(double work);

// The count chosen by the last useSolverThreadsFor, or 0.
int lastSolverThreads();

// Cores this process may run on, and of those, how many no other process
// kept busy since the previous call (the first call measures from program
// start). Exposed for the benchmarks' reports.
int allowedCores();
int idleAllowedCores();

} // namespace Korvo

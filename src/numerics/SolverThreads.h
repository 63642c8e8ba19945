#pragma once

namespace Korvo {

// Number of threads the supernodal factorisation may use. On a 15-core
// machine, factorising the 1M x 1M stripe matrix of a million-triangle grid
// took 4.5 s with 1 OpenBLAS thread, 4.3 s with 2, 3.4 s with 4 and 57 s with
// OpenBLAS's default of one thread per core; the machines this runs on may
// have only two cores. A fixed count also keeps the blocked kernels, and so
// the factor's rounding, the same from run to run and machine to machine.
constexpr int solverThreads = 2;

// Bounds the threads of the BLAS that CHOLMOD was linked against (OpenBLAS)
// and of OpenMP to `threads`. With reference BLAS there is nothing to bound
// and the call does nothing. Looked up at run time, so no BLAS library is a
// build dependency. Idempotent; returns the count applied to OpenBLAS, or 0
// when the BLAS in use is not OpenBLAS.
int configureSolverThreads(int threads = solverThreads);

} // namespace Korvo

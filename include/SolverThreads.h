#pragma once

namespace Korvo {

// Number of threads the supernodal factorisation may use. Measured on a
// 15-core machine, OpenBLAS's default (one thread per core) made the complex
// factorisation about ten times slower than two threads, and more than two
// threads gained little; a fixed count also keeps the factor's rounding the
// same on every machine.
constexpr int solverThreads = 2;

// Bounds the threads of the BLAS that CHOLMOD was linked against (OpenBLAS)
// and of OpenMP to `threads`. With reference BLAS there is nothing to bound
// and the call does nothing. Looked up at run time, so no BLAS library is a
// build dependency. Idempotent; returns the count applied to OpenBLAS, or 0
// when the BLAS in use is not OpenBLAS.
int configureSolverThreads(int threads = solverThreads);

} // namespace Korvo

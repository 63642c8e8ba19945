#pragma once
#include <cstddef>

namespace Korvo {

// OpenBLAS's dense Cholesky of a real matrix takes one algorithm on one
// thread and a differently blocked one on two (from 64 columns on), so a
// factor's last bits depend on the count. The files were always computed
// with the two-thread form. This reproduces that form on the calling thread
// alone, out of the library's own one-thread kernels:
//
//   potrf(A, n): if n <= 4u, the library's one-thread potrf; otherwise, with
//   b = min(u * ceil(n / 2u), q), for each diagonal block of b columns:
//   potrf of the block, the triangular solve of the rows below it in two
//   halves (the rows each thread took), and the rank-b update of the rest.
//
// u (the library's column unroll of its matrix product) and q (its depth
// block) belong to the processor kind the library chose. They are not part
// of its interface, so they are found once per process by comparing the bits
// with the library's own two-thread factorisation of a fixed matrix; where no
// candidate matches, or a size lies beyond what the comparison settled, the
// caller keeps the two-thread library call. Results are therefore always the
// bits of the two-thread form; only where it runs changes.

typedef void (*PotrfFn)(const char*, const int*, void*, const int*, int*, size_t);

// Factorises the lower triangle of the n x n matrix `a` (leading dimension
// lda) exactly as the library does on two threads, on this thread, with the
// library set to one thread (the caller's job). Returns false, touching
// nothing, when the one-thread form is not known for this n (the caller then
// makes the library call); otherwise sets `info` as LAPACK does.
bool steadyCholeskyOnThisThread(PotrfFn libraryPotrf, int n, double* a, int lda, int* info);

// Whether the comparison found the one-thread form (runs it on first use),
// and the largest n it is known for. For tests and benchmark reports.
bool steadyCholeskyAvailable(PotrfFn libraryPotrf, int* largest = nullptr);

} // namespace Korvo

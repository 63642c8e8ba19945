/*
 * Reproduces the bits of the library's two-thread Cholesky on one thread by running the same
 * blocked recursion over the library's own kernels. The first request that needs it looks the
 * kernels up at run time and tries pairs of unroll and depth against two-thread reference factors.
 * The outcome, including a failed search, is kept for the life of the process. A size that the
 * search did not settle is declined before the matrix is touched.
 */
#include "SteadyCholesky.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace Korvo {

namespace {

// BLAS's triangular solve and symmetric rank-k update, with Fortran's hidden
// string lengths.
typedef void (*TrsmFn)(const char*, const char*, const char*, const char*, const int*, const int*,
                       const double*, const double*, const int*, double*, const int*, size_t,
                       size_t, size_t, size_t);
typedef void (*SyrkFn)(const char*, const char*, const int*, const int*, const double*,
                       const double*, const int*, const double*, double*, const int*, size_t,
                       size_t);
typedef void (*SetThreadsFn)(int);
typedef int (*GetThreadsFn)();

// The library's size from which it blocks its two-thread factorisation.
constexpr int firstBlockedSize = 64;

struct Blocking {
  int unroll = 0; // 0: not found
  int depth = 0;  // the depth block; 0: no size met it
  // Largest n the pair may be used for; INT_MAX once the depth block itself is known.
  int largest = 0;
};

struct Kernels {
  PotrfFn potrf = nullptr;
  TrsmFn trsm = nullptr;
  SyrkFn syrk = nullptr;
};

// Each diagonal block is factorised by the same recursion, then the rows below it are solved and
// the remaining lower triangle is updated before the next block starts. The recursion ends because
// the block size stays below n whenever n exceeds 4 * unroll.
int blockedPotrf(const Kernels& k, const Blocking& b, int n, double* a, int lda) {
  int info = 0;
  if (n <= 4 * b.unroll) {
    k.potrf("L", &n, a, &lda, &info, 1);
    return info;
  }
  // Half of n rounded up to a multiple of the unroll. With unroll 8 and no depth block, n = 101
  // gives 56, so the blocks are 56 and 45 columns; the 56 splits again into 32 and 24, which both
  // go to the library directly.
  int blocking = (n / 2 + b.unroll - 1) / b.unroll * b.unroll;
  if (b.depth > 0) blocking = std::min(blocking, b.depth);
  const double one = 1., minusOne = -1.;
  for (int i = 0; i < n; i += blocking) {
    int columns = std::min(blocking, n - i);
    double* diagonal = a + i + static_cast<size_t>(i) * lda;
    info = blockedPotrf(k, b, columns, diagonal, lda);
    // The inner info counts columns from 1 within its block: a failure at column 3 of the block
    // starting at i = 56 is reported as 59.
    if (info) return info + i;
    int below = n - i - columns;
    if (below <= 0) continue;
    double* panel = diagonal + columns;
    // The rows below, split as the library splits them between two threads.
    int top = (below + 1) / 2, bottom = below - top;
    // For 45 rows below, this solves 23 and the next call 22. One solve over all the rows could
    // round differently, so the halves stay separate calls.
    k.trsm("R", "L", "T", "N", &top, &columns, &one, diagonal, &lda, panel, &lda, 1, 1, 1, 1);
    if (bottom > 0)
      k.trsm("R", "L", "T", "N", &bottom, &columns, &one, diagonal, &lda, panel + top, &lda, 1, 1,
             1, 1);
    k.syrk("L", "N", &below, &columns, &minusOne, panel, &lda, &one,
           panel + static_cast<size_t>(columns) * lda, &lda, 1, 1);
  }
  return 0;
}

// A fixed positive definite test matrix (lower triangle), leading dimension n + 3.
std::vector<double> testMatrix(int n) {
  const int lda = n + 3;
  std::vector<double> a(static_cast<size_t>(lda) * n, 0.);
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++)
      a[i + static_cast<size_t>(j) * lda] = i == j ? n : 0.5 * std::sin(0.37 * i + 1.91 * j + 0.1);
  return a;
}

// Compares bytes, not values, so 0 and -0 count as different. Only the part of each column from
// the diagonal down is read, and the leading dimension must match testMatrix.
bool sameLowerTriangle(const std::vector<double>& x, const std::vector<double>& y, int n) {
  const size_t lda = static_cast<size_t>(n) + 3;
  for (int j = 0; j < n; j++)
    if (std::memcmp(&x[j * lda + j], &y[j * lda + j], (n - j) * sizeof(double)) != 0) return false;
  return true;
}

// The sizes compared, and the one from whose size on the depth block shows.
constexpr int comparedSizes[] = {64, 101, 180, 437, 600};
constexpr int depthProbe = 600;

// Leaves the library at one thread.
Blocking findBlocking(const Kernels& k, SetThreadsFn setThreads) {
  // Column unrolls and depth blocks of the library's processor kinds; 0: none.
  const int unrolls[] = {8, 4, 2, 6, 16, 12};
  const int depths[] = {0, 256, 128, 120, 384, 224, 248, 168, 160, 92, 512, 240, 192, 320};
  Blocking none;
  std::vector<std::vector<double>> reference;
  // The references must be made at two threads, before the count drops to one for the trials.
  setThreads(2);
  for (int n : comparedSizes) {
    reference.push_back(testMatrix(n));
    int info = 0, lda = n + 3;
    k.potrf("L", &n, reference.back().data(), &lda, &info, 1);
    if (info != 0) {
      setThreads(1);
      return none;
    }
  }
  setThreads(1);
  for (int unroll : unrolls) {
    // The first pair that matches at every size wins. Depth 0 comes first, so a positive depth is
    // accepted only if leaving it out changed some bits.
    for (int depth : depths) {
      Blocking b{unroll, depth, 0};
      bool all = true;
      for (size_t s = 0; s < std::size(comparedSizes) && all; s++) {
        const int n = comparedSizes[s];
        std::vector<double> a = testMatrix(n);
        all = blockedPotrf(k, b, n, a.data(), n + 3) == 0 && sameLowerTriangle(a, reference[s], n);
      }
      if (!all) continue;
      // A depth block below the probe's half-size is settled; otherwise only
      // sizes whose blocking stayed below it are.
      const int probeBlocking = (depthProbe / 2 + unroll - 1) / unroll * unroll;
      // With unroll 8 the probe's uncapped block is 304 columns. A depth of 256 caps it and so is
      // confirmed by the match, while 320 would give the same blocks as no depth at all.
      if (depth > 0 && depth < probeBlocking) {
        b.largest = INT_MAX;
      } else {
        b.depth = 0;
        b.largest = depthProbe;
      }
      return b;
    }
  }
  return none;
}

struct Found {
  std::once_flag once;
  Kernels kernels;
  Blocking blocking;
};

// The first caller's potrf is the one examined and kept; later arguments do not restart the
// search. If a symbol is not found, the unroll stays 0 and the one-thread form remains
// unavailable.
Found& found(PotrfFn libraryPotrf) {
  static Found f;
  std::call_once(f.once, [&] {
    Kernels k;
    k.potrf = libraryPotrf;
    k.trsm = reinterpret_cast<TrsmFn>(dlsym(RTLD_DEFAULT, "dtrsm_"));
    k.syrk = reinterpret_cast<SyrkFn>(dlsym(RTLD_DEFAULT, "dsyrk_"));
    const SetThreadsFn setThreads =
        reinterpret_cast<SetThreadsFn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    const GetThreadsFn getThreads =
        reinterpret_cast<GetThreadsFn>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (!k.potrf || !k.trsm || !k.syrk || !setThreads || !getThreads) return;
    const int threads = getThreads();
    f.kernels = k;
    f.blocking = findBlocking(k, setThreads);
    // The search ends at one thread, so the caller's count has to be put back.
    setThreads(threads);
  });
  return f;
}

} // namespace

bool steadyCholeskyAvailable(PotrfFn libraryPotrf, int* largest) {
  const Found& f = found(libraryPotrf);
  if (largest) *largest = f.blocking.largest;
  return f.blocking.unroll > 0;
}

bool steadyCholeskyOnThisThread(PotrfFn libraryPotrf, int n, double* a, int lda, int* info) {
  // Small sizes are declined before found(), so they do not set off the search.
  if (n < firstBlockedSize || !libraryPotrf) return false;
  const Found& f = found(libraryPotrf);
  if (f.blocking.unroll == 0 || n > f.blocking.largest) return false;
  *info = blockedPotrf(f.kernels, f.blocking, n, a, lda);
  return true;
}

} // namespace Korvo

/*
 * Looks up the OpenMP and OpenBLAS thread setters by name in the running process and passes one
 * limit, raised to at least 1, to whichever exists.
 */
#include "SolverThreads.h"
#include <dlfcn.h>

namespace Korvo {

namespace {

typedef void (*SetThreadsFn)(int);

SetThreadsFn lookup(const char* name) {
  return reinterpret_cast<SetThreadsFn>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

int configureSolverThreads(int threads) {
  if (threads < 1) threads = 1;
  if (SetThreadsFn omp = lookup("omp_set_num_threads")) omp(threads);
  SetThreadsFn blas = lookup("openblas_set_num_threads");
  if (!blas) return 0;
  blas(threads);
  return threads;
}

} // namespace Korvo

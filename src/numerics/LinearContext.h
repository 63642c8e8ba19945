#pragma once
#include <cholmod.h>

namespace Korvo {

// Owns the one CHOLMOD workspace of the process. Every library call of the
// matrix and solver code passes the global `context`.
class LinearContext {
public:
  LinearContext();  // cholmod_l_start
  ~LinearContext(); // cholmod_l_finish
  LinearContext(const LinearContext&) = delete;
  LinearContext& operator=(const LinearContext&) = delete;

  operator cholmod_common*();

protected:
  cholmod_common context;
};

// Constructed before, and destroyed after, every global that holds matrices.
extern LinearContext context;

// Estimated multiply-adds of the numeric factorisation of a symbolic factor
// (0 for a simplicial one, which calls no BLAS); `complex` for complex
// entries. The thread choice of SolverThreads.h takes it.
double factorWork(const cholmod_factor* symbolic, bool complex);

} // namespace Korvo

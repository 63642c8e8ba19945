#include "LinearContext.h"
#include "SolverThreads.h"

namespace Korvo {

LinearContext::LinearContext() {
  // Bounded before the first factorisation of every program built on the
  // library (viewer, batch tool, tests, benchmarks); see SolverThreads.h.
  configureSolverThreads();
  cholmod_l_start(&context);
  // The library would print its own warnings (for example on a matrix that
  // is not positive definite) to standard output. The solvers examine every
  // status themselves and write one line to standard error instead. Only
  // printing is affected; every numerical setting keeps its default.
  context.print = 0;
}
LinearContext::~LinearContext() { cholmod_l_finish(&context); }
LinearContext::operator cholmod_common*() { return &context; }

// Priority 101 puts the workspace ahead of every other global of the program
// (the sentinel list and the viewer's mesh come later), so matrices held by
// globals still free their records through a started workspace at exit.
LinearContext context __attribute__((init_priority(101)));

double factorWork(const cholmod_factor* symbolic, bool complex) {
  const cholmod_factor* L = symbolic;
  if (!L || !L->is_super || !L->super || !L->pi) return 0.;
  const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
  const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
  double work = 0.;
  for (size_t s = 0; s < L->nsuper; s++) {
    const double cols = static_cast<double>(super[s + 1] - super[s]);
    const double rows = static_cast<double>(pi[s + 1] - pi[s]);
    // Dense Cholesky of the diagonal block, triangular solve of the rows
    // below it, and the update it sends to its ancestors.
    const double below = rows - cols;
    work += cols * cols * cols / 3. + below * cols * cols + below * below * cols / 2.;
  }
  return complex ? 4. * work : work;
}

} // namespace Korvo

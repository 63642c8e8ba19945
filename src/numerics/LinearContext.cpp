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

} // namespace Korvo

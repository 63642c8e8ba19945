#pragma once
#include "DenseMatrix.h"
#include <cmath>

namespace Korvo {

// What the factorisation (LinearSolver.cpp) and the inverse iteration
// (InverseIteration.cpp) share: the finiteness check of a result, the zeros left
// behind on failure, and the failure record.
namespace SolverResults {

inline bool isFinite(const Real& x) { return std::isfinite(static_cast<double>(x)); }
inline bool isFinite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

template <class T>
bool allFinite(const DenseMatrix<T>& x) {
  const int count = x.nRows() * x.nColumns();
  for (int k = 0; k < count; k++)
    if (!isFinite(x(k))) return false;
  return true;
}

// The failure result every solver leaves behind: finite zeros of the size a
// successful solve would have produced, so that callers can carry on.
template <class T>
void setZeros(DenseMatrix<T>& x, int rows, int cols) {
  x = DenseMatrix<T>(rows, cols);
}

// A failure record ("Cholesky factorization failed: ..."): the caller goes on with the
// finite zeros it gets.
// The code names the step: "solver.cholesky-factorization", "solver.inverse-iteration".
void reportFailure(const char* what, const char* reason);

} // namespace SolverResults

} // namespace Korvo

/*
 * Factorises sparse positive-definite matrices and solves with the factors, through CHOLMOD or
 * through a backend installed for the process. SparseFactor::build must succeed before solve can
 * give a result, and the factor can then serve several right-hand sides. solvePositiveDefinite
 * does both steps for a single system and also checks that the answer is finite. Numerical
 * failures are reported and leave zeros in x, while running out of memory is thrown as
 * std::bad_alloc.
 */
#include "LinearSolver.h"
#include "Diagnostics.h"
#include "LinearContext.h"
#include "SolverResults.h"
#include "SolverThreads.h"
#include "SymbolicCache.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>

namespace Korvo {

namespace SolverResults {

// Spaces become hyphens and letters lower case, so "Distributed solve" gives the code
// "solver.distributed-solve".
void reportFailure(const char* what, const char* reason) {
  Diagnostic d;
  d.kind = DiagnosticKind::Failure;
  d.code = "solver.";
  for (const char* c = what; *c; ++c)
    d.code += *c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  d.text = std::string(what) + " failed: " + reason;
  report(d);
}

} // namespace SolverResults

using namespace SolverResults;

namespace {

// p[j] counts entries, not doubles: with p[j] = 5 the pivot is values[5] for a real factor and
// values[10] for a complex one.
double pivotValue(const cholmod_factor* L, SuiteSparse_long j) {
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(L->p);
  const double* values = static_cast<const double*>(L->x);
  // Real or interleaved complex: the real part of the first entry of column j
  // is the pivot (the diagonal of L, or of D for an LDL' factor).
  const int stride = L->xtype == CHOLMOD_COMPLEX ? 2 : 1;
  return values[stride * p[j]];
}

// The simplicial LDL' path accepts negative pivots without complaint; a
// positive-definite matrix has every pivot of D strictly positive. Returns
// the first offending column of the permuted matrix, or n.
SuiteSparse_long firstBadPivot(const cholmod_factor* L) {
  const SuiteSparse_long n = static_cast<SuiteSparse_long>(L->n);
  // Supernodal and LL' factors are not scanned; for those a bad pivot has to show up in the
  // library's status.
  if (L->is_super || L->is_ll || L->xtype == CHOLMOD_PATTERN) return n;
  for (SuiteSparse_long j = 0; j < n; j++) {
    const double d = pivotValue(L, j);
    // Written as !(d > 0.) so that a NaN pivot is caught too, since d <= 0. would let it pass.
    if (!(d > 0.) || !std::isfinite(d)) return j;
  }
  return n;
}

const FactorBackend* activeBackend = nullptr;

} // namespace

// Only the pointer is stored, so the struct must outlive its use here and in the factors built
// with it.
void setFactorBackend(const FactorBackend* backend) { activeBackend = backend; }
const FactorBackend* factorBackend() { return activeBackend; }

template <class T>
SparseFactor<T>::SparseFactor() : factor(nullptr) {}

template <class T>
SparseFactor<T>::~SparseFactor() {
  release();
}

template <class T>
void SparseFactor<T>::release() {
  // The handle goes back to the backend that made it, which need not be the one active now.
  if (external) {
    backend->release(external);
    external = nullptr;
  }
  if (factor) {
    cholmod_l_free_factor(&factor, context);
    factor = nullptr;
  }
}

template <class T>
bool SparseFactor<T>::valid() const {
  return factor != nullptr;
}

// Any factor already held is dropped first, so after a failed build the old one is gone as well.
template <class T>
bool SparseFactor<T>::build(SparseMatrix<T>& A, SymbolicCache* cache) {
  release();
  cholmod_common* common = context;
  cholmod_sparse* record = A.to_cholmod();
  if (!record) throw std::bad_alloc(); // the conversion fails only for want of memory
  // With stype 0 the library would factorise A times its transpose instead of A.
  record->stype = 1;
  if (activeBackend) {
    backend = activeBackend;
    // A null handle is not reported here because the backend has already written its line.
    external = backend->factorise(record);
    externalRows = static_cast<int>(record->nrow);
    return external != nullptr;
  }
  factor = cache ? cache->analyze(record) : cholmod_l_analyze(record, context);
  if (!factor) {
    if (common->status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
    reportFailure("Cholesky factorization", "symbolic analysis returned no factor");
    return false;
  }
  // Must sit between analysis and factorisation: the estimate reads the symbolic factor, and the
  // thread count has to be set before the numeric work starts.
  useSolverThreadsFor(factorWork(factor, record->xtype == CHOLMOD_COMPLEX));
  cholmod_l_factorize(record, factor, context);
  // Read right away: the next library call resets the status.
  const int status = common->status;
  // Columns count from 0 and the message from 1, so column 1 of 40 prints as pivot 2 of 40. A
  // value of n means no bad pivot was found.
  SuiteSparse_long column = status == CHOLMOD_NOT_POSDEF ? factor->minor : firstBadPivot(factor);
  const SuiteSparse_long n = static_cast<SuiteSparse_long>(factor->n);
  if (status == CHOLMOD_OK && column >= n) return true;

  char reason[160];
  if (status == CHOLMOD_NOT_POSDEF || (status == CHOLMOD_OK && column < n)) {
    std::snprintf(reason, sizeof reason,
                  "matrix is not positive definite (pivot %ld of %ld in the permuted order)",
                  static_cast<long>(column + 1), static_cast<long>(n));
  } else if (status == CHOLMOD_OUT_OF_MEMORY) {
    release();
    throw std::bad_alloc();
  } else {
    std::snprintf(reason, sizeof reason, "library status %d", status);
  }
  reportFailure("Cholesky factorization", reason);
  release();
  return false;
}

template <class T>
bool SparseFactor<T>::solve(DenseMatrix<T>& x, DenseMatrix<T>& b) {
  // x and b may be the same matrix: b's record is only freed when x adopts
  // the result, after the library has finished reading it.
  if (external) {
    // The backend solves in place, so x first takes a copy of b. A row mismatch then stops the &&
    // before the backend sees the values.
    if (&x != &b) x = b;
    if (x.nRows() == externalRows &&
        backend->solve(external, reinterpret_cast<double*>(&x(0)), x.nColumns()))
      return true;
    reportFailure("Distributed solve", "the solver returned no solution");
    setZeros(x, externalRows, b.nColumns());
    return false;
  }
  const int rows = factor ? static_cast<int>(factor->n) : b.nRows();
  // Without a factor the row count can only come from b. Nothing is reported here.
  if (!factor) {
    setZeros(x, rows, b.nColumns());
    return false;
  }
  cholmod_dense* rhs = b.to_cholmod();
  if (!rhs) throw std::bad_alloc();
  cholmod_dense* result = cholmod_l_solve(CHOLMOD_A, factor, rhs, context);
  const cholmod_common* common = context;
  if (!result && common->status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
  if (!result) {
    reportFailure("Cholesky solve", "the library returned no solution");
    setZeros(x, rows, b.nColumns());
    return false;
  }
  x = result;
  return true;
}

template <class T>
bool solvePositiveDefinite(SparseMatrix<T>& A, DenseMatrix<T>& x, DenseMatrix<T>& b,
                           SymbolicCache* cache) {
  SparseFactor<T> L;
  if (!L.build(A, cache)) {
    setZeros(x, A.nRows(), b.nColumns());
    return false;
  }
  // On failure solve has already filled x with zeros.
  if (!L.solve(x, b)) return false;
  // A solve can return a result that still holds infinities or NaN, so the values themselves are
  // checked.
  if (!allFinite(x)) {
    reportFailure("Cholesky solve", "the solution is not finite (singular matrix?)");
    setZeros(x, A.nRows(), b.nColumns());
    return false;
  }
  return true;
}
// The template bodies live in this source file, so another entry type needs its own instantiation
// here.
template class SparseFactor<Real>;
template class SparseFactor<Complex>;
template bool solvePositiveDefinite(SparseMatrix<Real>&, DenseMatrix<Real>&, DenseMatrix<Real>&,
                                    SymbolicCache*);
template bool solvePositiveDefinite(SparseMatrix<Complex>&, DenseMatrix<Complex>&,
                                    DenseMatrix<Complex>&, SymbolicCache*);

} // namespace Korvo

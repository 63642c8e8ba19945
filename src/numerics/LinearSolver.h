#pragma once
#include "DenseMatrix.h"
#include "SparseMatrix.h"
#include <string>

namespace Korvo {

class SymbolicCache;

// A factorisation outside CHOLMOD, set for the whole process
// (lineweave-batch --solver mumps). factorise receives A's converted record
// with stype 1 (its upper triangle is the matrix; complex entries stand for
// the Hermitian matrix, whose diagonal is real) and returns the backend's
// handle, or null after one line on standard error; it may throw
// std::bad_alloc. solve overwrites the n x nrhs column-major values (real and
// imaginary parts interleaved for complex entries, as DenseMatrix holds them)
// with A^{-1} times them; false when the backend fails. release frees a
// handle. The symbolic cache and the block ordering do not apply: the backend
// analyses (and keeps analyses) itself.
struct FactorBackend {
  void* (*factorise)(const cholmod_sparse* upper);
  bool (*solve)(void* handle, double* values, int nrhs);
  void (*release)(void* handle);
};

// From now on every SparseFactor is built by `backend`; null (the default)
// goes back to CHOLMOD. Set before any factor is built, not while one is held.
void setFactorBackend(const FactorBackend* backend);
const FactorBackend* factorBackend();

// Cholesky factor of a symmetric (Hermitian) positive-definite matrix, read
// from its upper triangle.
//
// Running out of memory, in the library (its out-of-memory status) or in a
// conversion, throws std::bad_alloc from build, solve and the functions below,
// with every record they hold released: the caller says so in plain words
// (OutOfMemory.h) instead of going on with zeros.
template <class T>
class SparseFactor {
public:
  SparseFactor();
  ~SparseFactor();
  SparseFactor(const SparseFactor&) = delete;
  SparseFactor& operator=(const SparseFactor&) = delete;

  // Analyses and factorises A; returns false and holds no factor when the
  // matrix is not positive definite (a pivot <= 0, also on the simplicial
  // LDL' path, which the library itself does not flag) or the library fails,
  // after one line on standard error, e.g. "Cholesky factorization failed:
  // matrix is not positive definite (pivot 2 of 40 in the permuted order)".
  // A's record (A.to_cholmod(): a fresh one for a map-backed A, its own
  // store for a record-backed A) is left with stype 1. The symbolic analysis
  // comes from cache when one is given (a copy of an earlier analysis of the
  // same upper pattern and rand() state where one applies, see
  // SymbolicCache.h), otherwise it is computed afresh; the factor and the
  // rand() state afterwards are the same bits either way.
  bool build(SparseMatrix<T>& A, SymbolicCache* cache = nullptr);
  // A CHOLMOD factor is held (what the stripe previews read). A factor of a
  // FactorBackend solves like one but is not valid() for them.
  bool valid() const;
  // x := A^{-1} b with the held factor; x adopts the library's result. False
  // (x = zeros) when no factor is held or the library returns nothing.
  // Finiteness of x is the caller's business.
  // x and b may be the same matrix.
  bool solve(DenseMatrix<T>& x, DenseMatrix<T>& b);
  void release(); // frees the factor now

  cholmod_factor* factor;

private:
  const FactorBackend* backend = nullptr; // the backend that made `external`
  void* external = nullptr;               // its handle, or null
  int externalRows = 0;                   // A's rows (entries of T)
};

// x := A^{-1} b with x taking the library result's shape (rows of A by
// columns of b). On failure (not positive definite, no or non-finite
// result) x becomes zeros of that shape, one line goes to standard error and
// the result is false. cache as for SparseFactor::build.
template <class T>
bool solvePositiveDefinite(SparseMatrix<T>& A, DenseMatrix<T>& x, DenseMatrix<T>& b,
                           SymbolicCache* cache = nullptr);

// How far inverse iteration goes. The default, a fixed 20 steps, is what the
// fields and stripes are computed with unless asked otherwise; on large or
// intricate meshes it stops short of the eigenvector (relative residuals of
// 1e-2 on a 75 k-triangle scan). A tolerance iterates until the relative
// residual falls below it, or maxSteps steps were taken; never before minSteps,
// so asking for convergence never gives less than the default. With a
// tolerance (and one column) the steps after minSteps are locally optimal ones:
// the lowest Ritz vector of the current vector, its inverse-iteration image and
// the last move, one solve each like a plain step, turned to the phase (sign)
// of the vector before it.
struct InverseIteration {
  double tolerance = 0.; // > 0: stop at a relative residual at or below it
  int minSteps = 20;     // steps at least
  int maxSteps = 20;     // steps at most; exactly this many when tolerance is 0

  // The choice of --converge: a residual of kDefaultTolerance unless --converge=TOL
  // says otherwise, at most 10000 steps.
  static constexpr double kDefaultTolerance = 1e-6;
  static InverseIteration converged(double tolerance = kDefaultTolerance) {
    return {tolerance, 20, 10000};
  }
  // The TOL of --converge=TOL: false for anything but a number with 0 < TOL < 1.
  static bool parseTolerance(const std::string& text, double& tolerance);
};

// What an inverse iteration reached. The relative residual of the result x,
// ||A x - lambda B x|| / ||A x|| with lambda its Rayleigh quotient, is zero
// for an exact eigenvector and about the angle to the eigenvector times the
// relative gap to the next eigenvalue otherwise.
struct IterationReport {
  int steps = 0;          // steps taken
  double residual = 0.;   // relative residual after the last step (0 before any)
  bool converged = false; // the tolerance was reached (never with tolerance 0)

  // Combines the reports of several problems of one computation (components,
  // coordinates): the most steps, the largest residual, converged if all were.
  void add(const IterationReport& other);
};

// x := inverse iteration (`how`, default 20 steps) towards the eigenvector of
// the smallest eigenvalue of A x = lambda B x, normalised so that x^H B x = 1.
// A plain step's arithmetic is the same whatever `how` says, so the first 20
// steps of a longer iteration give the default's bits. With a tolerance A is
// also multiplied, from its upper triangle as the factorisation reads it. x must
// already have as many rows as A. The start vector comes from randomize(),
// so callers seed rand() first; it is drawn even when A cannot be factored,
// so later draws do not depend on the outcome. On failure x becomes zeros
// (A's rows by x's columns), one line goes to standard error, result false.
// cache as for SparseFactor::build: with or without it, x and the rand()
// state afterwards are the same bits. Each step is reported through
// progressStep (Progress.h), which throws Cancelled when the thread's
// computation was asked to stop; with a tolerance the number of steps is not
// known beforehand and is reported as 0. report, when given, receives the
// steps and the residual (left as it was when A cannot be factored).
// keep, when given, receives the factor of A instead of a factor that is freed
// on return (released when A cannot be factored); nothing else changes, the
// bits of x included.
template <class T>
bool smallestEigPositiveDefinite(SparseMatrix<T>& A, SparseMatrix<T>& B, DenseMatrix<T>& x,
                                 SymbolicCache* cache = nullptr, const InverseIteration& how = {},
                                 IterationReport* report = nullptr,
                                 SparseFactor<T>* keep = nullptr);

} // namespace Korvo

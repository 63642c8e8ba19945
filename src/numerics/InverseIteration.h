#pragma once
#include "LinearSolver.h"
#include <string>

namespace Korvo {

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

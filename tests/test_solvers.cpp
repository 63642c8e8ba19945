// Sparse solvers: Cholesky solve, inverse iteration, their failure paths and
// record ownership.
#include "BlockOrdering.h"
#include "InverseIteration.h"
#include "LinearContext.h"
#include "LinearSolver.h"
#include "RandomState.h"
#include "SparseAssembly.h"
#include "SymbolicCache.h"
#include "TestSupport.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;

namespace {

// The n x n path-graph Laplacian plus `shift` on the diagonal: tridiagonal
// (-1, 2 + shift, -1). Its eigenvalues are 2 + shift - 2 cos(k pi / (n + 1))
// with eigenvectors sin(j k pi / (n + 1)), j, k = 1..n.
template <class T>
SparseMatrix<T> pathLaplacian(int n, double shift = 0.) {
  SparseMatrix<T> A(n, n);
  for (int i = 0; i < n; i++) {
    A(i, i) = T(2. + shift);
    if (i + 1 < n) {
      A(i, i + 1) = T(-1.);
      A(i + 1, i) = T(-1.);
    }
  }
  return A;
}

template <class T>
SparseMatrix<T> diagonal(const std::vector<double>& d) {
  SparseMatrix<T> D(static_cast<int>(d.size()), static_cast<int>(d.size()));
  for (size_t i = 0; i < d.size(); i++) D(static_cast<int>(i), static_cast<int>(i)) = T(d[i]);
  return D;
}

template <class T>
DenseMatrix<T> column(const std::vector<T>& v) {
  DenseMatrix<T> x(static_cast<int>(v.size()), 1);
  for (size_t i = 0; i < v.size(); i++) x(static_cast<int>(i)) = v[i];
  return x;
}

template <class T>
double residual(const SparseMatrix<T>& A, const DenseMatrix<T>& x, const DenseMatrix<T>& b) {
  DenseMatrix<T> Ax = A * x;
  double r = 0.;
  for (int k = 0; k < b.nRows() * b.nColumns(); k++) r = std::fmax(r, T(Ax(k) - b(k)).norm());
  return r;
}

// Indefinite symmetric matrices: a small one that takes the simplicial LDL'
// path and a dense one that takes the supernodal LL' path.
SparseMatrix<Real> smallIndefinite() {
  SparseMatrix<Real> A(2, 2);
  A(0, 0) = 1.;
  A(0, 1) = 2.;
  A(1, 0) = 2.;
  A(1, 1) = 1.;
  return A;
}

SparseMatrix<Real> denseIndefinite(int n) {
  SparseMatrix<Real> A(n, n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) A(i, j) = i == j ? 0.5 : 1.;
  return A;
}

template <class T>
bool allZero(const DenseMatrix<T>& x) {
  for (int k = 0; k < x.nRows() * x.nColumns(); k++)
    if (x(k).norm() != 0.) return false;
  return true;
}

} // namespace

TEST(SolvePositiveDefinite, RealSolutionHasSmallResidualAndLibraryShape) {
  SparseMatrix<Real> A = pathLaplacian<Real>(6, 0.5);
  DenseMatrix<Real> b(6, 2);
  for (int k = 0; k < 12; k++) b(k) = std::sin(1. + k);
  DenseMatrix<Real> x(1, 7); // whatever x held before
  ASSERT_TRUE(solvePositiveDefinite(A, x, b));
  EXPECT_EQ(x.nRows(), 6);
  EXPECT_EQ(x.nColumns(), 2);
  EXPECT_LT(residual(A, x, b), 1e-13);
}

TEST(SolvePositiveDefinite, ComplexHermitianSystem) {
  // Hermitian: A(i, j) = conj(A(j, i)), diagonally dominant.
  const int n = 5;
  SparseMatrix<Complex> A(n, n);
  for (int i = 0; i < n; i++) {
    A(i, i) = Complex(4. + i, 0.);
    if (i + 1 < n) {
      A(i, i + 1) = Complex(1., 0.5 * (i + 1));
      A(i + 1, i) = Complex(1., -0.5 * (i + 1));
    }
  }
  DenseMatrix<Complex> b(n, 1);
  for (int k = 0; k < n; k++) b(k) = Complex(k - 2., 1. / (k + 1.));
  DenseMatrix<Complex> x;
  ASSERT_TRUE(solvePositiveDefinite(A, x, b));
  EXPECT_LT(residual(A, x, b), 1e-13);
}

TEST(SolvePositiveDefinite, ReadsTheUpperTriangleOnly) {
  SparseMatrix<Real> A = pathLaplacian<Real>(4);
  SparseMatrix<Real> garbled = A;
  garbled(3, 0) = 100.; // below the diagonal: ignored
  garbled(2, 1) = -7.;
  DenseMatrix<Real> b = column<Real>({1., 2., 3., 4.});
  DenseMatrix<Real> x, xGarbled;
  ASSERT_TRUE(solvePositiveDefinite(A, x, b));
  ASSERT_TRUE(solvePositiveDefinite(garbled, xGarbled, b));
  for (int k = 0; k < 4; k++) EXPECT_EQ(static_cast<double>(x(k)), xGarbled(k)) << k;
}

TEST(SolvePositiveDefinite, IndefiniteMatrixFailsWithZerosAndOneLine) {
  struct Case {
    const char* name;
    SparseMatrix<Real> A;
  };
  const Case cases[] = {{"simplicial", smallIndefinite()}, {"supernodal", denseIndefinite(120)}};
  for (const Case& c : cases) {
    SparseMatrix<Real> A = c.A;
    DenseMatrix<Real> b = column<Real>(std::vector<Real>(A.nRows(), Real(1.)));
    DenseMatrix<Real> x(3, 3);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(solvePositiveDefinite(A, x, b)) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "") << c.name << ": the library stays quiet";
    EXPECT_NE(err.find("Cholesky factorization failed: matrix is not positive definite (pivot "),
              std::string::npos)
        << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    EXPECT_EQ(x.nRows(), A.nRows()) << c.name;
    EXPECT_EQ(x.nColumns(), 1) << c.name;
    EXPECT_TRUE(allZero(x)) << c.name;
  }
}

TEST(SparseFactor, FailedBuildHoldsNoFactorAndIsReusableAfterwards) {
  SparseFactor<Real> L;
  SparseMatrix<Real> bad = smallIndefinite();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(L.build(bad));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(L.valid());
  DenseMatrix<Real> b = column<Real>({1., 1.}), x;
  EXPECT_FALSE(L.solve(x, b));
  EXPECT_EQ(x.nRows(), 2);

  SparseMatrix<Real> good = pathLaplacian<Real>(2);
  ASSERT_TRUE(L.build(good));
  ASSERT_TRUE(L.solve(x, b));
  ASSERT_TRUE(L.solve(b, b)); // in place: b := A^{-1} b
  EXPECT_LT(residual(good, b, x), 1e-14);
}

TEST(SmallestEig, PathLaplacianWithIdentityAndDiagonalB) {
  // B = W diagonal and A = W^(1/2) T W^(1/2) with T the path Laplacian: the
  // eigenvectors are x = W^(-1/2) y with y those of T, B-normalised.
  const int n = 7;
  struct Case {
    const char* name;
    std::vector<double> w;
  };
  const Case cases[] = {{"identity", std::vector<double>(n, 1.)},
                        {"diagonal", {0.5, 2., 1., 3., 0.25, 1.5, 4.}}};
  for (const Case& c : cases) {
    SparseMatrix<Real> T = pathLaplacian<Real>(n);
    SparseMatrix<Real> A(n, n);
    for (const auto& [key, a] : T.entries())
      A(key.second, key.first) = std::sqrt(c.w[key.second]) * a * std::sqrt(c.w[key.first]);
    SparseMatrix<Real> B = diagonal<Real>(c.w);
    DenseMatrix<Real> x(n, 1);
    std::srand(7);
    ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x)) << c.name;
    double xBx = 0., norm = 0., align = 0.;
    for (int j = 0; j < n; j++) {
      const double y = std::sin((j + 1) * M_PI / (n + 1)) / std::sqrt(c.w[j]);
      xBx += c.w[j] * x(j) * x(j);
      norm += c.w[j] * y * y;
      align += c.w[j] * x(j) * y;
    }
    EXPECT_NEAR(xBx, 1., 1e-12) << c.name;
    EXPECT_NEAR(std::fabs(align) / std::sqrt(norm), 1., 1e-9) << c.name;
  }
}

TEST(SmallestEig, ComplexIsBNormalisedAndSeededRunsAreBitIdentical) {
  const int n = 6;
  SparseMatrix<Complex> A = pathLaplacian<Complex>(n, 1e-4);
  A(0, 1) = Complex(-1., 0.3); // keep it Hermitian
  A(1, 0) = Complex(-1., -0.3);
  SparseMatrix<Complex> B = diagonal<Complex>({1., 2., 3., 1., 2., 3.});
  DenseMatrix<Complex> x1(n, 1), x2(n, 1);
  std::srand(42);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x1));
  std::srand(42);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x2));
  for (int k = 0; k < n; k++) {
    EXPECT_EQ(x1(k).re, x2(k).re) << k;
    EXPECT_EQ(x1(k).im, x2(k).im) << k;
  }
  DenseMatrix<Complex> Bx = B * x1;
  Complex xBx = inner(x1, Bx);
  EXPECT_NEAR(xBx.re, 1., 1e-12);
  EXPECT_NEAR(xBx.im, 0., 1e-12);
  // An eigenvector: A x is parallel to B x with the Rayleigh quotient.
  DenseMatrix<Complex> Ax = A * x1;
  Complex lambda = inner(x1, Ax);
  for (int k = 0; k < n; k++) EXPECT_LT((Ax(k) - lambda * Bx(k)).norm(), 1e-6) << k;
}

TEST(SmallestEig, TheUpperTriangleAloneGivesTheSameBits) {
  // The stripe passes drop the lower triangle before their solve; the
  // eigenvector, the steps and the residual must not change, with 20 steps
  // and to a tolerance, on a matrix large enough for the supernodal path.
  const int n = 400;
  SparseMatrix<Real> A = pathLaplacian<Real>(n, 1e-3);
  for (int i = 0; i + 7 < n; i += 3) {
    A(i, i + 7) = Real(-0.25);
    A(i + 7, i) = Real(-0.25);
    A(i, i) += 0.25;
    A(i + 7, i + 7) += 0.25;
  }
  std::vector<double> mass(n);
  for (int i = 0; i < n; i++) mass[i] = 1. + (i % 5) * 0.1;
  // The same matrix as an assembled record, the form the stripe passes make.
  auto assembled = [&] {
    SparseAssembly<Real> assembly(n, n, Duplicates::Sum);
    for (const auto& [key, a] : A.entries()) assembly.add(key.second, key.first, a);
    SparseMatrix<Real> R;
    assembly.moveInto(R);
    return R;
  };
  for (double tolerance : {0., 1e-8}) {
    const InverseIteration how =
        tolerance > 0. ? InverseIteration::converged(tolerance) : InverseIteration();
    SparseMatrix<Real> full = A, upper = assembled();
    upper.dropLowerTriangle();
    ASSERT_TRUE(upper.recordBacked());
    ASSERT_LT(upper.nNonZeros(), full.nNonZeros());
    SparseMatrix<Real> B = diagonal<Real>(mass), B2 = diagonal<Real>(mass);
    DenseMatrix<Real> x1(n, 1), x2(n, 1);
    IterationReport r1, r2;
    std::srand(5);
    ASSERT_TRUE(smallestEigPositiveDefinite(full, B, x1, nullptr, how, &r1));
    const int after1 = std::rand();
    std::srand(5);
    ASSERT_TRUE(smallestEigPositiveDefinite(upper, B2, x2, nullptr, how, &r2));
    EXPECT_EQ(std::rand(), after1) << "tolerance " << tolerance;
    EXPECT_EQ(r1.steps, r2.steps) << "tolerance " << tolerance;
    EXPECT_EQ(std::memcmp(&r1.residual, &r2.residual, sizeof(double)), 0);
    for (int k = 0; k < n; k++)
      ASSERT_EQ(static_cast<double>(x1(k)), static_cast<double>(x2(k)))
          << "tolerance " << tolerance << ", entry " << k;
  }
}

TEST(SmallestEig, RunsExactlyTwentyStepsFromTheRandomStart) {
  // A = diag(1, 2, 4), B = I: each step divides component k by A_kk, so
  // after 20 steps x_k / x_0 = (r_k / r_0) / A_kk^20 for the start vector r,
  // whatever x held before. One step more or less is off by a factor of 2.
  SparseMatrix<Real> A = diagonal<Real>({1., 2., 4.});
  SparseMatrix<Real> B = diagonal<Real>({1., 1., 1.});
  std::srand(3);
  double r[3];
  for (double& v : r) v = 2. * (std::rand() * 4.656612875245797e-10) - 1.;
  const int next = std::rand();

  DenseMatrix<Real> x(3, 1);
  x(1) = 1.; // already an eigenvector: replaced by the random start anyway
  std::srand(3);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x));
  EXPECT_EQ(std::rand(), next) << "the start vector draws one number per real entry";
  const double diag[3] = {1., 2., 4.};
  for (int k = 1; k < 3; k++) {
    const double want = r[k] / r[0] / std::pow(diag[k], 20.);
    EXPECT_NEAR(x(k) / x(0), want, 1e-12 * std::fabs(want)) << k;
  }
  EXPECT_NEAR(std::fabs(x(0)), 1., 1e-11);
}

// A = diag(d), B = I: after k steps x_j is r_j / d_j^k for the start vector r,
// so the relative residual ||A x - lambda x|| / ||A x|| of every step is known
// in closed form. d_1 = 1.05 makes the default 20 steps far from converged.
struct DiagonalIteration {
  std::vector<double> d{1., 1.05, 3.};
  std::vector<double> r;
  explicit DiagonalIteration(unsigned seed) {
    std::srand(seed);
    for (size_t j = 0; j < d.size(); j++)
      r.push_back(2. * (std::rand() * 4.656612875245797e-10) - 1.);
  }
  std::vector<double> after(int k) const {
    std::vector<double> x;
    for (size_t j = 0; j < d.size(); j++) x.push_back(r[j] / std::pow(d[j], k));
    return x;
  }
  double residual(int k) const {
    const std::vector<double> x = after(k);
    double xx = 0., xAx = 0., Ax2 = 0., r2 = 0.;
    for (size_t j = 0; j < d.size(); j++) {
      xx += x[j] * x[j];
      xAx += x[j] * d[j] * x[j];
      Ax2 += d[j] * x[j] * d[j] * x[j];
    }
    const double lambda = xAx / xx;
    for (size_t j = 0; j < d.size(); j++) r2 += std::pow((d[j] - lambda) * x[j], 2);
    return std::sqrt(r2 / Ax2);
  }
};

TEST(SmallestEig, TwentyStepsReportTheirResidualEvenWhenATolerancePermitsStopping) {
  const unsigned seed = 11;
  const DiagonalIteration exact(seed);
  const std::pair<const char*, InverseIteration> cases[] = {
      {"default", InverseIteration()},
      {"loose tolerance still takes the default's steps", InverseIteration::converged(0.5)},
  };
  for (const auto& [name, how] : cases) {
    SCOPED_TRACE(name);
    SparseMatrix<Real> A = diagonal<Real>(exact.d);
    SparseMatrix<Real> B = diagonal<Real>({1., 1., 1.});
    DenseMatrix<Real> x(3, 1);
    IterationReport report;
    std::srand(seed);
    ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x, nullptr, how, &report));
    EXPECT_EQ(report.steps, 20);
    EXPECT_EQ(report.converged, how.tolerance > 0.);
    EXPECT_NEAR(report.residual, exact.residual(20), 1e-9 * exact.residual(20));
    const std::vector<double> want = exact.after(20);
    for (int k = 1; k < 3; k++) EXPECT_NEAR(x(k) / x(0), want[k] / want[0], 1e-11) << k;
  }
}

// ||A x - lambda B x|| / ||A x|| with lambda the Rayleigh quotient of x, and lambda.
template <class T>
std::pair<double, T> residualOf(const SparseMatrix<T>& A, const SparseMatrix<T>& B,
                                const DenseMatrix<T>& x) {
  DenseMatrix<T> Ax = A * x, Bx = B * x;
  const T lambda = inner(x, Ax) * inner(x, Bx).inv();
  double r2 = 0., a2 = 0.;
  for (int k = 0; k < x.nRows(); k++) {
    r2 += T(Ax(k) - lambda * Bx(k)).norm2();
    a2 += Ax(k).norm2();
  }
  return {std::sqrt(r2 / a2), lambda};
}

TEST(SmallestEig, ANearTwinOfTheSmallestEigenvalueStillConvergesToTheTolerance) {
  // diag(1, 1.01, 2, ...): one vector alone gains a factor 1.01 per step (some 1800
  // steps to 1e-9 from 20 steps' 1e-2); the iteration gets there in far fewer.
  const std::vector<double> d = {1., 1.01, 2., 2.5, 3., 4.};
  const std::vector<double> w = {1., 2., 0.5, 1., 3., 1.};
  SparseMatrix<Real> A = diagonal<Real>(d);
  for (int k = 0; k < 6; k++) A(k, k) = d[k] * w[k]; // A = W D, B = W: the same eigenvalues
  SparseMatrix<Real> B = diagonal<Real>(w);
  DenseMatrix<Real> x(6, 1);
  IterationReport report;
  std::srand(2);
  ASSERT_TRUE(
      smallestEigPositiveDefinite(A, B, x, nullptr, InverseIteration::converged(1e-9), &report));
  EXPECT_TRUE(report.converged);
  EXPECT_GT(report.steps, 20);
  EXPECT_LT(report.steps, 200);
  const auto [residual, lambda] = residualOf(A, B, x);
  EXPECT_LE(report.residual, 1e-9);
  EXPECT_NEAR(residual, report.residual, 1e-3 * report.residual + 1e-15);
  EXPECT_NEAR(double(lambda), 1., 1e-12);
  double xBx = 0.;
  for (int k = 0; k < 6; k++) xBx += w[k] * x(k) * x(k);
  EXPECT_NEAR(xBx, 1., 1e-12);
  for (int k = 1; k < 6; k++) EXPECT_LT(std::fabs(x(k) / x(0)), 1e-6) << k;

  // A cap stops it short, and says so.
  std::srand(2);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, x, nullptr, {1e-300, 20, 24}, &report));
  EXPECT_EQ(report.steps, 24);
  EXPECT_FALSE(report.converged);
}

TEST(SmallestEig, ComplexHermitianConvergesToTheSmallestEigenvalue) {
  // A ring of n vertices threaded by a flux just short of a half turn: its two smallest
  // eigenvalues (2 - 2 cos((pi -+ 0.05) / n) with B = I) are near twins, the third far
  // above.
  const int n = 30;
  const double turn = (M_PI - 0.05) / n;
  const Complex z(std::cos(turn), std::sin(turn));
  SparseMatrix<Complex> A(n, n);
  for (int k = 0; k < n; k++) {
    const int next = (k + 1) % n;
    A(k, k) = Complex(2., 0.);
    A(k, next) = Complex(-1., 0.) * z;
    A(next, k) = Complex(-1., 0.) * z.bar();
  }
  std::vector<double> w(n);
  for (int k = 0; k < n; k++) w[k] = 1. + 0.5 * std::sin(k);
  SparseMatrix<Complex> B = diagonal<Complex>(w);
  DenseMatrix<Complex> fixed(n, 1), converged(n, 1);
  IterationReport report;
  std::srand(9);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, fixed, nullptr, {}, &report));
  const auto [fixedResidual, fixedLambda] = residualOf(A, B, fixed);
  ASSERT_GT(fixedResidual, 1e-3) << "20 steps should not be enough here";
  std::srand(9);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, converged, nullptr,
                                          InverseIteration::converged(1e-10), &report));
  EXPECT_TRUE(report.converged);
  const auto [residual, lambda] = residualOf(A, B, converged);
  EXPECT_LE(residual, 1.001e-10);
  EXPECT_NEAR(lambda.im, 0., 1e-12);
  EXPECT_LT(lambda.re, fixedLambda.re) << "the Rayleigh quotient only falls towards the smallest";
  DenseMatrix<Complex> Bx = B * converged;
  EXPECT_NEAR(inner(converged, Bx).re, 1., 1e-12);
  // The eigenvector is defined up to a phase; it keeps the one the 20 steps gave it
  // (for a line field the phase is the direction of the lines).
  const Complex lean = inner(fixed, Bx);
  EXPECT_GT(lean.re, 0.9);
  EXPECT_LT(std::fabs(std::atan2(lean.im, lean.re)), 1e-3) << lean.re << " " << lean.im;
}

TEST(SmallestEig, MeasuringTheResidualChangesNoBit) {
  SparseMatrix<Real> A = TestSupport::gridLaplacian3d(10, 6.1);
  SparseMatrix<Real> B = diagonal<Real>(std::vector<double>(1000, 1.));
  DenseMatrix<Real> plain(1000, 1), measured(1000, 1);
  std::srand(4);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, plain));
  IterationReport report;
  std::srand(4);
  ASSERT_TRUE(smallestEigPositiveDefinite(A, B, measured, nullptr, {}, &report));
  EXPECT_EQ(report.steps, 20);
  EXPECT_GT(report.residual, 0.);
  for (int k = 0; k < 1000; k++) ASSERT_EQ(plain(k), measured(k)) << k;
}

TEST(SmallestEig, ToleranceTextIsANumberBetweenZeroAndOne) {
  const std::pair<const char*, bool> cases[] = {{"1e-4", true},   {"0.5", true},    {"0", false},
                                                {"1", false},     {"-1e-3", false}, {"nan", false},
                                                {"1e-4x", false}, {"", false}};
  for (const auto& [text, ok] : cases) {
    double tolerance = 7.;
    EXPECT_EQ(InverseIteration::parseTolerance(text, tolerance), ok) << text;
    EXPECT_EQ(tolerance, ok ? std::strtod(text, nullptr) : 7.) << text;
  }
}

TEST(SmallestEig, IndefiniteMatrixGivesZerosButKeepsTheDraws) {
  SparseMatrix<Real> A = smallIndefinite();
  SparseMatrix<Real> B = diagonal<Real>({1., 1.});
  DenseMatrix<Real> x(2, 1);
  std::srand(5);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(smallestEigPositiveDefinite(A, B, x));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not positive definite"),
            std::string::npos);
  const int after = std::rand();
  std::srand(5);
  std::rand();
  std::rand();
  EXPECT_EQ(after, std::rand());
  EXPECT_EQ(x.nRows(), 2);
  EXPECT_TRUE(allZero(x));
}

TEST(SolverRecords, NothingLeaksAcrossSolves) {
  // The first solves size the library's workspace; after that every record a
  // solver creates belongs to a matrix and goes with it.
  cholmod_common* common = context;
  SparseMatrix<Real> A = pathLaplacian<Real>(5, 0.1), B = diagonal<Real>({1., 2., 1., 2., 1.});
  SparseMatrix<Real> bad = smallIndefinite();
  DenseMatrix<Real> b = column<Real>(std::vector<Real>(5, Real(1.)));
  auto run = [&] {
    DenseMatrix<Real> x, y(5, 1);
    solvePositiveDefinite(A, x, b);
    smallestEigPositiveDefinite(A, B, y);
    testing::internal::CaptureStderr();
    solvePositiveDefinite(bad, x, b);
    testing::internal::GetCapturedStderr();
  };
  run();
  A.releaseCholmod();
  B.releaseCholmod();
  bad.releaseCholmod();
  b.releaseCholmod();
  const size_t before = common->malloc_count;
  run();
  A.releaseCholmod();
  B.releaseCholmod();
  bad.releaseCholmod();
  b.releaseCholmod();
  EXPECT_EQ(common->malloc_count, before);
}

// ---------------------------------------------------- rand() replay and reuse

namespace {

// The next few rand() values, for comparing sequences.
std::vector<int> draws(int count = 4) {
  std::vector<int> r(count);
  for (int& v : r) v = std::rand();
  return r;
}

// The grid Laplacian plus 0.1 on the diagonal. At n = 24 (13 824 unknowns) the
// library's default ordering runs METIS, which reseeds rand() and draws from it during the
// symbolic analysis.
SparseMatrix<Real> gridLaplacian3d(int n) { return TestSupport::gridLaplacian3d(n, 6.1); }

bool sameBits(const DenseMatrix<Real>& a, const DenseMatrix<Real>& b) {
  if (a.nRows() != b.nRows() || a.nColumns() != b.nColumns()) return false;
  for (int k = 0; k < a.nRows() * a.nColumns(); k++) {
    const double x = a(k), y = b(k);
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

} // namespace

TEST(RandomState, SelfCheckPassesAndLeavesTheCallersSequence) {
  if (!LW_RAND_REPLAY) GTEST_SKIP() << "no rand() snapshots on this C library";
  std::srand(42);
  const std::vector<int> want = draws();
  std::srand(42);
  EXPECT_TRUE(RandomState::selfCheck());
  EXPECT_TRUE(RandomState::replayTrusted());
  EXPECT_EQ(draws(), want);
}

TEST(RandomState, SelfCheckFailsForABrokenReplay) {
  if (!LW_RAND_REPLAY) GTEST_SKIP() << "no rand() snapshots on this C library";
  auto capture = [](RandomState& s) { return RandomState::capture(s); };
  auto restore = [](const RandomState& s) { s.restore(); };
  struct Case {
    const char* name;
    std::function<bool(RandomState&)> capture;
    std::function<void(const RandomState&)> restore;
  };
  const Case cases[] = {
      {"restore does nothing", capture, [](const RandomState&) {}},
      {"restore rewinds by reseeding", capture, [](const RandomState&) { std::srand(1); }},
      {"capture keeps nothing", [](RandomState&) { return true; }, restore},
      {"capture refuses", [](RandomState&) { return false; }, restore},
  };
  for (const Case& c : cases) {
    std::srand(9);
    const std::vector<int> want = draws();
    std::srand(9);
    EXPECT_FALSE(RandomState::replayRepeats(c.capture, c.restore)) << c.name;
    EXPECT_EQ(draws(), want) << c.name << ": the caller's sequence moved";
  }
  EXPECT_TRUE(RandomState::replayRepeats(capture, restore)) << "the real pair";
}

TEST(RandomState, CaptureRefusesAGeneratorOfAnotherSize) {
  if (!LW_RAND_REPLAY) GTEST_SKIP() << "no rand() snapshots on this C library";
  RandomState s;
  ASSERT_TRUE(RandomState::capture(s));
  alignas(int) char bigger[256];
  char* previous = initstate(3, bigger, sizeof bigger);
  RandomState t;
  EXPECT_FALSE(RandomState::capture(t)) << "a 256-byte generator must not be copied short";

  // The cache then analyses afresh: the second build of one pattern from one
  // state, a reuse otherwise, is not one.
  SparseMatrix<Real> A = pathLaplacian<Real>(30, 0.1);
  SymbolicCache cache;
  testing::internal::CaptureStderr();
  for (int pass = 0; pass < 2; pass++) {
    std::srand(5);
    SparseFactor<Real> cached;
    ASSERT_TRUE(cached.build(A, &cache)) << "pass " << pass;
  }
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cache.reused(), 0u);
  EXPECT_EQ(note, "Note: symbolic analyses are not reused (rand() holds a generator of another "
                  "size); each one is recomputed, with the same results.\n")
      << "one line, once per process";
  setstate(previous);
  EXPECT_TRUE(RandomState::capture(t)) << "back on the default generator";
}

// The start vector of inverse iteration is drawn after the analysis, so a
// factorisation that reuses an earlier analysis must leave rand() where the
// analysis itself would have, and factor to the same bits.
TEST(SymbolicCache, ReusedAnalysisLeavesRandAndTheFactorAsAFreshOne) {
  SparseMatrix<Real> A = gridLaplacian3d(24);
  DenseMatrix<Real> b(A.nRows());
  for (int k = 0; k < A.nRows(); k++) b(k) = std::sin(0.1 * k);

  SymbolicCache cache;
  ASSERT_TRUE(cache.reuseOn()) << "no rand() replay on this C library: nothing to compare";
  std::srand(5);
  const int afterSeed = std::rand();
  std::srand(5);
  SparseFactor<Real> fresh; // the cache's first analysis of this pattern
  ASSERT_TRUE(fresh.build(A, &cache));
  const int afterFresh = std::rand();
  ASSERT_NE(afterFresh, afterSeed) << "the ordering no longer draws from rand(); this test "
                                      "needs a matrix on which it does";
  ASSERT_EQ(cache.reused(), 0u);

  std::srand(5);
  SparseFactor<Real> reused;
  ASSERT_TRUE(reused.build(A, &cache));
  ASSERT_EQ(cache.reused(), 1u) << "the second build must be the reuse this test is about";
  EXPECT_EQ(std::rand(), afterFresh);

  DenseMatrix<Real> x1, x2;
  ASSERT_TRUE(fresh.solve(x1, b));
  ASSERT_TRUE(reused.solve(x2, b));
  for (int k = 0; k < A.nRows(); k++) ASSERT_EQ(double(x1(k)), double(x2(k))) << k;
}

TEST(SymbolicCache, ReuseAndFreshAnalysesGiveTheSameBits) {
  // Inverse iteration draws its start vector after the analysis, so both the
  // factor and rand() count. Each case runs twice with one cache (the second
  // run reuses) and with reuse off, from the same seed.
  struct Case {
    const char* name;
    SparseMatrix<Real> A;
    bool ordersWithRand; // whether the analysis draws from rand()
  };
  Case cases[] = {
      {"path Laplacian (no rand() in the analysis)", pathLaplacian<Real>(50, 0.1), false},
      {"grid Laplacian (METIS draws from rand())", gridLaplacian3d(24), true},
  };
  for (Case& c : cases) {
    SparseMatrix<Real> B = diagonal<Real>(std::vector<double>(c.A.nRows(), 1.));
    SymbolicCache on, off(SymbolicCache::Reuse::Off);
    ASSERT_TRUE(on.reuseOn()) << "rand() replay not trusted here";
    EXPECT_FALSE(off.reuseOn());
    std::srand(11);
    const int afterSeed = std::rand();
    for (int run = 0; run < 2; run++) {
      const std::string what = std::string(c.name) + ", run " + std::to_string(run);
      DenseMatrix<Real> x(c.A.nRows()), y(c.A.nRows());
      std::srand(11);
      ASSERT_TRUE(smallestEigPositiveDefinite(c.A, B, x, &on)) << what;
      const std::vector<int> afterOn = draws();
      if (run == 0) {
        std::srand(11);
        SparseFactor<Real> probe;
        ASSERT_TRUE(probe.build(c.A, &off));
        EXPECT_EQ(std::rand() != afterSeed, c.ordersWithRand) << what;
      }
      std::srand(11);
      ASSERT_TRUE(smallestEigPositiveDefinite(c.A, B, y, &off)) << what;
      EXPECT_TRUE(sameBits(x, y)) << what;
      EXPECT_EQ(afterOn, draws()) << what;
      EXPECT_EQ(on.reused(), size_t(run)) << what;
    }
    EXPECT_EQ(off.reused(), 0u) << c.name;
  }
}

TEST(SymbolicCache, AnotherRandStateGetsItsOwnAnalysis) {
  // The ordering depends on rand(): from another state the kept analysis
  // does not apply, and the state left behind must be the fresh one's.
  SparseMatrix<Real> A = gridLaplacian3d(24);
  SymbolicCache cache;
  std::srand(6);
  SparseFactor<Real> fresh;
  ASSERT_TRUE(fresh.build(A));
  const std::vector<int> afterSix = draws();
  const struct {
    unsigned seed;
    size_t reused; // the count after this build
  } steps[] = {{5, 0}, {6, 0}, {6, 1}};
  for (const auto& step : steps) {
    std::srand(step.seed);
    SparseFactor<Real> cached;
    ASSERT_TRUE(cached.build(A, &cache));
    if (step.seed == 6) {
      EXPECT_EQ(draws(), afterSix) << "seed 6, reused " << step.reused;
    }
    EXPECT_EQ(cache.reused(), step.reused) << "seed " << step.seed;
  }
}

namespace {

// A 2 x 2 block matrix of the stripe kind on a ring of `n` vertices with chords: every
// vertex pair that touches holds a full block, the diagonal is shifted to keep it
// positive definite. Upper triangle only, as the stripe passes leave it.
SparseMatrix<Real> ringOfBlocks(int n) {
  SparseMatrix<Real> A(2 * n, 2 * n);
  auto couple = [&](int i, int j, double w) {
    for (int a = 0; a < 2; a++)
      for (int b = 0; b < 2; b++) {
        const int r = 2 * i + a, c = 2 * j + b;
        A(std::min(r, c), std::max(r, c)) += (a == b ? -w : 0.1 * w);
      }
    for (int v : {i, j})
      for (int a = 0; a < 2; a++) A(2 * v + a, 2 * v + a) += 1.5 * w;
  };
  for (int i = 0; i < n; i++) {
    couple(i, (i + 1) % n, 1.);
    if (i % 4 == 0) couple(i, (i + n / 2) % n, 0.5);
  }
  for (int r = 0; r < 2 * n; r++) A(r, r) += 0.01;
  return A;
}

} // namespace

TEST(BlockOrdering, KeepsEveryBlockTogetherAndSolvesTheSameSystem) {
  const int n = 60;
  SparseMatrix<Real> A = ringOfBlocks(n);
  cholmod_sparse* record = A.to_cholmod();
  record->stype = 1;
  const std::vector<SuiteSparse_long> perm = blockOrdering(record, 2);
  ASSERT_EQ(perm.size(), size_t(2 * n));
  std::vector<int> seen(2 * n, 0);
  for (size_t k = 0; k < perm.size(); k++) {
    ASSERT_GE(perm[k], 0);
    ASSERT_LT(perm[k], 2 * n);
    seen[perm[k]]++;
    if (k % 2 == 0) {
      EXPECT_EQ(perm[k] % 2, 0) << "position " << k << " starts a block";
      EXPECT_EQ(perm[k + 1], perm[k] + 1) << "position " << k;
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2 * n) << "not a permutation";
  // Sizes that are no multiple of the block, and blocks of one row.
  EXPECT_TRUE(blockOrdering(record, 7).empty());
  EXPECT_EQ(blockOrdering(record, 1).size(), size_t(2 * n));

  // The symbolic factor carries the permutation and gives a correct solve.
  std::srand(3);
  const int before = std::rand();
  std::srand(3);
  cholmod_factor* L = analyzeBlockOrdered(record, 2);
  EXPECT_EQ(std::rand(), before) << "the block ordering drew from rand()";
  ASSERT_NE(L, nullptr);
  const auto* P = static_cast<const SuiteSparse_long*>(L->Perm);
  for (size_t k = 0; k + 1 < perm.size(); k += 2) EXPECT_EQ(P[k] + 1, P[k + 1]) << k;
  ASSERT_TRUE(cholmod_l_factorize(record, L, context));
  cholmod_dense* b = cholmod_l_ones(2 * n, 1, CHOLMOD_REAL, context);
  cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, L, b, context);
  ASSERT_NE(x, nullptr);
  DenseMatrix<Real> xs(2 * n, 1), ones(2 * n, 1);
  for (int r = 0; r < 2 * n; r++) {
    xs(r) = static_cast<double*>(x->x)[r];
    ones(r) = 1.;
  }
  // A holds the upper triangle: the product reads it as symmetric.
  SparseMatrix<Real> full = A;
  for (const auto& [key, a] : A.entries())
    if (key.second < key.first) full(key.first, key.second) = a;
  EXPECT_LT(residual(full, xs, ones), 1e-10);
  cholmod_l_free_dense(&x, context);
  cholmod_l_free_dense(&b, context);
  cholmod_l_free_factor(&L, context);
}

TEST(SymbolicCache, BlockOrderingAndTheLibrarysAreKeptApart) {
  SparseMatrix<Real> A = ringOfBlocks(40);
  cholmod_sparse* record = A.to_cholmod();
  record->stype = 1;
  SymbolicCache cache;
  auto permOf = [](cholmod_factor* L) {
    const auto* P = static_cast<const SuiteSparse_long*>(L->Perm);
    return std::vector<SuiteSparse_long>(P, P + L->n);
  };
  cholmod_factor* fresh = cholmod_l_analyze(record, context);
  cholmod_factor* blocked = analyzeBlockOrdered(record, 2);
  ASSERT_NE(permOf(fresh), permOf(blocked)) << "the fixture must order differently";
  struct Step {
    int blockSize;
    const cholmod_factor* expected;
    size_t reusedAfter;
  };
  // Each ordering analyses once, then reuses its own analysis, never the other's.
  const Step steps[] = {
      {0, fresh, 0}, {2, blocked, 0}, {2, blocked, 1}, {0, fresh, 2}, {1, fresh, 3}};
  for (const Step& s : steps) {
    cache.setBlockOrdering(s.blockSize);
    cholmod_factor* L = cache.analyze(record);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(permOf(L), permOf(const_cast<cholmod_factor*>(s.expected)))
        << "block size " << s.blockSize;
    if (cache.reuseOn()) {
      EXPECT_EQ(cache.reused(), s.reusedAfter) << "block size " << s.blockSize;
    }
    cholmod_l_free_factor(&L, context);
  }
  // Complex matrices keep the library's ordering whatever is set.
  SparseMatrix<Complex> C = pathLaplacian<Complex>(40, 0.1);
  cholmod_sparse* complexRecord = C.to_cholmod();
  complexRecord->stype = 1;
  cache.setBlockOrdering(2);
  cholmod_factor* Lc = cache.analyze(complexRecord);
  cholmod_factor* Lf = cholmod_l_analyze(complexRecord, context);
  EXPECT_EQ(permOf(Lc), permOf(Lf));
  for (cholmod_factor* L : {Lc, Lf, fresh, blocked}) cholmod_l_free_factor(&L, context);
}

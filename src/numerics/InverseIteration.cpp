#include "InverseIteration.h"
#include "Progress.h"
#include "ScalarTraits.h"
#include "SolverResults.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

namespace Korvo {

using namespace SolverResults;

namespace {

// Modulus without squaring the components: x^H B x grows with the sixth power
// of a mesh's size, so squaring it would overflow (or underflow) for meshes
// larger than about 1e25 (smaller than 1e-25). For the nearly real values
// of a Hermitian form the result equals the squared formula bit for bit.
double modulus(const Real& x) { return std::abs(static_cast<double>(x)); }
double modulus(const Complex& z) { return std::hypot(z.re, z.im); }

// y := B x on B's compressed-column record. Columns in increasing order and
// rows within a column in increasing order: each entry of y receives its
// terms in the order in which SparseMatrix::operator* walks its (column, row)
// keys, so the sums are the same doubles, without the walk over map nodes.
template <class T>
void multiply(const cholmod_sparse* B, const DenseMatrix<T>& x, DenseMatrix<T>& y) {
  using Traits = ScalarTraits<T>;
  const int m = static_cast<int>(B->nrow);
  const int n = static_cast<int>(B->ncol);
  const int nb = x.nColumns();
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(B->p);
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(B->i);
  const double* values = static_cast<const double*>(B->x);
  y = DenseMatrix<T>(m, nb);
  for (int c = 0; c < n; c++) {
    for (SuiteSparse_long k = p[c]; k < p[c + 1]; k++) {
      const T a = Traits::read(values + Traits::components * k);
      const int r = static_cast<int>(rows[k]);
      for (int j = 0; j < nb; j++) y(r, j) += a * x(c, j);
    }
  }
}

// y := A x for the Hermitian matrix whose upper triangle A's record holds (what its
// factorisation reads), one column x.
template <class T>
void multiplyUpper(const cholmod_sparse* A, const DenseMatrix<T>& x, DenseMatrix<T>& y) {
  using Traits = ScalarTraits<T>;
  const int n = static_cast<int>(A->ncol);
  const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(A->p);
  const SuiteSparse_long* rows = static_cast<const SuiteSparse_long*>(A->i);
  const double* values = static_cast<const double*>(A->x);
  y = DenseMatrix<T>(static_cast<int>(A->nrow), 1);
  for (int c = 0; c < n; c++) {
    for (SuiteSparse_long k = p[c]; k < p[c + 1]; k++) {
      const int r = static_cast<int>(rows[k]);
      if (r > c) continue;
      const T a = Traits::read(values + Traits::components * k);
      y(r) += a * x(c);
      if (r < c) y(c) += a.bar() * x(r);
    }
  }
}

} // namespace

bool InverseIteration::parseTolerance(const std::string& text, double& tolerance) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value > 0.) || !(value < 1.)) return false;
  tolerance = value;
  return true;
}

void IterationReport::add(const IterationReport& other) {
  converged = (steps == 0 || converged) && other.converged;
  steps = std::max(steps, other.steps);
  residual = std::max(residual, other.residual);
}

namespace {

// ||A x - lambda B x|| / ||A x|| with lambda = <x, A x> / <x, B x>, from x and
// its two products.
template <class T>
double relativeResidual(const DenseMatrix<T>& x, const DenseMatrix<T>& Ax,
                        const DenseMatrix<T>& Bx) {
  const T lambda = inner(x, Ax) * T(inner(x, Bx)).inv();
  double r2 = 0., a2 = 0.;
  const int count = x.nRows() * x.nColumns();
  for (int k = 0; k < count; k++) {
    r2 += T(Ax(k) - lambda * Bx(k)).norm2();
    a2 += Ax(k).norm2();
  }
  return a2 > 0. ? std::sqrt(r2 / a2) : 0.;
}

// y := B x, on B's record when there is one (mass).
template <class T>
void timesMass(cholmod_sparse* mass, const SparseMatrix<T>& B, const DenseMatrix<T>& x,
               DenseMatrix<T>& y) {
  if (mass)
    multiply(mass, x, y);
  else
    y = B * x;
}

// Entries of the small Rayleigh-Ritz problems, for either field.
using Scalar2 = std::complex<double>;
Scalar2 toScalar2(const Real& v) { return {double(v), 0.}; }
Scalar2 toScalar2(const Complex& v) { return {v.re, v.im}; }
template <class T>
T fromScalar2(const Scalar2& v);
template <>
Real fromScalar2<Real>(const Scalar2& v) {
  return Real(v.real());
}
template <>
Complex fromScalar2<Complex>(const Scalar2& v) {
  return Complex(v.real(), v.imag());
}

// M = Q diag(values) Q^T for a symmetric m x m matrix (row major), by cyclic Jacobi
// rotations; the columns of Q are the eigenvectors.
void symmetricEigen(std::vector<double> M, int m, std::vector<double>& values,
                    std::vector<double>& Q) {
  Q.assign(size_t(m) * m, 0.);
  for (int k = 0; k < m; k++) Q[size_t(k) * m + k] = 1.;
  auto at = [&](int r, int c) -> double& { return M[size_t(r) * m + c]; };
  for (int sweep = 0; sweep < 60; sweep++) {
    double off = 0., all = 0.;
    for (int r = 0; r < m; r++)
      for (int c = 0; c < m; c++) (r == c ? all : off) += at(r, c) * at(r, c);
    if (off <= 1e-30 * (all + off)) break;
    for (int p = 0; p < m; p++)
      for (int q = p + 1; q < m; q++) {
        if (at(p, q) == 0.) continue;
        const double theta = (at(q, q) - at(p, p)) / (2. * at(p, q));
        const double t = (theta >= 0. ? 1. : -1.) / (std::fabs(theta) + std::hypot(theta, 1.));
        const double c = 1. / std::hypot(t, 1.), sn = t * c;
        for (int k = 0; k < m; k++) { // columns p and q
          const double a = at(k, p), b = at(k, q);
          at(k, p) = c * a - sn * b;
          at(k, q) = sn * a + c * b;
        }
        for (int k = 0; k < m; k++) { // rows p and q
          const double a = at(p, k), b = at(q, k);
          at(p, k) = c * a - sn * b;
          at(q, k) = sn * a + c * b;
        }
        for (int k = 0; k < m; k++) {
          double& a = Q[size_t(k) * m + p];
          double& b = Q[size_t(k) * m + q];
          const double qa = a, qb = b;
          a = c * qa - sn * qb;
          b = sn * qa + c * qb;
        }
      }
  }
  values.resize(m);
  for (int k = 0; k < m; k++) values[k] = at(k, k);
}

// Coefficients c of the lowest Ritz vector sum_j c_j v_j of H c = theta G c, for the
// Gram matrices G_jk = <v_j, B v_k> and H_jk = <v_j, A v_k> of k basis vectors (row
// major). Complex entries are solved in their real form (each v_j as v_j and i v_j),
// which doubles every eigenvalue and keeps the arithmetic real. Directions along which
// the basis is dependent (to 1e-12 of G's largest eigenvalue) are left out. False
// when nothing is left.
bool lowestRitzVector(const std::vector<Scalar2>& G, const std::vector<Scalar2>& H, int k,
                      bool complex, std::vector<Scalar2>& c) {
  const int parts = complex ? 2 : 1, m = k * parts;
  // Re(i^(b - a) g): the real form's entry between i^a v_j and i^b v_l.
  auto real = [](const Scalar2& g, int a, int b) {
    return a == b ? g.real() : (a == 0 ? -g.imag() : g.imag());
  };
  std::vector<double> Gr(size_t(m) * m), Hr(size_t(m) * m);
  for (int j = 0; j < k; j++)
    for (int l = 0; l < k; l++)
      for (int a = 0; a < parts; a++)
        for (int b = 0; b < parts; b++) {
          const size_t at = size_t(j * parts + a) * m + (l * parts + b);
          // Symmetrised: the Gram matrices are Hermitian up to rounding.
          Gr[at] = 0.5 * (real(G[j * k + l], a, b) + real(std::conj(G[l * k + j]), a, b));
          Hr[at] = 0.5 * (real(H[j * k + l], a, b) + real(std::conj(H[l * k + j]), a, b));
        }
  std::vector<double> gValues, gVectors;
  symmetricEigen(Gr, m, gValues, gVectors);
  const double largest = *std::max_element(gValues.begin(), gValues.end());
  // S: the kept eigenvectors of G scaled by their eigenvalue^(-1/2), so S^T G S = I.
  std::vector<std::vector<double>> S;
  for (int e = 0; e < m; e++) {
    if (!(gValues[e] > 1e-12 * largest)) continue;
    std::vector<double> col(m);
    for (int r = 0; r < m; r++) col[r] = gVectors[size_t(r) * m + e] / std::sqrt(gValues[e]);
    S.push_back(col);
  }
  const int kept = static_cast<int>(S.size());
  if (kept == 0) return false;
  std::vector<double> R(size_t(kept) * kept); // S^T H S
  for (int a = 0; a < kept; a++)
    for (int b = 0; b < kept; b++) {
      double sum = 0.;
      for (int r = 0; r < m; r++)
        for (int t = 0; t < m; t++) sum += S[a][r] * Hr[size_t(r) * m + t] * S[b][t];
      R[size_t(a) * kept + b] = sum;
    }
  std::vector<double> values, vectors;
  symmetricEigen(R, kept, values, vectors);
  const int low = static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
  std::vector<double> coefficients(m, 0.);
  for (int a = 0; a < kept; a++)
    for (int r = 0; r < m; r++) coefficients[r] += S[a][r] * vectors[size_t(a) * kept + low];
  c.assign(k, 0.);
  for (int j = 0; j < k; j++)
    c[j] = complex ? Scalar2(coefficients[2 * j], coefficients[2 * j + 1]) : coefficients[j];
  return true;
}

// A vector with its products by A and B.
template <class T>
struct Triple {
  DenseMatrix<T> v, Av, Bv;
};

// out := sum_{j >= from} c_j in_j (the vectors only).
template <class T>
DenseMatrix<T> combine(const std::vector<const Triple<T>*>& in, const std::vector<Scalar2>& c,
                       size_t from) {
  const int n = in[0]->v.nRows();
  DenseMatrix<T> out(n, 1);
  for (size_t j = from; j < in.size(); j++) {
    const T cj = fromScalar2<T>(c[j]);
    for (int k = 0; k < n; k++) out(k) += cj * in[j]->v(k);
  }
  return out;
}

// Continues inverse iteration from x (B-normalised) by locally optimal steps: each
// step solves once, w = A^{-1} B x, and takes the lowest Ritz vector of span{x, w, p},
// p being the part of the last step's move that came from its w and p. The smallest
// eigenvalues of the stripe matrices come in near pairs (a coordinate and its
// quarter-turn shift are almost equally smooth), where plain inverse iteration gains
// only their ratio per step; these steps converge much faster for the same one solve
// (and three products by A and B each, taken afresh: products carried along through
// the combinations drift once the basis is nearly dependent). Stops when the relative
// residual ||A x - theta B x|| / ||A x|| is at most how.tolerance or after
// how.maxSteps steps in all. False when a solve fails.
template <class T>
bool continueLocallyOptimal(SparseFactor<T>& L, SparseMatrix<T>& A, cholmod_sparse* mass,
                            SparseMatrix<T>& B, DenseMatrix<T>& start, const InverseIteration& how,
                            IterationReport& reached) {
  cholmod_sparse* matrix = A.to_cholmod();
  if (!matrix) return false;
  // Sets t.v := v scaled to <v, B v> = 1 with both products; false for a zero or
  // non-finite v.
  auto take = [&](DenseMatrix<T>&& v, Triple<T>& t) {
    t.v = std::move(v);
    timesMass(mass, B, t.v, t.Bv);
    const double s = std::sqrt(modulus(inner(t.v, t.Bv)));
    if (!(s > 0.) || !std::isfinite(s)) return false;
    const T scale = T(s).inv();
    for (int k = 0; k < t.v.nRows(); k++) {
      t.v(k) = t.v(k) * scale;
      t.Bv(k) = t.Bv(k) * scale;
    }
    multiplyUpper(matrix, t.v, t.Av);
    return true;
  };
  const bool complex = ScalarTraits<T>::components == 2;
  Triple<T> x, w, p;
  if (!take(std::move(start), x)) return true;
  bool haveP = false;
  while (reached.steps < how.maxSteps) {
    progressStep(reached.steps + 1, 0); // may stop here, between steps
    DenseMatrix<T> solved = x.Bv;
    if (!L.solve(solved, solved)) return false;
    if (!take(std::move(solved), w)) break;
    std::vector<const Triple<T>*> basis = {&x, &w};
    if (haveP) basis.push_back(&p);
    const int k = static_cast<int>(basis.size());
    std::vector<Scalar2> G(size_t(k) * k), H(size_t(k) * k), c;
    for (int i = 0; i < k; i++)
      for (int j = 0; j < k; j++) {
        G[i * k + j] = toScalar2(inner(basis[i]->v, basis[j]->Bv));
        H[i * k + j] = toScalar2(inner(basis[i]->v, basis[j]->Av));
      }
    if (!lowestRitzVector(G, H, k, complex, c)) break;
    reached.steps++;
    DenseMatrix<T> next = combine(basis, c, 0), move = combine(basis, c, 1);
    haveP = take(std::move(move), p);
    // A Ritz vector comes with any phase (any sign in real arithmetic). Turned so that
    // it leans on the iterate before it, the eigenvector keeps the phase that the plain
    // steps gave it, and with it the direction of the field and the place of the bands.
    Triple<T> previous = std::move(x);
    if (!take(std::move(next), x)) {
      x = std::move(previous);
      break;
    }
    const Scalar2 lean = toScalar2(inner(x.v, previous.Bv));
    if (std::abs(lean) > 0.) {
      const T turn = fromScalar2<T>(lean / std::abs(lean)); // <previous, B x turn> > 0
      for (int i = 0; i < x.v.nRows(); i++) {
        x.v(i) = x.v(i) * turn;
        x.Av(i) = x.Av(i) * turn;
        x.Bv(i) = x.Bv(i) * turn;
      }
    }

    reached.residual = relativeResidual(x.v, x.Av, x.Bv);
    if (reached.residual <= how.tolerance) {
      reached.converged = true;
      break;
    }
  }
  start = std::move(x.v);
  return true;
}

} // namespace

template <class T>
bool smallestEigPositiveDefinite(SparseMatrix<T>& A, SparseMatrix<T>& B, DenseMatrix<T>& x,
                                 SymbolicCache* cache, const InverseIteration& how,
                                 IterationReport* report, SparseFactor<T>* keep) {
  SparseFactor<T> local;
  SparseFactor<T>& L = keep ? *keep : local;
  const bool factored = L.build(A, cache);
  // Draw the start vector even after a failure, so that the pseudo-random
  // sequence seen by later computations does not depend on the outcome.
  x.randomize();
  if (!factored) {
    setZeros(x, A.nRows(), x.nColumns());
    return false;
  }

  // B's record is packed and sorted; products on it avoid walking B's map.
  cholmod_sparse* mass = B.to_cholmod();
  const bool toTolerance = how.tolerance > 0.;
  const bool measure = toTolerance || report;
  IterationReport reached;
  // With a tolerance, plain steps go as far as minSteps and locally optimal ones
  // continue from there (continueLocallyOptimal).
  const bool optimal = toTolerance && x.nColumns() == 1;
  const int plainSteps = optimal ? std::min(how.minSteps, how.maxSteps) : how.maxSteps;
  DenseMatrix<T> y, yOld;
  for (int iter = 0; iter < plainSteps; iter++) {
    progressStep(iter + 1, toTolerance ? 0 : how.maxSteps); // may stop here, between steps
    timesMass(mass, B, x, y);
    x = y;
    if (!L.solve(x, x)) return false; // x is zeros of the right size already
    if (measure) std::swap(y, yOld);  // yOld = B x_old = A x

    timesMass(mass, B, x, y);
    reached.steps = iter + 1;
    if (measure) reached.residual = relativeResidual(x, yOld, y);
    const double s = std::sqrt(modulus(inner(y, x)));
    const T scale = T(s).inv();
    const int count = x.nRows() * x.nColumns();
    for (int k = 0; k < count; k++) x(k) = x(k) * scale;
    if (toTolerance && reached.steps >= how.minSteps && reached.residual <= how.tolerance) {
      reached.converged = true;
      break;
    }
  }
  if (optimal && !reached.converged && reached.steps > 0 &&
      !continueLocallyOptimal(L, A, mass, B, x, how, reached)) {
    setZeros(x, A.nRows(), x.nColumns());
    return false;
  }
  if (report) *report = reached;

  if (!allFinite(x)) {
    reportFailure("inverse iteration", "the eigenvector is not finite (singular matrix?)");
    setZeros(x, A.nRows(), x.nColumns());
    return false;
  }
  return true;
}

template bool smallestEigPositiveDefinite(SparseMatrix<Real>&, SparseMatrix<Real>&,
                                          DenseMatrix<Real>&, SymbolicCache*,
                                          const InverseIteration&, IterationReport*,
                                          SparseFactor<Real>*);
template bool smallestEigPositiveDefinite(SparseMatrix<Complex>&, SparseMatrix<Complex>&,
                                          DenseMatrix<Complex>&, SymbolicCache*,
                                          const InverseIteration&, IterationReport*,
                                          SparseFactor<Complex>*);

} // namespace Korvo

/*
 * Turns equations written with ordinary operators into a sparse least-squares problem and stores
 * the answer back in the variables. The operators build LinearPolynomial values, and == pairs two
 * of them as an equation. LinearSystem::solve then moves everything to one side, gives each
 * remaining unknown a column, fills A and b, and solves. Variables are held by address throughout,
 * so they must stay alive and in place until solve returns.
 */
#include "LinearSystem.h"
#include "LinearSolver.h"

namespace Korvo {

Variable::Variable(double value_, bool isFixed_) : value(value_), isFixed(isFixed_) {}
Variable::Variable(const std::string& name_, double value_, bool isFixed_)
    : name(name_), value(value_), isFixed(isFixed_) {}

double& Variable::operator*() { return value; }
const double& Variable::operator*() const { return value; }

LinearPolynomial::LinearPolynomial() : constantTerm(0.) {}
LinearPolynomial::LinearPolynomial(double c) : constantTerm(c) {}
// Keeps the address of v, not its value, so later changes to v are seen by evaluate and by the
// system.
LinearPolynomial::LinearPolynomial(Variable& v) : constantTerm(0.) { linearTerms[&v] = 1.; }

const LinearPolynomial& LinearPolynomial::operator=(double c) {
  linearTerms.clear();
  constantTerm = c;
  return *this;
}

const LinearPolynomial& LinearPolynomial::operator=(Variable& v) {
  linearTerms.clear();
  linearTerms[&v] = 1.;
  constantTerm = 0.;
  return *this;
}

void LinearPolynomial::operator+=(double c) { constantTerm += c; }
void LinearPolynomial::operator-=(double c) { constantTerm -= c; }

void LinearPolynomial::operator*=(double c) {
  for (auto& term : linearTerms) term.second *= c;
  constantTerm *= c;
}

void LinearPolynomial::operator/=(double c) {
  for (auto& term : linearTerms) term.second /= c;
  constantTerm /= c;
}

void LinearPolynomial::operator+=(Variable& v) { *this += LinearPolynomial(v); }
void LinearPolynomial::operator-=(Variable& v) { *this -= LinearPolynomial(v); }

// Merges term by term: a new variable is inserted with its coefficient, a known one has it added.
// Adding a polynomial to itself works, because every key is found and nothing is inserted during
// the walk.
void LinearPolynomial::operator+=(const LinearPolynomial& p) {
  for (const auto& [v, a] : p.linearTerms) {
    auto [term, inserted] = linearTerms.try_emplace(v, a);
    if (!inserted) term->second += a;
  }
  constantTerm += p.constantTerm;
}

// Terms that cancel stay in the map with coefficient 0; convertEquations leaves them out later.
void LinearPolynomial::operator-=(const LinearPolynomial& p) {
  for (const auto& [v, a] : p.linearTerms) {
    auto [term, inserted] = linearTerms.try_emplace(v, -a);
    if (!inserted) term->second -= a;
  }
  constantTerm -= p.constantTerm;
}

LinearPolynomial LinearPolynomial::operator-() const {
  LinearPolynomial q(*this);
  for (auto& term : q.linearTerms) term.second = -term.second;
  q.constantTerm = -q.constantTerm;
  return q;
}

// Reads the values current at the time of the call, for fixed and free variables alike.
double LinearPolynomial::evaluate() const {
  double sum = constantTerm;
  for (const auto& [v, a] : linearTerms) sum += a * v->value;
  return sum;
}

namespace {

// The helpers take p by value and change that copy, so the operands stay as they were. A Variable
// argument converts to the polynomial 1 * v on the way in, so v + v becomes the single term 2 * v.
LinearPolynomial sum(LinearPolynomial p, const LinearPolynomial& q) {
  p += q;
  return p;
}

LinearPolynomial difference(LinearPolynomial p, const LinearPolynomial& q) {
  p -= q;
  return p;
}

LinearPolynomial scaled(LinearPolynomial p, double c) {
  p *= c;
  return p;
}

} // namespace

LinearPolynomial operator+(const LinearPolynomial& p, const LinearPolynomial& q) {
  return sum(p, q);
}
LinearPolynomial operator+(const LinearPolynomial& p, Variable& v) { return sum(p, v); }
LinearPolynomial operator+(Variable& v, const LinearPolynomial& p) { return sum(v, p); }
LinearPolynomial operator+(Variable& v, Variable& w) { return sum(v, w); }

LinearPolynomial operator+(const LinearPolynomial& p, double c) {
  LinearPolynomial q(p);
  q += c;
  return q;
}

LinearPolynomial operator+(double c, const LinearPolynomial& p) { return p + c; }
LinearPolynomial operator+(Variable& v, double c) { return LinearPolynomial(v) + c; }
LinearPolynomial operator+(double c, Variable& v) { return LinearPolynomial(v) + c; }

LinearPolynomial operator-(const LinearPolynomial& p, const LinearPolynomial& q) {
  return difference(p, q);
}
LinearPolynomial operator-(const LinearPolynomial& p, Variable& v) { return difference(p, v); }
LinearPolynomial operator-(Variable& v, const LinearPolynomial& p) { return difference(v, p); }
LinearPolynomial operator-(Variable& v, Variable& w) { return difference(v, w); }

LinearPolynomial operator-(const LinearPolynomial& p, double c) {
  LinearPolynomial q(p);
  q -= c;
  return q;
}

// Negates first and adds c afterwards: 5 - (2*a + 1) becomes -2*a - 1, then -2*a + 4.
LinearPolynomial operator-(double c, const LinearPolynomial& p) {
  LinearPolynomial q = -p;
  q += c;
  return q;
}

LinearPolynomial operator-(Variable& v, double c) { return LinearPolynomial(v) - c; }
LinearPolynomial operator-(double c, Variable& v) { return c - LinearPolynomial(v); }

LinearPolynomial operator*(double c, const LinearPolynomial& p) { return scaled(p, c); }
LinearPolynomial operator*(const LinearPolynomial& p, double c) { return scaled(p, c); }
LinearPolynomial operator*(double c, Variable& v) { return scaled(v, c); }
LinearPolynomial operator*(Variable& v, double c) { return scaled(v, c); }

LinearPolynomial operator/(const LinearPolynomial& p, double c) {
  LinearPolynomial q(p);
  q /= c;
  return q;
}

LinearPolynomial operator/(Variable& v, double c) { return LinearPolynomial(v) / c; }

std::ostream& operator<<(std::ostream& os, const LinearPolynomial& p) {
  for (const auto& [v, a] : p.linearTerms) os << a << "*" << v->name << " + ";
  return os << p.constantTerm;
}

LinearEquation::LinearEquation(const LinearPolynomial& lhs_, const LinearPolynomial& rhs_)
    : lhs(lhs_), rhs(rhs_) {}

// Builds an equation and compares nothing, so the result cannot serve as a truth value.
LinearEquation operator==(const LinearPolynomial& lhs, const LinearPolynomial& rhs) {
  return LinearEquation(lhs, rhs);
}

void LinearSystem::push_back(const LinearEquation& e) { equations.push_back(e); }
void LinearSystem::clear() { equations.clear(); }

// The order matters: each step reads what the earlier ones stored, from the rows to the column
// numbers to A and b. All of it is rebuilt on each call, so new equations and changed fixed values
// are picked up.
bool LinearSystem::solve() {
  convertEquations();
  indexVariables();
  buildSparseMatrix();
  buildRightHandSide();
  return computeSolution();
}

// Brings each equation to the form polynomial = 0 with only free variables left. For 2*a + 3 = b +
// 7 with b fixed at 4, the difference is 2*a - b - 4 and the stored row is 2*a - 8.
void LinearSystem::convertEquations() {
  polynomials.clear();
  for (const LinearEquation& e : equations) {
    const LinearPolynomial d = e.lhs - e.rhs;
    LinearPolynomial q(d.constantTerm);
    for (const auto& [v, a] : d.linearTerms) {
      // Skipping zeros keeps a cancelled variable from getting a column of its own.
      if (a == 0.) continue; // a NaN coefficient is kept
      if (v->isFixed)
        q.constantTerm += a * v->value;
      else
        q.linearTerms[v] = a;
    }
    // Every stored row therefore has at least one unknown.
    if (!q.linearTerms.empty()) polynomials.push_back(q);
  }
  nRows = static_cast<int>(polynomials.size());
}

// Columns are numbered from 0 in order of first appearance; try_emplace leaves a variable seen
// before on its old number. Rows using a, b and then b, c give a = 0, b = 1, c = 2 if the
// addresses follow that order.
void LinearSystem::indexVariables() {
  variableIndex.clear();
  nVariables = 0;
  for (const LinearPolynomial& p : polynomials)
    for (const auto& term : p.linearTerms)
      if (variableIndex.try_emplace(term.first, nVariables).second) nVariables++;
}

// Needs a complete index: operator[] on the map would quietly add a missing variable as column 0.
void LinearSystem::buildSparseMatrix() {
  A.resize(nRows, nVariables);
  for (int r = 0; r < nRows; r++)
    for (const auto& [v, a] : polynomials[r].linearTerms) A(r, variableIndex[v]) = a;
}

// The constant changes sign as it crosses the equals sign: the row 2*a - 8 = 0 gives b = 8, hence
// a = 4.
void LinearSystem::buildRightHandSide() {
  b = DenseMatrix<Real>(nRows, 1);
  for (int r = 0; r < nRows; r++) b(r) = -polynomials[r].constantTerm;
}

bool LinearSystem::computeSolution() {
  // The qualified name is needed because the member solve() hides the free function of the same
  // name.
  if (!Korvo::solve(A, x, b)) return false;
  // Fixed variables have no column and so keep their values.
  for (const auto& [v, column] : variableIndex) v->value = x(column);
  return true;
}

} // namespace Korvo

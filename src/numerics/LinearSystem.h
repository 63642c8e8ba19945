#pragma once
#include "DenseMatrix.h"
#include "SparseMatrix.h"
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// A named unknown. Expressions refer to a Variable by its address, so it must
// outlive every polynomial, equation and system that mentions it. A fixed
// variable acts as the known constant `value`.
class Variable {
public:
  Variable(double value = 0., bool isFixed = false);
  Variable(const std::string& name, double value = 0., bool isFixed = false);

  double& operator*();
  const double& operator*() const;

  std::string name;
  double value;
  bool isFixed;
};

// constantTerm + sum of coefficient * variable, each variable at most once,
// terms ordered by the variables' addresses.
class LinearPolynomial {
public:
  typedef std::map<Variable*, double> TermMap;

  LinearPolynomial();            // no terms, constant 0
  LinearPolynomial(double c);    // no terms, constant c
  LinearPolynomial(Variable& v); // 1 * v
  const LinearPolynomial& operator=(double c);
  const LinearPolynomial& operator=(Variable& v);

  void operator+=(double c); // constant only
  void operator-=(double c);
  void operator*=(double c); // every coefficient and the constant
  void operator/=(double c);
  void operator+=(Variable& v);
  void operator-=(Variable& v);
  void operator+=(const LinearPolynomial& p);
  void operator-=(const LinearPolynomial& p);
  LinearPolynomial operator-() const;

  // constantTerm + sum of coefficient * value, in term order.
  double evaluate() const;

  TermMap linearTerms;
  double constantTerm;
};

LinearPolynomial operator+(const LinearPolynomial& p, const LinearPolynomial& q);
LinearPolynomial operator+(const LinearPolynomial& p, Variable& v);
LinearPolynomial operator+(Variable& v, const LinearPolynomial& p);
LinearPolynomial operator+(Variable& v, Variable& w);
LinearPolynomial operator+(const LinearPolynomial& p, double c);
LinearPolynomial operator+(double c, const LinearPolynomial& p);
LinearPolynomial operator+(Variable& v, double c);
LinearPolynomial operator+(double c, Variable& v);

LinearPolynomial operator-(const LinearPolynomial& p, const LinearPolynomial& q);
LinearPolynomial operator-(const LinearPolynomial& p, Variable& v);
LinearPolynomial operator-(Variable& v, const LinearPolynomial& p);
LinearPolynomial operator-(Variable& v, Variable& w);
LinearPolynomial operator-(const LinearPolynomial& p, double c);
LinearPolynomial operator-(double c, const LinearPolynomial& p); // (-p) + c
LinearPolynomial operator-(Variable& v, double c);
LinearPolynomial operator-(double c, Variable& v);

LinearPolynomial operator*(double c, const LinearPolynomial& p);
LinearPolynomial operator*(const LinearPolynomial& p, double c);
LinearPolynomial operator*(double c, Variable& v);
LinearPolynomial operator*(Variable& v, double c);
LinearPolynomial operator/(const LinearPolynomial& p, double c);
LinearPolynomial operator/(Variable& v, double c);

// "coefficient*name + " for every term, then the constant: 2*a + 3*b + 1.
std::ostream& operator<<(std::ostream& os, const LinearPolynomial& p);

// lhs = rhs, both held by value.
class LinearEquation {
public:
  LinearEquation(const LinearPolynomial& lhs, const LinearPolynomial& rhs);

  LinearPolynomial lhs;
  LinearPolynomial rhs;
};

LinearEquation operator==(const LinearPolynomial& lhs, const LinearPolynomial& rhs);

// A set of linear equations solved in the least-squares sense by sparse QR.
// Equations that reduce to a constant (every variable fixed or cancelled)
// are dropped without notice.
class LinearSystem {
public:
  // Named like the standard containers, since a system collects equations.
  void push_back(const LinearEquation& e); // NOLINT(readability-identifier-naming)
  // Removes the equations; the matrices and the index stay until solve().
  void clear();
  // Builds the rows from the equations and writes the least-squares solution
  // into every free variable that occurs in a kept equation. Returns false
  // (variables untouched, one line on standard error) when the solver
  // returns no finite solution.
  bool solve();

  void convertEquations();
  void indexVariables();
  void buildSparseMatrix();
  void buildRightHandSide();
  bool computeSolution();

  std::vector<LinearEquation> equations;
  int nRows = 0;
  int nVariables = 0;
  std::vector<LinearPolynomial> polynomials; // one per row, each = 0
  std::map<Variable*, int> variableIndex;    // free variable -> column
  SparseMatrix<Real> A;                      // nRows x nVariables
  DenseMatrix<Real> x;                       // nVariables x 1
  DenseMatrix<Real> b;                       // nRows x 1
};

} // namespace Korvo

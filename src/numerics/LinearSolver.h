#pragma once
#include "DenseMatrix.h"
#include "SparseMatrix.h"

namespace Korvo {

class SymbolicCache;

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
  bool valid() const;
  // x := A^{-1} b with the held factor; x adopts the library's result. False
  // (x = zeros) when no factor is held or the library returns nothing.
  // Finiteness of x is the caller's business.
  // x and b may be the same matrix.
  bool solve(DenseMatrix<T>& x, DenseMatrix<T>& b);
  void release(); // frees the factor now

  cholmod_factor* factor;
};

// x := A^{-1} b with x taking the library result's shape (rows of A by
// columns of b). On failure (not positive definite, no or non-finite
// result) x becomes zeros of that shape, one line goes to standard error and
// the result is false. cache as for SparseFactor::build.
template <class T>
bool solvePositiveDefinite(SparseMatrix<T>& A, DenseMatrix<T>& x, DenseMatrix<T>& b,
                           SymbolicCache* cache = nullptr);

} // namespace Korvo

#pragma once
#include "DenseMatrix.h"
#include "SparseMatrix.h"
#include <utility>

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
  // Takes the other's factor over, leaving it without one.
  SparseFactor(SparseFactor&& other) noexcept { swap(other); }
  SparseFactor& operator=(SparseFactor&& other) noexcept {
    if (this != &other) {
      release();
      swap(other);
    }
    return *this;
  }
  void swap(SparseFactor& other) noexcept {
    std::swap(factor, other.factor);
    std::swap(backend, other.backend);
    std::swap(external, other.external);
    std::swap(externalRows, other.externalRows);
  }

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

  cholmod_factor* factor = nullptr;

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

} // namespace Korvo

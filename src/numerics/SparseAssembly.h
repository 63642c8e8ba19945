#pragma once
// Compressed-column matrices built from (row, column, value) triplets, and
// the diagonal blocks of a matrix, without keyed insertion: the result is a
// record the SparseMatrix adopts as its store (see SparseMatrix.h).
#include "SparseMatrix.h"
#include <cstddef>
#include <vector>

namespace Korvo {

// What an assembly does with several values added at one position.
enum class Duplicates {
  // Summed in the order they were added, starting from the first value (no
  // 0 + v, so a single -0. stays -0.), as keyed += in that order would give
  // after the first assignment.
  Sum,
  // The value added last replaces the earlier ones, as keyed assignment in
  // that order would.
  LastWins,
};

// Triplets to compressed columns for Real or Complex matrices. Indices are
// not checked: every triplet must lie inside rows x columns. Entries holding
// zero are kept. Cost: one bucketing pass and a sort of each column by row.
template <class T>
class SparseAssembly {
public:
  // rows x cols, triplets added in any order.
  SparseAssembly(int rows, int cols, Duplicates rule);
  // rows x entriesPerColumn.size(), where column c receives exactly
  // entriesPerColumn[c] triplets (duplicates included): they go straight
  // into their column's slots, without a triplet list. Adding more than
  // announced to a column is not allowed.
  SparseAssembly(int rows, const std::vector<long>& entriesPerColumn, Duplicates rule);

  void reserve(size_t count); // triplets expected (only for the first form)
  void add(int row, int col, const T& value);

  // Replaces A's entries and size with the assembled matrix: A adopts the
  // packed record with sorted columns (A.recordBacked()). When the library
  // cannot allocate the record, the same values go into A's entry map
  // instead. The assembly is left empty.
  void moveInto(SparseMatrix<T>& A);

private:
  struct Triplet {
    int row, col;
    T value;
  };
  // Distributes the triplets into the column slots (first form only).
  void bucket();

  int m, n;
  Duplicates rule;
  bool counted;                  // the second form: slots reserved up front
  std::vector<Triplet> triplets; // first form, until bucket()
  std::vector<long> start, fill; // column c holds slots start[c] .. fill[c]-1
  std::vector<int> rows;
  std::vector<T> values;
};

// The diagonal blocks of A: block[r] is the block (0 .. nBlocks-1) of row r
// (and of column r), or -1 for a row of no block; its size is A.nRows() and A
// is square. Block b holds the rows and columns of b in increasing order;
// entries between different blocks, or in a row or column of no block, are
// dropped. Every block is record-backed (a map-backed block only when the
// library cannot allocate), read from A's record or map without changing A.
template <class T>
std::vector<SparseMatrix<T>> diagonalBlocks(const SparseMatrix<T>& A, const std::vector<int>& block,
                                            int nBlocks);

} // namespace Korvo

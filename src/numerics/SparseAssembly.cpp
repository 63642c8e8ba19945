/*
 * Builds compressed-column records in bulk, both from added triplets and as the diagonal blocks of
 * an existing matrix. Triplets reach per-column slot ranges either straight from add(), when the
 * column counts were announced, or later through bucket(). moveInto() then sorts and merges each
 * column, packs the result into a library record and hands that to the matrix. diagonalBlocks
 * walks its source twice through forEachStored, first to count and then to fill, with both walks
 * in the same column and row order.
 */
#include "SparseAssembly.h"
#include "LinearContext.h"
#include "ScalarTraits.h"
#include <algorithm>
#include <cstdint>

namespace Korvo {

template <class T>
SparseAssembly<T>::SparseAssembly(int rows_, int cols, Duplicates rule_)
    : m(rows_), n(cols), rule(rule_), counted(false) {}

template <class T>
SparseAssembly<T>::SparseAssembly(int rows_, const std::vector<long>& entriesPerColumn,
                                  Duplicates rule_)
    : m(rows_), n(static_cast<int>(entriesPerColumn.size())), rule(rule_), counted(true),
      start(entriesPerColumn.size() + 1, 0) {
  // A running sum turns counts into slot ranges: counts 2, 0, 3 give starts 0, 2, 2, 5, so the
  // last element is the total.
  for (size_t c = 0; c < entriesPerColumn.size(); c++)
    start[c + 1] = start[c] + entriesPerColumn[c];
  // fill[c] is the next free slot of column c; the final start is the total and belongs to no
  // column, so it is left out.
  fill.assign(start.begin(), start.end() - 1);
  rows.resize(start.back());
  values.resize(start.back());
}

template <class T>
void SparseAssembly<T>::reserve(size_t count) {
  if (!counted) triplets.reserve(count);
}

template <class T>
void SparseAssembly<T>::add(int row, int col, const T& value) {
  if (counted) {
    // Nothing stops fill[col] at the end of its range: one triplet more than announced would land
    // in the next column's slots.
    const long k = fill[col]++;
    rows[k] = row;
    values[k] = value;
  } else {
    triplets.push_back({row, col, value});
  }
}

template <class T>
void SparseAssembly<T>::bucket() {
  start.assign(n + 1, 0);
  // Counting one place to the right lets the running sum below yield starts: triplets in columns
  // 1, 0, 1 of two give 0, 1, 2 and then 0, 1, 3.
  for (const Triplet& t : triplets) start[t.col + 1]++;
  for (int j = 0; j < n; j++) start[j + 1] += start[j];
  fill.assign(start.begin(), start.end() - 1);
  rows.resize(triplets.size());
  values.resize(triplets.size());
  // A stable distribution: each column keeps its triplets in the order added.
  for (const Triplet& t : triplets) {
    const long k = fill[t.col]++;
    rows[k] = t.row;
    values[k] = t.value;
  }
  // Swapping with an empty vector gives the memory back, which clear() would not, before
  // moveInto() allocates the record.
  std::vector<Triplet>().swap(triplets);
}

template <class T>
void SparseAssembly<T>::moveInto(SparseMatrix<T>& A) {
  if (!counted) bucket();

  // Each column is ordered by (row, slot) and its runs of one row merged in
  // slot order, which is the order of addition; the merged column is written
  // back over the front of its slots and fill[c] becomes its end.
  std::vector<uint64_t> order;
  std::vector<int> mergedRows;
  std::vector<T> mergedValues;
  long total = 0;
  for (int c = 0; c < n; c++) {
    const long first = start[c], count = fill[c] - first;
    // The row sits in the high 32 bits and the slot within the column in the low 32, so row 3 slot
    // 1 sorts after row 3 slot 0 and before row 4. No two keys are equal, so an unstable sort is
    // enough. The slot number must fit in 32 bits.
    order.resize(count);
    for (long k = 0; k < count; k++)
      order[k] = (uint64_t(uint32_t(rows[first + k])) << 32) | uint64_t(k);
    std::sort(order.begin(), order.end());
    // Merging goes through scratch vectors because the column's slots are still being read in
    // sorted order; writing into them directly could overwrite values not yet visited.
    mergedRows.clear();
    mergedValues.clear();
    for (long a = 0; a < count; a++) {
      const int row = int(order[a] >> 32);
      const T& value = values[first + long(order[a] & 0xffffffffu)];
      if (!mergedRows.empty() && mergedRows.back() == row) {
        // Rows 4, 1, 4 with values 2, 5, 3 become row 1 = 5 and row 4 = 5 under Sum, or row 4 = 3
        // under LastWins.
        if (rule == Duplicates::Sum)
          mergedValues.back() += value;
        else
          mergedValues.back() = value;
      } else {
        mergedRows.push_back(row);
        mergedValues.push_back(value);
      }
    }
    std::copy(mergedRows.begin(), mergedRows.end(), rows.begin() + first);
    std::copy(mergedValues.begin(), mergedValues.end(), values.begin() + first);
    fill[c] = first + long(mergedRows.size());
    total += long(mergedRows.size());
  }

  using Traits = ScalarTraits<T>;
  cholmod_sparse* record =
      cholmod_l_allocate_sparse(m, n, total, true, true, 0, Traits::xtype, context);
  if (!record) {
    // Out of library memory: the same values by keyed insertion.
    A.resize(m, n);
    // Merging left one value per position, so plain assignment is right for both rules.
    for (int c = 0; c < n; c++)
      for (long k = start[c]; k < fill[c]; k++) A(rows[k], c) = values[k];
  } else {
    auto* colStart = static_cast<SuiteSparse_long*>(record->p);
    auto* rowIndex = static_cast<SuiteSparse_long*>(record->i);
    auto* x = static_cast<double*>(record->x);
    // Merged columns can leave gaps at the end of their slots; a single output counter closes
    // them, as a packed record requires.
    SuiteSparse_long out = 0;
    for (int c = 0; c < n; c++) {
      colStart[c] = out;
      for (long k = start[c]; k < fill[c]; k++, out++) {
        rowIndex[out] = rows[k];
        Traits::write(values[k], x + Traits::components * out);
      }
    }
    colStart[n] = out;
    // Ownership of the record passes to A. Its rows now increase strictly in every column, which
    // is what lets A keep it as its store.
    A = record;
  }
  std::vector<long>().swap(start);
  std::vector<long>().swap(fill);
  std::vector<int>().swap(rows);
  std::vector<T>().swap(values);
  // With the flag cleared, later add() calls collect triplets again, so the object can be refilled
  // at the same size.
  counted = false;
}

namespace {

// f(column, row, value) for every stored entry of A in key order.
template <class T, class F>
void forEachStored(const SparseMatrix<T>& A, F&& f) {
  if (const cholmod_sparse* R = A.record()) {
    using Traits = ScalarTraits<T>;
    const auto* p = static_cast<const SuiteSparse_long*>(R->p);
    const auto* rows = static_cast<const SuiteSparse_long*>(R->i);
    const auto* x = static_cast<const double*>(R->x);
    const int n = A.nColumns();
    for (int j = 0; j < n; j++)
      for (SuiteSparse_long k = p[j]; k < p[j + 1]; k++)
        f(j, static_cast<int>(rows[k]), Traits::read(x + Traits::components * k));
  } else {
    for (const auto& [key, value] : A.entries()) f(key.first, key.second, value);
  }
}

} // namespace

template <class T>
std::vector<SparseMatrix<T>> diagonalBlocks(const SparseMatrix<T>& A, const std::vector<int>& block,
                                            int nBlocks) {
  const int N = A.nRows();
  std::vector<int> local(N, -1);
  std::vector<int> size(nBlocks, 0);
  // Numbers each row within its block in global order: block 0, 1, 0, -1 gives local 0, 0, 1, -1
  // and sizes 2, 1.
  for (int r = 0; r < N; r++)
    if (block[r] >= 0) local[r] = size[block[r]]++;

  // Column starts of every block, counted in one pass over A.
  std::vector<std::vector<SuiteSparse_long>> p(nBlocks);
  for (int b = 0; b < nBlocks; b++) p[b].assign(size_t(size[b]) + 1, 0);
  forEachStored(A, [&](int col, int row, const T&) {
    const int b = block[row];
    // Both ends must lie in the same block. The count goes one place right, to become a column
    // start in the running sum below.
    if (b >= 0 && b == block[col]) p[b][local[col] + 1]++;
  });

  using Traits = ScalarTraits<T>;
  std::vector<SparseMatrix<T>> parts;
  parts.reserve(nBlocks);
  std::vector<cholmod_sparse*> records(nBlocks, nullptr);
  for (int b = 0; b < nBlocks; b++) {
    // Starts as an empty matrix of the block's size, which stays the result if the block has no
    // entries and takes keyed insertions if its allocation fails.
    parts.emplace_back(size[b], size[b]);
    for (int j = 0; j < size[b]; j++) p[b][j + 1] += p[b][j];
    if (p[b].back() > 0)
      records[b] = cholmod_l_allocate_sparse(size[b], size[b], p[b].back(), true, true, 0,
                                             Traits::xtype, context);
    if (records[b])
      std::copy(p[b].begin(), p[b].end(), static_cast<SuiteSparse_long*>(records[b]->p));
  }

  // Entries come column by column with rows increasing, and local indices
  // keep the global order, so every block's columns fill in sequence.
  std::vector<SuiteSparse_long> next(nBlocks, 0);
  forEachStored(A, [&](int col, int row, const T& value) {
    const int b = block[row];
    if (b < 0 || b != block[col]) return;
    if (cholmod_sparse* R = records[b]) {
      const SuiteSparse_long k = next[b]++;
      static_cast<SuiteSparse_long*>(R->i)[k] = local[row];
      Traits::write(value, static_cast<double*>(R->x) + Traits::components * k);
    } else {
      parts[b](local[row], local[col]) = value;
    }
  });
  // Records are adopted only once filled, because adoption inspects their row indices to decide
  // whether they can serve as the store.
  for (int b = 0; b < nBlocks; b++)
    if (records[b]) parts[b] = records[b];
  return parts;
}

// The template bodies live in this source file, so other scalar types need their own instantiation
// here to link.
template class SparseAssembly<Real>;
template class SparseAssembly<Complex>;
template std::vector<SparseMatrix<Real>> diagonalBlocks(const SparseMatrix<Real>&,
                                                        const std::vector<int>&, int);
template std::vector<SparseMatrix<Complex>> diagonalBlocks(const SparseMatrix<Complex>&,
                                                           const std::vector<int>&, int);

} // namespace Korvo

#pragma once
// Bulk assembly of a SparseMatrix from (row, column, value) items.
//
// Keyed insertion into the matrix's ordered map costs a tree search per
// access, which dominates assembly on meshes of a million triangles. Here the
// items are collected in a flat list, bucketed by column and ordered by row
// (stably, so items at one position keep the order in which they were added),
// and the matrix is built in one ordered pass. The resulting entries are
// exactly those that the same sequence of keyed accesses would leave:
//  - Last: every add() acts as `A(row, col) = value`, so a repeated position
//    keeps the value added last;
//  - Sum: every add() acts as `A(row, col) += value` on an entry that starts
//    at zero, summed in the order of addition.
#include <algorithm>
#include <vector>
#include <cholmod.h>
#include "LinearContext.h"
#include "ScalarTraits.h"
#include "SparseMatrix.h"

namespace Korvo {

template <class T>
class SparseAssembly {
public:
  enum class Repeats { Last, Sum };

  SparseAssembly(int rows, int cols, Repeats mode) : m(rows), n(cols), repeats(mode) {}

  void reserve(size_t count) { items.reserve(count); }
  void add(int row, int col, const T& value) { items.push_back({row, col, value}); }

  // A becomes the m x n matrix of the items (its previous entries are
  // dropped); the item list is emptied.
  void assignTo(SparseMatrix<T>& A) {
    std::vector<SuiteSparse_long> start(static_cast<size_t>(n) + 1, 0);
    for (const Item& e : items) start[e.col + 1]++;
    for (int j = 0; j < n; j++) start[j + 1] += start[j];
    std::vector<Item> sorted(items.size());
    {
      std::vector<SuiteSparse_long> fill(start.begin(), start.end() - 1);
      for (const Item& e : items) sorted[fill[e.col]++] = e;
    }
    std::vector<Item>().swap(items);

    std::vector<SuiteSparse_long> p(static_cast<size_t>(n) + 1, 0);
    size_t out = 0;
    for (int j = 0; j < n; j++) {
      auto first = sorted.begin() + start[j], last = sorted.begin() + start[j + 1];
      std::stable_sort(first, last, [](const Item& a, const Item& b) { return a.row < b.row; });
      p[j] = static_cast<SuiteSparse_long>(out);
      for (auto e = first; e != last; ++e) {
        const bool repeated = out > static_cast<size_t>(p[j]) && sorted[out - 1].row == e->row;
        if (!repeated) {
          sorted[out] = *e;
          if (repeats == Repeats::Sum) {
            // The keyed form starts from a stored zero: 0 + (-0) is +0.
            T sum(0.);
            sum += e->value;
            sorted[out].value = sum;
          }
          out++;
        } else if (repeats == Repeats::Sum) {
          sorted[out - 1].value += e->value;
        } else {
          sorted[out - 1].value = e->value;
        }
      }
    }
    p[n] = static_cast<SuiteSparse_long>(out);

    using Traits = ScalarTraits<T>;
    cholmod_sparse* record =
        cholmod_l_allocate_sparse(m, n, out, true, true, 0, Traits::xtype, context);
    if (!record) {
      // Out of library memory: the keyed road gives the same entries.
      A.resize(m, n);
      for (int j = 0; j < n; j++)
        for (SuiteSparse_long k = p[j]; k < p[j + 1]; k++) A(sorted[k].row, j) = sorted[k].value;
      return;
    }
    std::copy(p.begin(), p.end(), static_cast<SuiteSparse_long*>(record->p));
    auto* rows = static_cast<SuiteSparse_long*>(record->i);
    auto* values = static_cast<double*>(record->x);
    for (size_t k = 0; k < out; k++) {
      rows[k] = sorted[k].row;
      Traits::write(sorted[k].value, values + Traits::components * k);
    }
    A = record; // adopts the record and rebuilds its entries from it in order
  }

private:
  struct Item {
    int row, col;
    T value;
  };
  int m, n;
  Repeats repeats;
  std::vector<Item> items;
};

} // namespace Korvo

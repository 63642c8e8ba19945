/*
 * Finds a matrix's upper pattern among a few kept analyses and hands out a copy of the match, or
 * analyses afresh and keeps a copy of the result. analyze() drives this: it builds a key from
 * size, value type, block size and pattern, captures the rand() state, scans the entries, and
 * after a miss inserts the key at the front. Entries hold their factors by raw pointer, so a
 * factor is freed by hand before its entry is dropped.
 */
#include "SymbolicCache.h"
#include "BlockOrdering.h"
#include "Diagnostics.h"
#include "LinearContext.h"
#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>

namespace Korvo {

namespace {

// A warning without the usual prefix: Python shows the line as the console does.
void noteReuseOff(const char* why) {
  static std::atomic<bool> noted{false};
  // exchange() returns the old value, so even with several threads just the first caller goes on
  // to report.
  if (noted.exchange(true)) return;
  Diagnostic d;
  d.kind = DiagnosticKind::Warning;
  d.code = "solver.analysis-reuse-off";
  d.text = std::string("Note: symbolic analyses are not reused (") + why +
           "); each one is recomputed, with the same results.";
  report(d);
}

} // namespace

SymbolicCache::SymbolicCache(Reuse r) : reuse(r == Reuse::On) {
  if (reuse && !RandomState::replayTrusted()) {
    reuse = false;
    noteReuseOff(LW_RAND_REPLAY ? "the rand() state replay failed its self-check"
                                : "the rand() state cannot be saved with this C library");
  }
}

SymbolicCache::~SymbolicCache() { clear(); }

SymbolicCache::SymbolicCache(SymbolicCache&& o) noexcept
    : entries(std::move(o.entries)), reuse(o.reuse), hits(o.hits),
      orderingBlocks(o.orderingBlocks) {
  o.entries.clear();
}

SymbolicCache& SymbolicCache::operator=(SymbolicCache&& o) noexcept {
  if (this != &o) {
    // Frees this cache's own factors first; the vector assignment would drop their pointers and
    // leak them.
    clear();
    entries = std::move(o.entries);
    o.entries.clear();
    reuse = o.reuse;
    hits = o.hits;
    orderingBlocks = o.orderingBlocks;
  }
  return *this;
}

void SymbolicCache::clear() {
  // Freeing goes through the shared context, so that must outlive a cache that still holds
  // entries.
  for (Entry& e : entries) cholmod_l_free_factor(&e.symbolic, context);
  entries.clear();
}

bool SymbolicCache::samePattern(const Entry& a, const Entry& b) {
  // p has one element per column plus one, so comparing it also compares the column counts.
  return a.n == b.n && a.xtype == b.xtype && a.blockSize == b.blockSize && a.p == b.p && a.i == b.i;
}

void SymbolicCache::setBlockOrdering(int blockSize) {
  orderingBlocks = blockSize > 1 ? blockSize : 0;
}

int SymbolicCache::blockSizeFor(const cholmod_sparse* A) const {
  // The zero test comes first to keep the remainder below from dividing by zero. With blocks of 2,
  // a 7 x 7 matrix leaves 1 and gets the library's ordering.
  if (orderingBlocks == 0 || A->xtype != CHOLMOD_REAL || A->nrow != A->ncol ||
      A->nrow % orderingBlocks != 0)
    return 0;
  return orderingBlocks;
}

cholmod_factor* SymbolicCache::analyzeFresh(cholmod_sparse* A) const {
  const int blockSize = blockSizeFor(A);
  return blockSize ? analyzeBlockOrdered(A, blockSize) : cholmod_l_analyze(A, context);
}

cholmod_factor* SymbolicCache::analyze(cholmod_sparse* A) {
  if (!reuse) return analyzeFresh(A);
  Entry key;
  key.n = A->nrow;
  key.xtype = A->xtype;
  key.blockSize = blockSizeFor(A);
  // Beyond 32-bit positions the pattern is not kept: a fresh analysis.
  if (!upperPattern(A, key.p, key.i)) return analyzeFresh(A);
  if (!RandomState::capture(key.randomBefore)) {
    noteReuseOff("rand() holds a generator of another size");
    return analyzeFresh(A);
  }
  for (size_t k = 0; k < entries.size(); k++) {
    Entry& e = entries[k];
    if (!samePattern(e, key)) continue;
    if (e.drawsRandom && e.randomBefore != key.randomBefore) continue;
    // Moves the hit to the front and keeps the others in order: with k = 2, a b c d becomes c a b
    // d. From here e names another entry, hence entries[0] below.
    if (k > 0) std::rotate(entries.begin(), entries.begin() + k, entries.begin() + k + 1);
    cholmod_factor* copy = cholmod_l_copy_factor(entries[0].symbolic, context);
    if (!copy) return nullptr;
    if (entries[0].drawsRandom) entries[0].randomAfter.restore();
    hits++;
    return copy;
  }
  cholmod_factor* L = analyzeFresh(A);
  if (!L) return nullptr;
  // The start state could be captured, so the end state can be too.
  if (!RandomState::capture(key.randomAfter)) return L;
  key.drawsRandom = key.randomAfter != key.randomBefore;
  // The same pattern may be analysed again from another rand() state: the
  // newer analysis replaces the older one.
  for (size_t k = 0; k < entries.size(); k++) {
    // Runs before each insertion, so a pattern has at most one entry and the search can stop at
    // the first match.
    if (samePattern(entries[k], key)) {
      cholmod_l_free_factor(&entries[k].symbolic, context);
      entries.erase(entries.begin() + k);
      break;
    }
  }
  // The caller owns L, so the cache needs its own copy. If copying fails, nothing is kept and L is
  // still returned.
  key.symbolic = cholmod_l_copy_factor(L, context);
  if (key.symbolic) {
    // Hits and insertions both go to the front, which leaves the least recently used entry at the
    // back.
    if (entries.size() == capacity) {
      cholmod_l_free_factor(&entries.back().symbolic, context);
      entries.pop_back();
    }
    entries.insert(entries.begin(), std::move(key));
  }
  return L;
}

bool SymbolicCache::upperPattern(const cholmod_sparse* A, std::vector<int32_t>& p,
                                 std::vector<int32_t>& i) {
  const SuiteSparse_long* Ap = static_cast<const SuiteSparse_long*>(A->p);
  const SuiteSparse_long* Ai = static_cast<const SuiteSparse_long*>(A->i);
  const SuiteSparse_long* Anz = static_cast<const SuiteSparse_long*>(A->nz);
  const SuiteSparse_long ncol = static_cast<SuiteSparse_long>(A->ncol);
  const SuiteSparse_long limit = std::numeric_limits<int32_t>::max();
  if (ncol >= limit || static_cast<SuiteSparse_long>(A->nrow) >= limit) return false;
  p.assign(ncol + 1, 0);
  i.clear();
  if (A->packed) i.reserve(Ap[ncol] / 2 + ncol);
  for (SuiteSparse_long j = 0; j < ncol; j++) {
    // An unpacked matrix may have gaps between columns, so the column's end comes from its own
    // count in nz.
    const SuiteSparse_long end = A->packed ? Ap[j + 1] : Ap[j] + Anz[j];
    for (SuiteSparse_long k = Ap[j]; k < end; k++)
      if (Ai[k] <= j) i.push_back(static_cast<int32_t>(Ai[k]));
    // Tested before the narrowing below, so each stored position fits 32 bits.
    if (static_cast<SuiteSparse_long>(i.size()) >= limit) return false;
    p[j + 1] = static_cast<int32_t>(i.size());
  }
  // Unsorted columns would make equal patterns compare unequal, never the
  // reverse, so they only cost a fresh analysis.
  return true;
}

} // namespace Korvo

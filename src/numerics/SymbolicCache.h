#pragma once
// Symbolic analyses kept for reuse by the Cholesky factorisations of one
// owner: a mesh holds one (Mesh::symbolicCache) and passes it to every solve
// it runs, so nothing is shared between meshes or hidden in a static.
//
// The fill-reducing ordering and the supernodal structure depend only on the
// pattern of the upper triangle (the part the library reads with stype 1),
// so a matrix with the upper pattern of an earlier one gets a copy of that
// analysis instead of a new one; the numeric factorisation then runs exactly
// the operations it runs after a fresh analysis and gives the same bits. The
// two stripe coordinates, every frequency or rotation step and every
// animation frame share one pattern and one seed, and the analysis is the
// largest single cost of a pass.
//
// rand(): the analysis may draw from it (RandomState.h), so an entry also
// records the rand() state the analysis started from and the one it left. A
// copy is handed out only when the current state equals the recorded start
// (or the analysis did not touch rand() at all), and the recorded end is then
// restored: rand() continues exactly as after a fresh analysis. Where the
// state cannot be captured (another C library, a failed start-up self-check,
// a generator of another size) the matrix is analysed afresh, which gives the
// same bits; a one-line note on standard error says so, once per process.
#include <cholmod.h>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RandomState.h"

namespace Korvo {

class SymbolicCache {
public:
  enum class Reuse { On, Off };

  // Off: every analyze() call is a fresh analysis (for comparisons). On is
  // turned off, with the note, when RandomState::replayTrusted() is false.
  explicit SymbolicCache(Reuse reuse = Reuse::On);
  ~SymbolicCache();
  SymbolicCache(const SymbolicCache&) = delete;
  SymbolicCache& operator=(const SymbolicCache&) = delete;
  SymbolicCache(SymbolicCache&& o) noexcept;
  SymbolicCache& operator=(SymbolicCache&& o) noexcept;

  // A symbolic factor of A (read with stype 1) for cholmod_l_factorize,
  // owned by the caller; null when the library fails. rand() is left as a
  // fresh cholmod_l_analyze(A) leaves it.
  cholmod_factor* analyze(cholmod_sparse* A);

  // From now on, analyses of real matrices whose size is a multiple of
  // `blockSize` (> 1) take the block ordering (BlockOrdering.h) instead of
  // the library's own; 0 or 1 goes back to the library's. Analyses of either
  // kind are kept apart. The stripe passes set this around their solves.
  void setBlockOrdering(int blockSize);
  int blockOrdering() const { return orderingBlocks; }

  bool reuseOn() const { return reuse; }
  // How many analyze() calls handed out a copy instead of analysing.
  size_t reused() const { return hits; }
  void clear(); // frees every kept analysis

private:
  struct Entry {
    size_t n = 0;
    int xtype = 0;
    int blockSize = 0; // the block ordering's, or 0 for the library's ordering
    // Column starts and rows of the upper triangle, held in 32 bits: at a
    // million vertices the patterns of the field and stripe matrices are
    // kept for every later comparison, and their size counts in peak memory.
    std::vector<int32_t> p, i;
    cholmod_factor* symbolic = nullptr;
    bool drawsRandom = false; // the analysis changed rand()'s state
    RandomState randomBefore; // rand() state when the analysis began
    RandomState randomAfter;  // and when it ended
  };

  // False when the pattern does not fit 32-bit positions.
  static bool upperPattern(const cholmod_sparse* A, std::vector<int32_t>& p,
                           std::vector<int32_t>& i);
  static bool samePattern(const Entry& a, const Entry& b);
  // A fresh analysis with the ordering in force for A.
  cholmod_factor* analyzeFresh(cholmod_sparse* A) const;
  int blockSizeFor(const cholmod_sparse* A) const;

  static constexpr size_t capacity = 4;
  std::vector<Entry> entries; // most recently used first
  bool reuse;
  size_t hits = 0;
  int orderingBlocks = 0;
};

} // namespace Korvo

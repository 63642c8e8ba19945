#pragma once
// Snapshots of the C library's rand() state, for replaying what a library
// call did to it.
//
// Why: CHOLMOD's METIS ordering (tried on larger matrices) reseeds rand() and
// draws from it, and inverse iteration draws its start vector after the
// analysis. A cached analysis reused in place of a fresh one therefore keeps
// results only if rand() is also left where the fresh analysis would have
// left it (SymbolicCache.h).
//
// How: glibc keeps the whole generator in one array (for the default state a
// header word, holding the generator type and the read position, then 31
// words: 128 bytes), which setstate() swaps out. Switching to a private
// "parking" state makes glibc store the position into the header, so a copy
// of the array is a complete snapshot; copying it back and switching to it
// again restores it.
//
// Guards, so that a replay never changes results silently:
// - build time: snapshots are compiled only for glibc with a 31-bit rand()
//   (LW_RAND_REPLAY); elsewhere capture() always fails;
// - every capture: the header word must name the 128-byte generator type, so
//   a state set up by initstate() with another size is never copied short;
// - start-up: replayTrusted() runs selfCheck() once per process, when the
//   first SymbolicCache is made (the first Mesh), before any analysis.
// A caller that cannot capture must not replay (SymbolicCache then analyses
// afresh, which gives the same bits, only slower).
#include <climits>
#include <cstddef>
#include <cstdlib> // defines __GLIBC__ (through <features.h>) and RAND_MAX
#include <functional>

#if defined(__GLIBC__) && defined(__GLIBC_MINOR__)
#if RAND_MAX == INT_MAX && INT_MAX == 2147483647
#define LW_RAND_REPLAY 1
#endif
#endif
#ifndef LW_RAND_REPLAY
#define LW_RAND_REPLAY 0
#endif

namespace Korvo {

class RandomState {
public:
  static constexpr size_t size = 128;

  // Stores the current state in out without disturbing the sequence. False
  // (out unchanged) when snapshots are not built in or the current state is
  // not the 128-byte generator.
  static bool capture(RandomState& out);
  // rand() continues from this state (one that capture() filled).
  void restore() const;
  bool operator==(const RandomState& o) const;
  bool operator!=(const RandomState& o) const { return !(*this == o); }

  // The start-up check, on a private generator so that the caller's sequence
  // is untouched: capture -> draw -> restore -> draw repeats the draws and
  // the state, also across a reseed as METIS does it.
  static bool selfCheck();
  // The same check with the given capture and restore, so that a broken
  // implementation can be shown to fail it.
  static bool replayRepeats(const std::function<bool(RandomState&)>& capture,
                            const std::function<void(const RandomState&)>& restore);
  // selfCheck() of this process, run on the first call; always false when
  // snapshots are not built in.
  static bool replayTrusted();

private:
  alignas(int) unsigned char bytes[size] = {};
};

} // namespace Korvo

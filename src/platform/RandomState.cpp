#include "RandomState.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Korvo {

#if LW_RAND_REPLAY

namespace {

// glibc's generator types (random.c): the header word of a state array holds
// type + kTypes * read position, and type 3 is the 128-byte generator that
// srand() and rand() use by default (31 words of state after the header).
constexpr int32_t kTypes = 5;
constexpr int32_t kType128 = 3;
static_assert(sizeof(int32_t) * (31 + 1) == RandomState::size, "the 128-byte generator layout");

// A valid state to switch to while another one is copied: made once by
// initstate(), which switches to it, and left at once.
char* parking() {
  alignas(int32_t) static char buffer[RandomState::size];
  static char* const ready = [] {
    setstate(initstate(1, buffer, RandomState::size));
    return buffer;
  }();
  return ready;
}

} // namespace

bool RandomState::capture(RandomState& out) {
  char* current = setstate(parking());
  int32_t header;
  std::memcpy(&header, current, sizeof header);
  const bool ours = header >= 0 && header % kTypes == kType128;
  if (ours) std::memcpy(out.bytes, current, size);
  setstate(current);
  return ours;
}

void RandomState::restore() const {
  char* current = setstate(parking());
  std::memcpy(current, bytes, size);
  setstate(current);
}

#else

bool RandomState::capture(RandomState&) { return false; }
void RandomState::restore() const {}

#endif

bool RandomState::operator==(const RandomState& o) const {
  return std::memcmp(bytes, o.bytes, size) == 0;
}

bool RandomState::replayRepeats(const std::function<bool(RandomState&)>& capture,
                                const std::function<void(const RandomState&)>& restore) {
#if LW_RAND_REPLAY
  // A private generator of the default size, so that the caller's sequence
  // is left exactly where it was: only setstate() touches it.
  alignas(int32_t) char own[size];
  char* callers = initstate(20261230u, own, size);
  constexpr int kDraws = 8;
  int first[kDraws], again[kDraws];
  RandomState before, after, afterAgain;
  bool ok = capture(before);
  for (int& r : first) r = std::rand();
  ok = ok && capture(after);
  if (ok) restore(before);
  for (int& r : again) r = std::rand();
  ok = ok && capture(afterAgain) && after == afterAgain &&
       std::memcmp(first, again, sizeof first) == 0;
  // Across a reseed, as the ordering does it: the replay must undo it.
  std::srand(17u);
  for (int k = 0; k < 3; k++) (void)std::rand();
  if (ok) restore(after);
  for (int& r : again) r = std::rand();
  if (ok) restore(after);
  for (int& r : first) r = std::rand();
  ok = ok && std::memcmp(first, again, sizeof first) == 0;
  setstate(callers);
  return ok;
#else
  (void)capture;
  (void)restore;
  return false;
#endif
}

bool RandomState::selfCheck() {
  return replayRepeats([](RandomState& s) { return RandomState::capture(s); },
                       [](const RandomState& s) { s.restore(); });
}

bool RandomState::replayTrusted() {
  static const bool trusted = selfCheck();
  return trusted;
}

} // namespace Korvo

/*
 * Accumulates wall-clock seconds and completed-scope counts per stage in process-wide arrays. A
 * StageScope publishes its stage as the running one when built, remembers the one it displaced,
 * and on stopping puts that back and adds its elapsed time. The running stage and the scope
 * counter are atomic, the totals are not.
 */
#include "StageTimes.h"
#include <atomic>

namespace Korvo {

namespace {

struct StageTotal {
  double seconds = 0.;
  int calls = 0;
};

StageTotal totals[stageCount];
std::atomic<Stage> runningStage{Stage::Count};
std::atomic<long> begunScopes{0};

// Indexed by the enumerator's value, so the labels must follow the order of Stage.
const char* const names[stageCount] = {"read and build",  "smooth structure and mass matrices",
                                       "field assembly",  "field solve",
                                       "stripe assembly", "stripe solve",
                                       "integration",     "gluing",
                                       "write",           "curve tracing",
                                       "curve write"};

// Stage::Count converts to stageCount and is refused here, so the "none running" value cannot
// index past the arrays.
bool valid(Stage stage) {
  int k = static_cast<int>(stage);
  return k >= 0 && k < stageCount;
}

} // namespace

const char* stageName(Stage stage) { return valid(stage) ? names[static_cast<int>(stage)] : "?"; }

void StageTimes::add(Stage stage, double seconds) {
  if (!valid(stage)) return;
  StageTotal& t = totals[static_cast<int>(stage)];
  t.seconds += seconds;
  t.calls++;
}

double StageTimes::seconds(Stage stage) {
  return valid(stage) ? totals[static_cast<int>(stage)].seconds : 0.;
}

int StageTimes::calls(Stage stage) {
  return valid(stage) ? totals[static_cast<int>(stage)].calls : 0;
}

// A scope still open across a reset later adds its whole time, including the part before it.
void StageTimes::reset() {
  for (StageTotal& t : totals) t = StageTotal();
}

Stage StageTimes::current() { return runningStage.load(std::memory_order_relaxed); }

long StageTimes::scopesBegun() { return begunScopes.load(std::memory_order_relaxed); }

StageScope::StageScope(Stage s)
    : stage(s), outer(runningStage.exchange(s, std::memory_order_relaxed)), running(true),
      start(std::chrono::steady_clock::now()) {
  begunScopes.fetch_add(1, std::memory_order_relaxed);
}

StageScope::~StageScope() { stop(); }

void StageScope::stop() {
  // Without this test, the destructor after an explicit stop() would count the scope twice and
  // restore the outer stage again.
  if (!running) return;
  running = false;
  runningStage.store(outer, std::memory_order_relaxed);
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  StageTimes::add(stage, d.count());
}

} // namespace Korvo

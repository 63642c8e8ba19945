/*
 * Carries stage and step reports from a computing thread to the record attached to it, found
 * through a thread-local pointer. A mutex guards the report, so readers get a consistent copy.
 * Stop requests take effect in beginStep().
 */
#include "Progress.h"
#include "StageTimes.h"

namespace Korvo {

namespace {

thread_local Progress* attached = nullptr;

} // namespace

Progress::Report Progress::report() const {
  std::lock_guard<std::mutex> lock(mutex);
  return current;
}

void Progress::beginStage(const std::string& stage) {
  std::lock_guard<std::mutex> lock(mutex);
  current = Report();
  current.stage = stage;
}

void Progress::beginStep(int step, int steps) {
  // Runs before the mutex is taken, so the check may itself call report().
  if (!stopRequested && stopCheck && stopCheck()) stopRequested = true;
  if (stopRequested) throw Cancelled();
  std::lock_guard<std::mutex> lock(mutex);
  if (step == 1) {
    current.pass++;
    current.scope = StageTimes::scopesBegun();
  }
  current.step = step;
  current.steps = steps;
}

void Progress::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  current = Report();
  stopRequested = false;
}

Progress::Attach::Attach(Progress& record) : previous(attached) { attached = &record; }

// Restores the previous record, so nested attachments must end in reverse order.
Progress::Attach::~Attach() { attached = previous; }

void progressStage(const std::string& stage) {
  if (attached) attached->beginStage(stage);
}

void progressStep(int step, int steps) {
  if (attached) attached->beginStep(step, steps);
}

} // namespace Korvo

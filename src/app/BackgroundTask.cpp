/*
 * Runs one piece of work on its own thread and turns the way it ends, by return or by exception,
 * into an outcome and a message for the thread that joins it.
 */
#include "BackgroundTask.h"
#include "OutOfMemory.h"
#include <exception>
#include <new>

namespace Korvo {

BackgroundTask::~BackgroundTask() { cancelAndWait(); }

void BackgroundTask::start(std::function<void()> work) {
  // A worker that has ended but was not collected is still joinable and is refused too: assigning
  // over a joinable std::thread would terminate the program.
  if (!idle()) return;
  done = false;
  outcome = Outcome::Completed;
  failure.clear();
  progress.reset();
  worker = std::thread([this, work = std::move(work)] {
    Progress::Attach attach(progress);
    try {
      work();
    } catch (const Cancelled&) {
      outcome = Outcome::Cancelled;
    } catch (const std::bad_alloc&) {
      outcome = Outcome::Failed;
      failure = notEnoughMemory(stageActivity(progress.report().stage), 0);
    } catch (const std::exception& e) {
      outcome = Outcome::Failed;
      failure = e.what();
    } catch (...) {
      outcome = Outcome::Failed;
      failure = "unknown error";
    }
    done = true; // after outcome and failure: the poller reads them once it sees this
  });
}

BackgroundTask::Outcome BackgroundTask::collect() {
  if (worker.joinable()) worker.join();
  return outcome;
}

BackgroundTask::Outcome BackgroundTask::cancelAndWait() {
  if (idle()) return outcome;
  progress.cancel();
  return collect();
}

} // namespace Korvo

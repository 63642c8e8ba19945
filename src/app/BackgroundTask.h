#pragma once
#include "Progress.h"
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Korvo {

// One computation on a worker thread, polled by the thread that started it (the window's
// GLUT thread, which must never wait on it while it draws). The work reports to
// `progress` (attached to the worker thread) and stops at its next step after cancel().
//
// Only the starting thread calls start, finished, collect and cancelAndWait; the work
// shares nothing with it but what it is given, the progress record and the done flag.
class BackgroundTask {
public:
  enum class Outcome {
    Completed,
    Cancelled, // the work ended with Cancelled
    Failed,    // the work threw something else (see error(); "not enough memory to
               // compute the stripe pattern" for std::bad_alloc)
  };

  BackgroundTask() = default;
  ~BackgroundTask(); // cancels and waits when still running
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts `work` on a new thread with a fresh progress record. Only when idle().
  void start(std::function<void()> work);
  // No work started or the last one collected.
  bool idle() const { return !worker.joinable(); }
  // The work has ended and waits to be collected.
  bool finished() const { return worker.joinable() && done; }
  // Joins a finished (or, blocking, a running) worker and says how it ended; the work's
  // writes are visible to the caller from here on. Only when !idle().
  Outcome collect();
  // Asks the work to stop at its next step, waits for it and collects it. No-op when idle.
  Outcome cancelAndWait();

  Progress::Report report() const { return progress.report(); }
  void cancel() { progress.cancel(); }
  const std::string& error() const { return failure; }

private:
  std::thread worker;
  std::atomic<bool> done{false};
  Outcome outcome = Outcome::Completed;
  std::string failure;
  Progress progress;
};

} // namespace Korvo

#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace Korvo {

// Thrown by progressStep() when the computation was asked to stop. It is raised only
// between the steps of an iteration, never from inside a library call, so every record
// on the way out is released by its owner; what the interrupted computation had written
// into the mesh is incomplete and must be recomputed before it is shown or written.
class Cancelled : public std::exception {
public:
  const char* what() const noexcept override { return "computation cancelled"; }
};

// Progress of a computation that runs on one thread, read from another: the stage it is
// in ("Stripe pattern"), the step within the stage ("step 7 of 20"), and a request to
// stop at the next step. All members may be called from any thread.
//
// A computation reports to the record attached to its own thread (Progress::Attach);
// on a thread without one, progressStage and progressStep do nothing, so the batch tool
// and the tests run exactly as before.
class Progress {
public:
  struct Report {
    std::string stage; // empty before the first stage
    int step = 0;      // 1-based step being computed; 0 before the first step
    int steps = 0;     // steps of the current iteration; 0 when unknown
    int pass = 0;      // iterations started in this stage (one per connected component
                       // and stripe coordinate); 0 before the first
    long scope = 0;    // StageTimes::scopesBegun() when the current pass began
  };

  Report report() const;
  void beginStage(const std::string& stage); // step, steps and pass back to 0
  // Step `step` of `steps` begins; a new pass starts when step is 1. Throws Cancelled
  // when cancel() was called.
  void beginStep(int step, int steps);

  void cancel() { stopRequested = true; }
  // A test that beginStep runs first, on the computing thread: true stops the computation
  // as cancel() does (the Python module checks the interpreter's signals here). Set it
  // before the computation starts; it may throw, and what it throws passes through.
  void setStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
  void reset(); // a fresh record: no stage, no cancel request
  bool cancelled() const { return stopRequested; }

  // Makes `record` the one that computations on the calling thread report to, until
  // this object is destroyed (the previous one is then restored).
  class Attach {
  public:
    explicit Attach(Progress& record);
    ~Attach();
    Attach(const Attach&) = delete;
    Attach& operator=(const Attach&) = delete;

  private:
    Progress* previous;
  };

private:
  mutable std::mutex mutex;
  Report current;
  std::atomic<bool> stopRequested{false};
  std::function<bool()> stopCheck;
};

// What the computations call. No-ops on a thread without an attached record.
void progressStage(const std::string& stage);
void progressStep(int step, int steps); // throws Cancelled after a cancel()

} // namespace Korvo

#pragma once
#include "Actions.h"
#include "Diagnostics.h"
#include "RandomState.h"
#include "Session.h"
#include "SessionSnapshot.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvo {

// The exact results of the keys a user is likely to press next (`+`, `-`, `(`, `)`),
// computed ahead while the window rests, so that such a key shows its result at once.
//
// Each state is computed on a private copy of the session (its mesh's elements, the
// settings a stripe pass reads, the angular coordinates and the real mass matrix of its
// field operators, its field and stripes) by the same runActions that the key's
// own batch runs, from the session as prepare() found it; the session itself is read
// while the copy is made and written only by adopt(). The copy keeps its own analyses
// from one prepare() to the next (SymbolicCache.h), so only its first pass analyses.
//
// rand(): a stripe pass reseeds it, and its analysis and start vector draw from it. Every
// state is computed from the rand() state that prepare() found and records the one its
// computation left; finish() leaves rand() where the session's own computations would
// have: as prepare() found it, or as the adopted state's computation left it. Between
// prepare() and finish() nothing but compute() may draw from rand().
//
// Memory: the copy's elements, angular coordinates, field and stripes, and one
// SessionSnapshot per state (bytesFor); meshes over kBudgetBytes are not computed ahead.
// A pass on the copy builds its own factor, freed at the end of the pass (the copy keeps
// no Tab preview state).
//
// Threads: compute() runs on one worker; everything else on the thread that owns the
// session, which calls finish() once the worker has ended.
class Lookahead {
public:
  // Keys pressed one after the other from the session as it is: {`+`}, {`+`, `+`}.
  using Keys = std::vector<Action::Kind>;

  static bool covers(Action::Kind kind);
  static constexpr size_t kBudgetBytes = size_t(384) << 20;
  // What the copy and `states` states of this mesh hold, from its element counts.
  static size_t bytesFor(const Mesh& mesh, size_t states);

  // Sets up the states of `sequences` (the likeliest first; a sequence of more than one
  // key follows the state of its keys but the last, which must come earlier or be kept
  // from an adoption; keys it does not cover are left out) from `session` as it is now,
  // for compute(). States kept from the last adopt() stay and are not computed again.
  // False, with nothing to compute, when the session shows no exact stripes of its own
  // (not solved or a pass pending), the mesh is over the budget, rand() cannot be
  // captured or every state is there already.
  bool prepare(const Session& session, const std::vector<Keys>& sequences);
  // The worker: makes the copy, then each state in order, each ready() as soon as it is
  // complete. Runs at the lowest scheduling priority (its own thread's). Cancelled from
  // progressStep passes through.
  void compute();
  // compute() has made its copy and no longer reads the session (until the next prepare).
  bool copied() const { return copyMade; }
  // compute() may still be reading the session: nothing may change it yet (adopt()
  // included).
  bool readsSession() const { return running && !copyMade; }
  // The worker back at the usual priority, because someone waits for it (a key for the
  // state being computed, a computation for the worker to end). False where the system
  // does not let a thread raise its priority again (or the worker has not started).
  bool hurry() const;
  // The state of the single key `kind` is complete and may be adopted.
  bool ready(Action::Kind kind) const;
  // compute() is working on the state of the single key `kind` right now.
  bool computing(Action::Kind kind) const;
  // Puts the ready state of `kind` into `session`, which must be as prepare() found it
  // or as the last adopt() left it: the session ends bit for bit as runActions(session,
  // {kind}) leaves it, with its Tab preview state cleared (StripePreview::clear).
  // Returns that batch's result; `resolution`, when given, receives the state's
  // measureStripeResolution, and `sameIndices` whether every face's fieldIndex is what
  // it was before. The states that began with `kind` stay, without it; the others go,
  // and what compute() still makes is dropped. rand() is set here when the worker has
  // ended, else by finish().
  BatchResult adopt(Action::Kind kind, Session& session, StripeResolution* resolution = nullptr,
                    bool* sameIndices = nullptr);
  // After compute() ended (returned or threw) on a prepared set-up.
  void finish();
  // Forgets every state (the copy stays for its analyses). The caller is about to change
  // the session otherwise.
  void release();
  // Bytes the states and the copy hold now.
  size_t bytes() const;

private:
  struct State {
    Keys keys;
    std::shared_ptr<const SessionSnapshot> after; // shared with a computation from it
    RandomState random;                           // rand() after the state's computation
    BatchResult result;
    // What the computation reported (its stripe pass's progress line aside: the copy is
    // quiet), held until the state is adopted and reported then, on the adopting thread.
    std::vector<Diagnostic> records;
    StripeResolution resolution; // measured on the worker, for the window's lines
    bool sameIndices = false;    // every face's field index as in the session before
  };
  const State* find(const Keys& keys) const; // under the lock

  const Session* source = nullptr;
  std::vector<Keys> order;
  RandomState randomAtStart, randomToLeave;
  bool running = false; // prepared, finish() not yet called
  bool adopted = false; // randomToLeave holds the adopted state's
  Session copy;
  mutable std::mutex mutex;     // guards states and generation
  std::vector<State> states;    // all of the session as it is
  unsigned generation = 0;      // counts adoptions and releases
  unsigned workGeneration = 0;  // the generation compute() works for
  std::atomic<int> current{-1}; // index into order of the state being computed
  std::atomic<bool> copyMade{false};
  std::atomic<long> workerThread{0}; // the worker's thread id, for hurry()
};

} // namespace Korvo

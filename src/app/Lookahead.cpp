#include "Lookahead.h"
#include <algorithm>
#include <utility>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Korvo {

namespace {

// Only the calling thread: the window's thread and later batches keep their priority.
// Returns the thread's id for hurry(), 0 where threads have no priority of their own.
long lowestPriority() {
#ifdef __linux__
  const long tid = syscall(SYS_gettid);
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  return tid;
#else
  return 0;
#endif
}

// Each face's field index as the window reads it for its marks.
std::vector<double> faceIndices(const Session& session) {
  return faceFieldIndices(session.mesh, session.operators(), session.lineField());
}

} // namespace

bool Lookahead::covers(Action::Kind kind) {
  return kind == Action::Kind::FrequencyUp || kind == Action::Kind::FrequencyDown ||
         kind == Action::Kind::TurnLeft || kind == Action::Kind::TurnRight;
}

size_t Lookahead::bytesFor(const Mesh& mesh, size_t states) {
  // The copy's elements with the angular coordinates of its halfedges, its field and
  // stripes (as much as a snapshot holds), the base snapshot and one per state.
  const size_t elements = sizeof(HalfEdge) * mesh.halfedges.size() +
                          sizeof(Vertex) * mesh.vertices.size() + sizeof(Edge) * mesh.edges.size() +
                          sizeof(Face) * mesh.faces.size() + sizeof(double) * mesh.halfedges.size();
  return elements + (states + 2) * SessionSnapshot::bytesFor(mesh);
}

bool Lookahead::prepare(const Session& session, const std::vector<Keys>& sequences) {
  const std::lock_guard<std::mutex> lock(mutex);
  order.clear();
  for (const Keys& keys : sequences) {
    const bool covered = !keys.empty() && std::all_of(keys.begin(), keys.end(),
                                                      [](Action::Kind k) { return covers(k); });
    if (covered && !find(keys) && std::find(order.begin(), order.end(), keys) == order.end())
      order.push_back(keys);
  }
  if (order.empty() || !session.solved() || session.stripesPending() ||
      bytesFor(session.mesh, order.size() + states.size()) > kBudgetBytes ||
      !RandomState::capture(randomAtStart))
    return false;
  source = &session;
  running = true;
  workerThread = 0;
  adopted = false;
  current = -1;
  copyMade = false;
  workGeneration = generation;
  return true;
}

const Lookahead::State* Lookahead::find(const Keys& keys) const {
  for (const State& s : states)
    if (s.keys == keys) return &s;
  return nullptr;
}

void Lookahead::compute() {
  workerThread = lowestPriority();
  const Session& live = *source;
  copy.mesh = live.mesh; // the elements; the copy's own analyses stay
  // What a stripe pass reads of the operators; the field's own matrices stay behind.
  copy.fieldOperators = FieldOperators();
  copy.fieldOperators.angularCoordinate = live.fieldOperators.angularCoordinate;
  copy.fieldOperators.realMassMatrix = live.fieldOperators.realMassMatrix;
  copy.settings = live.settings;
  copy.settings.keepPreviewState = false;
  copy.settings.quiet = true;
  copy.stripeResult.preview.clear();
  // The session's own state and every value a computation writes, settings included.
  const auto base = std::make_shared<const SessionSnapshot>(*source);
  copyMade = true;
  base->restoreOnto(copy);
  for (size_t k = 0; k < order.size(); k++) {
    current = int(k);
    const Keys& keys = order[k];
    // The state the last key starts from: the session's, or that of the keys before it.
    std::shared_ptr<const SessionSnapshot> from = base;
    RandomState random = randomAtStart;
    if (keys.size() > 1) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (workGeneration != generation) return; // adopted meanwhile: of no use
      const State* before = find(Keys(keys.begin(), keys.end() - 1));
      if (!before) continue;
      from = before->after;
      random = before->random;
    }
    from->restoreOnto(copy);
    random.restore();
    const std::vector<double> indicesBefore = faceIndices(copy);
    State state;
    state.keys = keys;
    {
      DiagnosticLog held; // no next sink: nothing reaches the console before adoption
      const DiagnosticScope scope(held);
      state.result = runActions(copy, {Action(keys.back())});
      state.records = held.records();
    }
    RandomState::capture(state.random); // prepare() could, so this can
    state.after = std::make_shared<const SessionSnapshot>(copy);
    state.resolution = copy.resolution();
    state.sameIndices = faceIndices(copy) == indicesBefore;
    const std::lock_guard<std::mutex> lock(mutex);
    if (workGeneration != generation) return;
    states.push_back(std::move(state));
  }
  current = -1;
}

bool Lookahead::hurry() const {
#ifdef __linux__
  const long tid = workerThread;
  return running && tid > 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0) == 0;
#else
  return false;
#endif
}

bool Lookahead::ready(Action::Kind kind) const {
  const std::lock_guard<std::mutex> lock(mutex);
  return find({kind}) != nullptr;
}

bool Lookahead::computing(Action::Kind kind) const {
  const int k = current;
  const std::lock_guard<std::mutex> lock(mutex);
  return running && workGeneration == generation && k >= 0 && size_t(k) < order.size() &&
         order[size_t(k)] == Keys{kind};
}

BatchResult Lookahead::adopt(Action::Kind kind, Session& session, StripeResolution* resolution,
                             bool* sameIndices) {
  const std::lock_guard<std::mutex> lock(mutex);
  const State* s = find({kind});
  if (!s) return BatchResult();
  s->after->restoreOnto(session);
  session.stripeResult.preview.clear(); // its factor and vector belong to the state before
  if (running) {
    randomToLeave = s->random;
    adopted = true;
  } else {
    s->random.restore();
  }
  if (resolution) *resolution = s->resolution;
  if (sameIndices) *sameIndices = s->sameIndices;
  BatchResult result = s->result;
  for (const Diagnostic& record : s->records) report(record);
  // What followed this key stays, one key shorter (its field indices were compared with
  // the state of the keys before its last).
  std::vector<State> kept;
  for (State& t : states) {
    if (t.keys.size() < 2 || t.keys.front() != kind) continue;
    t.keys.erase(t.keys.begin());
    kept.push_back(std::move(t));
  }
  states = std::move(kept);
  generation++;
  return result;
}

void Lookahead::finish() {
  if (!running) return;
  (adopted ? randomToLeave : randomAtStart).restore();
  running = false;
  adopted = false;
  current = -1;
}

void Lookahead::release() {
  const std::lock_guard<std::mutex> lock(mutex);
  states.clear();
  generation++;
}

size_t Lookahead::bytes() const {
  const std::lock_guard<std::mutex> lock(mutex);
  size_t n = bytesFor(copy.mesh, 0) - SessionSnapshot::bytesFor(copy.mesh);
  for (const State& s : states) n += s.after->bytes();
  return n + (states.empty() ? 0 : SessionSnapshot::bytesFor(copy.mesh));
}

} // namespace Korvo

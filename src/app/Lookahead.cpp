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
void lowestPriority() {
#ifdef __linux__
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
}

// Each face's field index as the window reads it for its marks.
std::vector<double> faceIndices(const Mesh& mesh) {
  std::vector<double> index;
  index.reserve(mesh.faces.size());
  for (const Face& f : mesh.faces) index.push_back(f.isBoundary() ? 0. : f.fieldIndex(2));
  return index;
}

} // namespace

bool Lookahead::covers(Action::Kind kind) {
  return kind == Action::Kind::FrequencyUp || kind == Action::Kind::FrequencyDown ||
         kind == Action::Kind::TurnLeft || kind == Action::Kind::TurnRight;
}

size_t Lookahead::bytesFor(const Mesh& mesh, size_t states) {
  const size_t elements = sizeof(HalfEdge) * mesh.halfedges.size() +
                          sizeof(Vertex) * mesh.vertices.size() + sizeof(Edge) * mesh.edges.size() +
                          sizeof(Face) * mesh.faces.size();
  // The copy's base snapshot and one per state.
  return elements + (states + 1) * SessionSnapshot::bytesFor(mesh);
}

bool Lookahead::prepare(const Session& session, const std::vector<Action::Kind>& kinds) {
  release();
  order.clear();
  for (Action::Kind k : kinds)
    if (covers(k) && std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
  if (order.empty() || !session.solved() || session.stripesPending() ||
      bytesFor(session.mesh, order.size()) > kBudgetBytes || !RandomState::capture(randomAtStart))
    return false;
  source = &session;
  running = true;
  adoptable = true;
  adopted = false;
  current = -1;
  copyMade = false;
  return true;
}

void Lookahead::compute() {
  lowestPriority();
  const Mesh& live = source->mesh;
  Mesh& mesh = copy.mesh;
  mesh = live; // the elements; the copy's own analyses stay
  mesh.vertexFrequency = live.vertexFrequency;
  mesh.vertexOrdering = live.vertexOrdering;
  mesh.realMassMatrix = live.realMassMatrix;
  mesh.keepPreviewState = false;
  mesh.quietStripes = true;
  // The session's own state and every value a computation writes, settings included.
  SessionSnapshot(*source).restoreOnto(copy);
  const SessionSnapshot base(copy);
  copyMade = true;
  const std::vector<double> baseIndices = faceIndices(copy.mesh);
  for (size_t k = 0; k < order.size(); k++) {
    current = int(k);
    if (k > 0) base.restore(copy);
    randomAtStart.restore();
    State state;
    state.kind = order[k];
    state.result = runActions(copy, {Action(order[k])});
    RandomState::capture(state.random); // prepare() could, so this can
    state.after = std::make_unique<SessionSnapshot>(copy);
    state.resolution = copy.resolution();
    state.sameIndices = faceIndices(copy.mesh) == baseIndices;
    const std::lock_guard<std::mutex> lock(mutex);
    states.push_back(std::move(state));
  }
  current = -1;
}

bool Lookahead::ready(Action::Kind kind) const {
  if (!adoptable) return false;
  const std::lock_guard<std::mutex> lock(mutex);
  return std::any_of(states.begin(), states.end(), [&](const State& s) { return s.kind == kind; });
}

bool Lookahead::computing(Action::Kind kind) const {
  const int k = current;
  return adoptable && running && k >= 0 && size_t(k) < order.size() && order[size_t(k)] == kind;
}

BatchResult Lookahead::adopt(Action::Kind kind, Session& session, StripeResolution* resolution,
                             bool* sameIndices) {
  const std::lock_guard<std::mutex> lock(mutex);
  for (const State& s : states) {
    if (s.kind != kind) continue;
    s.after->restoreOnto(session);
    session.mesh.clearPreviewState(); // its factor and vector belong to the state before
    if (running) {
      randomToLeave = s.random;
      adopted = true;
    } else {
      s.random.restore();
    }
    adoptable = false;
    if (resolution) *resolution = s.resolution;
    if (sameIndices) *sameIndices = s.sameIndices;
    return s.result;
  }
  return BatchResult();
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
  adoptable = false;
}

size_t Lookahead::bytes() const {
  const std::lock_guard<std::mutex> lock(mutex);
  size_t n = bytesFor(copy.mesh, 0) - SessionSnapshot::bytesFor(copy.mesh);
  for (const State& s : states) n += s.after->bytes();
  return n + (states.empty() ? 0 : SessionSnapshot::bytesFor(copy.mesh));
}

} // namespace Korvo

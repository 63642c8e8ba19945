#include "SessionSnapshot.h"

namespace Korvo {

namespace {

template <class T>
bool roomFor(const std::vector<T>& into, const std::vector<T>& from) {
  return into.capacity() >= from.size();
}

} // namespace

SessionSnapshot::SessionSnapshot(const Session& session)
    : currentField(session.currentField), isSolved(session.isSolved), deferring(session.deferring),
      pendingStripes(session.pendingStripes), pendingFrame(session.pendingFrame),
      lastPick(session.lastPick), pickCount(session.pickCount), startAngle(session.startAngle),
      fieldFailures(session.fieldFailures), frequency(session.settings.frequency),
      coordinates(session.settings.coordinates), iteration(session.settings.iteration),
      field(session.currentLineField), computed(session.stripeResult.computed),
      stripeFailures(session.stripeResult.failedSolves),
      stripeIteration(session.stripeResult.iteration), texcoord(session.stripeResult.texcoord),
      paramIndex(session.stripeResult.paramIndex), loopPhase(session.stripeResult.loopPhase),
      omega(session.stripeResult.omega), crossing(session.stripeResult.crossing),
      parameterization(session.stripeResult.parameterization),
      halfedgeList(session.mesh.halfedges.data()), vertexList(session.mesh.vertices.data()),
      edgeList(session.mesh.edges.data()), faceList(session.mesh.faces.data()),
      halfedgeCount(session.mesh.halfedges.size()), vertexCount(session.mesh.vertices.size()),
      edgeCount(session.mesh.edges.size()), faceCount(session.mesh.faces.size()) {}

bool SessionSnapshot::sameLists(const Mesh& mesh) const {
  return mesh.halfedges.data() == halfedgeList && mesh.vertices.data() == vertexList &&
         mesh.edges.data() == edgeList && mesh.faces.data() == faceList && sameSizes(mesh);
}

bool SessionSnapshot::sameSizes(const Mesh& mesh) const {
  return mesh.halfedges.size() == halfedgeCount && mesh.vertices.size() == vertexCount &&
         mesh.edges.size() == edgeCount && mesh.faces.size() == faceCount;
}

bool SessionSnapshot::fitsInto(const Session& session) const {
  const LineField& f = session.currentLineField;
  const StripeCoordinates& s = session.stripeResult;
  return roomFor(f.direction, field.direction) && roomFor(f.previous, field.previous) &&
         roomFor(f.singularityIndex, field.singularityIndex) && roomFor(s.texcoord, texcoord) &&
         roomFor(s.paramIndex, paramIndex) && roomFor(s.loopPhase, loopPhase) &&
         roomFor(s.omega, omega) && roomFor(s.crossing, crossing) &&
         roomFor(s.parameterization, parameterization);
}

size_t SessionSnapshot::bytes() const {
  return sizeof(Complex) * (field.direction.capacity() + field.previous.capacity() +
                            texcoord.capacity() + parameterization.capacity()) +
         sizeof(double) * (field.singularityIndex.capacity() + omega.capacity()) +
         sizeof(paramIndex[0]) * paramIndex.capacity() +
         sizeof(loopPhase[0]) * loopPhase.capacity() + sizeof(char) * crossing.capacity();
}

size_t SessionSnapshot::bytesFor(const Mesh& mesh) {
  return sizeof(Complex) * (mesh.halfedges.size() + 3 * mesh.vertices.size()) +
         (sizeof(double) + sizeof(char)) * mesh.edges.size() +
         (sizeof(double) + sizeof(std::array<double, 2>) +
          sizeof(std::array<std::array<double, 4>, 2>)) *
             mesh.faces.size();
}

bool SessionSnapshot::restore(Session& session) const noexcept {
  if (!sameLists(session.mesh) || !fitsInto(session)) return false;
  put(session);
  return true;
}

bool SessionSnapshot::restoreOnto(Session& session) const {
  if (!sameSizes(session.mesh)) return false;
  put(session);
  return true;
}

void SessionSnapshot::put(Session& session) const {
  session.currentField = currentField;
  session.isSolved = isSolved;
  session.deferring = deferring;
  session.pendingStripes = pendingStripes;
  session.pendingFrame = pendingFrame;
  session.lastPick = lastPick;
  session.pickCount = pickCount;
  session.startAngle = startAngle;
  session.fieldFailures = fieldFailures;
  session.settings.frequency = frequency;
  session.settings.coordinates = coordinates;
  session.settings.iteration = iteration;
  // Copy assignment reuses the vectors' storage where it has room.
  LineField& f = session.currentLineField;
  f.degree = field.degree;
  f.direction = field.direction;
  f.previous = field.previous;
  f.singularityIndex = field.singularityIndex;
  f.iteration = field.iteration;
  f.failedSolves = field.failedSolves;
  StripeCoordinates& s = session.stripeResult;
  s.computed = computed;
  s.failedSolves = stripeFailures;
  s.iteration = stripeIteration;
  s.texcoord = texcoord;
  s.paramIndex = paramIndex;
  s.loopPhase = loopPhase;
  s.omega = omega;
  s.crossing = crossing;
  s.parameterization = parameterization;
}

} // namespace Korvo

/*
 * Copies a session's field, stripes, flags and a few settings, and later puts them back. The mesh
 * itself is not copied: the addresses and sizes of its four lists are kept to tell whether a
 * session still holds it. One way back demands the same lists and enough room in the session's
 * vectors, so its copies need no new storage; the other demands equal sizes alone and may
 * allocate. Both check first and then share one routine that overwrites the session.
 */
#include "SessionSnapshot.h"

namespace Korvo {

namespace {

// Capacity decides, not size: a vector cleared to size 0 with capacity 100 still takes 80 elements
// without allocating.
template <class T>
bool roomFor(const std::vector<T>& into, const std::vector<T>& from) {
  return into.capacity() >= from.size();
}

// Everything but the preview state. Copy assignment reuses the vectors' storage where it
// has room.
void copyValues(StripeCoordinates& to, const StripeCoordinates& from) {
  to.computed = from.computed;
  to.texcoord = from.texcoord;
  to.paramIndex = from.paramIndex;
  to.loopPhase = from.loopPhase;
  to.omega = from.omega;
  to.crossing = from.crossing;
  to.parameterization = from.parameterization;
  to.iteration = from.iteration;
  to.failedSolves = from.failedSolves;
}

} // namespace

SessionSnapshot::SessionSnapshot(const Session& session)
    : currentField(session.currentField), isSolved(session.isSolved), deferring(session.deferring),
      pendingStripes(session.pendingStripes), pendingFrame(session.pendingFrame),
      lastPick(session.lastPick), pickCount(session.pickCount), startAngle(session.startAngle),
      fieldFailures(session.fieldFailures), frequency(session.settings.frequency),
      coordinates(session.settings.coordinates), iteration(session.settings.iteration),
      field(session.currentLineField), halfedgeList(session.mesh.halfedges.data()),
      vertexList(session.mesh.vertices.data()), edgeList(session.mesh.edges.data()),
      faceList(session.mesh.faces.data()), halfedgeCount(session.mesh.halfedges.size()),
      vertexCount(session.mesh.vertices.size()), edgeCount(session.mesh.edges.size()),
      faceCount(session.mesh.faces.size()) {
  copyValues(stripes, session.stripeResult);
}

// Moving another mesh into the session brings other storage and so other addresses. The sizes are
// compared too, because a vector can grow or shrink within its capacity at the same address.
bool SessionSnapshot::sameLists(const Mesh& mesh) const {
  return mesh.halfedges.data() == halfedgeList && mesh.vertices.data() == vertexList &&
         mesh.edges.data() == edgeList && mesh.faces.data() == faceList && sameSizes(mesh);
}

bool SessionSnapshot::sameSizes(const Mesh& mesh) const {
  return mesh.halfedges.size() == halfedgeCount && mesh.vertices.size() == vertexCount &&
         mesh.edges.size() == edgeCount && mesh.faces.size() == faceCount;
}

// Has to cover the vectors that put() assigns: one left out could allocate inside the noexcept
// restore(), where an exception ends the program.
bool SessionSnapshot::fitsInto(const Session& session) const {
  const LineField& f = session.currentLineField;
  const StripeCoordinates& s = session.stripeResult;
  return roomFor(f.direction, field.direction) && roomFor(f.previous, field.previous) &&
         roomFor(f.singularityIndex, field.singularityIndex) &&
         roomFor(s.texcoord, stripes.texcoord) && roomFor(s.paramIndex, stripes.paramIndex) &&
         roomFor(s.loopPhase, stripes.loopPhase) && roomFor(s.omega, stripes.omega) &&
         roomFor(s.crossing, stripes.crossing) &&
         roomFor(s.parameterization, stripes.parameterization);
}

// Counts the storage held, hence capacity; the object itself is not included. The sizeof operands
// are not evaluated, so [0] is fine on an empty vector.
size_t SessionSnapshot::bytes() const {
  return sizeof(Complex) * (field.direction.capacity() + field.previous.capacity() +
                            stripes.texcoord.capacity() + stripes.parameterization.capacity()) +
         sizeof(double) * (field.singularityIndex.capacity() + stripes.omega.capacity()) +
         sizeof(stripes.paramIndex[0]) * stripes.paramIndex.capacity() +
         sizeof(stripes.loopPhase[0]) * stripes.loopPhase.capacity() +
         sizeof(char) * stripes.crossing.capacity();
}

// Works from the element counts, before a snapshot exists. With a 16-byte Complex and 8-byte
// doubles, a tetrahedron (12 halfedges, 4 vertices, 6 edges, 4 faces) gives 16 * 24 + 9 * 6 + 88 *
// 4 = 790.
size_t SessionSnapshot::bytesFor(const Mesh& mesh) {
  return sizeof(Complex) * (mesh.halfedges.size() + 3 * mesh.vertices.size()) +
         (sizeof(double) + sizeof(char)) * mesh.edges.size() +
         (sizeof(double) + sizeof(std::array<double, 2>) +
          sizeof(std::array<std::array<double, 4>, 2>)) *
             mesh.faces.size();
}

// On false the session is untouched, since both tests precede the first assignment.
bool SessionSnapshot::restore(Session& session) const noexcept {
  if (!sameLists(session.mesh) || !fitsInto(session)) return false;
  put(session);
  return true;
}

// Not noexcept, as the vectors may have to grow here.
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
  session.currentLineField = field;
  copyValues(session.stripeResult, stripes);
}

} // namespace Korvo

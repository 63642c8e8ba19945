#include "SessionSnapshot.h"
#include <cstring>

namespace Korvo {

SessionSnapshot::SessionSnapshot(const Session& session)
    : currentField(session.currentField), isSolved(session.isSolved), deferring(session.deferring),
      pendingStripes(session.pendingStripes), pendingFrame(session.pendingFrame),
      lastPick(session.lastPick), pickCount(session.pickCount),
      fieldDegree(session.mesh.fieldDegree), fieldStartAngle(session.mesh.fieldStartAngle),
      stripeFrequency(session.mesh.stripeFrequency),
      nCoordinateFunctions(session.mesh.nCoordinateFunctions),
      nComputedCoordinateFunctions(session.mesh.nComputedCoordinateFunctions),
      failedSolves(session.mesh.failedSolves), eigenIteration(session.mesh.eigenIteration),
      fieldIteration(session.mesh.fieldIteration), stripeIteration(session.mesh.stripeIteration),
      halfedgeList(session.mesh.halfedges.data()), vertexList(session.mesh.vertices.data()),
      edgeList(session.mesh.edges.data()), faceList(session.mesh.faces.data()) {
  const Mesh& mesh = session.mesh;
  texcoords.reserve(mesh.halfedges.size());
  for (const HalfEdge& h : mesh.halfedges) texcoords.push_back(h.texcoord);
  vertices.reserve(mesh.vertices.size());
  for (const Vertex& v : mesh.vertices)
    vertices.push_back({v.directionField, v.previousDirectionField, v.parameterization, v.visited});
  edges.reserve(mesh.edges.size());
  for (const Edge& e : mesh.edges) edges.push_back({e.omega, e.crossing});
  faces.reserve(mesh.faces.size());
  for (const Face& f : mesh.faces) {
    FaceValues values{f.visited, f.singularityIndex, {f.paramIndex[0], f.paramIndex[1]}, {}};
    std::memcpy(values.loopPhase, f.loopPhase, sizeof values.loopPhase);
    faces.push_back(values);
  }
}

bool SessionSnapshot::sameLists(const Mesh& mesh) const {
  return mesh.halfedges.data() == halfedgeList && mesh.vertices.data() == vertexList &&
         mesh.edges.data() == edgeList && mesh.faces.data() == faceList &&
         mesh.halfedges.size() == texcoords.size() && mesh.vertices.size() == vertices.size() &&
         mesh.edges.size() == edges.size() && mesh.faces.size() == faces.size();
}

bool SessionSnapshot::sameSizes(const Mesh& mesh) const {
  return mesh.halfedges.size() == texcoords.size() && mesh.vertices.size() == vertices.size() &&
         mesh.edges.size() == edges.size() && mesh.faces.size() == faces.size();
}

size_t SessionSnapshot::bytes() const {
  return sizeof(Complex) * texcoords.capacity() + sizeof(VertexValues) * vertices.capacity() +
         sizeof(EdgeValues) * edges.capacity() + sizeof(FaceValues) * faces.capacity();
}

size_t SessionSnapshot::bytesFor(const Mesh& mesh) {
  return sizeof(Complex) * mesh.halfedges.size() + sizeof(VertexValues) * mesh.vertices.size() +
         sizeof(EdgeValues) * mesh.edges.size() + sizeof(FaceValues) * mesh.faces.size();
}

bool SessionSnapshot::restore(Session& session) const noexcept {
  if (!sameLists(session.mesh)) return false;
  put(session);
  return true;
}

bool SessionSnapshot::restoreOnto(Session& session) const noexcept {
  if (!sameSizes(session.mesh)) return false;
  put(session);
  return true;
}

void SessionSnapshot::put(Session& session) const noexcept {
  Mesh& mesh = session.mesh;
  session.currentField = currentField;
  session.isSolved = isSolved;
  session.deferring = deferring;
  session.pendingStripes = pendingStripes;
  session.pendingFrame = pendingFrame;
  session.lastPick = lastPick;
  session.pickCount = pickCount;
  mesh.fieldDegree = fieldDegree;
  mesh.fieldStartAngle = fieldStartAngle;
  mesh.stripeFrequency = stripeFrequency;
  mesh.nCoordinateFunctions = nCoordinateFunctions;
  mesh.nComputedCoordinateFunctions = nComputedCoordinateFunctions;
  mesh.failedSolves = failedSolves;
  mesh.eigenIteration = eigenIteration;
  mesh.fieldIteration = fieldIteration;
  mesh.stripeIteration = stripeIteration;
  for (size_t i = 0; i < texcoords.size(); ++i) mesh.halfedges[i].texcoord = texcoords[i];
  for (size_t i = 0; i < vertices.size(); ++i) {
    Vertex& v = mesh.vertices[i];
    v.directionField = vertices[i].directionField;
    v.previousDirectionField = vertices[i].previousDirectionField;
    v.parameterization = vertices[i].parameterization;
    v.visited = vertices[i].visited;
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    mesh.edges[i].omega = edges[i].omega;
    mesh.edges[i].crossing = edges[i].crossing;
  }
  for (size_t i = 0; i < faces.size(); ++i) {
    Face& f = mesh.faces[i];
    const FaceValues& values = faces[i];
    f.visited = values.visited;
    f.singularityIndex = values.singularityIndex;
    f.paramIndex[0] = values.paramIndex[0];
    f.paramIndex[1] = values.paramIndex[1];
    std::memcpy(f.loopPhase, values.loopPhase, sizeof f.loopPhase);
  }
}

} // namespace Korvo

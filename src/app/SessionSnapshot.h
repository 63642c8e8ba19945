#pragma once
#include "Session.h"
#include <vector>

namespace Korvo {

// What the session's actions change, taken before one of them so that it can be undone
// when it stops half-way (cancelled, interrupted, out of memory): the session's own state,
// the mesh's settings and iteration reports, and every value that a computation writes
// into the element records (fields, stripe coordinates, windings, 1-forms, singularity
// indices, traversal marks). Positions and connectivity are not taken: no action but a
// reload changes them, and a reload builds a fresh mesh.
//
// Taking one copies about 90 bytes per face (more than a third of the element lists);
// it may throw std::bad_alloc, and then nothing has changed yet. restore() allocates
// nothing.
class SessionSnapshot {
public:
  explicit SessionSnapshot(const Session& session);

  // Puts everything back as it was taken. False, with nothing changed, when the mesh's
  // element lists are no longer those it was taken from (a reload or load in between).
  bool restore(Session& session) const noexcept;
  // The same onto another session whose mesh holds the same elements as the one taken
  // (a copy of it, Mesh(const Mesh&), or the mesh it was copied from): only the lists'
  // sizes are checked. Settings the snapshot does not hold (the per-vertex frequencies,
  // the ordering, the matrices) must already agree.
  bool restoreOnto(Session& session) const noexcept;
  // Bytes the taken values hold.
  size_t bytes() const;
  // Bytes a snapshot of this mesh holds, before taking one.
  static size_t bytesFor(const Mesh& mesh);

private:
  struct VertexValues {
    Complex directionField, previousDirectionField, parameterization;
    bool visited;
  };
  struct EdgeValues {
    double omega;
    bool crossing;
  };
  struct FaceValues {
    bool visited;
    double singularityIndex;
    double paramIndex[2];
    double loopPhase[2][4];
  };

  bool sameLists(const Mesh& mesh) const;
  bool sameSizes(const Mesh& mesh) const;
  void put(Session& session) const noexcept;

  // Session
  Session::Field currentField;
  bool isSolved, deferring, pendingStripes, pendingFrame;
  int lastPick, pickCount;
  // Mesh settings and reports
  unsigned fieldDegree;
  double fieldStartAngle, stripeFrequency;
  unsigned nCoordinateFunctions, nComputedCoordinateFunctions, failedSolves;
  InverseIteration eigenIteration;
  IterationReport fieldIteration, stripeIteration;
  // Element values, and which lists they belong to
  const void *halfedgeList, *vertexList, *edgeList, *faceList;
  std::vector<Complex> texcoords;
  std::vector<VertexValues> vertices;
  std::vector<EdgeValues> edges;
  std::vector<FaceValues> faces;
};

} // namespace Korvo

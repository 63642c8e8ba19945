#pragma once
#include "Session.h"
#include <vector>

namespace Korvo {

// What the session's actions change, taken before one of them so that it can be undone
// when it stops half-way (cancelled, interrupted, out of memory): the session's own state,
// the settings the actions change (frequency, coordinate count, iteration), the line field
// and the stripe coordinates with the reports of their iterations. Neither the mesh nor
// its field operators are taken: no action but a load changes the mesh, and a load builds
// the operators afresh; the Tab preview state is not taken either.
//
// Taking one copies about 170 bytes per face; it may throw std::bad_alloc, and then
// nothing has changed yet. restore() allocates nothing.
class SessionSnapshot {
public:
  explicit SessionSnapshot(const Session& session);

  // Puts everything back as it was taken. False, with nothing changed, when the mesh's
  // element lists are no longer those it was taken from (a reload or load in between),
  // or when the session's values have no room for those taken (never after an action).
  bool restore(Session& session) const noexcept;
  // The same onto another session whose mesh holds the same elements as the one taken
  // (a copy of it, Mesh(const Mesh&), or the mesh it was copied from): only the lists'
  // sizes are checked. Settings the snapshot does not hold (the per-vertex frequencies,
  // the ordering) and the field operators must already agree. Allocates where that
  // session's field or stripes are not yet sized for the mesh (a copy's first state).
  bool restoreOnto(Session& session) const;
  // Bytes the taken values hold.
  size_t bytes() const;
  // Bytes a snapshot of this mesh holds, before taking one.
  static size_t bytesFor(const Mesh& mesh);

private:
  bool sameLists(const Mesh& mesh) const;
  bool sameSizes(const Mesh& mesh) const;
  bool fitsInto(const Session& session) const; // every value copied without allocating
  // Copies into vectors of the same sizes allocate nothing.
  void put(Session& session) const;

  // Session
  Session::Field currentField;
  bool isSolved, deferring, pendingStripes, pendingFrame;
  int lastPick, pickCount;
  double startAngle;
  unsigned fieldFailures;
  // Settings
  double frequency;
  unsigned coordinates;
  InverseIteration iteration;
  // The field, and the stripe coordinates (their preview state stays empty)
  LineField field;
  StripeCoordinates stripes;
  // Which element lists they belong to
  const void *halfedgeList, *vertexList, *edgeList, *faceList;
  size_t halfedgeCount, vertexCount, edgeCount, faceCount;
};

} // namespace Korvo

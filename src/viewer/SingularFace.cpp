#include "SingularFace.h"
#include "HalfEdge.h"
#include "Vertex.h"

namespace Korvo {

CornerPhases cornerPhases(const double theta[4]) {
  const double t0 = theta[0], t1 = theta[1], t2 = theta[2], t3 = theta[3];
  // Reflection onto the sheet of t0 of a phase on the sheet of t3: it takes
  // t3 to t0.
  const double mirror = t0 + t3;
  CornerPhases f;
  // Corner 0: along h0 to t1; along h2 backwards, v2 seen from t0's sheet.
  f.at[0][0] = t0;
  f.at[0][1] = t1;
  f.at[0][2] = mirror - t2;
  // Corner 1: both edges on the loop's own sheet.
  f.at[1][0] = t0;
  f.at[1][1] = t1;
  f.at[1][2] = t2;
  // Corner 2: back to t1 along h1, on to v0 (t3) along h2.
  f.at[2][0] = t3;
  f.at[2][1] = t1;
  f.at[2][2] = t2;
  return f;
}

std::array<SingularCorner, 3> singularCorners(const Face& face,
                                              const std::array<std::array<double, 4>, 2>& loopPhase,
                                              int coordinates) {
  CornerPhases phases[2];
  for (int k = 0; k < 2; k++) {
    const double zero[4] = {0., 0., 0., 0.};
    phases[k] = cornerPhases(k < coordinates ? loopPhase[size_t(k)].data() : zero);
  }
  std::array<SingularCorner, 3> corners;
  HalfEdgeCIter h = face.he;
  for (int j = 0; j < 3; j++, h = h->next) {
    SingularCorner& c = corners[j];
    c.position = h->vertex->position;
    c.normal = h->vertex->normal();
    for (int k = 0; k < 2; k++) {
      for (int i = 0; i < 3; i++) c.phase[k][i] = phases[k].at[i][j];
    }
  }
  return corners;
}

} // namespace Korvo

#pragma once
#include "Face.h"
#include "StripePattern.h"

namespace Korvo {

// The stripe phase along the loop of a face around which the line field turns
// by a half turn (fieldIndex != 0), for the stripe pass whose values
// `stripes` holds now: the vertices' `parameterization` and the edges' `omega`
// and `crossing`. With h0 = face.he, h1 = h0.next, h2 = h1.next and v_i the
// tail of h_i:
//   theta[0] = arg z(v0); theta[i + 1] = theta[i] + step along h_i,
// each step being the edge's 1-form on the loop's sheet plus a correction in
// (-pi, pi] that lands on the next vertex's value modulo 2 pi, so the phase
// is unwrapped along the loop whatever the size of the 1-form. v1 is taken on
// v0's sheet across h0; v2 on the sheet reached through v1; the loop ends
// on the other sheet of v0, so theta[3] = -theta[0] modulo 2 pi.
// Radians; only the first three corners are read (triangles).
struct LoopPhases {
  double theta[4];
};
LoopPhases singularLoopPhases(const StripeCoordinates& stripes, const Face& face);

} // namespace Korvo

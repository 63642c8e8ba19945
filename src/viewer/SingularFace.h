#pragma once
#include "Face.h"
#include "Vector.h"
#include <array>

namespace Korvo {

// A face around which the line field turns by a half turn (fieldIndex(ops,
// field, face) != 0) has no single stripe phase: going once around it the phase comes back
// negated. It is drawn from three phase functions instead, one per corner,
// each linear over the face: corner i's loop phase carried to the other two
// corners along corner i's own two edges, by the steps of the face's loop
// (StripeCoordinates::loopPhase), so each function is a phase on the sheet of its corner.
// Two corners' functions agree along their shared edge, up to the reflection
// p -> -p (mod 2 pi) on the edge where the loop changes sheet. The stripe
// program draws
//   s = sum_i b_i cos(phi_i)
// with the barycentric weights b_i: s is the cosine of the loop's phase along
// every edge, as on the neighbouring faces (the pattern is even in the
// phase), and smooth inside, so stripes fork or turn in rounded ends where the
// corners disagree.

// From the loop phases theta[0..3] of StripeCoordinates::loopPhase (theta[3] = -theta[0]
// modulo 2 pi): at[i][j] is corner i's function at corner j, with
// at[i][i] = theta[i] (theta[0] for corner 0). Radians.
struct CornerPhases {
  double at[3][3];
};
CornerPhases cornerPhases(const double theta[4]);

// One corner of a singular face as the stripe program receives it.
struct SingularCorner {
  Vector position;
  Vector normal;      // the vertex normal
  double phase[2][3]; // [coordinate][function i] at this corner; zeros for a
                      // coordinate not computed
};

// The three corners (he, he.next, he.next.next) of a singular face for
// `coordinates` (1 or 2) stripe coordinates taken from the face's loop phases
// (its entry of StripeCoordinates::loopPhase: [coordinate][theta index]).
std::array<SingularCorner, 3> singularCorners(const Face& face,
                                              const std::array<std::array<double, 4>, 2>& loopPhase,
                                              int coordinates);

} // namespace Korvo

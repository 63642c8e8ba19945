/*
 * Turns two picked faces into an edit of their index entries: the two values are classified first,
 * then rewritten in place so that their sum stays the same.
 */
#include "SingularityEdit.h"
#include "Edge.h"
#include "HalfEdge.h"
#include <utility>

namespace Korvo {

SingularityEdit classifySingularityEdit(double first, double second) {
  if (first == 0. && second == 0.) return SingularityEdit::CreatePair;
  // Two zeros also satisfy this test, so the empty pair has to be caught above; 0.5 and -0.5
  // cancel, 0.5 and 0.5 fall through to None.
  if (second == -first) return SingularityEdit::CancelPair;
  if ((first == 0.) != (second == 0.)) return SingularityEdit::Move;
  return SingularityEdit::None;
}

SingularityEdit editSingularityPair(std::vector<double>& singularityIndex, int first, int second) {
  const int n = static_cast<int>(singularityIndex.size());
  if (first == second || first < 0 || first >= n || second < 0 || second >= n) {
    return SingularityEdit::None;
  }
  double& a = singularityIndex[size_t(first)];
  double& b = singularityIndex[size_t(second)];
  const SingularityEdit edit = classifySingularityEdit(a, b);
  switch (edit) {
  case SingularityEdit::CreatePair:
    a = 0.5;
    b = -0.5;
    break;
  case SingularityEdit::CancelPair:
    a = 0.;
    b = 0.;
    break;
  case SingularityEdit::Move:
    std::swap(a, b);
    break;
  case SingularityEdit::None:
    break;
  }
  return edit;
}

} // namespace Korvo

#include "SingularityEdit.h"
#include "Edge.h"
#include "HalfEdge.h"
#include <utility>

namespace Korvo {

SingularityEdit classifySingularityEdit(double first, double second) {
  if (first == 0. && second == 0.) return SingularityEdit::CreatePair;
  if (second == -first) return SingularityEdit::CancelPair;
  if ((first == 0.) != (second == 0.)) return SingularityEdit::Move;
  return SingularityEdit::None;
}

SingularityEdit editSingularityPair(std::vector<Face>& faces, int first, int second) {
  const int n = static_cast<int>(faces.size());
  if (first == second || first < 0 || first >= n || second < 0 || second >= n) {
    return SingularityEdit::None;
  }
  double& a = faces[first].singularityIndex;
  double& b = faces[second].singularityIndex;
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

void printFaceSelection(std::ostream& out, const Face& face, int index) {
  const HalfEdgeCIter h[3] = {face.he, face.he->next, face.he->next->next};
  out << "FACE " << index << '\n';
  out << "===============================" << '\n';
  out << "field index: " << face.fieldIndex(2) << '\n';
  out << "param index: " << face.paramIndex[0] << '\n';
  out << "crossing: " << int(h[0]->edge->crossing) << ' ' << int(h[1]->edge->crossing) << ' '
      << int(h[2]->edge->crossing) << '\n';
  out << " flipped: " << int(!h[0]->isCanonical()) << ' ' << int(!h[1]->isCanonical()) << ' '
      << int(!h[2]->isCanonical()) << '\n';
  out << '\n';
  out.flush();
}

void writeSingularityPoints(const std::vector<Face>& faces, std::ostream& positive,
                            std::ostream& negative) {
  for (const Face& face : faces) {
    const double k = face.fieldIndex(2);
    if (!(k > 0.) && !(k < 0.)) continue;
    const Vector c = face.barycenter();
    (k > 0. ? positive : negative) << "v " << c.x << ' ' << c.y << ' ' << c.z << '\n';
  }
}

} // namespace Korvo

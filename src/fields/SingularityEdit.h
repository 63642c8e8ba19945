#pragma once
#include "Face.h"
#include <ostream>
#include <vector>

namespace Korvo {

// What pairing two picked faces does to their prescribed singularity indices
// (fractions of a turn, +-0.5 for line fields). Every edit keeps the sum of
// all indices unchanged, which the trivial-connection solve requires.
enum class SingularityEdit {
  None,       // same face, a face that does not exist, or two same-sign indices
  CreatePair, // both empty: +0.5 at the first face, -0.5 at the second
  CancelPair, // opposite indices: both become 0
  Move,       // exactly one holds an index: it moves to the other face
};

// The edit for a face holding `first` (picked before) and one holding
// `second` (picked now). Indices are compared exactly.
SingularityEdit classifySingularityEdit(double first, double second);

// Applies the edit for faces[first] and faces[second] to their
// singularityIndex and says which one it was. Indices outside the list (the
// pick background, -1 for "no pick yet") and first == second edit nothing.
SingularityEdit editSingularityPair(std::vector<Face>& faces, int first, int second);

// Diagnostic text for the picked face `index`, one item per line: "FACE i",
// a rule, "field index: ", "param index: " (coordinate 0), "crossing: "
// with the sheet crossings of the first three halfedges' edges, " flipped: "
// with whether each of them is not its edge's canonical halfedge (flags as
// 0 or 1, separated by spaces), then an empty line. The face needs three
// halfedges.
void printFaceSelection(std::ostream& out, const Face& face, int index);

// "v x y z" of the barycentre of every face with a positive line-field
// index (fieldIndex(2) > 0) to `positive`, of every negative one to
// `negative`, in face-list order, default number format.
void writeSingularityPoints(const std::vector<Face>& faces, std::ostream& positive,
                            std::ostream& negative);

} // namespace Korvo

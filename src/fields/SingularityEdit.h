#pragma once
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

// Applies the edit for faces `first` and `second` to their entries of
// singularityIndex (one per face record, LineField::singularityIndex) and
// says which one it was. Indices outside the list (the
// pick background, -1 for "no pick yet") and first == second edit nothing.
SingularityEdit editSingularityPair(std::vector<double>& singularityIndex, int first, int second);

} // namespace Korvo

#include "Handles.h"
#include "HalfEdge.h"

namespace Korvo {

// Priority 102: after the solver workspace (101), before the viewer's mesh,
// so a global mesh's isolated vertices can name the sentinel from the start.
std::vector<HalfEdge> isolated __attribute__((init_priority(102)));

HalfEdgeIter noHalfEdge() { return isolated.data(); }

} // namespace Korvo

#pragma once
#include <cstddef>
#include <vector>

namespace Korvo {

// Polylines in the plane as a pen plotter draws them: each path is one
// stroke between putting the pen down and lifting it. A path is closed when
// its last point equals its first (the point is repeated, so that a plotter
// that knows nothing of closed paths draws the last stretch too).
struct DrawingPoint {
  double x, y; // window pixels from the top-left corner, y downwards, or page units
};
using DrawingPath = std::vector<DrawingPoint>; // at least two points

bool isClosed(const DrawingPath& path);
double pathLength(const DrawingPath& path);

// Keeps a point only when it lies at least minSegment from the last kept one;
// the first and the last point stay (a closer point before the last one gives
// way to it), so a closed path stays closed. A path that spans less than
// minSegment becomes empty.
void thinPath(DrawingPath& path, double minSegment);

// Joins open paths whose ends lie within `distance` of each other into
// longer ones (reversing paths as needed), nearest pairs of ends first, and
// closes a path whose own two ends come that close once it is longer than
// 4 * distance. The bridge between joined ends is a straight segment; the
// joined paths are thinned to minSegment again. Closed paths stay as they
// are. Deterministic: ties go to the lower path index.
void joinNearbyEnds(std::vector<DrawingPath>& paths, double distance, double minSegment);

// Draws lines that meet in as few strokes as their meeting places allow. Where
// an end of an open path comes within `distance` of another path away from
// that path's ends (a T, such as a rim that runs into a boundary loop), the
// other path is split there; ends within `distance` of each other meet at
// one place. Lines that meet form a graph whose places of odd degree each
// need a stroke to begin or end: every connected part becomes max(1, odd/2)
// strokes (Euler trails), walked from the lower path index on. Bridges are
// straight segments; the strokes are thinned to minSegment again.
void joinAtJunctions(std::vector<DrawingPath>& paths, double distance, double minSegment);

// Rounds every coordinate to a multiple of `step` (the precision the file is
// written with), removes points that then repeat the one before and drops
// paths left with fewer than two points.
void snapToGrid(std::vector<DrawingPath>& paths, double step);

// Removes every crossing between the paths (and of a path with itself):
// where two segments cross, or overlap, or meet at a point in the middle of
// both paths (where they may cross through it), one of the two paths loses
// the whole segments within `clearance` of the crossing along it. When the
// crossing lies within `spurLength` of an end of a path (a spur), that end
// is cut off up to there instead, the shorter such end first; otherwise the
// shorter path is split there (a closed path opens). Where a path ends on
// another (lines that meet at a fork, or a stripe that ends on its
// neighbour) nothing changes. Only points are removed, never moved or added,
// so no cut can make a new crossing. Coordinates must lie on the grid of
// `step` (snapToGrid), which makes every test exact. Returns the number of
// pairs of segments found meeting so.
size_t removeCrossings(std::vector<DrawingPath>& paths, double step, double clearance,
                       double spurLength);

// Distance travelled with the pen up when the paths are drawn in order,
// starting at `home`.
double penUpTravel(const std::vector<DrawingPath>& paths, DrawingPoint home);

// Reorders the paths for little pen-up travel: from `home`, always the path
// whose start is nearest next, where an open path may be drawn reversed and
// a closed one may start at any of its points (it is turned to start
// there). Ties go to the lower path index, then the lower point index.
void orderForPen(std::vector<DrawingPath>& paths, DrawingPoint home);

} // namespace Korvo

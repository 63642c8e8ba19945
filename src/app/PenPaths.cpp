// Plane polylines for a pen plotter: joining ends, removing crossings and
// ordering the strokes for little pen-up travel.
#include "PenPaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

namespace Korvo {

namespace {

double distance2(const DrawingPoint& a, const DrawingPoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

bool samePoint(const DrawingPoint& a, const DrawingPoint& b) { return a.x == b.x && a.y == b.y; }

// Square cells of a given size, addressed by integer coordinates; the points
// (or boxes) of many small things binned for neighbour searches.
struct CellKey {
  long long i, j;
  bool operator<(const CellKey& o) const { return i != o.i ? i < o.i : j < o.j; }
  bool operator==(const CellKey& o) const { return i == o.i && j == o.j; }
};

// Rounds down rather than towards zero: with cells of size 1, -0.5 falls in cell -1 and 0.5 in
// cell 0, where a plain cast would put both in cell 0 and make it twice as wide.
long long cellOf(double v, double cell) { return (long long)std::floor(v / cell); }

// --- joining ---------------------------------------------------------------

// Disjoint sets of paths joined so far, with the length of each set's chain.
struct Chains {
  std::vector<size_t> parent;
  // Valid only at a set's root; the entries of the other members go stale after unite().
  std::vector<double> length;
  explicit Chains(const std::vector<DrawingPath>& paths) : parent(paths.size()) {
    std::iota(parent.begin(), parent.end(), size_t(0));
    for (const DrawingPath& p : paths) length.push_back(pathLength(p));
  }
  size_t find(size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  // The smaller root stays the root and takes the sum: chains of 10 and 5 with a bridge of 0.5
  // become one of 15.5. Two ends of the same chain change nothing, so the bridge that closes a
  // loop is not added.
  void unite(size_t a, size_t b, double bridge) {
    a = find(a), b = find(b);
    if (a == b) return;
    parent[std::max(a, b)] = std::min(a, b);
    length[std::min(a, b)] = length[a] + length[b] + bridge;
  }
};

// --- crossings -------------------------------------------------------------

using Wide = __int128;

struct GridPoint {
  long long x, y;
  bool operator==(const GridPoint& o) const { return x == o.x && y == o.y; }
};

// Positive when c lies to the left of the line from a to b, negative to the right, zero on it: a
// (0,0), b (4,0), c (1,2) gives 4*2 - 0*1 = 8. The products are formed in 128 bits, so the sign is
// exact as long as the differences themselves fit a long long.
Wide orient(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
  return Wide(b.x - a.x) * Wide(c.y - a.y) - Wide(b.y - a.y) * Wide(c.x - a.x);
}

// c lies on the closed segment ab, given that it is on ab's line.
bool withinBox(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
  return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
         c.y <= std::max(a.y, b.y);
}

struct Segment {
  GridPoint a, b;
  size_t path, index; // the segment from point index to index + 1
};

// Where two segments meet, as fractions along each; false when they are
// apart or only meet where one of the two paths ends (a fork). A point in
// the middle of both paths may be where they cross, which the two segments
// alone do not tell: it counts as a crossing.
bool meet(const Segment& s, const Segment& t, const std::vector<DrawingPath>& paths, double& fs,
          double& ft) {
  const Wide d1 = orient(s.a, s.b, t.a), d2 = orient(s.a, s.b, t.b);
  const Wide d3 = orient(t.a, t.b, s.a), d4 = orient(t.a, t.b, s.b);
  if (((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) && ((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0))) {
    // The signed areas change linearly along a segment, so the zero between its two ends gives the
    // fraction. For s from (0,0) to (4,0) and t from (1,-1) to (1,3), d3 = 4 and d4 = -12 give fs
    // = 4/16 = 0.25, d1 = -4 and d2 = 12 give ft = 0.25: both are the point (1,0).
    fs = double(d3) / double(d3 - d4);
    ft = double(d1) / double(d1 - d2);
    return true;
  }
  auto along = [](const GridPoint& a, const GridPoint& b, const GridPoint& c) {
    const double dx = double(b.x - a.x), dy = double(b.y - a.y), l2 = dx * dx + dy * dy;
    return l2 > 0. ? std::clamp((double(c.x - a.x) * dx + double(c.y - a.y) * dy) / l2, 0., 1.)
                   : 0.;
  };
  const bool sharedEnd = s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b;
  // Point 0 or 1 of a segment is inside its path.
  auto inside = [&](const Segment& g, int end) {
    const DrawingPath& path = paths[g.path];
    // In an open path of 4 points the segments are 0 to 2: end 0 of segment 0 and end 1 of segment
    // 2 (2 + 2 is not below 4) are the path's own ends, the other points lie inside it. A closed
    // path has no ends.
    return isClosed(path) || (end == 0 ? g.index > 0 : g.index + 2 < path.size());
  };
  // A shared point counts only if both paths run on through it. If one of them ends there, the
  // pair still goes through the tests below, since the segments could also overlap along a line.
  if (sharedEnd) {
    const GridPoint* se[2] = {&s.a, &s.b};
    const GridPoint* te[2] = {&t.a, &t.b};
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 2; j++)
        if (*se[i] == *te[j] && inside(s, i) && inside(t, j)) {
          fs = double(i);
          ft = double(j);
          return true;
        }
  }
  if (d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0) {
    // Collinear: they overlap unless they touch in one shared end at most.
    const double lo = std::max(0., std::min(along(s.a, s.b, t.a), along(s.a, s.b, t.b)));
    const double hi = std::min(1., std::max(along(s.a, s.b, t.a), along(s.a, s.b, t.b)));
    const bool apart = !withinBox(s.a, s.b, t.a) && !withinBox(s.a, s.b, t.b) &&
                       !withinBox(t.a, t.b, s.a) && !withinBox(t.a, t.b, s.b);
    if (apart || (hi <= lo && sharedEnd)) return false;
    // The middle of the overlap stands for the crossing. With s from (0,0) to (4,0) and t from
    // (2,0) to (6,0), lo = 0.5 and hi = 1, so fs = 0.75 at (3,0) and ft = 0.25.
    fs = 0.5 * (lo + hi);
    ft = along(t.a, t.b,
               GridPoint{(long long)std::llround(double(s.a.x) + fs * double(s.b.x - s.a.x)),
                         (long long)std::llround(double(s.a.y) + fs * double(s.b.y - s.a.y))});
    return true;
  }
  // A point of one inside the other segment, where the first path goes on.
  auto touches = [](const GridPoint& p, const Segment& g, Wide d) {
    return d == 0 && withinBox(g.a, g.b, p) && !(p == g.a) && !(p == g.b);
  };
  if (touches(t.a, s, d1) && inside(t, 0)) return fs = along(s.a, s.b, t.a), ft = 0., true;
  if (touches(t.b, s, d2) && inside(t, 1)) return fs = along(s.a, s.b, t.b), ft = 1., true;
  if (touches(s.a, t, d3) && inside(s, 0)) return fs = 0., ft = along(t.a, t.b, s.a), true;
  if (touches(s.b, t, d4) && inside(s, 1)) return fs = 1., ft = along(t.a, t.b, s.b), true;
  return false;
}

// Segments i and j of one path follow each other (also around a closed one).
bool neighbours(size_t i, size_t j, const DrawingPath& path) {
  // Successive segments share a point, which meet() could take for a crossing. In a closed path of
  // 5 points segments 0 and 3 are neighbours too, since 3 + 2 == 5.
  if (i > j) std::swap(i, j);
  if (j - i <= 1) return true;
  return isClosed(path) && i == 0 && j + 2 == path.size();
}

} // namespace

bool isClosed(const DrawingPath& path) {
  return path.size() > 2 && samePoint(path.front(), path.back());
}

double pathLength(const DrawingPath& path) {
  double sum = 0.;
  for (size_t i = 1; i < path.size(); i++) sum += std::sqrt(distance2(path[i - 1], path[i]));
  return sum;
}

void thinPath(DrawingPath& path, double minSegment) {
  if (path.size() < 2) {
    path.clear();
    return;
  }
  const double min2 = minSegment * minSegment;
  auto far = [&](const DrawingPoint& p, const DrawingPoint& q) { return distance2(p, q) >= min2; };
  DrawingPath kept{path.front()};
  for (size_t i = 1; i + 1 < path.size(); i++)
    if (far(path[i], kept.back())) kept.push_back(path[i]);
  const DrawingPoint& end = path.back();
  while (kept.size() > 1 && !far(end, kept.back())) kept.pop_back();
  if (far(end, kept.back())) kept.push_back(end);
  // A closed path needs three points to stay closed.
  if (kept.size() == 3 && samePoint(kept.front(), kept.back())) kept.pop_back();
  path = kept.size() >= 2 ? std::move(kept) : DrawingPath();
}

// Pairs open ends greedily, nearest pair first, each end with at most one partner, then walks
// every resulting chain into one path. A gap between two partners is drawn as a straight segment.
// A distance that is not above zero leaves the paths alone.
void joinNearbyEnds(std::vector<DrawingPath>& paths, double distance, double minSegment) {
  const size_t n = paths.size();
  if (n == 0 || !(distance > 0.)) return;
  // End 2p is path p's first point, 2p + 1 its last; closed paths have none.
  std::vector<char> open(n);
  for (size_t p = 0; p < n; p++) open[p] = paths[p].size() >= 2 && !isClosed(paths[p]);
  auto endPoint = [&](size_t e) { return e % 2 == 0 ? paths[e / 2].front() : paths[e / 2].back(); };
  std::vector<std::pair<CellKey, size_t>> binned;
  for (size_t p = 0; p < n; p++)
    if (open[p])
      for (size_t e : {2 * p, 2 * p + 1})
        binned.push_back({{cellOf(endPoint(e).x, distance), cellOf(endPoint(e).y, distance)}, e});
  std::sort(binned.begin(), binned.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  });
  auto cellRange = [&](const CellKey& key) {
    auto lo = std::lower_bound(binned.begin(), binned.end(), key,
                               [](const auto& x, const CellKey& k) { return x.first < k; });
    auto hi = lo;
    while (hi != binned.end() && hi->first == key) ++hi;
    return std::make_pair(lo, hi);
  };
  const double d2max = distance * distance;
  std::vector<std::tuple<double, size_t, size_t>> pairs; // distance squared, end, end
  // A cell is as wide as the distance, so any partner lies in the same cell or one of the eight
  // around it. Taking only f > e finds each pair once and never pairs an end with itself.
  for (const auto& [key, e] : binned)
    for (long long di = -1; di <= 1; di++)
      for (long long dj = -1; dj <= 1; dj++) {
        auto [lo, hi] = cellRange({key.i + di, key.j + dj});
        for (auto it = lo; it != hi; ++it) {
          const size_t f = it->second;
          if (f <= e) continue;
          const double d2 = distance2(endPoint(e), endPoint(f));
          if (d2 <= d2max) pairs.emplace_back(d2, e, f);
        }
      }
  std::sort(pairs.begin(), pairs.end());

  const size_t kFree = std::numeric_limits<size_t>::max();
  std::vector<size_t> partner(2 * n, kFree);
  Chains chains(paths);
  for (const auto& [d2, e, f] : pairs) {
    if (partner[e] != kFree || partner[f] != kFree) continue;
    // A chain may close on itself only if it is longer than four times the distance, otherwise a
    // short stroke would curl into a loop: at a distance of 0.5, one of length 1.8 stays open and
    // one of 2.5 may close.
    const size_t a = chains.find(e / 2), b = chains.find(f / 2);
    // Both are free ends of one chain: joining them closes it.
    if (a == b && chains.length[a] <= 4. * distance) continue;
    partner[e] = f;
    partner[f] = e;
    chains.unite(e / 2, f / 2, std::sqrt(d2));
  }

  std::vector<char> emitted(n, 0);
  std::vector<DrawingPath> joined;
  // Enters a path at end e, forwards for an even e and backwards for an odd one, leaves by the
  // other end and goes on at that end's partner. With partner[1] = 2, a walk from end 0 gives path
  // 0 forwards, then path 1 forwards, and stops at end 3 if that is free.
  auto walk = [&](size_t startEnd) {
    DrawingPath out;
    size_t e = startEnd;
    for (;;) {
      const size_t p = e / 2;
      emitted[p] = 1;
      const DrawingPath& path = paths[p];
      auto add = [&](const DrawingPoint& q) {
        if (out.empty() || !samePoint(out.back(), q)) out.push_back(q);
      };
      if (e % 2 == 0)
        for (const DrawingPoint& q : path) add(q);
      else
        for (size_t i = path.size(); i-- > 0;) add(path[i]);
      const size_t exit = e ^ 1; // the end the walk leaves p by
      const size_t next = partner[exit];
      if (next == kFree || emitted[next / 2]) {
        if (next != kFree && next == startEnd && !samePoint(out.back(), out.front()))
          out.push_back(out.front()); // the chain closes where it began
        break;
      }
      e = next;
    }
    thinPath(out, minSegment);
    return out;
  };
  for (size_t p = 0; p < n; p++) {
    if (emitted[p]) continue;
    if (!open[p]) {
      emitted[p] = 1;
      if (paths[p].size() >= 2) joined.push_back(std::move(paths[p]));
      continue;
    }
    // Start from a free end of p's chain; a closed chain from p's first point.
    size_t start = 2 * p;
    // Follows the chain away from p's first point. With path 0's first point joined to path 1's
    // first, e goes from 0 to 3; if that is free, the walk starts there and draws path 1
    // backwards, then path 0 forwards.
    for (size_t e = 2 * p;;) {
      if (partner[e] == kFree) {
        start = e;
        break;
      }
      const size_t q = partner[e] / 2, other = partner[e] ^ 1;
      if (q == p) break; // around a closed chain
      e = other;
    }
    // The walk leaves by the far end of the path it enters at start.
    DrawingPath out = walk(start);
    if (out.size() >= 2) joined.push_back(std::move(out));
  }
  paths = std::move(joined);
}

// Turns the paths into a graph and draws it in few strokes. Open ends near the side of another
// path split it there, places within the distance become one, and the pieces between them are the
// edges. Every connected part is then given pen-up edges until it can be walked in one round, and
// that round is cut into strokes at those edges. Input paths are therefore not preserved: a stroke
// may run from one into another.
void joinAtJunctions(std::vector<DrawingPath>& paths, double distance, double minSegment) {
  if (paths.empty() || !(distance > 0.)) return;
  const double d2max = distance * distance;
  // Segments binned by the cells their boxes cover, for nearest-point queries.
  struct Where {
    size_t path, segment;
  };
  std::vector<std::pair<CellKey, Where>> binned;
  for (size_t p = 0; p < paths.size(); p++)
    for (size_t i = 0; i + 1 < paths[p].size(); i++) {
      const DrawingPoint &a = paths[p][i], &b = paths[p][i + 1];
      for (long long ci = cellOf(std::min(a.x, b.x), distance);
           ci <= cellOf(std::max(a.x, b.x), distance); ci++)
        for (long long cj = cellOf(std::min(a.y, b.y), distance);
             cj <= cellOf(std::max(a.y, b.y), distance); cj++)
          binned.push_back({{ci, cj}, {p, i}});
    }
  std::sort(binned.begin(), binned.end(), [](const auto& x, const auto& y) {
    return x.first < y.first ||
           (x.first == y.first &&
            std::tie(x.second.path, x.second.segment) < std::tie(y.second.path, y.second.segment));
  });

  // A split: path, segment, fraction along it, the point.
  struct Split {
    size_t path, segment;
    double t;
    DrawingPoint at;
  };
  std::vector<Split> splits;
  std::vector<std::pair<size_t, size_t>> tees; // (end 2p or 2p + 1, split index)
  for (size_t p = 0; p < paths.size(); p++) {
    if (paths[p].size() < 2 || isClosed(paths[p])) continue;
    for (int side = 0; side < 2; side++) {
      const DrawingPoint e = side == 0 ? paths[p].front() : paths[p].back();
      double best = d2max;
      bool found = false;
      Split pick{0, 0, 0., e};
      for (long long di = -1; di <= 1; di++)
        for (long long dj = -1; dj <= 1; dj++) {
          const CellKey key{cellOf(e.x, distance) + di, cellOf(e.y, distance) + dj};
          auto it = std::lower_bound(binned.begin(), binned.end(), key,
                                     [](const auto& x, const CellKey& k) { return x.first < k; });
          for (; it != binned.end() && it->first == key; ++it) {
            const size_t q = it->second.path, i = it->second.segment;
            if (q == p) continue;
            const DrawingPath& other = paths[q];
            const DrawingPoint &a = other[i], &b = other[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
            const double t =
                l2 > 0. ? std::clamp(((e.x - a.x) * dx + (e.y - a.y) * dy) / l2, 0., 1.) : 0.;
            const DrawingPoint at{a.x + t * dx, a.y + t * dy};
            const double d2 = distance2(e, at);
            // Near an end of the other path, the ends meet anyway.
            if (!isClosed(other) &&
                (distance2(at, other.front()) <= d2max || distance2(at, other.back()) <= d2max))
              continue;
            if (d2 < best ||
                (d2 == best && found && std::tie(q, i) < std::tie(pick.path, pick.segment))) {
              best = d2;
              pick = {q, i, t, at};
              found = true;
            }
          }
        }
      if (found) {
        // splits.size() is the index the split gets on the next line, so these two must stay in
        // this order.
        tees.push_back({2 * p + size_t(side), splits.size()});
        splits.push_back(pick);
      }
    }
  }

  // Pieces between splits; every piece end is a place of the graph.
  struct Piece {
    DrawingPath points;
    size_t end[2]; // place ids of its first and last point
  };
  std::vector<Piece> pieces;
  std::vector<DrawingPoint> placeAt;
  std::vector<size_t> endPlace(2 * paths.size(), 0), splitPlace(splits.size(), 0);
  auto newPlace = [&](const DrawingPoint& q) {
    placeAt.push_back(q);
    return placeAt.size() - 1;
  };
  std::vector<std::vector<size_t>> splitsOf(paths.size());
  for (size_t k = 0; k < splits.size(); k++) splitsOf[splits[k].path].push_back(k);
  std::vector<DrawingPath> untouched; // closed paths nothing meets
  for (size_t p = 0; p < paths.size(); p++) {
    const DrawingPath& path = paths[p];
    if (path.size() < 2) continue;
    std::vector<size_t>& mine = splitsOf[p];
    std::sort(mine.begin(), mine.end(), [&](size_t x, size_t y) {
      return std::tie(splits[x].segment, splits[x].t, x) <
             std::tie(splits[y].segment, splits[y].t, y);
    });
    for (size_t k : mine) splitPlace[k] = newPlace(splits[k].at);
    const bool closed = isClosed(path);
    if (closed && mine.empty()) {
      untouched.push_back(path);
      continue;
    }
    if (!closed) {
      endPlace[2 * p] = newPlace(path.front());
      endPlace[2 * p + 1] = newPlace(path.back());
    }
    // Walk the path once, cutting at each split; a loop from its first split,
    // which all the others follow along the path.
    DrawingPath piece;
    size_t from = closed ? splitPlace[mine.front()] : endPlace[2 * p];
    // Ends the running piece at a place and starts the next one there. Two splits at the same
    // point leave a piece of one point, which is not stored; their places are still joined further
    // down, as they are no distance apart.
    auto cutAt = [&](const DrawingPoint& at, size_t place) {
      if (piece.empty() || !samePoint(piece.back(), at)) piece.push_back(at);
      if (piece.size() >= 2) pieces.push_back({piece, {from, place}});
      piece.assign(1, at);
      from = place;
    };
    const size_t segments = path.size() - 1;
    const size_t first = closed ? splits[mine.front()].segment : 0;
    size_t next = closed ? 1 : 0;
    piece.push_back(closed ? splits[mine.front()].at : path.front());
    for (size_t n = 0; n < segments; n++) {
      // For a loop of 4 segments first split on segment 2 the order is 2, 3, 0, 1, and the final
      // cut brings it back to that split.
      const size_t i = (first + n) % segments;
      for (; next < mine.size() && splits[mine[next]].segment == i; next++)
        cutAt(splits[mine[next]].at, splitPlace[mine[next]]);
      if (!samePoint(piece.back(), path[i + 1])) piece.push_back(path[i + 1]);
    }
    if (closed)
      cutAt(splits[mine.front()].at, splitPlace[mine.front()]);
    else
      cutAt(path.back(), endPlace[2 * p + 1]);
  }

  // Places that meet: a T's end with its split, and every two within distance.
  std::vector<size_t> parent(placeAt.size());
  std::iota(parent.begin(), parent.end(), size_t(0));
  auto find = [&](size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  auto unite = [&](size_t a, size_t b) {
    a = find(a), b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (const auto& [e, k] : tees) unite(endPlace[e], splitPlace[k]);
  {
    std::vector<std::pair<CellKey, size_t>> at;
    for (size_t q = 0; q < placeAt.size(); q++)
      at.push_back({{cellOf(placeAt[q].x, distance), cellOf(placeAt[q].y, distance)}, q});
    std::sort(at.begin(), at.end(), [](const auto& x, const auto& y) {
      return x.first < y.first || (x.first == y.first && x.second < y.second);
    });
    // Merging is transitive: if A is within the distance of B and B of C, all three become one
    // place even when A and C are farther apart.
    for (const auto& [key, q] : at)
      for (long long di = -1; di <= 1; di++)
        for (long long dj = -1; dj <= 1; dj++) {
          const CellKey k{key.i + di, key.j + dj};
          auto it = std::lower_bound(at.begin(), at.end(), k,
                                     [](const auto& x, const CellKey& c) { return x.first < c; });
          for (; it != at.end() && it->first == k; ++it)
            if (it->second > q && distance2(placeAt[q], placeAt[it->second]) <= d2max)
              unite(q, it->second);
        }
  }

  // The graph: places (their roots) and pieces; odd places paired by
  // pen-up moves within each connected part, then Euler circuits.
  const size_t nPieces = pieces.size();
  std::vector<std::array<size_t, 2>> ends(nPieces);
  for (size_t k = 0; k < nPieces; k++) ends[k] = {find(pieces[k].end[0]), find(pieces[k].end[1])};
  std::vector<size_t> part(placeAt.size());
  std::iota(part.begin(), part.end(), size_t(0));
  auto findPart = [&](size_t x) {
    while (part[x] != x) x = part[x] = part[part[x]];
    return x;
  };
  for (const auto& e : ends) {
    const size_t a = findPart(e[0]), b = findPart(e[1]);
    if (a != b) part[std::max(a, b)] = std::min(a, b);
  }
  std::vector<size_t> degree(placeAt.size(), 0);
  for (const auto& e : ends) degree[e[0]]++, degree[e[1]]++;
  std::vector<std::array<size_t, 2>> edges = ends; // pieces, then pen-up moves
  {
    std::vector<std::pair<size_t, size_t>> odd; // part, place
    for (size_t q = 0; q < placeAt.size(); q++)
      if (find(q) == q && degree[q] % 2 == 1) odd.push_back({findPart(q), q});
    std::sort(odd.begin(), odd.end());
    // The degrees in a connected part add up to an even number, so each part has an even count of
    // odd places and, sorted by part, neighbours in the list pair up within it. A stem meeting the
    // middle of a bar has four odd places, the three free ends and the junction, and so gets two
    // pen-up edges. Afterwards every degree is even and a closed walk over all edges of the part
    // exists.
    for (size_t k = 0; k + 1 < odd.size(); k += 2)
      edges.push_back({odd[k].second, odd[k + 1].second});
  }
  std::vector<std::vector<size_t>> incident(placeAt.size());
  for (size_t k = 0; k < edges.size(); k++) {
    incident[edges[k][0]].push_back(k);
    if (edges[k][1] != edges[k][0])
      incident[edges[k][1]].push_back(k);
    else
      incident[edges[k][0]].push_back(k); // a loop leaves and comes back
  }
  std::vector<char> usedEdge(edges.size(), 0);
  std::vector<size_t> cursor(placeAt.size(), 0);
  std::vector<DrawingPath> strokes;
  for (size_t first = 0; first < nPieces; first++) {
    if (usedEdge[first]) continue;
    // Hierholzer's walk from the first piece's start: (edge, reversed) steps.
    std::vector<std::pair<size_t, bool>> circuit, stack;
    size_t at = ends[first][0];
    stack.push_back({edges.size(), false}); // a marker for the start
    std::vector<size_t> atStack{at};
    while (!atStack.empty()) {
      const size_t v = atStack.back();
      while (cursor[v] < incident[v].size() && usedEdge[incident[v][cursor[v]]]) cursor[v]++;
      // A place without unused edges completes the step that led to it. Going back along the
      // stack, places that still have edges start further rounds, which are spliced into the
      // circuit at that point.
      if (cursor[v] == incident[v].size()) {
        circuit.push_back(stack.back());
        stack.pop_back();
        atStack.pop_back();
        continue;
      }
      const size_t k = incident[v][cursor[v]];
      usedEdge[k] = 1;
      const bool reversed = edges[k][0] != v;
      stack.push_back({k, reversed});
      atStack.push_back(reversed ? edges[k][0] : edges[k][1]);
    }
    // The circuit comes out backwards, each step reversed.
    std::reverse(circuit.begin(), circuit.end());
    // The marker went on the stack first and came off last, so it now leads. Left in, its index
    // edges.size() would pass for a pen-up move.
    circuit.erase(circuit.begin()); // the start marker
    // Cut at the pen-up moves: start right after one, when there is one.
    size_t start = 0;
    for (size_t k = 0; k < circuit.size(); k++)
      if (circuit[k].first >= nPieces) {
        // May equal circuit.size() when the last step is the pen-up move; the remainder taken
        // below brings it back to 0.
        start = k + 1;
        break;
      }
    const bool loop = std::none_of(circuit.begin(), circuit.end(),
                                   [&](const auto& c) { return c.first >= nPieces; });
    DrawingPath stroke;
    auto finish = [&] {
      // Merged places may have kept slightly different points, so a round without pen-up moves can
      // need a last segment back to its first point.
      if (loop && stroke.size() > 2 && !samePoint(stroke.front(), stroke.back()))
        stroke.push_back(stroke.front());
      thinPath(stroke, minSegment);
      if (stroke.size() >= 2) strokes.push_back(std::move(stroke));
      stroke.clear();
    };
    for (size_t n = 0; n < circuit.size(); n++) {
      const auto& [k, reversed] = circuit[(start + n) % circuit.size()];
      if (k >= nPieces) {
        finish();
        continue;
      }
      const DrawingPath& points = pieces[k].points;
      auto add = [&](const DrawingPoint& q) {
        if (stroke.empty() || !samePoint(stroke.back(), q)) stroke.push_back(q);
      };
      if (reversed)
        for (size_t i = points.size(); i-- > 0;) add(points[i]);
      else
        for (const DrawingPoint& q : points) add(q);
    }
    // Emits the stroke of a round without pen-up moves. With them, the cyclic order ends on the
    // very move found above, so the stroke is already empty here.
    finish();
  }
  for (DrawingPath& p : untouched) strokes.push_back(std::move(p));
  paths = std::move(strokes);
}

void snapToGrid(std::vector<DrawingPath>& paths, double step) {
  // Whole steps per unit: a step of 0.01 gives 100, and 1.234 becomes 123 / 100 = 1.23. The step
  // should be one over a whole number, as 0.3 would be taken as 1/3.
  const double perUnit = std::round(1. / step);
  std::vector<DrawingPath> kept;
  for (DrawingPath& path : paths) {
    DrawingPath snapped;
    for (const DrawingPoint& p : path) {
      const DrawingPoint q{double(std::llround(p.x * perUnit)) / perUnit,
                           double(std::llround(p.y * perUnit)) / perUnit};
      if (snapped.empty() || !samePoint(snapped.back(), q)) snapped.push_back(q);
    }
    if (snapped.size() == 3 && samePoint(snapped.front(), snapped.back())) snapped.pop_back();
    if (snapped.size() >= 2) kept.push_back(std::move(snapped));
  }
  paths = std::move(kept);
}

// Finds the meeting pairs of segments, then settles them from the cheapest cut to the dearest by
// marking whole segments as removed, and rebuilds the paths from what remains. The result is the
// number of meetings found, which can exceed the number of cuts because one cut may settle
// several. Each path needs at least one point; those that snapToGrid() leaves have two or more.
size_t removeCrossings(std::vector<DrawingPath>& paths, double step, double clearance,
                       double spurLength) {
  const double perUnit = std::round(1. / step);
  std::vector<Segment> segments;
  std::vector<std::vector<double>> along(paths.size()); // arc length at each point
  double total = 0.;
  for (size_t p = 0; p < paths.size(); p++) {
    const DrawingPath& path = paths[p];
    along[p].assign(path.size(), 0.);
    for (size_t i = 1; i < path.size(); i++) {
      auto grid = [&](const DrawingPoint& q) {
        return GridPoint{std::llround(q.x * perUnit), std::llround(q.y * perUnit)};
      };
      // Segments are kept as whole grid steps, so the side tests in meet() are exact; lengths and
      // cuts stay in the units of the paths.
      segments.push_back({grid(path[i - 1]), grid(path[i]), p, i - 1});
      const double l = std::sqrt(distance2(path[i - 1], path[i]));
      along[p][i] = along[p][i - 1] + l;
      total += l;
    }
  }
  if (segments.empty()) return 0;

  // Candidate pairs from square cells about as large as an average segment.
  const double cell = std::max(total / double(segments.size()) * perUnit, 1.);
  std::vector<std::pair<CellKey, size_t>> binned;
  for (size_t s = 0; s < segments.size(); s++) {
    const Segment& g = segments[s];
    const long long i0 = cellOf(double(std::min(g.a.x, g.b.x)), cell);
    const long long i1 = cellOf(double(std::max(g.a.x, g.b.x)), cell);
    const long long j0 = cellOf(double(std::min(g.a.y, g.b.y)), cell);
    const long long j1 = cellOf(double(std::max(g.a.y, g.b.y)), cell);
    for (long long i = i0; i <= i1; i++)
      for (long long j = j0; j <= j1; j++) binned.push_back({{i, j}, s});
  }
  std::sort(binned.begin(), binned.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  });
  std::vector<std::pair<size_t, size_t>> candidates;
  for (size_t lo = 0, hi = 0; lo < binned.size(); lo = hi) {
    while (hi < binned.size() && binned[hi].first == binned[lo].first) hi++;
    for (size_t u = lo; u < hi; u++)
      for (size_t v = u + 1; v < hi; v++)
        candidates.push_back({binned[u].second, binned[v].second});
  }
  // A pair sharing several cells turns up once for each. Within a cell the entries are sorted by
  // segment, so its copies are identical and std::unique removes them after the sort.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // One place per crossing: the arc length along each of the two paths.
  struct Hit {
    double cost; // what the cheapest cut costs: the spur's length, or spurLength to split
    size_t s, t; // segments
    double at[2];
  };
  const double inf = std::numeric_limits<double>::infinity();
  // What cutting from the crossing to the nearer end would take away. On an open path of length
  // 100 with spurLength 5, a crossing at 97 gives 3 and one at 50 gives infinity; a loop has no
  // end to cut to.
  auto spur = [&](size_t p, double at) {
    if (isClosed(paths[p])) return inf;
    const double s = std::min(at, along[p].back() - at);
    return s <= spurLength ? s : inf;
  };
  std::vector<Hit> hits;
  for (const auto& [s, t] : candidates) {
    const Segment &g = segments[s], &h = segments[t];
    if (g.path == h.path && neighbours(g.index, h.index, paths[g.path])) continue;
    double fs = 0., ft = 0.;
    if (!meet(g, h, paths, fs, ft)) continue;
    const double as =
        along[g.path][g.index] + fs * (along[g.path][g.index + 1] - along[g.path][g.index]);
    const double at =
        along[h.path][h.index] + ft * (along[h.path][h.index + 1] - along[h.path][h.index]);
    hits.push_back({std::min({spur(g.path, as), spur(h.path, at), spurLength}), s, t, {as, at}});
  }
  // Cheap cuts go first because the segments they remove may settle crossings that would otherwise
  // cost a split. Equal costs go by segment number, which keeps the result repeatable.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.cost, a.s, a.t) < std::tie(b.cost, b.s, b.t);
  });

  // Segments that go; a crossing is settled once either of its segments went.
  std::vector<std::vector<char>> removed(paths.size());
  for (size_t p = 0; p < paths.size(); p++) removed[p].assign(paths[p].size(), 0);
  auto cut = [&](size_t p, double lo, double hi) {
    const std::vector<double>& a = along[p];
    const double length = a.back();
    // Whole segments go, not parts of them: with points at 0, 2, 4 and 6, the range 3 to 4.5
    // starts at segment 1 and removes 1 and 2, so the gap reaches from 2 to 6.
    auto mark = [&](double from, double to) {
      // The segments [a[i], a[i + 1]] that meet [from, to].
      size_t i = size_t(std::upper_bound(a.begin(), a.end(), from) - a.begin());
      i = i > 0 ? i - 1 : 0;
      for (; i + 1 < a.size() && a[i] <= to; i++)
        if (a[i + 1] >= from) removed[p][i] = 1;
    };
    mark(lo, hi);
    if (isClosed(paths[p])) { // the cut may run over the start of a loop
      // On a loop of length 100, a cut from -2 to 4 removes 0 to 4 above and 98 to 100 here.
      if (lo < 0.) mark(lo + length, length);
      if (hi > length) mark(0., hi - length);
    }
  };
  for (const Hit& hit : hits) {
    const Segment &g = segments[hit.s], &h = segments[hit.t];
    if (removed[g.path][g.index] || removed[h.path][h.index]) continue;
    const size_t p[2] = {g.path, h.path};
    const double sp[2] = {spur(p[0], hit.at[0]), spur(p[1], hit.at[1])};
    const int k = sp[1] < sp[0] ? 1 : 0;
    if (sp[k] < inf) { // cut the spur off up to the crossing
      const double at = hit.at[k];
      // The cut runs from the nearer end past the crossing by the clearance: on a path of length
      // 100 with clearance 1, a crossing at 97 removes everything from 96 to the end.
      if (at <= along[p[k]].back() - at)
        cut(p[k], -inf, at + clearance);
      else
        cut(p[k], at - clearance, inf);
      continue;
    }
    // Split the shorter path.
    const int j = along[p[1]].back() < along[p[0]].back() ? 1 : 0;
    // Neither path has an open end near enough to cut to, so a gap is opened around the crossing
    // instead, the clearance to either side.
    cut(p[j], hit.at[j] - clearance, hit.at[j] + clearance);
  }

  std::vector<DrawingPath> kept;
  for (size_t p = 0; p < paths.size(); p++) {
    const DrawingPath& path = paths[p];
    const std::vector<char>& gone = removed[p];
    const size_t segmentsOfPath = path.size() - 1;
    if (std::find(gone.begin(), gone.begin() + long(segmentsOfPath), 1) ==
        gone.begin() + long(segmentsOfPath)) {
      kept.push_back(path);
      continue;
    }
    // Runs of kept segments; around a loop, starting after a removed one.
    size_t first = 0;
    if (isClosed(path))
      while (!gone[first]) first++;
    DrawingPath piece;
    auto flush = [&] {
      if (piece.size() >= 2) kept.push_back(std::move(piece));
      piece.clear();
    };
    for (size_t k = 0; k < segmentsOfPath; k++) {
      // With 6 segments and segment 2 removed, a loop is read as 3, 4, 5, 0, 1, 2, so the run over
      // its first point stays in one piece.
      const size_t i = isClosed(path) ? (first + 1 + k) % segmentsOfPath : k;
      if (gone[i]) {
        flush();
        continue;
      }
      if (piece.empty()) piece.push_back(path[i]);
      piece.push_back(path[i + 1]);
    }
    flush();
  }
  paths = std::move(kept);
  return hits.size();
}

double penUpTravel(const std::vector<DrawingPath>& paths, DrawingPoint home) {
  double travel = 0.;
  DrawingPoint at = home;
  for (const DrawingPath& p : paths) {
    if (p.empty()) continue;
    travel += std::sqrt(distance2(at, p.front()));
    at = p.back();
  }
  return travel;
}

// Repeatedly draws the path with the nearest possible start, seen from where the pen stands,
// turning or reversing it to begin there. This is a greedy choice, not the shortest order overall.
// Empty paths are dropped.
void orderForPen(std::vector<DrawingPath>& paths, DrawingPoint home) {
  const size_t n = paths.size();
  if (n == 0) return;
  // Where a path can start: the ends of an open one, every point of a closed one.
  struct Start {
    DrawingPoint at;
    size_t path, point;
  };
  std::vector<Start> starts;
  double x0 = home.x, y0 = home.y, x1 = home.x, y1 = home.y;
  for (size_t p = 0; p < n; p++) {
    const DrawingPath& path = paths[p];
    if (path.empty()) continue;
    if (isClosed(path)) {
      for (size_t i = 0; i + 1 < path.size(); i++) starts.push_back({path[i], p, i});
    } else {
      starts.push_back({path.front(), p, 0});
      starts.push_back({path.back(), p, path.size() - 1});
    }
  }
  for (const Start& s : starts) {
    x0 = std::min(x0, s.at.x), y0 = std::min(y0, s.at.y);
    x1 = std::max(x1, s.at.x), y1 = std::max(y1, s.at.y);
  }
  const double extent = std::max({x1 - x0, y1 - y0, 1e-9});
  // Aims at about four starts per cell: 400 starts give sqrt(100) = 10 cells along the longer
  // side.
  const long long side = std::max(1LL, (long long)std::ceil(std::sqrt(double(starts.size()) / 4.)));
  const double cell = extent / double(side) * (1. + 1e-9);
  const long long nx = (long long)std::floor((x1 - x0) / cell) + 1;
  const long long ny = (long long)std::floor((y1 - y0) / cell) + 1;
  std::vector<std::vector<size_t>> grid(size_t(nx * ny));
  auto cx = [&](double x) {
    return std::clamp((long long)std::floor((x - x0) / cell), 0LL, nx - 1);
  };
  auto cy = [&](double y) {
    return std::clamp((long long)std::floor((y - y0) / cell), 0LL, ny - 1);
  };
  for (size_t s = 0; s < starts.size(); s++)
    grid[size_t(cy(starts[s].at.y) * nx + cx(starts[s].at.x))].push_back(s);

  std::vector<char> used(n, 0);
  std::vector<DrawingPath> ordered;
  ordered.reserve(n);
  DrawingPoint at = home;
  size_t left = 0;
  for (const DrawingPath& p : paths) left += !p.empty();
  while (left > 0) {
    const long long ci = cx(at.x), cj = cy(at.y);
    const long long maxRing = std::max({ci, nx - 1 - ci, cj, ny - 1 - cj});
    bool found = false;
    std::tuple<double, size_t, size_t> best{0., 0, 0};
    // Searches square rings of cells outwards. The pen may stand at the border of its cell, so
    // after ring r only r cells of distance are certain: with cells of 2, a best of 1.5 ends the
    // search after ring 1, while a best of 3 needs ring 2.
    for (long long r = 0; r <= maxRing; r++) {
      for (long long j = cj - r; j <= cj + r; j++) {
        if (j < 0 || j >= ny) continue;
        const bool edgeRow = j == cj - r || j == cj + r;
        for (long long i = ci - r; i <= ci + r; i += (edgeRow || r == 0) ? 1 : 2 * r) {
          if (i < 0 || i >= nx) continue;
          std::vector<size_t>& bucket = grid[size_t(j * nx + i)];
          for (size_t k = 0; k < bucket.size();) {
            const Start& s = starts[bucket[k]];
            if (used[s.path]) { // drop what was drawn
              // Order in a bucket does not matter, as ties are settled by the key, so the last
              // entry may fill the gap; k stays to look at it next.
              bucket[k] = bucket.back();
              bucket.pop_back();
              continue;
            }
            const std::tuple<double, size_t, size_t> key{distance2(at, s.at), s.path, s.point};
            if (!found || key < best) best = key, found = true;
            k++;
          }
        }
      }
      // Everything in the rings beyond lies at least r cells away.
      if (found && std::get<0>(best) <= (double(r) * cell) * (double(r) * cell)) break;
    }
    const size_t p = std::get<1>(best), point = std::get<2>(best);
    DrawingPath path = std::move(paths[p]);
    if (isClosed(path)) {
      if (point != 0) {
        // A B C D A started at point 2 becomes C D, then A B C: the repeated last point is left
        // out and the new first one repeated instead.
        DrawingPath turned(path.begin() + long(point), path.end() - 1);
        turned.insert(turned.end(), path.begin(), path.begin() + long(point) + 1);
        path = std::move(turned);
      }
    } else if (point != 0) {
      std::reverse(path.begin(), path.end());
    }
    used[p] = 1;
    left--;
    at = path.back();
    ordered.push_back(std::move(path));
  }
  paths = std::move(ordered);
}

} // namespace Korvo

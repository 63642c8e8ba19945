/*
 * Splits SVG text into tags, gathers the polylines by layer and measures the resulting point
 * lists. The parser does not stop at the first bad value: it records the first error and any
 * unexpected tags and goes on, so a caller should look at both before relying on the layers. The
 * measures take a plain list of paths, such as one layer's or that of allPaths, and share the rule
 * that a path is closed when its last point equals its first. Lengths and distances work on the
 * coordinates as read, while crossings rounds them to a grid of hundredths.
 */
#include "SvgCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

namespace SvgCheck {

namespace {

// The value of attribute `name` in the tag text; false when absent.
bool attribute(const std::string& tag, const std::string& name, std::string& value) {
  // The leading space keeps a name from matching the tail of a longer one: " width=" is not found
  // inside "stroke-width=".
  const std::string key = " " + name + "=\"";
  size_t at = tag.find(key);
  // A line break may stand before an attribute as well.
  if (at == std::string::npos) at = tag.find("\n" + name + "=\"");
  if (at == std::string::npos) return false;
  // key.size() also fits the line-break variant, since a space and a line break are both one
  // character.
  const size_t from = at + key.size(), to = tag.find('"', from);
  if (to == std::string::npos) return false;
  value = tag.substr(from, to - from);
  return true;
}

// An absent attribute and an empty one both give "" here; use the overload above to tell them
// apart.
std::string attribute(const std::string& tag, const std::string& name) {
  std::string value;
  attribute(tag, name, value);
  return value;
}

// Reads one number from text at `at`, skipping spaces and one comma before
// it. False when none is there.
bool number(const std::string& text, size_t& at, double& value) {
  while (at < text.size() && (text[at] == ' ' || text[at] == ',' || text[at] == '\n')) at++;
  if (at >= text.size()) return false;
  const char* begin = text.c_str() + at;
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // strtod leaves end at begin when it could read nothing.
  if (end == begin) return false;
  // Moving at past the number lets repeated calls walk through a list: in "10,20 30" the first
  // call stops at the comma, and the next one skips it and reads 20.
  at += size_t(end - begin);
  return true;
}

bool parseLength(const std::string& text, Length& length) {
  size_t at = 0;
  if (!number(text, at, length.value)) return false;
  // Whatever follows the number is the unit: "210mm" gives 210 and "mm", while "100%" is turned
  // down for its unit. The length is already filled in by then, so heed the return value.
  length.unit = text.substr(at);
  return length.unit.empty() || length.unit == "mm" || length.unit == "cm" || length.unit == "in" ||
         length.unit == "px" || length.unit == "pt";
}

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

double cross(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct Segment {
  Point a, b;
  size_t path, index;
};

bool neighbours(const Segment& s, const Segment& t, const std::vector<Path>& paths) {
  if (s.path != t.path) return false;
  const size_t i = std::min(s.index, t.index), j = std::max(s.index, t.index);
  if (j - i <= 1) return true;
  const Path& p = paths[s.path];
  return isClosed(p) && i == 0 && j + 2 == p.size();
}

} // namespace

// The pointer leads into layers, so it is valid only while that vector is unchanged. With
// duplicate ids the first layer is returned.
const Layer* Document::layer(const std::string& id) const {
  for (const Layer& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

// Returns copies. The positions in this list are what pathA and pathB mean when it is handed to
// crossings.
std::vector<Path> Document::allPaths() const {
  std::vector<Path> all;
  for (const Layer& l : layers) all.insert(all.end(), l.paths.begin(), l.paths.end());
  return all;
}

Document parse(const std::string& text) {
  Document doc;
  // Only the first reason is kept; later ones are often consequences of it.
  auto fail = [&](const std::string& why) {
    if (doc.error.empty()) doc.error = why;
  };
  int depth = 0; // open <g> elements
  for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    const size_t close = text.find('>', open);
    if (close == std::string::npos) {
      fail("unterminated tag at offset " + std::to_string(open));
      break;
    }
    const std::string tag = text.substr(open, close - open + 1);
    if (startsWith(tag, "<?xml") || startsWith(tag, "</svg")) {
      continue;
    } else if (startsWith(tag, "<svg")) {
      if (!parseLength(attribute(tag, "width"), doc.width) ||
          !parseLength(attribute(tag, "height"), doc.height))
        fail("bad width or height in " + tag);
      const std::string box = attribute(tag, "viewBox");
      size_t at = 0;
      // The four reads share at, so each continues where the one before stopped.
      for (double& v : doc.viewBox)
        if (!number(box, at, v)) fail("bad viewBox in " + tag);
      doc.inkscapeNamespace =
          attribute(tag, "xmlns:inkscape") == "http://www.inkscape.org/namespaces/inkscape";
    } else if (startsWith(tag, "<g")) {
      // A nested group is noted but still becomes a layer of its own, and later polylines go to
      // the layer opened last.
      if (depth > 0) doc.unexpected.push_back("nested <g");
      depth++;
      Layer layer;
      layer.id = attribute(tag, "id");
      layer.label = attribute(tag, "inkscape:label");
      layer.groupMode = attribute(tag, "inkscape:groupmode");
      doc.layers.push_back(layer);
    } else if (startsWith(tag, "</g")) {
      if (depth == 0) fail("</g> without <g>");
      // Kept at zero or above: at -1 the next <g> would only bring the depth back to 0, and its
      // polylines would count as outside any group.
      depth = std::max(0, depth - 1);
    } else if (startsWith(tag, "<polyline")) {
      // This also guarantees that layers is not empty when back() is used below.
      if (depth == 0) {
        doc.unexpected.push_back("<polyline outside a group");
        continue;
      }
      Path path;
      std::string points;
      if (!attribute(tag, "points", points)) fail("polyline without points");
      size_t at = 0;
      double x = 0., y = 0.;
      // Ends at the end of the text or at something that is no number; the position left in at
      // tells which. In "1,2 abc" one point is stored and at stays on the "a", so the check after
      // the loop reports "abc".
      while (number(points, at, x)) {
        if (!number(points, at, y)) {
          fail("odd number of coordinates in a polyline");
          break;
        }
        path.push_back({x, y});
      }
      while (at < points.size() && points[at] == ' ') at++;
      if (at != points.size()) fail("bad number in polyline points: " + points.substr(at, 20));
      doc.layers.back().paths.push_back(std::move(path));
    } else {
      // Cuts the tag at its first space or ">", so only a name such as "<path" is kept.
      doc.unexpected.push_back(tag.substr(0, tag.find_first_of(" >")));
    }
  }
  if (depth != 0) fail("unclosed <g>");
  return doc;
}

// Two equal points alone are not closed; at least three points are needed. The comparison is
// exact, without a tolerance.
bool isClosed(const Path& path) {
  return path.size() > 2 && path.front().x == path.back().x && path.front().y == path.back().y;
}

double length(const Path& path) {
  double sum = 0.;
  for (size_t i = 1; i < path.size(); i++)
    sum += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  return sum;
}

// Tests only pairs of segments that share a cell of a square raster, instead of all pairs.
// Orientation signs then sort each pair into a proper crossing, a collinear overlap or a touch at
// an end, and report drops repeats.
std::vector<Crossing> crossings(const std::vector<Path>& paths) {
  // The drawings carry two decimals: on that grid every test below is exact.
  auto grid = [](double v) { return (long long)std::llround(v * 100.); };
  struct G {
    long long x, y;
    bool operator==(const G& o) const { return x == o.x && y == o.y; }
  };
  struct S {
    G a, b;
    size_t path, index;
    bool middleA, middleB; // the end is a point in the middle of its path
  };
  std::vector<S> segments;
  double total = 0.;
  for (size_t p = 0; p < paths.size(); p++) {
    const Path& path = paths[p];
    const bool closed = isClosed(path);
    for (size_t i = 1; i < path.size(); i++) {
      // For an open path of three points the first segment gets middleA false and middleB true,
      // the second the reverse. On a closed path every end counts as middle, since the path goes
      // on past its seam.
      segments.push_back({{grid(path[i - 1].x), grid(path[i - 1].y)},
                          {grid(path[i].x), grid(path[i].y)},
                          p,
                          i - 1,
                          closed || i > 1,
                          closed || i + 1 < path.size()});
      total += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    }
  }
  std::vector<Crossing> found;
  // Also keeps the average below from dividing by zero.
  if (segments.empty()) return found;
  using Wide = __int128;
  // The sign tells on which side of the line a-b the point c lies, and 0 means on it. 128 bits
  // hold products that could overflow 64.
  auto orient = [](const G& a, const G& b, const G& c) {
    return Wide(b.x - a.x) * Wide(c.y - a.y) - Wide(b.y - a.y) * Wide(c.x - a.x);
  };
  auto inBox = [](const G& a, const G& b, const G& c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
  };
  // Segments binned into square cells about as large as an average segment.
  const double cell = std::max(100. * total / double(segments.size()), 1.);
  // Lengths of 3 and 5 units give cells of 100 * 8 / 2 = 400 grid steps. The lower limit of 1
  // avoids a division by zero when every segment has zero length. floor, unlike truncation, keeps
  // -1 and 1 in different cells.
  auto cellOf = [&](long long v) { return (long long)std::floor(double(v) / cell); };
  std::map<std::pair<long long, long long>, std::vector<size_t>> bins;
  // A segment enters every cell its bounding box touches. A point common to two segments lies in
  // both boxes, so the two share at least that point's cell.
  for (size_t k = 0; k < segments.size(); k++) {
    const S& g = segments[k];
    for (long long i = cellOf(std::min(g.a.x, g.b.x)); i <= cellOf(std::max(g.a.x, g.b.x)); i++)
      for (long long j = cellOf(std::min(g.a.y, g.b.y)); j <= cellOf(std::max(g.a.y, g.b.y)); j++)
        bins[{i, j}].push_back(k);
  }
  std::map<std::tuple<size_t, size_t, long long, long long>, Point> seen; // paths, where
  // A pair may meet in several bins and a touch may be found from both sides, so places are
  // rounded to tenths and kept once for each pair of paths: 12.31 and 12.34 both become 123.
  auto report = [&](const S& s, const S& t, double x, double y) {
    const auto key =
        std::make_tuple(std::min(s.path, t.path), std::max(s.path, t.path),
                        (long long)std::llround(x * 10.), (long long)std::llround(y * 10.));
    if (seen.insert({key, Point{x, y}}).second) found.push_back({{x, y}, s.path, t.path});
  };
  for (const auto& [key, members] : bins)
    for (size_t u = 0; u < members.size(); u++)
      for (size_t v = u + 1; v < members.size(); v++) {
        const S &s = segments[members[u]], &t = segments[members[v]];
        if (s.path == t.path) {
          const Path& p = paths[s.path];
          const size_t i = std::min(s.index, t.index), j = std::max(s.index, t.index);
          // Neighbours share a point by construction. In a closed square with 5 points and
          // segments 0 to 3, segments 0 and 3 are neighbours too, as 3 + 2 == 5.
          if (j - i <= 1 || (isClosed(p) && i == 0 && j + 2 == p.size())) continue;
        }
        // d1 and d2 place the ends of t relative to s, d3 and d4 the ends of s relative to t.
        const Wide d1 = orient(s.a, s.b, t.a), d2 = orient(s.a, s.b, t.b);
        const Wide d3 = orient(t.a, t.b, s.a), d4 = orient(t.a, t.b, s.b);
        if (((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) &&
            ((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0))) {
          // The fraction of the way from s.a to s.b: d3 = 2 and d4 = -6 give 0.25. The signs
          // differ here, so the divisor is not zero.
          const double f = double(d3) / double(d3 - d4);
          report(s, t, (double(s.a.x) + f * double(s.b.x - s.a.x)) / 100.,
                 (double(s.a.y) + f * double(s.b.y - s.a.y)) / 100.);
          continue;
        }
        if (d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0) {
          // Collinear: an overlap of positive length crosses.
          const bool xAxis = s.a.x != s.b.x;
          auto at = [&](const G& g) { return xAxis ? g.x : g.y; };
          // Stretches 0..4 and 3..7 give lo = 3 and hi = 4, an overlap; 0..4 and 4..7 give 4 and
          // 4, which only meet and are not reported. The place reported is the start of s, not
          // that of the overlap.
          const long long lo = std::max(std::min(at(s.a), at(s.b)), std::min(at(t.a), at(t.b)));
          const long long hi = std::min(std::max(at(s.a), at(s.b)), std::max(at(t.a), at(t.b)));
          if (hi > lo) report(s, t, double(s.a.x) / 100., double(s.a.y) / 100.);
          continue;
        }
        // A point of one on the other: a crossing when the paths go on past
        // it (a path that ends there only meets the other).
        auto touch = [&](const G& p, bool middle, const S& other, Wide d) {
          // d == 0 puts p on the other segment's line, and the box test then confines it to the
          // segment itself.
          if (d != 0 || !middle || !inBox(other.a, other.b, p)) return;
          const bool atOtherEnd = p == other.a || p == other.b;
          // Only matters when p is an end of other: then other's path must go on past that point
          // as well.
          const bool otherMiddle = p == other.a ? other.middleA : other.middleB;
          if (!atOtherEnd || otherMiddle) report(s, t, double(p.x) / 100., double(p.y) / 100.);
        };
        touch(t.a, t.middleA, s, d1);
        touch(t.b, t.middleB, s, d2);
        touch(s.a, s.middleA, t, d3);
        touch(s.b, s.middleB, t, d4);
      }
  return found;
}

double penUpTravel(const std::vector<Path>& paths, Point home) {
  double travel = 0.;
  Point at = home;
  for (const Path& p : paths) {
    // An empty path has no ends, so the pen stays where it was. The way back home after the last
    // path is not counted.
    if (p.empty()) continue;
    travel += std::hypot(p.front().x - at.x, p.front().y - at.y);
    at = p.back();
  }
  return travel;
}

size_t nearbyEnds(const std::vector<Path>& paths, double distance) {
  std::vector<std::pair<Point, size_t>> ends; // end point, path
  for (size_t p = 0; p < paths.size(); p++)
    if (!paths[p].empty() && !isClosed(paths[p])) {
      ends.push_back({paths[p].front(), p});
      ends.push_back({paths[p].back(), p});
    }
  // Sorted by x, the inner loop can stop at the first end whose x alone is farther away than
  // distance.
  std::sort(ends.begin(), ends.end(),
            [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
  size_t pairs = 0;
  for (size_t i = 0; i < ends.size(); i++)
    for (size_t j = i + 1; j < ends.size() && ends[j].first.x - ends[i].first.x <= distance; j++)
      pairs += std::hypot(ends[j].first.x - ends[i].first.x, ends[j].first.y - ends[i].first.y) <=
               distance;
  return pairs;
}

Box bounds(const std::vector<Path>& paths) {
  Box box;
  bool first = true;
  for (const Path& p : paths)
    for (const Point& q : p) {
      // Starts the box at the first point; from the zero box, points at 5 to 9 would give bounds
      // from 0 to 9.
      if (first) {
        box = {q.x, q.y, q.x, q.y};
        first = false;
      }
      box.x0 = std::min(box.x0, q.x);
      box.y0 = std::min(box.y0, q.y);
      box.x1 = std::max(box.x1, q.x);
      box.y1 = std::max(box.y1, q.y);
    }
  return box;
}

} // namespace SvgCheck

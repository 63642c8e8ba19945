#include "SvgCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

namespace SvgCheck {

namespace {

// The value of attribute `name` in the tag text; false when absent.
bool attribute(const std::string& tag, const std::string& name, std::string& value) {
  const std::string key = " " + name + "=\"";
  size_t at = tag.find(key);
  // A line break may stand before an attribute as well.
  if (at == std::string::npos) at = tag.find("\n" + name + "=\"");
  if (at == std::string::npos) return false;
  const size_t from = at + key.size(), to = tag.find('"', from);
  if (to == std::string::npos) return false;
  value = tag.substr(from, to - from);
  return true;
}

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
  if (end == begin) return false;
  at += size_t(end - begin);
  return true;
}

bool parseLength(const std::string& text, Length& length) {
  size_t at = 0;
  if (!number(text, at, length.value)) return false;
  length.unit = text.substr(at);
  return length.unit.empty() || length.unit == "mm" || length.unit == "cm" || length.unit == "in" ||
         length.unit == "px" || length.unit == "pt";
}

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

const Layer* Document::layer(const std::string& id) const {
  for (const Layer& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

std::vector<Path> Document::allPaths() const {
  std::vector<Path> all;
  for (const Layer& l : layers) all.insert(all.end(), l.paths.begin(), l.paths.end());
  return all;
}

Document parse(const std::string& text) {
  Document doc;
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
      for (double& v : doc.viewBox)
        if (!number(box, at, v)) fail("bad viewBox in " + tag);
      doc.inkscapeNamespace =
          attribute(tag, "xmlns:inkscape") == "http://www.inkscape.org/namespaces/inkscape";
    } else if (startsWith(tag, "<g")) {
      if (depth > 0) doc.unexpected.push_back("nested <g");
      depth++;
      Layer layer;
      layer.id = attribute(tag, "id");
      layer.label = attribute(tag, "inkscape:label");
      layer.groupMode = attribute(tag, "inkscape:groupmode");
      doc.layers.push_back(layer);
    } else if (startsWith(tag, "</g")) {
      if (depth == 0) fail("</g> without <g>");
      depth = std::max(0, depth - 1);
    } else if (startsWith(tag, "<polyline")) {
      if (depth == 0) {
        doc.unexpected.push_back("<polyline outside a group");
        continue;
      }
      Path path;
      std::string points;
      if (!attribute(tag, "points", points)) fail("polyline without points");
      size_t at = 0;
      double x = 0., y = 0.;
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
      doc.unexpected.push_back(tag.substr(0, tag.find_first_of(" >")));
    }
  }
  if (depth != 0) fail("unclosed <g>");
  return doc;
}

bool isClosed(const Path& path) {
  return path.size() > 2 && path.front().x == path.back().x && path.front().y == path.back().y;
}

double length(const Path& path) {
  double sum = 0.;
  for (size_t i = 1; i < path.size(); i++)
    sum += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  return sum;
}

std::vector<Crossing> crossings(const std::vector<Path>& paths) {
  std::vector<Segment> segments;
  double total = 0.;
  for (size_t p = 0; p < paths.size(); p++)
    for (size_t i = 1; i < paths[p].size(); i++) {
      segments.push_back({paths[p][i - 1], paths[p][i], p, i - 1});
      total += std::hypot(paths[p][i].x - paths[p][i - 1].x, paths[p][i].y - paths[p][i - 1].y);
    }
  std::vector<Crossing> found;
  if (segments.empty()) return found;
  // Segments binned into square cells about as large as an average segment;
  // a crossing is reported by the cell that holds its point only.
  const double cell = std::max(total / double(segments.size()), 1e-3);
  auto cellOf = [&](double v) { return (long long)std::floor(v / cell); };
  std::map<std::pair<long long, long long>, std::vector<size_t>> grid;
  for (size_t s = 0; s < segments.size(); s++) {
    const Segment& g = segments[s];
    for (long long i = cellOf(std::min(g.a.x, g.b.x)); i <= cellOf(std::max(g.a.x, g.b.x)); i++)
      for (long long j = cellOf(std::min(g.a.y, g.b.y)); j <= cellOf(std::max(g.a.y, g.b.y)); j++)
        grid[{i, j}].push_back(s);
  }
  for (const auto& [key, members] : grid)
    for (size_t u = 0; u < members.size(); u++)
      for (size_t v = u + 1; v < members.size(); v++) {
        const Segment &s = segments[members[u]], &t = segments[members[v]];
        if (neighbours(s, t, paths)) continue;
        const double d1 = cross(s.a, s.b, t.a), d2 = cross(s.a, s.b, t.b);
        const double d3 = cross(t.a, t.b, s.a), d4 = cross(t.a, t.b, s.b);
        if (!((d1 < 0. && d2 > 0.) || (d1 > 0. && d2 < 0.))) continue;
        if (!((d3 < 0. && d4 > 0.) || (d3 > 0. && d4 < 0.))) continue;
        const double f = d3 / (d3 - d4);
        const Point at{s.a.x + f * (s.b.x - s.a.x), s.a.y + f * (s.b.y - s.a.y)};
        if (cellOf(at.x) != key.first || cellOf(at.y) != key.second) continue;
        found.push_back({at, s.path, t.path});
      }
  // Points in the middle of paths, met twice.
  std::map<std::pair<double, double>, size_t> middle; // point, the path it was first met in
  for (size_t p = 0; p < paths.size(); p++) {
    const Path& path = paths[p];
    const bool closed = isClosed(path);
    for (size_t i = closed ? 0 : 1; i + 1 < path.size(); i++) {
      const auto [it, fresh] = middle.insert({{path[i].x, path[i].y}, p});
      if (!fresh) found.push_back({path[i], it->second, p});
    }
  }
  return found;
}

double penUpTravel(const std::vector<Path>& paths, Point home) {
  double travel = 0.;
  Point at = home;
  for (const Path& p : paths) {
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

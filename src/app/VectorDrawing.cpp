// Line drawings of a view: the stripe curves and the silhouette, cut by a
// software depth buffer of the surface, laid out on the canvas, freed of
// crossings, ordered for the pen and written as SVG.
#include "VectorDrawing.h"
#include "Diagnostics.h"
#include "FileWrite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>

namespace Korvo {

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
// Segments are sampled at this spacing (pixels) for the visibility test.
const double kSampleSpacing = 0.5;
// A rim point is seen against the pixel centres this many pixels around it.
const double kRimReach = 1.5;
// Rounds of neighbour averaging of the vertex normals for the contour.
const int kNormalSmoothing = 2;
// A segment never gets more samples than this (a segment crossing the eye
// plane can project to an enormous length).
const int kMaxSamples = 1 << 16;

// Nearest depth of the surface at every pixel centre; infinity where no
// triangle covers it.
class DepthBuffer {
public:
  DepthBuffer(const Mesh& mesh, const ViewProjection& view)
      : w(view.width()), h(view.height()),
        depth(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), kInfinity) {
    std::vector<ViewProjection::Pixel> at(mesh.vertices.size());
    for (size_t v = 0; v < mesh.vertices.size(); v++)
      at[v] = view.project(mesh.vertices[v].position);
    for (const Face& f : mesh.faces) {
      if (f.isBoundary()) continue;
      HalfEdgeCIter q = f.he;
      rasterise(at[size_t(q->vertex->index)], at[size_t(q->next->vertex->index)],
                at[size_t(q->next->next->vertex->index)]);
    }
  }

  // The nearest depth at the pixel that holds (x, y); infinity outside the
  // window or where no triangle covers the pixel's centre.
  double nearestAt(double x, double y) const {
    const int i = int(std::floor(x)), j = int(std::floor(y));
    if (i < 0 || j < 0 || i >= w || j >= h) return kInfinity;
    return depth[size_t(j) * size_t(w) + size_t(i)];
  }

  // The farthest of the nearest depths at the pixel centres within `reach`
  // pixels of (x, y) along both axes.
  double farthestAround(double x, double y, double reach) const {
    double farthest = 0.;
    for (double j = std::ceil(y - reach - 0.5) + 0.5; j <= y + reach; j += 1.)
      for (double i = std::ceil(x - reach - 0.5) + 0.5; i <= x + reach; i += 1.)
        farthest = std::max(farthest, nearestAt(i, j));
    return farthest;
  }

private:
  // Depth is interpolated as its inverse, which is affine in window
  // coordinates under a perspective.
  void rasterise(const ViewProjection::Pixel& a, const ViewProjection::Pixel& b,
                 const ViewProjection::Pixel& c) {
    const double near = ViewProjection::nearPlane;
    if (!(a.depth > near && b.depth > near && c.depth > near)) return;
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(std::fabs(area) > 0.) || !std::isfinite(area)) return;
    const int i0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int i1 = std::min(w - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int j0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int j1 = std::min(h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int j = j0; j <= j1; j++)
      for (int i = i0; i <= i1; i++) {
        const double x = i + 0.5, y = j + 0.5;
        const double wa = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / area;
        const double wb = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / area;
        const double wc = 1. - wa - wb;
        if (wa < 0. || wb < 0. || wc < 0.) continue;
        const double d = 1. / (wa / a.depth + wb / b.depth + wc / c.depth);
        double& slot = depth[size_t(j) * size_t(w) + size_t(i)];
        slot = std::min(slot, d);
      }
  }

  int w, h;
  std::vector<double> depth;
};

class Clipper {
public:
  Clipper(const Mesh& mesh, const ViewProjection& view, const DrawingOptions& options)
      : view(view), buffer(mesh, view), options(options) {}

  // Appends the visible runs of the polyline (closed: its last point joins
  // the first) to paths. A rim is seen against the farthest of the pixel
  // centres around each point.
  void clip(const std::vector<Vector>& points, bool closed, bool rim,
            std::vector<DrawingPath>& paths) const {
    const size_t n = points.size();
    if (n < 2) return;
    std::vector<DrawingPath> runs;
    DrawingPath run;
    bool firstVisible = false, lastVisible = false;
    const size_t segments = closed ? n : n - 1;
    for (size_t s = 0; s < segments; s++) {
      const Vector& a = points[s];
      const Vector& b = points[(s + 1) % n];
      ViewProjection::Pixel pa = view.project(a), pb = view.project(b);
      double length = std::hypot(pb.x - pa.x, pb.y - pa.y);
      int samples = std::isfinite(length)
                        ? std::clamp(int(std::ceil(length / kSampleSpacing)), 1, kMaxSamples)
                        : 1;
      for (int k = (s == 0 ? 0 : 1); k <= samples; k++) {
        const double t = double(k) / samples;
        const ViewProjection::Pixel p = k == 0         ? pa
                                        : k == samples ? pb
                                                       : view.project(a + t * (b - a));
        const bool visible = isVisible(p, rim);
        if (s == 0 && k == 0) firstVisible = visible;
        lastVisible = visible;
        if (visible) {
          run.push_back(DrawingPoint{p.x, p.y});
        } else if (!run.empty()) {
          runs.push_back(std::move(run));
          run.clear();
        }
      }
    }
    if (!run.empty()) runs.push_back(std::move(run));
    // A closed curve seen from its start to its end continues into its start.
    if (closed && firstVisible && lastVisible && runs.size() > 1) {
      DrawingPath& last = runs.back();
      last.insert(last.end(), runs.front().begin() + 1, runs.front().end());
      runs.front() = std::move(last);
      runs.pop_back();
    }
    for (DrawingPath& r : runs) {
      thinPath(r, options.minSegment);
      if (r.size() >= 2) paths.push_back(std::move(r));
    }
  }

private:
  bool isVisible(const ViewProjection::Pixel& p, bool rim) const {
    if (!(p.depth > ViewProjection::nearPlane)) return false;
    if (!(p.x >= 0. && p.y >= 0. && p.x < view.width() && p.y < view.height())) return false;
    const double surface =
        rim ? buffer.farthestAround(p.x, p.y, kRimReach) : buffer.nearestAt(p.x, p.y);
    return p.depth <= surface * (1. + options.depthTolerance);
  }

  const ViewProjection& view;
  DepthBuffer buffer;
  DrawingOptions options;
};

using Chain = std::pair<std::vector<Vector>, bool>; // points, closed

// Where the surface turns away from the eye: the zero set of
// g = n . (eye - p), linear over each face, with unit area-weighted vertex
// normals n. Each edge whose two vertices differ in sign holds one point of
// it (the same for both faces); each face joins its edges' points in pairs
// along its loop. Chains end on boundary edges; the rest are loops.
std::vector<Chain> contourChains(const Mesh& mesh, const Vector& eye) {
  const size_t nV = mesh.vertices.size(), nE = mesh.edges.size();
  std::vector<Vector> normal(nV, Vector(0., 0., 0.));
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    // Newell's sum: twice the area vector, for any polygon.
    Vector area(0., 0., 0.);
    HalfEdgeCIter h = f.he;
    do {
      area += cross(h->vertex->position, h->next->vertex->position);
      h = h->next;
    } while (h != f.he);
    do {
      normal[size_t(h->vertex->index)] += area;
      h = h->next;
    } while (h != f.he);
  }
  // A scanned surface turns to and fro near its rim: the unit normals are
  // averaged over each vertex's neighbours twice, so the contour follows the
  // shape rather than the noise (it stays on the surface, within the faces).
  for (int round = 0; round < kNormalSmoothing; round++) {
    std::vector<Vector> unit(nV, Vector(0., 0., 0.));
    for (size_t v = 0; v < nV; v++) {
      const double length = normal[v].norm();
      if (length > 0.) unit[v] = normal[v] / length;
    }
    normal = unit;
    for (const Edge& e : mesh.edges) {
      const size_t a = size_t(e.he->vertex->index), b = size_t(e.he->flip->vertex->index);
      normal[a] += unit[b];
      normal[b] += unit[a];
    }
  }
  std::vector<double> g(nV, 0.);
  for (size_t v = 0; v < nV; v++) {
    const double length = normal[v].norm();
    if (length > 0.) g[v] = dot(normal[v] / length, eye - mesh.vertices[v].position);
  }
  auto front = [&](VertexCIter v) { return g[size_t(v->index)] >= 0.; };

  std::vector<char> crossed(nE, 0);
  std::vector<Vector> at(nE);
  for (size_t e = 0; e < nE; e++) {
    HalfEdgeCIter h = mesh.edges[e].he;
    VertexCIter a = h->vertex, b = h->flip->vertex;
    if (front(a) == front(b)) continue;
    const double ga = g[size_t(a->index)], gb = g[size_t(b->index)];
    crossed[e] = 1;
    at[e] = a->position + (ga / (ga - gb)) * (b->position - a->position);
  }
  const int kNoLink = -1;
  std::vector<std::array<int, 2>> link(nE, {kNoLink, kNoLink});
  auto attach = [&](int e, int f) {
    std::array<int, 2>& l = link[size_t(e)];
    (l[0] == kNoLink ? l[0] : l[1]) = f; // an edge has two faces
  };
  auto connect = [&](int e, int f) {
    if (e == f || link[size_t(e)][1] != kNoLink || link[size_t(f)][1] != kNoLink) return;
    attach(e, f);
    attach(f, e);
  };
  std::vector<int> crossings;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    crossings.clear();
    HalfEdgeCIter h = f.he;
    // Start the pairing on an edge that leaves the front side, so that a
    // polygon with four crossings pairs them along its front regions.
    HalfEdgeCIter start = f.he;
    do {
      if (front(h->vertex) && !front(h->next->vertex)) {
        start = h;
        break;
      }
      h = h->next;
    } while (h != f.he);
    h = start;
    do {
      const int e = int(h->edge - mesh.edges.data());
      if (crossed[size_t(e)]) crossings.push_back(e);
      h = h->next;
    } while (h != start);
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) connect(crossings[k], crossings[k + 1]);
  }

  std::vector<Chain> chains;
  std::vector<char> used(nE, 0);
  auto walk = [&](int e) {
    std::vector<Vector> points;
    const int first = e;
    bool closed = false;
    for (;;) {
      used[size_t(e)] = 1;
      points.push_back(at[size_t(e)]);
      int next = kNoLink;
      for (int l : link[size_t(e)])
        if (l != kNoLink && !used[size_t(l)]) {
          next = l;
          break;
        }
      if (next == kNoLink) {
        closed = points.size() > 2 && (link[size_t(e)][0] == first || link[size_t(e)][1] == first);
        break;
      }
      e = next;
    }
    if (points.size() >= 2) chains.emplace_back(std::move(points), closed);
  };
  for (size_t e = 0; e < nE; e++)
    if (crossed[e] && !used[e] && (link[e][0] == kNoLink || link[e][1] == kNoLink)) walk(int(e));
  for (size_t e = 0; e < nE; e++)
    if (crossed[e] && !used[e]) walk(int(e));

  // The boundary loops, each a closed chain of its vertices.
  for (const Face& f : mesh.faces) {
    if (!f.isBoundary()) continue;
    std::vector<Vector> points;
    HalfEdgeCIter h = f.he;
    do {
      points.push_back(h->vertex->position);
      h = h->next;
    } while (h != f.he);
    if (points.size() >= 2) chains.emplace_back(std::move(points), points.size() > 2);
  }
  return chains;
}

std::string layerId(int coordinate, bool bandEdge) {
  return "coordinate" + std::to_string(coordinate) + (bandEdge ? "_edges" : "");
}

std::string layerLabel(int coordinate, bool bandEdge) {
  return "coordinate " + std::to_string(coordinate) + (bandEdge ? " band edges" : "");
}

void writeCoordinate(std::ostream& out, double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", x);
  std::string text(buffer);
  // "12.50" -> "12.5", "3.00" -> "3".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  out << text;
}

void writeLayer(std::ostream& out, const DrawingLayer& layer, double strokeWidth) {
  out << "<g id=\"" << layer.id << "\" inkscape:groupmode=\"layer\" inkscape:label=\""
      << layer.label << "\" fill=\"none\" stroke=\"#000\" stroke-width=\"";
  writeCoordinate(out, strokeWidth);
  out << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  for (const DrawingPath& path : layer.paths) {
    out << "<polyline points=\"";
    for (size_t i = 0; i < path.size(); i++) {
      if (i) out << ' ';
      writeCoordinate(out, path[i].x);
      out << ',';
      writeCoordinate(out, path[i].y);
    }
    out << "\"/>\n";
  }
  out << "</g>\n";
}

// Coordinates are written, and crossings tested, on this grid of canvas units.
const double kGrid = 0.01;
// A curve cut at a crossing stops this many pixels of the view short of it.
const double kClearance = 0.5;

} // namespace

std::string parsePaperSize(const std::string& text, DrawingPage& page) {
  std::string lower;
  for (char c : text) lower += char(std::tolower((unsigned char)c));
  struct Named {
    const char* name;
    double width, height;
  };
  for (const Named& n :
       {Named{"a4", 210., 297.}, Named{"a3", 297., 420.}, Named{"letter", 215.9, 279.4}})
    if (lower == n.name) {
      page.width = n.width;
      page.height = n.height;
      return "";
    }
  std::string why =
      "--paper must be A4, A3, letter or WIDTHxHEIGHT in millimetres, not '" + text + "'";
  const size_t x = lower.find('x');
  if (x == std::string::npos) return why;
  double size[2];
  const std::string parts[2] = {lower.substr(0, x), lower.substr(x + 1)};
  for (int k = 0; k < 2; k++) {
    const std::string& part = parts[k];
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return why;
    char* end = nullptr;
    size[k] = std::strtod(part.c_str(), &end);
    if (end != part.c_str() + part.size() || !std::isfinite(size[k]) || size[k] <= 0.) return why;
  }
  page.width = size[0];
  page.height = size[1];
  return "";
}

const DrawingLayer* LineDrawing::layer(const std::string& id) const {
  for (const DrawingLayer& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

LineDrawing drawView(const Mesh& mesh, const std::vector<StripeCurve>& curves,
                     const ViewProjection& view, const DrawingOptions& options) {
  LineDrawing drawing;
  drawing.width = view.width();
  drawing.height = view.height();
  double shiftX = 0., shiftY = 0.;
  const DrawingPage& page = options.page;
  if (page.onPaper() && view.width() > 0 && view.height() > 0) {
    drawing.width = page.width;
    drawing.height = page.height;
    drawing.unit = "mm";
    const double roomX = std::max(0., page.width - 2. * page.margin);
    const double roomY = std::max(0., page.height - 2. * page.margin);
    drawing.scale = std::min(roomX / view.width(), roomY / view.height());
    shiftX = 0.5 * (page.width - drawing.scale * view.width());
    shiftY = 0.5 * (page.height - drawing.scale * view.height());
  }

  // The layers: centre lines of every computed coordinate, band edges where
  // the curves hold them, the silhouette.
  const int computed = int(std::min(options.coordinates, 2u));
  int coordinates = computed;
  bool bandEdges[2] = {false, false};
  for (const StripeCurve& c : curves) {
    coordinates = std::max(coordinates, c.coordinate + 1);
    if (c.bandEdge && c.coordinate >= 0 && c.coordinate < 2) bandEdges[c.coordinate] = true;
  }
  coordinates = std::min(coordinates, 2);
  for (int k = 0; k < coordinates; k++)
    for (bool edges : {false, true})
      if (!edges || bandEdges[k])
        drawing.layers.push_back({layerId(k, edges), layerLabel(k, edges), {}});
  const size_t silhouette = drawing.layers.size();
  drawing.layers.push_back({"silhouette", "silhouette", {}});
  if (view.width() <= 0 || view.height() <= 0) return drawing;

  Clipper clipper(mesh, view, options);
  std::vector<Vector> points;
  for (const StripeCurve& c : curves) {
    const DrawingLayer* target = drawing.layer(layerId(c.coordinate, c.bandEdge));
    if (!target) continue;
    points.clear();
    for (const CurvePoint& p : c.points) points.push_back(p.position);
    clipper.clip(points, c.closed, false,
                 drawing.layers[size_t(target - drawing.layers.data())].paths);
  }
  if (options.silhouette) {
    std::vector<DrawingPath>& rim = drawing.layers[silhouette].paths;
    for (const auto& [chain, closed] : contourChains(mesh, view.eye()))
      clipper.clip(chain, closed, true, rim);
    joinNearbyEnds(rim, options.joinDistance, options.minSegment);
    joinAtJunctions(rim, options.joinDistance, options.minSegment);
    // What is left shorter than a join would be a dot of the pen.
    rim.erase(
        std::remove_if(rim.begin(), rim.end(),
                       [&](const DrawingPath& p) { return pathLength(p) < options.joinDistance; }),
        rim.end());
  }

  for (size_t l = 0; l < drawing.layers.size(); l++) {
    std::vector<DrawingPath>& paths = drawing.layers[l].paths;
    for (DrawingPath& path : paths)
      for (DrawingPoint& p : path) p = {shiftX + drawing.scale * p.x, shiftY + drawing.scale * p.y};
    snapToGrid(paths, kGrid);
    if (l != silhouette)
      removeCrossings(paths, kGrid, kClearance * drawing.scale, options.spurLength * drawing.scale);
    orderForPen(paths, DrawingPoint{0., 0.});
  }
  return drawing;
}

int writeSvg(std::ostream& out, const LineDrawing& drawing, double lineWidth) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"";
  writeCoordinate(out, drawing.width);
  out << drawing.unit << "\" height=\"";
  writeCoordinate(out, drawing.height);
  out << drawing.unit << "\" viewBox=\"0 0 ";
  writeCoordinate(out, drawing.width);
  out << ' ';
  writeCoordinate(out, drawing.height);
  out << "\">\n";
  for (const DrawingLayer& layer : drawing.layers)
    writeLayer(out, layer, lineWidth * drawing.scale);
  out << "</svg>\n";
  out.flush();
  return out.fail() ? 1 : 0;
}

int writeSvg(const std::string& path, const LineDrawing& drawing, double lineWidth) {
  const FileWriteResult result =
      writeFile(path, [&](std::ostream& out) { writeSvg(out, drawing, lineWidth); });
  if (!result.ok) {
    reportRefusal("drawing.unwritable",
                  "Error writing to drawing file " + path + ": " + result.reason, "");
    return 1;
  }
  return 0;
}

} // namespace Korvo

// Line drawings of a view: the stripe curves and the silhouette, cut by a
// software depth buffer of the surface, thinned and written as SVG.
#include "VectorDrawing.h"
#include "FileWrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

namespace Korvo {

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
// Segments are sampled at this spacing (pixels) for the visibility test.
const double kSampleSpacing = 0.5;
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
  // the first) to paths.
  void clip(const std::vector<Vector>& points, bool closed, std::vector<DrawingPath>& paths) const {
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
        const bool visible = isVisible(p);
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
      thin(r);
      if (r.size() >= 2) paths.push_back(std::move(r));
    }
  }

private:
  bool isVisible(const ViewProjection::Pixel& p) const {
    if (!(p.depth > ViewProjection::nearPlane)) return false;
    if (!(p.x >= 0. && p.y >= 0. && p.x < view.width() && p.y < view.height())) return false;
    return p.depth <= buffer.nearestAt(p.x, p.y) * (1. + options.depthTolerance);
  }

  // Keeps a point only when it lies at least minSegment from the last kept
  // one; the path's end is kept in place of a closer last point.
  void thin(DrawingPath& path) const {
    if (path.size() < 2) return;
    const double min2 = options.minSegment * options.minSegment;
    auto far = [&](const DrawingPoint& p, const DrawingPoint& q) {
      double dx = p.x - q.x, dy = p.y - q.y;
      return dx * dx + dy * dy >= min2;
    };
    DrawingPath kept{path.front()};
    for (size_t i = 1; i + 1 < path.size(); i++)
      if (far(path[i], kept.back())) kept.push_back(path[i]);
    const DrawingPoint& end = path.back();
    while (kept.size() > 1 && !far(end, kept.back())) kept.pop_back();
    if (far(end, kept.back())) kept.push_back(end);
    path = kept.size() >= 2 ? std::move(kept) : DrawingPath();
  }

  const ViewProjection& view;
  DepthBuffer buffer;
  DrawingOptions options;
};

// Silhouette and boundary edges chained into polylines through shared
// vertices; open chains first, then loops.
std::vector<std::pair<std::vector<Vector>, bool>> silhouetteChains(const Mesh& mesh,
                                                                   const Vector& eye) {
  auto facesEye = [&](FaceCIter f) { return dot(f->normal(), eye - f->barycenter()) > 0.; };
  std::vector<char> front(mesh.faces.size());
  for (size_t f = 0; f < mesh.faces.size(); f++)
    front[f] = !mesh.faces[f].isBoundary() && facesEye(&mesh.faces[f]);

  std::vector<std::vector<int>> at(mesh.vertices.size()); // silhouette edges at each vertex
  std::vector<int> chosen;
  for (size_t e = 0; e < mesh.edges.size(); e++) {
    HalfEdgeCIter h = mesh.edges[e].he;
    FaceCIter F = h->face, G = h->flip->face;
    const bool boundary = F->isBoundary() || G->isBoundary();
    if (F->isBoundary() && G->isBoundary()) continue;
    if (!boundary && front[size_t(F->index)] == front[size_t(G->index)]) continue;
    at[size_t(h->vertex->index)].push_back(int(e));
    at[size_t(h->flip->vertex->index)].push_back(int(e));
    chosen.push_back(int(e));
  }
  std::vector<char> used(mesh.edges.size(), 0);
  std::vector<std::pair<std::vector<Vector>, bool>> chains;
  auto other = [&](int e, int v) {
    HalfEdgeCIter h = mesh.edges[size_t(e)].he;
    return h->vertex->index == v ? h->flip->vertex->index : h->vertex->index;
  };
  auto walk = [&](int v, int e) {
    std::vector<Vector> points{mesh.vertices[size_t(v)].position};
    const int start = v;
    for (;;) {
      used[size_t(e)] = 1;
      v = other(e, v);
      points.push_back(mesh.vertices[size_t(v)].position);
      if (v == start || at[size_t(v)].size() != 2) break;
      int next = at[size_t(v)][0] == e ? at[size_t(v)][1] : at[size_t(v)][0];
      if (used[size_t(next)]) break;
      e = next;
    }
    const bool closed = points.size() > 2 && v == start;
    if (closed) points.pop_back();
    chains.emplace_back(std::move(points), closed);
  };
  for (size_t v = 0; v < at.size(); v++)
    if (at[v].size() != 2)
      for (int e : at[v])
        if (!used[size_t(e)]) walk(int(v), e);
  for (int e : chosen)
    if (!used[size_t(e)]) walk(mesh.edges[size_t(e)].he->vertex->index, e);
  return chains;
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

void writeGroup(std::ostream& out, const char* id, const std::vector<DrawingPath>& paths,
                double lineWidth) {
  out << "<g id=\"" << id << "\" fill=\"none\" stroke=\"#000\" stroke-width=\"";
  writeCoordinate(out, lineWidth);
  out << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  for (const DrawingPath& path : paths) {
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

} // namespace

LineDrawing drawView(const Mesh& mesh, const std::vector<StripeCurve>& curves,
                     const ViewProjection& view, const DrawingOptions& options) {
  LineDrawing drawing;
  drawing.width = view.width();
  drawing.height = view.height();
  if (view.width() <= 0 || view.height() <= 0) return drawing;
  Clipper clipper(mesh, view, options);
  std::vector<Vector> points;
  for (const StripeCurve& c : curves) {
    points.clear();
    for (const CurvePoint& p : c.points) points.push_back(p.position);
    clipper.clip(points, c.closed, drawing.curves);
  }
  if (options.silhouette)
    for (const auto& [chain, closed] : silhouetteChains(mesh, view.eye()))
      clipper.clip(chain, closed, drawing.silhouette);
  return drawing;
}

int writeSvg(std::ostream& out, const LineDrawing& drawing, double lineWidth) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << drawing.width << "\" height=\""
      << drawing.height << "\" viewBox=\"0 0 " << drawing.width << ' ' << drawing.height << "\">\n";
  writeGroup(out, "curves", drawing.curves, lineWidth);
  writeGroup(out, "silhouette", drawing.silhouette, lineWidth);
  out << "</svg>\n";
  out.flush();
  return out.fail() ? 1 : 0;
}

int writeSvg(const std::string& path, const LineDrawing& drawing, double lineWidth) {
  const FileWriteResult result =
      writeFile(path, [&](std::ostream& out) { writeSvg(out, drawing, lineWidth); });
  if (!result.ok) {
    std::cerr << "Error writing to drawing file " << path << ": " << result.reason << std::endl;
    return 1;
  }
  return 0;
}

} // namespace Korvo

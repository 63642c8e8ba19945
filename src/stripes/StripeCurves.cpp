// Level lines of the stripe coordinates, traced triangle by triangle and
// chained across edges into polylines; OBJ and PLY output.
#include "StripeCurves.h"
#include "Diagnostics.h"
#include "FileWrite.h"
#include "StageTimes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace Korvo {

namespace {

const double kTwoPi = 2. * M_PI;
// Crossings of the two faces of an edge that are this close (as a fraction of
// the edge) are the same crossing when the faces disagree about their number.
const double kMatchTolerance = 1e-6;
// An edge over which a coordinate changes by more periods than this carries no
// usable pattern (the values are not a stripe coordinate).
const double kMaxPeriodsPerEdge = 1e6;

const int kNone = -1;   // no partner across the edge
const int kCentre = -2; // runs to the centre of its face

enum class FaceKind : char {
  Skipped,  // boundary loop or not a triangle
  Regular,  // no winding, no field singularity
  Winding,  // the coordinate winds around the face
  Singular, // the line field has a singularity in the face
};

// The levels c + P m for all integers m.
struct LevelFamily {
  double offset;
  double period;
  bool bandEdge;
};

// One crossing of a level with a face's edge.
struct Node {
  Vector position;
  double s;        // position along the halfedge, 0 at its tail, 1 at its head
  long long level; // m of the level c + P m in the face's own values
  int face;
  int edge;
  int inFace; // partner node in the same face, or kCentre
  int across; // partner node in the face across the edge, or kNone
};

size_t halfedgeSlot(const Mesh& mesh, HalfEdgeCIter h) { return size_t(h - mesh.halfedges.data()); }
size_t faceSlot(const Mesh& mesh, FaceCIter f) { return size_t(f - mesh.faces.data()); }

bool isTriangle(FaceCIter f) { return f->he->next->next->next == f->he; }

// Faces around which the line field turns (non-zero index) or whose edges
// change sheet an odd number of times. The index rounds the field's turning
// while the sheet flags compare neighbouring directions, and where the field
// turns fast the two can disagree; the stripe integration then reads such a
// face as regular although its corner values do not match its neighbours'.
// The parity of a face's sheet changes is the same for both coordinates.
std::vector<char> singularFaces(const PatternView& pattern) {
  const Mesh& mesh = pattern.mesh;
  const StripeCoordinates& stripes = pattern.stripes;
  std::vector<char> singular(mesh.faces.size(), 0);
  for (size_t f = 0; f < mesh.faces.size(); f++) {
    const Face& face = mesh.faces[f];
    if (face.isBoundary() || !isTriangle(&face)) continue;
    HalfEdgeCIter h = face.he;
    const int crossings = int(stripes.crossesSheets(h)) + int(stripes.crossesSheets(h->next)) +
                          int(stripes.crossesSheets(h->next->next));
    singular[f] = fieldIndex(pattern.operators, pattern.field, face) != 0. || crossings % 2 != 0;
  }
  return singular;
}

std::vector<FaceKind> faceKinds(const Mesh& mesh, const StripeCoordinates& stripes,
                                const std::vector<char>& singular, int coordinate) {
  std::vector<FaceKind> kind(mesh.faces.size(), FaceKind::Skipped);
  for (size_t f = 0; f < mesh.faces.size(); f++) {
    const Face& face = mesh.faces[f];
    if (face.isBoundary() || !isTriangle(&face)) continue;
    if (singular[f])
      kind[f] = FaceKind::Singular;
    else if (stripes.paramIndex[f][size_t(coordinate)] != 0.)
      kind[f] = FaceKind::Winding;
    else
      kind[f] = FaceKind::Regular;
  }
  return kind;
}

// The values at the tail and the head of each of a triangle's halfedges (in
// loop order from face.he), with the winding spread taken back: the corners
// after the first get n 2 pi/3 and n 4 pi/3 back, and the closing edge ends
// at the first corner's value plus n full periods.
void edgeValues(const StripeCoordinates& stripes, const Face& face, int coordinate, double tail[3],
                double head[3]) {
  const double n = stripes.paramIndex[size_t(face.index)][size_t(coordinate)];
  HalfEdgeCIter q = face.he;
  auto value = [&](HalfEdgeCIter h) { return stripes.texcoord[size_t(h->index)][coordinate]; };
  const double a = value(q);
  const double b = value(q->next) + kTwoPi * n / 3.;
  const double c = value(q->next->next) + 2. * kTwoPi * n / 3.;
  tail[0] = a, head[0] = b;
  tail[1] = b, head[1] = c;
  tail[2] = c, head[2] = a + kTwoPi * n;
}

// Calls emit(m, s) for every level c + P m in (min(ta, tb), max(ta, tb)], in
// order of s along the edge from ta to tb. The half-open interval makes each
// level cross a triangle's loop an even number of times.
template <class Emit>
void forEachCrossing(double ta, double tb, const LevelFamily& family, Emit emit) {
  if (!std::isfinite(ta) || !std::isfinite(tb) || ta == tb) return;
  const double lo = std::min(ta, tb), hi = std::max(ta, tb);
  const double c = family.offset, P = family.period;
  if ((hi - lo) / P > kMaxPeriodsPerEdge) return;
  auto level = [&](long long m) { return c + P * double(m); };
  long long first = (long long)std::floor((lo - c) / P) + 1;
  while (level(first) <= lo) first++;
  while (level(first - 1) > lo) first--;
  long long last = (long long)std::floor((hi - c) / P);
  while (level(last) > hi) last--;
  while (level(last + 1) <= hi) last++;
  auto at = [&](long long m) {
    double s = (level(m) - ta) / (tb - ta);
    emit(m, std::clamp(s, 0., 1.));
  };
  if (ta < tb)
    for (long long m = first; m <= last; m++) at(m);
  else
    for (long long m = last; m >= first; m--) at(m);
}

class CurveTracer {
public:
  CurveTracer(const PatternView& pattern, const std::vector<char>& singular, int coordinate,
              const LevelFamily& family)
      : mesh(pattern.mesh), stripes(pattern.stripes), coordinate(coordinate), family(family),
        kind(faceKinds(pattern.mesh, pattern.stripes, singular, coordinate)) {}

  void trace(std::vector<StripeCurve>& curves) {
    placeNodes();
    joinWithinFaces();
    joinAcrossEdges();
    chain(curves);
  }

private:
  const Mesh& mesh;
  const StripeCoordinates& stripes;
  const int coordinate;
  const LevelFamily family;
  const std::vector<FaceKind> kind;
  std::vector<Node> nodes;
  std::vector<int> start; // nodes of halfedge slot h: [start[h], start[h + 1])

  FaceKind kindOf(FaceCIter f) const { return kind[faceSlot(mesh, f)]; }

  // A singular face takes the crossings of its edges from a regular or
  // winding neighbour, so the curves that arrive there run into its centre.
  bool borrows(HalfEdgeCIter h) const {
    FaceKind other = kindOf(h->flip->face);
    return kindOf(h->face) == FaceKind::Singular &&
           (other == FaceKind::Regular || other == FaceKind::Winding);
  }

  template <class Emit>
  void ownCrossings(HalfEdgeCIter h, int corner, Emit emit) const {
    double tail[3], head[3];
    edgeValues(stripes, *h->face, coordinate, tail, head);
    forEachCrossing(tail[corner], head[corner], family, emit);
  }

  void placeNodes() {
    const size_t nH = mesh.halfedges.size();
    std::vector<int> count(nH, 0);
    // Own crossings first: borrowed ones copy a neighbour's count.
    for (const Face& face : mesh.faces) {
      if (kindOf(&face) == FaceKind::Skipped) continue;
      HalfEdgeCIter h = face.he;
      for (int corner = 0; corner < 3; corner++, h = h->next) {
        if (borrows(h)) continue;
        ownCrossings(h, corner, [&](long long, double) { count[halfedgeSlot(mesh, h)]++; });
      }
    }
    for (const Face& face : mesh.faces) {
      if (kindOf(&face) != FaceKind::Singular) continue;
      HalfEdgeCIter h = face.he;
      for (int corner = 0; corner < 3; corner++, h = h->next)
        if (borrows(h)) count[halfedgeSlot(mesh, h)] = count[halfedgeSlot(mesh, h->flip)];
    }
    start.assign(nH + 1, 0);
    for (size_t h = 0; h < nH; h++) start[h + 1] = start[h] + count[h];
    nodes.resize(size_t(start[nH]));

    auto make = [&](HalfEdgeCIter h, double s, long long level) {
      Vector a = h->vertex->position, b = h->next->vertex->position;
      return Node{a + s * (b - a),
                  s,
                  level,
                  int(faceSlot(mesh, h->face)),
                  int(h->edge - mesh.edges.data()),
                  kCentre,
                  kNone};
    };
    for (const Face& face : mesh.faces) {
      if (kindOf(&face) == FaceKind::Skipped) continue;
      HalfEdgeCIter h = face.he;
      for (int corner = 0; corner < 3; corner++, h = h->next) {
        if (borrows(h)) continue;
        int k = start[halfedgeSlot(mesh, h)];
        ownCrossings(h, corner, [&](long long m, double s) { nodes[k++] = make(h, s, m); });
      }
    }
    for (const Face& face : mesh.faces) {
      if (kindOf(&face) != FaceKind::Singular) continue;
      HalfEdgeCIter h = face.he;
      for (int corner = 0; corner < 3; corner++, h = h->next) {
        if (!borrows(h)) continue;
        // The neighbour's crossings in reverse, as seen along this halfedge.
        const size_t mine = halfedgeSlot(mesh, h), theirs = halfedgeSlot(mesh, h->flip);
        const int n = start[mine + 1] - start[mine];
        for (int i = 0; i < n; i++) {
          const int mineAt = start[mine] + i, theirsAt = start[theirs + 1] - 1 - i;
          const Node& other = nodes[theirsAt];
          nodes[mineAt] = make(h, 1. - other.s, 0);
          nodes[mineAt].position = other.position;
        }
      }
    }
  }

  // In regular and winding faces the crossings of one level are joined in
  // pairs, in loop order; what is left (a stripe ending in a winding face)
  // runs to the centre. In a singular face everything runs to the centre.
  void joinWithinFaces() {
    std::vector<std::pair<long long, int>> byLevel;
    for (const Face& face : mesh.faces) {
      FaceKind k = kindOf(&face);
      if (k != FaceKind::Regular && k != FaceKind::Winding) continue;
      byLevel.clear();
      HalfEdgeCIter h = face.he;
      for (int corner = 0; corner < 3; corner++, h = h->next) {
        const size_t slot = halfedgeSlot(mesh, h);
        for (int n = start[slot]; n < start[slot + 1]; n++) byLevel.emplace_back(nodes[n].level, n);
      }
      std::stable_sort(byLevel.begin(), byLevel.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t i = 0; i + 1 < byLevel.size(); i++) {
        if (byLevel[i].first != byLevel[i + 1].first) continue;
        nodes[byLevel[i].second].inFace = byLevel[i + 1].second;
        nodes[byLevel[i + 1].second].inFace = byLevel[i].second;
        i++;
      }
    }
  }

  void pairAcross(int x, int y) {
    nodes[x].across = y;
    nodes[y].across = x;
  }

  void joinAcrossEdges() {
    for (const Edge& e : mesh.edges) {
      HalfEdgeCIter h = e.he, f = h->flip;
      if (kindOf(h->face) == FaceKind::Skipped || kindOf(f->face) == FaceKind::Skipped) continue;
      const int h0 = start[halfedgeSlot(mesh, h)], h1 = start[halfedgeSlot(mesh, h) + 1];
      const int f0 = start[halfedgeSlot(mesh, f)], f1 = start[halfedgeSlot(mesh, f) + 1];
      if (h1 - h0 == f1 - f0) {
        for (int i = 0; i < h1 - h0; i++) pairAcross(h0 + i, f1 - 1 - i);
        continue;
      }
      // The faces disagree about the number of crossings: keep the ones
      // that coincide, in order along h; the rest end here.
      int i = h0, j = f1 - 1;
      while (i < h1 && j >= f0) {
        const double d = nodes[i].s - (1. - nodes[j].s);
        if (std::fabs(d) < kMatchTolerance)
          pairAcross(i++, j--);
        else if (d < 0.)
          i++;
        else
          j--;
      }
    }
  }

  Vector centreOf(int face) const { return mesh.faces[size_t(face)].barycenter(); }

  // The point of node x: one point per crossing, the same from both sides.
  CurvePoint pointOf(int x) const {
    const Node& n = nodes[x];
    const int y = n.across;
    const Node& p = (y != kNone && y < x) ? nodes[y] : n;
    return CurvePoint{p.position, p.face, p.edge};
  }

  static void append(StripeCurve& curve, const CurvePoint& p) {
    if (!curve.points.empty() && curve.points.back().position == p.position) return;
    curve.points.push_back(p);
  }

  // Walks from node x, entered through its in-face side, until the curve
  // ends or comes back to `loopStart`. Returns true when it closed.
  bool walk(int x, int loopStart, std::vector<char>& seen, StripeCurve& curve) const {
    for (;;) {
      seen[x] = 1;
      append(curve, pointOf(x));
      const int y = nodes[x].across;
      if (y == kNone) return false;
      seen[y] = 1;
      const int z = nodes[y].inFace;
      if (z == kCentre) {
        append(curve, CurvePoint{centreOf(nodes[y].face), nodes[y].face, -1});
        return false;
      }
      if (z == loopStart) return true;
      x = z;
    }
  }

  void emit(StripeCurve& curve, std::vector<StripeCurve>& curves) const {
    if (curve.closed && curve.points.size() > 1 &&
        curve.points.front().position == curve.points.back().position)
      curve.points.pop_back();
    if (curve.points.size() >= 2) curves.push_back(std::move(curve));
  }

  void chain(std::vector<StripeCurve>& curves) const {
    std::vector<char> seen(nodes.size(), 0);
    auto fresh = [&] {
      StripeCurve c;
      c.coordinate = coordinate;
      c.bandEdge = family.bandEdge;
      return c;
    };
    // Open curves from their ends: a crossing without a partner across its
    // edge, or one that runs into its face's centre.
    for (int x = 0; x < int(nodes.size()); x++) {
      if (seen[x]) continue;
      const Node& n = nodes[x];
      if (n.across != kNone && n.inFace != kCentre) continue;
      StripeCurve curve = fresh();
      if (n.inFace == kCentre) {
        append(curve, CurvePoint{centreOf(n.face), n.face, -1});
        walk(x, kNone, seen, curve);
      } else {
        seen[x] = 1;
        append(curve, pointOf(x));
        walk(n.inFace, kNone, seen, curve);
      }
      emit(curve, curves);
    }
    // Everything left lies on closed loops.
    for (int x = 0; x < int(nodes.size()); x++) {
      if (seen[x]) continue;
      StripeCurve curve = fresh();
      curve.closed = walk(x, x, seen, curve);
      emit(curve, curves);
    }
  }
};

void writeNumber(std::ostream& out, double x) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  out.write(buffer, result.ptr - buffer);
}

void writePosition(std::ostream& out, const Vector& p) {
  writeNumber(out, p.x);
  out << ' ';
  writeNumber(out, p.y);
  out << ' ';
  writeNumber(out, p.z);
}

size_t pointCount(const std::vector<StripeCurve>& curves) {
  size_t n = 0;
  for (const StripeCurve& c : curves) n += c.points.size();
  return n;
}

bool endsWithPly(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& ch : tail) ch = char(std::tolower((unsigned char)ch));
  return tail == ".ply";
}

} // namespace

std::vector<StripeCurve> extractStripeCurves(const PatternView& pattern,
                                             const StripeCurveOptions& options) {
  StageScope scope(Stage::CurveTracing);
  std::vector<StripeCurve> curves;
  const int nCoordinates = int(std::min(pattern.stripes.computed, 2u));
  if (nCoordinates == 0) return curves;
  const std::vector<char> singular = singularFaces(pattern);
  for (int k = 0; k < nCoordinates; k++) {
    if (options.centres) CurveTracer(pattern, singular, k, {M_PI, kTwoPi, false}).trace(curves);
    if (options.bandEdges) CurveTracer(pattern, singular, k, {M_PI / 2., M_PI, true}).trace(curves);
  }
  return curves;
}

int writeCurvesObj(std::ostream& out, const std::vector<StripeCurve>& curves) {
  out << "# Lineweave stripe curves: " << curves.size() << " curves, " << pointCount(curves)
      << " points\n";
  for (const StripeCurve& c : curves)
    for (const CurvePoint& p : c.points) {
      out << "v ";
      writePosition(out, p.position);
      out << '\n';
    }
  size_t first = 1;
  std::string group;
  for (const StripeCurve& c : curves) {
    std::string name = "coordinate" + std::to_string(c.coordinate) + (c.bandEdge ? "_edges" : "");
    if (name != group) {
      out << "g " << name << '\n';
      group = name;
    }
    out << 'l';
    for (size_t i = 0; i < c.points.size(); i++) out << ' ' << first + i;
    if (c.closed) out << ' ' << first;
    out << '\n';
    first += c.points.size();
  }
  out.flush();
  return out.fail() ? 1 : 0;
}

int writeCurvesPly(std::ostream& out, const std::vector<StripeCurve>& curves) {
  size_t segments = 0;
  for (const StripeCurve& c : curves) segments += c.points.size() - (c.closed ? 0 : 1);
  out << "ply\nformat ascii 1.0\ncomment Lineweave stripe curves\n"
      << "element vertex " << pointCount(curves) << '\n'
      << "property double x\nproperty double y\nproperty double z\n"
      << "element edge " << segments << '\n'
      << "property int vertex1\nproperty int vertex2\nproperty int coordinate\n"
      << "property int curve\nproperty uchar band_edge\nend_header\n";
  for (const StripeCurve& c : curves)
    for (const CurvePoint& p : c.points) {
      writePosition(out, p.position);
      out << '\n';
    }
  size_t first = 0;
  for (size_t k = 0; k < curves.size(); k++) {
    const StripeCurve& c = curves[k];
    const size_t n = c.points.size();
    const size_t last = c.closed ? n : n - 1;
    for (size_t i = 0; i < last; i++)
      out << first + i << ' ' << first + (i + 1) % n << ' ' << c.coordinate << ' ' << k << ' '
          << (c.bandEdge ? 1 : 0) << '\n';
    first += n;
  }
  out.flush();
  return out.fail() ? 1 : 0;
}

int writeCurves(const std::string& path, const std::vector<StripeCurve>& curves) {
  StageScope scope(Stage::CurveWrite);
  const bool ply = endsWithPly(path);
  const FileWriteResult result = writeFile(path, [&](std::ostream& out) {
    ply ? writeCurvesPly(out, curves) : writeCurvesObj(out, curves);
  });
  if (!result.ok) {
    reportRefusal("curves.unwritable", "Error writing to curve file " + path + ": " + result.reason,
                  "");
    return 1;
  }
  return 0;
}

} // namespace Korvo

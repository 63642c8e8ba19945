// Alignment constraints: user directions, sharp edges and strokes as faces with
// directions, and the smoothest field pulled towards them.
#include "Alignment.h"
#include "ComponentEigensolve.h"
#include "Diagnostics.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "InverseIteration.h"
#include "LinearSolver.h"
#include "SparseAssembly.h"
#include "StageTimes.h"
#include "TextNumbers.h"
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace Korvo {

namespace {

constexpr unsigned int kSmoothestSeed = 1234325; // as computeSmoothestSection's

bool finite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// The stream's default precision gives six significant digits, so 0.123456789 reads 0.123457. That
// suits messages; writeStrokesObj uses std::to_chars instead, to lose nothing.
std::string number(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// The range test comes first, so that a negative or too large index never reaches mesh.faces,
// whose list holds boundary faces as well.
bool isRealFace(const Mesh& mesh, int f) {
  return f >= 0 && f < int(mesh.faces.size()) && !mesh.faces[f].isBoundary();
}

// d projected into the plane of the face with unit normal n and normalised; the zero vector
// when nothing is left of it.
Vector inPlane(const Vector& d, const Vector& n) {
  // Takes away the part of d along n, which must have length one: d = (1, 0, 1) with n = (0, 0, 1)
  // leaves (1, 0, 0).
  Vector t = d - dot(d, n) * n;
  const double l = t.norm();
  // The threshold is relative to d's own length, so the result does not depend on its scale. A
  // zero or NaN length fails the comparison too and gives the zero vector.
  return l > 1e-9 * d.norm() ? t / l : Vector();
}

// The line-field value whose drawn direction (fieldVector) is d at v: with alpha
// the angle of d in the drawing frame, fieldVector draws arg(u)/2 + pi/2, so u = e^{2i(alpha
// - pi/2)} = -e^{2i alpha}. Zero where the frame or d's projection is degenerate.
Complex lineValueAt(const FieldOperators& ops, const Vertex& v, const Vector& d) {
  Vector e1, e2;
  if (!vertexDrawingFrame(ops, v, e1, e2) || !finite(e1) || !finite(e2)) return Complex(0., 0.);
  const double x = dot(d, e1), y = dot(d, e2);
  // Negated so that NaN is turned away along with zero.
  if (!(x * x + y * y > 0.)) return Complex(0., 0.);
  const double alpha = std::atan2(y, x);
  // Doubling the angle makes d and -d the same value, as a line has no sign. With d along e1,
  // alpha = 0 gives u = -1; with d along e2, alpha = pi/2 gives u = 1, which fieldVector draws at
  // 0 + pi/2, along e2 again.
  return Complex(-std::cos(2. * alpha), -std::sin(2. * alpha));
}

// Finds which part of the triangle p lies nearest to, by signs of dot products: corner a, corner
// b, edge ab, corner c, edge ac, edge bc, and what is left is the inside. The order matters, as
// each test relies on the earlier ones having failed.
Vector closestOnTriangle(const Vector& p, const Vector& a, const Vector& b, const Vector& c) {
  const Vector ab = b - a, ac = c - a, ap = p - a;
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0. && d2 <= 0.) return a;
  const Vector bp = p - b;
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0. && d4 <= d3) return b;
  // vc is c's barycentric weight before scaling; at zero or below, p projects onto or beyond edge
  // ab. As d1 - d3 is |ab|^2, the quotient is the position along ab. With a = (0, 0, 0), b = (4,
  // 0, 0), c = (0, 4, 0) and p = (1, -1, 2): d1 = 4, d3 = -12, vc = -64, and the result is a +
  // 4/16 ab = (1, 0, 0).
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0. && d1 >= 0. && d3 <= 0.) return a + (d1 / (d1 - d3)) * ab;
  const Vector cp = p - c;
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0. && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0. && d2 >= 0. && d6 <= 0.) return a + (d2 / (d2 - d6)) * ac;
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0. && d4 - d3 >= 0. && d5 - d6 >= 0.)
    return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
  // The sum of the weights is |ab x ac|^2, and p's height over the plane drops out. For the
  // triangle above and p = (1, 1, 5), va = 128 and vb = vc = 64, so the point is a + ab/4 + ac/4 =
  // (1, 1, 0).
  const double denom = va + vb + vc;
  if (!(std::abs(denom) > 0.)) return a; // a degenerate triangle: one of its corners
  return a + (vb / denom) * ab + (vc / denom) * ac;
}

// Follows two next links from the face's first half-edge, so the face must be a triangle.
void corners(const Face& f, Vector& a, Vector& b, Vector& c) {
  a = f.he->vertex->position;
  b = f.he->next->vertex->position;
  c = f.he->next->next->vertex->position;
}

// Squared distance from p to the box, 0 inside it. Nothing in the box can be nearer, which is what
// lets ClosestPointQuery::closest skip whole subtrees. For the unit box and p = (3, 0.5, 0) the
// gaps are 2, 0 and 0, so the result is 4.
double boxDistance2(const Vector& p, const Vector& lo, const Vector& hi) {
  auto gap = [](double x, double l, double h) { return x < l ? l - x : (x > h ? x - h : 0.); };
  const double dx = gap(p.x, lo.x, hi.x), dy = gap(p.y, lo.y, hi.y), dz = gap(p.z, lo.z, hi.z);
  return dx * dx + dy * dy + dz * dz;
}

double component(const Vector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

} // namespace

// An empty string means the weight is accepted, the convention of the other checks here. Zero
// passes: computeAlignedSection then returns the smoothest field.
std::string alignmentWeightProblem(double weight) {
  if (std::isfinite(weight) && weight >= 0.) return "";
  return "the alignment weight must be a finite number, 0 or more, not " + number(weight);
}

std::string projectAlignment(const Mesh& mesh, const std::vector<int>& faces,
                             const std::vector<Vector>& directions,
                             std::vector<AlignmentConstraint>& out) {
  // Nothing is handed out unless every pair passes: out is emptied here and filled at the end, so
  // after an error it stays empty. Pairs are taken up to the end of the shorter list, and a face
  // given twice yields two constraints.
  out.clear();
  std::vector<AlignmentConstraint> result;
  result.reserve(faces.size());
  for (size_t k = 0; k < faces.size() && k < directions.size(); k++) {
    const int f = faces[k];
    const Vector& d = directions[k];
    const std::string which = "face " + std::to_string(f);
    if (!isRealFace(mesh, f)) return which + " is not a face of the mesh";
    if (!finite(d)) return "the direction of " + which + " is not finite";
    // Scaled first, so that tiny and huge vectors keep their direction.
    const double scale = std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)});
    if (!(scale > 0.))
      return "the direction of " + which + " is the zero vector, which has no direction";
    const Vector n = mesh.faces[f].normal();
    if (!finite(n) || !(n.norm() > 0.))
      return which + " has no area, so it has no plane to take a direction in";
    // The norm of (3e200, 0, 0) would overflow when squared; divided by its largest component it
    // is (1, 0, 0).
    const Vector t = inPlane(d / scale, n);
    if (!(t.norm() > 0.))
      return "the direction of " + which +
             " is normal to the face, so it has no direction in the face's plane";
    result.push_back({f, t});
  }
  out = std::move(result);
  return "";
}

// 180 itself is refused, as no edge could exceed it; 0 is allowed and selects each edge that is
// not exactly flat.
std::string featureAngleProblem(double angleDegrees) {
  if (std::isfinite(angleDegrees) && angleDegrees >= 0. && angleDegrees < 180.) return "";
  return "the feature angle must be a number of degrees from 0 to less than 180, not " +
         number(angleDegrees);
}

// Gives the two faces beside a sharp edge the edge's direction. A face with several sharp edges
// gets one constraint for each, and computeAlignedSection adds them up.
std::vector<AlignmentConstraint> featureConstraints(const Mesh& mesh, double angleDegrees) {
  std::vector<AlignmentConstraint> out;
  const double limit = angleDegrees * M_PI / 180.;
  for (const Edge& e : mesh.edges) {
    const Face& f1 = *e.he->face;
    const Face& f2 = *e.he->flip->face;
    if (f1.isBoundary() || f2.isBoundary()) continue;
    // The sign is dropped, so ridges and valleys count alike. The comparison below is strict: an
    // edge exactly at the limit is not a feature.
    const double angle = std::abs(e.dihedralAngle());
    if (!std::isfinite(angle) || !(angle > limit)) continue;
    const Vector d = e.he->vector();
    for (const Face* f : {&f1, &f2}) {
      const Vector t = inPlane(d, f->normal());
      if (finite(t) && t.norm() > 0.) out.push_back({f->index, t});
    }
  }
  return out;
}

// Reads the text in two steps: lines are checked and their vertex indices resolved first, and
// strokes are built once the whole text has passed. An error in any line therefore leaves strokes
// empty.
std::string parseStrokes(const std::string& text, const std::string& path,
                         std::vector<Stroke>& strokes) {
  strokes.clear();
  std::vector<Vector> points;
  std::vector<int> pointLines;
  struct Pending {
    std::vector<long long> indices;
    int line;
    std::string text;
  };
  std::vector<Pending> lines;
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  // Captures lineNumber by reference, so the message names the line being read when it is called.
  auto at = [&](const std::string& reason, const std::string& offending) {
    return path + ":" + std::to_string(lineNumber) + ": " + reason + " ('" + offending + "')";
  };
  while (std::getline(in, raw)) {
    lineNumber++;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::istringstream words(raw);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) {
      // A word starting with # ends the line, so "v 1 2 3 # tip" still gives three coordinates.
      if (w[0] == '#') break;
      rest.push_back(w);
    }
    // Keywords other than v, l and f match no branch and are passed over, such as the object names
    // and normals of an OBJ file.
    if (keyword == "v") {
      double x[3];
      if (rest.size() < 3) return at("a vertex needs three coordinates", raw);
      for (int k = 0; k < 3; k++) {
        if (readNumber(rest[k], x[k]) != NumberRead::Ok)
          return at("'" + rest[k] + "' is not a finite number", raw);
      }
      // points and pointLines grow together, so one index serves both when the strokes are built.
      points.push_back(Vector(x[0], x[1], x[2]));
      pointLines.push_back(lineNumber);
    } else if (keyword == "l") {
      Pending p{{}, lineNumber, raw};
      for (const std::string& w : rest) {
        // "l" entries may carry a texture index after a slash ("l 1/1 2/2").
        const std::string index = w.substr(0, w.find('/'));
        char* end = nullptr;
        errno = 0;
        const long long i = std::strtoll(index.c_str(), &end, 10);
        // Rejects an empty index ("/2"), characters after the digits ("3x") and, through errno,
        // numbers out of range; errno has to be cleared before the call for that.
        if (index.empty() || *end != '\0' || errno != 0)
          return at("'" + w + "' is not a vertex index", raw);
        // Negative indices count back from the latest vertex, as in OBJ. With 5 vertices read, -1
        // becomes 5 and -5 becomes 1, while -6 becomes 0 and is refused below. A vertex must
        // therefore stand before the line that uses it.
        const long long resolved = i < 0 ? (long long)points.size() + i + 1 : i;
        if (i == 0 || resolved < 1 || resolved > (long long)points.size())
          return at("vertex " + index + " is not among the " + std::to_string(points.size()) +
                        " vertices read so far",
                    raw);
        p.indices.push_back(resolved - 1);
      }
      if (p.indices.size() < 2) return at("a stroke needs at least two points", raw);
      lines.push_back(std::move(p));
    } else if (keyword == "f") {
      return at("faces are no strokes: a stroke file holds 'v' and 'l' lines", raw);
    }
  }
  if (lines.empty()) return path + ": the file holds no stroke ('l' line)";
  for (const Pending& p : lines) {
    Stroke s;
    s.line = p.line;
    for (long long i : p.indices) {
      // Points are copied, so a vertex named by two strokes appears in both, each time with the
      // line it was read from for later messages.
      s.points.push_back(points[i]);
      s.pointLines.push_back(pointLines[i]);
    }
    strokes.push_back(std::move(s));
  }
  return "";
}

std::string readStrokes(const std::string& path, std::vector<Stroke>& strokes) {
  strokes.clear();
  std::string text;
  const std::string problem = readRegularFile(path, text);
  if (!problem.empty()) return path + ": the stroke file cannot be read: " + problem;
  return parseStrokes(text, path, strokes);
}

// Each stroke writes its own vertices, in stroke order, before any l line, because parseStrokes
// accepts only indices of vertices already read.
void writeStrokesObj(std::ostream& out, const std::vector<Stroke>& strokes) {
  size_t points = 0;
  for (const Stroke& s : strokes) points += s.points.size();
  out << "# Lineweave strokes: " << strokes.size()
      << (strokes.size() == 1 ? " stroke, " : " strokes, ") << points << " points\n";
  for (const Stroke& s : strokes) {
    for (const Vector& p : s.points) {
      out << 'v';
      for (const double x : {p.x, p.y, p.z}) {
        char buffer[32];
        // The shortest digits that read back to the same double, whatever the stream's precision
        // or locale; they fit well within 32 characters.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, x);
        out << ' ';
        out.write(buffer, written.ptr - buffer);
      }
      out << '\n';
    }
  }
  // Indices start at 1 and run on across strokes: strokes of 3 and 2 points give "l 1 2 3" and "l
  // 4 5".
  size_t first = 1;
  for (const Stroke& s : strokes) {
    out << 'l';
    for (size_t i = 0; i < s.points.size(); i++) out << ' ' << first + i;
    out << '\n';
    first += s.points.size();
  }
}

// Reports a failure itself and returns 1, so the caller has just the status to pass on.
int writeStrokes(const std::string& path, const std::vector<Stroke>& strokes) {
  const FileWriteResult result =
      writeFile(path, [&](std::ostream& out) { writeStrokesObj(out, strokes); });
  if (!result.ok) {
    reportRefusal("write.strokes.failed",
                  "Error writing to stroke file " + path + ": " + result.reason, "");
    return 1;
  }
  return 0;
}

// Collects the faces that are not boundary faces; build then reorders this list so that each leaf
// owns a contiguous range of it. A mesh without such faces gets no nodes, which closest checks
// for.
ClosestPointQuery::ClosestPointQuery(const Mesh& m) : mesh(m) {
  for (const Face& f : mesh.faces) {
    if (!f.isBoundary()) order.push_back(f.index);
  }
  if (!order.empty()) build(0, int(order.size()));
}

int ClosestPointQuery::build(int first, int count) {
  Node node;
  node.lo = Vector(INFINITY, INFINITY, INFINITY);
  // Starts as an inverted box, so the first corner sets both bounds.
  node.hi = -node.lo;
  Vector clo = node.lo, chi = node.hi; // bounds of the faces' centres
  for (int k = first; k < first + count; k++) {
    Vector a, b, c;
    corners(mesh.faces[order[k]], a, b, c);
    for (const Vector& p : {a, b, c}) {
      node.lo =
          Vector(std::min(node.lo.x, p.x), std::min(node.lo.y, p.y), std::min(node.lo.z, p.z));
      node.hi =
          Vector(std::max(node.hi.x, p.x), std::max(node.hi.y, p.y), std::max(node.hi.z, p.z));
    }
    const Vector m = (a + b + c) / 3.;
    clo = Vector(std::min(clo.x, m.x), std::min(clo.y, m.y), std::min(clo.z, m.z));
    chi = Vector(std::max(chi.x, m.x), std::max(chi.y, m.y), std::max(chi.z, m.z));
  }
  const int id = int(nodes.size());
  // A node is stored before its children, which puts the root at index 0, where closest begins. It
  // is addressed by index from here on, since the recursion can reallocate nodes.
  nodes.push_back(node);
  // Leaves hold up to 8 faces. closest knows a leaf by left being below zero, so left and right
  // are set on inner nodes only.
  if (count <= 8) {
    nodes[id].first = first;
    nodes[id].count = count;
    return id;
  }
  // The split axis is the one on which the centres spread most, not the boxes, so that one large
  // triangle does not decide it.
  const Vector extent = chi - clo;
  const int axis =
      extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
  auto centre = [&](int f) {
    Vector a, b, c;
    corners(mesh.faces[f], a, b, c);
    // The sum of the corners is three times the centre, which sorts the same.
    return component(a + b + c, axis);
  };
  const int half = count / 2;
  // Splits by count at the median, so neither half is empty even when all centres coincide, and
  // the recursion ends: 20 faces become 10 and 10, then four leaves of 5.
  std::nth_element(order.begin() + first, order.begin() + first + half,
                   order.begin() + first + count,
                   [&](int f, int g) { return centre(f) < centre(g); });
  const int left = build(first, half);
  const int right = build(first + half, count - half);
  // Written after both calls, through the index: a reference taken earlier could dangle once nodes
  // has grown.
  nodes[id].left = left;
  nodes[id].right = right;
  return id;
}

// Depth-first search that keeps the best squared distance so far. If no triangle improves on
// infinity, as for a point with NaN coordinates, the distance returned is infinite.
SurfacePoint ClosestPointQuery::closest(const Vector& p) const {
  SurfacePoint best;
  if (nodes.empty()) return best;
  double best2 = INFINITY;
  std::vector<int> stack{0};
  while (!stack.empty()) {
    const Node& n = nodes[stack.back()];
    stack.pop_back();
    // Tested when the node is taken off the stack, not when it is pushed, because best2 may have
    // shrunk in between.
    if (boxDistance2(p, n.lo, n.hi) >= best2) continue;
    if (n.left < 0) {
      for (int k = n.first; k < n.first + n.count; k++) {
        Vector a, b, c;
        corners(mesh.faces[order[k]], a, b, c);
        const Vector q = closestOnTriangle(p, a, b, c);
        const double d2 = (q - p).norm2();
        if (d2 < best2) {
          best2 = d2;
          best.face = order[k];
          best.point = q;
        }
      }
      continue;
    }
    // The nearer child last, so it is searched first.
    const double dl = boxDistance2(p, nodes[n.left].lo, nodes[n.left].hi);
    const double dr = boxDistance2(p, nodes[n.right].lo, nodes[n.right].hi);
    if (dl < dr) {
      stack.push_back(n.right);
      stack.push_back(n.left);
    } else {
      stack.push_back(n.left);
      stack.push_back(n.right);
    }
  }
  best.distance = std::sqrt(best2);
  return best;
}

std::string strokeConstraints(const Mesh& mesh, const std::vector<Stroke>& strokes,
                              const std::string& path, std::vector<AlignmentConstraint>& out) {
  // Works stroke by stroke: first each point must lie near the surface, then the segments are
  // sampled and the faces under the samples get the segment's direction. One point too far away
  // fails the whole call and leaves out empty.
  out.clear();
  ClosestPointQuery query(mesh);
  double edgeSum = 0.;
  size_t edgeCount = 0;
  Vector lo(INFINITY, INFINITY, INFINITY), hi = -lo;
  for (const Vertex& v : mesh.vertices) {
    lo = Vector(std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
                std::min(lo.z, v.position.z));
    hi = Vector(std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
                std::max(hi.z, v.position.z));
  }
  for (const Edge& e : mesh.edges) {
    const double l = e.length();
    if (std::isfinite(l)) {
      edgeSum += l;
      edgeCount++;
    }
  }
  if (edgeCount == 0 || mesh.vertices.empty()) return path + ": the mesh has no faces to align to";
  // A quarter of the mean edge length, so that samples seldom jump over a face of usual size.
  const double step = 0.25 * edgeSum / double(edgeCount);
  const double tolerance = 0.01 * (hi - lo).norm();

  std::vector<AlignmentConstraint> result;
  std::vector<int> seenBy(mesh.faces.size(), -1); // the stroke that last constrained a face
  for (size_t s = 0; s < strokes.size(); s++) {
    const Stroke& stroke = strokes[s];
    for (size_t k = 0; k < stroke.points.size(); k++) {
      const SurfacePoint q = query.closest(stroke.points[k]);
      // Negated so that a NaN distance is refused as well.
      if (!(q.distance <= tolerance)) {
        return path + ":" + std::to_string(stroke.pointLines[k]) + ": the stroke point is " +
               number(q.distance) + " from the surface, more than " + number(tolerance) +
               " (1 % of the mesh's size): the strokes must lie on the surface";
      }
    }
    for (size_t k = 0; k + 1 < stroke.points.size(); k++) {
      const Vector a = stroke.points[k], b = stroke.points[k + 1];
      const Vector tangent = b - a;
      const double length = tangent.norm();
      if (!(length > 0.)) continue; // a repeated point has no tangent
      // With a step of 0.2, a segment of length 0.9 gives ceil(4.5) + 1 = 6 samples, both ends
      // included. The cap keeps the conversion to int in range when the step is tiny or zero.
      const int samples = int(std::min(1e6, std::ceil(length / step))) + 1;
      for (int i = 0; i < samples; i++) {
        const double t = samples == 1 ? 0. : double(i) / double(samples - 1);
        const SurfacePoint q = query.closest(a + t * tangent);
        // A stroke gives a face one direction, that of the first sample to land on it; another
        // stroke may add its own. Storing the stroke's number spares clearing the list between
        // strokes.
        if (q.face < 0 || seenBy[q.face] == int(s)) continue;
        const Vector d = inPlane(tangent, mesh.faces[q.face].normal());
        // Leaves the face unmarked, so a later segment of the same stroke can still constrain it.
        if (!finite(d) || !(d.norm() > 0.)) continue;
        seenBy[q.face] = int(s);
        result.push_back({q.face, d});
      }
    }
  }
  out = std::move(result);
  return "";
}

LineField computeAlignedSection(const Mesh& mesh, FieldOperators& ops,
                                const std::vector<AlignmentConstraint>& constraints, double weight,
                                unsigned degree, const FieldSolve& solve) {
  // The weighted targets turn the eigenproblem into a linear system, (E + weight P) x = weight q,
  // with E the field energy, P the diagonal of penalties and q the pulls. This is where the
  // gradient of x^H E x + weight * sum of share |x - t|^2 vanishes. Without constraints, or with a
  // weight of zero or NaN, there is no pull and the smoothest field is returned.
  if (constraints.empty() || !(weight > 0.))
    return computeSmoothestSection(mesh, ops, degree, solve);
  weight = std::min(weight, kMaxAlignmentWeight);
  reportInfo("progress.aligned-field",
             messageText("Computing globally smoothest direction field with ", constraints.size(),
                         " alignment constraint", constraints.size() == 1 ? "" : "s", "..."),
             ConsoleStream::Output);
  const int V = int(mesh.vertices.size());
  StageScope assembly(Stage::FieldAssembly);
  buildFieldEnergy(mesh, ops, degree);
  LineField field = zeroField(mesh, degree);

  double areaSum = 0.;
  int realFaces = 0;
  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    const double a = f.area();
    if (std::isfinite(a)) areaSum += a;
    realFaces++;
  }
  const double meanArea = realFaces > 0 ? areaSum / realFaces : 0.;

  // Penalty mass and pull per vertex: each constrained face adds a third of its relative
  // area at each of its corners, with the target in that corner's frame.
  std::vector<double> penalty(V, 0.);
  std::vector<Complex> pull(V, Complex(0., 0.));
  for (const AlignmentConstraint& c : constraints) {
    if (c.face < 0 || c.face >= int(mesh.faces.size())) continue;
    const Face& f = mesh.faces[c.face];
    // Relative to the mean area, so the weight acts alike on a mesh in millimetres and in metres.
    // A face of mean size adds 1/3 at each corner, one of twice that size 2/3.
    const double share = meanArea > 0. ? f.area() / (3. * meanArea) : 0.;
    if (!(share > 0.) || !std::isfinite(share)) continue;
    HalfEdgeCIter h = f.he;
    do {
      const Vertex& v = *h->vertex;
      const Complex t = lineValueAt(ops, v, c.direction);
      if (t.norm2() > 0.) {
        // Targets have length one, so where they agree the pull is as long as the penalty.
        // Perpendicular directions have opposite values: their pulls cancel while their penalties
        // add up.
        penalty[v.index] += share;
        pull[v.index] += share * t;
      }
      h = h->next;
    } while (h != f.he);
  }

  std::vector<int> componentOf;
  const int nComponents = mesh.connectedComponents(componentOf);
  std::vector<char> constrained(std::max(nComponents, 0), 0);
  for (int v = 0; v < V; v++) {
    // componentOf goes by position in mesh.vertices, penalty by the vertex's index. One penalised
    // vertex is enough to make its whole component constrained.
    if (penalty[mesh.vertices[v].index] > 0. && componentOf[v] >= 0)
      constrained[componentOf[v]] = 1;
  }
  const bool someFree = std::count(constrained.begin(), constrained.end(), 0) > 0;

  SparseAssembly<Complex> Mc(V, V, Duplicates::Sum);
  DenseMatrix<Complex> b(V), x(V);
  for (int i = 0; i < V; i++) {
    if (!(penalty[i] > 0.)) continue;
    Mc.add(i, i, Complex(weight * penalty[i], 0.));
    b(i) = weight * pull[i];
  }
  SparseMatrix<Complex> penaltyMatrix;
  Mc.moveInto(penaltyMatrix);
  SparseMatrix<Complex> A = ops.fieldEnergy + penaltyMatrix;
  assembly.stop();

  StageScope solving(Stage::FieldSolve);
  // Free components keep the smoothest field, as computeSmoothestSection gives it.
  DenseMatrix<Complex> smoothest(V);
  if (someFree) {
    srand(kSmoothestSeed);
    // A failure here is counted and the run goes on, since the constrained components do not
    // depend on this result.
    if (!smallestEigPerComponent(ops.fieldEnergy, ops.massMatrix, smoothest, componentOf,
                                 nComponents, kSmoothestSeed, solve.cache, solve.iteration,
                                 &field.iteration))
      ++field.failedSolves;
  }
  bool ok = solvePositiveDefinite(A, x, b, solve.cache);
  // A solve that reports success may still hold NaN or infinity, so each value is checked before
  // use.
  for (int i = 0; i < V && ok; i++) ok = finite(x(i));
  if (!ok) {
    ++field.failedSolves;
    x = DenseMatrix<Complex>(V);
  }

  // Normalised per component to u^H M u = 1 (M is diagonal).
  std::vector<double> norm2(std::max(nComponents, 0), 0.);
  for (const Vertex& v : mesh.vertices) {
    // The pointer difference is the vertex's position in the list, which componentOf is indexed
    // by; the matrices go by v.index.
    const int c = componentOf[&v - mesh.vertices.data()];
    if (c >= 0 && constrained[c])
      norm2[c] += ops.massMatrix.value(v.index, v.index).re * x(v.index).norm2();
  }
  for (const Vertex& v : mesh.vertices) {
    const int c = componentOf[&v - mesh.vertices.data()];
    Complex& u = field.direction[size_t(v.index)];
    if (c < 0) {
      u = Complex(0., 0.);
    } else if (constrained[c]) {
      // With masses 0.5 and 0.5 and |x|^2 = 4 at both vertices, norm2 is 4 and x is halved, which
      // makes the weighted sum 1. A component whose norm is zero gets a zero field instead of a
      // division by zero.
      u = norm2[c] > 0. ? x(v.index) / std::sqrt(norm2[c]) : Complex(0., 0.);
    } else {
      u = smoothest(v.index);
    }
  }
  return field;
}

} // namespace Korvo

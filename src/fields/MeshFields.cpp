// Smooth structure, field operators, direction fields and singularities.
#include "Alignment.h"
#include "ComponentEigensolve.h"
#include "Diagnostics.h"
#include "InverseIteration.h"
#include "LineField.h"
#include "LinearSolver.h"
#include "Mesh.h"
#include "SparseAssembly.h"
#include "StageTimes.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

namespace Korvo {

namespace {

constexpr double kTwoPi = 2. * M_PI;
constexpr unsigned int kSmoothestSeed = 1234325;
constexpr double kFieldEnergyShift = 1e-4;
constexpr double kDualLaplacianShift = 1e-10;

bool isFinite(const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }
bool isFinite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Brings x into [-pi, pi). Rounding in the quotient can leave the plain
// formula one unit in the last place outside the interval next to an odd
// multiple of pi; such values are reported as -pi.
double wrapAngle(double x) {
  double r = x - kTwoPi * std::floor((x + M_PI) / kTwoPi);
  return r < -M_PI || r >= M_PI ? -M_PI : r;
}

Complex unitComplex(double angle) { return Complex(std::cos(angle), std::sin(angle)); }

HalfEdgeCIter previousInFace(HalfEdgeCIter h) {
  HalfEdgeCIter g = h->next;
  while (g->next != h) g = g->next;
  return g;
}

// Interior angle of h's face at h's tail. For triangles this is the corner
// angle the halfedge queries define; polygons use the two sides at the corner.
// A corner with coincident points has no angle and counts as 0.
double cornerAngle(HalfEdgeCIter h) {
  double a;
  if (h->next->next->next == h) {
    a = h->next->angle();
  } else {
    Vector p = h->vertex->position;
    Vector u = (h->next->vertex->position - p).unit();
    Vector w = (previousInFace(h)->vertex->position - p).unit();
    a = std::acos(std::max(-1., std::min(1., dot(u, w))));
  }
  return std::isfinite(a) ? a : 0.;
}

// Calls f on every outgoing halfedge of v's fan, starting at `he` and turning
// by flip-next. Stops early if a badly oriented neighbour would lead the walk
// away from v. Does nothing for isolated vertices.
template <class F>
void forEachOutgoing(const Vertex& v, F&& f) {
  if (v.isIsolated()) return;
  HalfEdgeCIter start = v.he;
  HalfEdgeCIter h = start;
  do {
    f(h);
    h = h->flip->next;
  } while (h != start && h->vertex == &v);
}

// Sweeps one fan of v counter-clockwise from `start`, giving each halfedge the
// running sum of corner angles. The sweep ends at a boundary-loop halfedge
// (which gets the full sum), when it is back at `start` (a closed fan, whose
// coordinates are then scaled to a full turn), or when the next step would
// leave v or revisit a halfedge. Only halfedges leaving v are written.
// `fan` is scratch space, reused between calls.
void sweepFan(HalfEdgeCIter start, const Vertex* v, const HalfEdge* base,
              std::vector<char>& assigned, std::vector<HalfEdgeCIter>& fan,
              std::vector<double>& angular) {
  fan.clear();
  double sum = 0.;
  bool closed = false;
  HalfEdgeCIter h = start;
  while (true) {
    angular[size_t(h - base)] = sum;
    assigned[h - base] = 1;
    fan.push_back(h);
    if (h->onBoundary) break;
    sum += cornerAngle(h);
    HalfEdgeCIter g = previousInFace(h)->flip;
    if (g == start) {
      closed = true;
      break;
    }
    if (g->vertex != v || assigned[g - base]) break;
    h = g;
  }
  if (closed && sum > 0.) {
    const double scale = kTwoPi / sum;
    for (HalfEdgeCIter g : fan) angular[size_t(g - base)] *= scale;
  }
}

} // namespace

FieldOperators buildFieldOperators(const Mesh& mesh) {
  FieldOperators ops;
  initializeSmoothStructure(mesh, ops);
  buildMassMatrix(mesh, ops);
  return ops;
}

void initializeSmoothStructure(const Mesh& mesh, FieldOperators& ops) {
  const std::vector<HalfEdge>& halfedges = mesh.halfedges;
  const std::vector<Vertex>& vertices = mesh.vertices;
  std::vector<double>& angular = ops.angularCoordinate;
  angular.assign(halfedges.size(), 0.);
  if (halfedges.empty()) return;
  const HalfEdge* base = halfedges.data();
  const Vertex* vbase = vertices.data();
  const size_t H = halfedges.size();

  // Outgoing halfedges of every vertex, bucketed once: a vertex whose faces
  // form several fans needs all of them, not just the fan its `he` sees.
  std::vector<int> first(vertices.size() + 1, 0);
  for (const HalfEdge& h : halfedges) first[h.vertex - vbase + 1]++;
  for (size_t v = 0; v < vertices.size(); v++) first[v + 1] += first[v];
  std::vector<int> outgoing(H);
  {
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < H; k++) outgoing[fill[halfedges[k].vertex - vbase]++] = int(k);
  }

  std::vector<char> assigned(H, 0);
  std::vector<HalfEdgeCIter> fan;
  for (size_t vi = 0; vi < vertices.size(); vi++) {
    const Vertex& v = vertices[vi];
    if (v.isIsolated()) continue;
    if (!v.he->onBoundary) sweepFan(v.he, &v, base, assigned, fan, angular);
    // Boundary fans start at the face halfedge whose flip is a loop halfedge,
    // i.e. the interior side of the boundary edge that enters v.
    for (int k = first[vi]; k < first[vi + 1]; k++) {
      HalfEdgeCIter h = base + outgoing[k];
      if (!assigned[outgoing[k]] && !h->onBoundary && h->flip->onBoundary)
        sweepFan(h, &v, base, assigned, fan, angular);
    }
    // Whatever is left: further closed fans, or pieces cut off by faces of
    // the wrong orientation.
    for (int k = first[vi]; k < first[vi + 1]; k++) {
      if (!assigned[outgoing[k]]) sweepFan(base + outgoing[k], &v, base, assigned, fan, angular);
    }
  }
}

void buildMassMatrix(const Mesh& mesh, FieldOperators& ops) {
  const std::vector<HalfEdge>& halfedges = mesh.halfedges;
  const std::vector<Vertex>& vertices = mesh.vertices;
  const int V = static_cast<int>(vertices.size());
  const Vertex* vbase = vertices.data();
  std::vector<int> outgoingCount(V, 0);
  for (const HalfEdge& h : halfedges) outgoingCount[h.vertex - vbase]++;

  // The walk from `he` sees one fan only; a vertex with several fans gets the
  // area of all its faces instead.
  std::vector<double> area(V, 0.);
  bool severalFans = false;
  for (int v = 0; v < V; v++) {
    if (vertices[v].isIsolated()) continue;
    if (vertices[v].valence() == outgoingCount[v]) {
      area[v] = vertices[v].dualArea();
    } else {
      area[v] = -1.;
      severalFans = true;
    }
  }
  if (severalFans) {
    std::vector<double> allFaces(V, 0.);
    for (const HalfEdge& h : halfedges) {
      const int v = static_cast<int>(h.vertex - vbase);
      if (!h.onBoundary && area[v] < 0.) allFaces[v] += h.face->area();
    }
    for (int v = 0; v < V; v++) {
      if (area[v] < 0.) area[v] = allFaces[v] / 3.;
    }
  }

  SparseAssembly<Complex> mass(V, V, Duplicates::Sum);
  SparseAssembly<Real> realMass(2 * V, 2 * V, Duplicates::Sum);
  mass.reserve(V);
  realMass.reserve(2 * V);
  for (int v = 0; v < V; v++) {
    const double A = std::isfinite(area[v]) ? area[v] : 0.;
    const int i = vertices[v].index;
    mass.add(i, i, Complex(A, 0.));
    realMass.add(2 * i, 2 * i, Real(A));
    realMass.add(2 * i + 1, 2 * i + 1, Real(A));
  }
  mass.moveInto(ops.massMatrix);
  realMass.moveInto(ops.realMassMatrix);
}

void buildFieldEnergy(const Mesh& mesh, FieldOperators& ops, unsigned degree) {
  const std::vector<Vertex>& vertices = mesh.vertices;
  const std::vector<Edge>& edges = mesh.edges;
  const int V = static_cast<int>(vertices.size());
  const double n = degree;
  // Every entry is accumulated in the order in which the faces are visited:
  // diagonal entries per vertex, off-diagonal ones per edge and direction.
  std::vector<Complex> diagonal(V);
  std::vector<Complex> alongEdge(edges.size()), againstEdge(edges.size());
  std::vector<char> edgeUsed(edges.size(), 0);
  const Edge* ebase = edges.data();

  auto offDiagonal = [&](HalfEdgeCIter h, bool fromTail) -> Complex& {
    const size_t e = h->edge - ebase;
    edgeUsed[e] = 1;
    bool along = (h->vertex == h->edge->he->vertex) == fromTail;
    return along ? alongEdge[e] : againstEdge[e];
  };

  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he;
    do {
      const int i = h->vertex->index;
      const int j = h->flip->vertex->index;
      const double w = h->cotan() * 0.5;
      const double a = (ops.angle(h) - ops.angle(h->flip) + M_PI) * n;
      const Complex r(std::cos(a), std::sin(a));
      diagonal[i] += Complex(w, 0.);
      (i == j ? diagonal[i] : offDiagonal(h, true)) -= w * r;
      diagonal[j] += Complex(w, 0.);
      (i == j ? diagonal[j] : offDiagonal(h, false)) -= w * r.inv();
      h = h->next;
    } while (h != f.he);
  }

  SparseAssembly<Complex> energy(V, V, Duplicates::Sum);
  energy.reserve(V + 2 * edges.size());
  for (int i = 0; i < V; i++) {
    diagonal[i] += Complex(kFieldEnergyShift, 0.);
    energy.add(i, i, diagonal[i]);
  }
  for (size_t e = 0; e < edges.size(); e++) {
    if (!edgeUsed[e]) continue;
    const int i = edges[e].he->vertex->index;
    const int j = edges[e].he->flip->vertex->index;
    energy.add(i, j, alongEdge[e]);
    energy.add(j, i, againstEdge[e]);
  }
  energy.moveInto(ops.fieldEnergy);
}

void releaseFieldOperators(FieldOperators& ops) {
  ops.fieldEnergy = SparseMatrix<Complex>();
  ops.massMatrix = SparseMatrix<Complex>();
  ops.dualLaplacian = SparseMatrix<Real>();
}

void buildDualLaplacian(const Mesh& mesh, FieldOperators& ops) {
  const int F = static_cast<int>(mesh.faces.size());
  ops.dualLaplacian = SparseMatrix<Real>(F, F);
  SparseAssembly<Real> L(F, F, Duplicates::Sum);
  L.reserve(2 * mesh.halfedges.size() + F);
  for (const Face& f : mesh.faces) {
    const int a = f.index;
    HalfEdgeCIter h = f.he;
    do {
      L.add(a, a, Real(1.));
      L.add(a, h->flip->face->index, Real(-1.));
      h = h->next;
    } while (h != f.he);
  }
  // Added last, so each diagonal entry is its sum plus the shift, as shift()
  // would make it, without a keyed lookup per face.
  for (int a = 0; a < F; a++) L.add(a, a, Real(kDualLaplacianShift));
  L.moveInto(ops.dualLaplacian);
}

double faceCurvature(const FieldOperators& ops, const Face& f) {
  double K = 0.;
  HalfEdgeCIter h = f.he;
  do {
    K += ops.transportAngle(h);
    h = h->next;
  } while (h != f.he);
  return wrapAngle(K);
}

LineField zeroField(const Mesh& mesh, unsigned degree) {
  LineField field;
  field.degree = degree;
  field.direction.assign(mesh.vertices.size(), Complex(0., 0.));
  field.previous.assign(mesh.vertices.size(), Complex(0., 0.));
  field.singularityIndex.assign(mesh.faces.size(), 0.);
  return field;
}

LineField computeSmoothestSection(const Mesh& mesh, FieldOperators& ops, unsigned degree,
                                  const FieldSolve& solve) {
  reportInfo("progress.smoothest-field", "Computing globally smoothest direction field...",
             ConsoleStream::Output);
  LineField field = zeroField(mesh, degree);
  srand(kSmoothestSeed);
  {
    StageScope scope(Stage::FieldAssembly);
    buildFieldEnergy(mesh, ops, degree);
  }

  // Each connected component is its own eigenproblem; see ComponentEigensolve.h.
  DenseMatrix<Complex> x(static_cast<int>(mesh.vertices.size()));
  {
    StageScope scope(Stage::FieldSolve);
    std::vector<int> componentOf;
    const int nComponents = mesh.connectedComponents(componentOf);
    if (!smallestEigPerComponent(ops.fieldEnergy, ops.massMatrix, x, componentOf, nComponents,
                                 kSmoothestSeed, solve.cache, solve.iteration, &field.iteration))
      ++field.failedSolves;
    // fieldEnergy keeps its assembled record as its only storage (no entry
    // map is built from it), which is the smallest form it can stay in beside
    // the stripe matrices of the next passes.
  }

  for (const Vertex& v : mesh.vertices) field.direction[size_t(v.index)] = x(v.index);
  return field;
}

Complex principalDirection(const FieldOperators& ops, const Vertex& v) {
  Complex z(0., 0.);
  forEachOutgoing(v, [&](HalfEdgeCIter h) {
    const double weight = h->edge->dihedralAngle() * h->edge->length();
    // A degenerate neighbouring face has no normal and so no dihedral angle.
    if (std::isfinite(weight)) z += weight * unitComplex(2. * ops.angle(h));
  });
  return -z / 4.;
}

LineField computeCurvatureAlignedSection(const Mesh& mesh, FieldOperators& ops, unsigned degree,
                                         const FieldSolve& solve) {
  reportInfo("progress.curvature-field", "Computing curvature-aligned direction field...");
  LineField field = zeroField(mesh, degree); // a linear solve, no iteration
  StageScope assembly(Stage::FieldAssembly);
  buildFieldEnergy(mesh, ops, degree);

  const int V = static_cast<int>(mesh.vertices.size());
  DenseMatrix<Complex> b(V), x(V);
  for (const Vertex& v : mesh.vertices) {
    Complex z = principalDirection(ops, v);
    // Flat regions have no principal direction: they get no pull.
    b(v.index) = z.norm() > 0. && isFinite(z) ? z.unit() : Complex(0., 0.);
  }

  SparseMatrix<Complex> A = ops.fieldEnergy + Complex(1., 0.) * ops.massMatrix;
  assembly.stop();
  {
    StageScope scope(Stage::FieldSolve);
    if (!solvePositiveDefinite(A, x, b, solve.cache)) ++field.failedSolves;
  }

  for (const Vertex& v : mesh.vertices) {
    Complex u = x(v.index);
    field.direction[size_t(v.index)] = u.norm() > 0. ? u.unit() : Complex(0., 0.);
  }
  return field;
}

LineField computeTrivialSection(const Mesh& mesh, FieldOperators& ops, const LineField& from,
                                double startAngle, const FieldSolve& solve) {
  const std::vector<Vertex>& vertices = mesh.vertices;
  const std::vector<Edge>& edges = mesh.edges;
  const std::vector<Face>& faces = mesh.faces;
  LineField field = zeroField(mesh, from.degree); // linear solves, no iteration
  field.previous = from.direction;
  field.singularityIndex = from.singularityIndex;
  std::vector<Complex>& direction = field.direction;

  StageScope assembly(Stage::FieldAssembly);
  buildDualLaplacian(mesh, ops);

  const int F = static_cast<int>(faces.size());
  DenseMatrix<Real> b(F), phi(F);
  double indexSum = 0., curvatureSum = 0.;
  bool hasBoundary = false;
  for (const Face& f : faces) {
    const double K = faceCurvature(ops, f);
    const double index = field.singularityIndex[size_t(f.index)];
    b(f.index) = kTwoPi * index - K;
    indexSum += index;
    curvatureSum += K;
    hasBoundary = hasBoundary || f.isBoundary();
  }

  // The system is solvable when its right-hand side sums to zero. On a closed
  // mesh the face curvatures sum to 2 pi chi, so that is Poincare-Hopf. A
  // boundary loop's curvature is the holonomy around its hole, taken in
  // [-pi, pi) like every face's, which drops the whole turns of its boundary:
  // there the indices (each loop's being the field's winding around it,
  // extractSingularities) must sum to the curvatures' sum / 2 pi instead.
  const double chi =
      static_cast<double>(static_cast<int>(vertices.size()) - static_cast<int>(edges.size()) + F);
  const bool balanced =
      hasBoundary ? std::abs(kTwoPi * indexSum - curvatureSum) < 1e-6 * kTwoPi : indexSum == chi;
  if (!balanced) {
    Diagnostic d;
    d.kind = DiagnosticKind::Warning;
    d.code = "fields.unbalanced-indices";
    d.prefix = "WARNING: ";
    if (hasBoundary) {
      // Whole numbers as such, not as 2 - 4e-16.
      const double target = curvatureSum / kTwoPi;
      const double whole = std::round(target) + 0.;
      d.text =
          messageText("singularity indices do not satisfy Poincaré-Hopf! They add up to ", indexSum,
                      ", but must add up to ", std::abs(target - whole) < 1e-6 ? whole : target,
                      " on this mesh with boundary (its total curvature over 2 pi, "
                      "boundary loops included).");
    } else {
      d.text = messageText("singularity indices do not satisfy Poincaré-Hopf! They add up to ",
                           indexSum, ", but must add up to ", chi,
                           ", the Euler characteristic V - E + F of this mesh.");
    }
    report(d);
  }

  assembly.stop();
  {
    StageScope scope(Stage::FieldSolve);
    if (!solvePositiveDefinite(ops.dualLaplacian, phi, b, solve.cache)) ++field.failedSolves;
  }
  // The connection's 1-form along each edge's `he`.
  std::vector<double> omega(edges.size());
  for (const Edge& e : edges)
    omega[size_t(e.index)] = phi(e.he->flip->face->index) - phi(e.he->face->index);
  auto omegaAlong = [&](HalfEdgeCIter h) {
    const double w = omega[size_t(h->edge->index)];
    return h->isCanonical() ? w : -w;
  };

  // Breadth-first transport, restarted at the first vertex of every component
  // the previous traversals did not reach, each start with the same angle.
  std::vector<char> visited(vertices.size(), 0);
  std::deque<const Vertex*> queue;
  for (const Vertex& root : vertices) {
    if (visited[size_t(root.index)] || root.isIsolated()) continue;
    direction[size_t(root.index)] = unitComplex(startAngle);
    visited[size_t(root.index)] = 1;
    queue.push_back(&root);
    while (!queue.empty()) {
      const Vertex* s = queue.front();
      queue.pop_front();
      forEachOutgoing(*s, [&](HalfEdgeCIter h) {
        const Vertex* t = h->flip->vertex;
        if (visited[size_t(t->index)]) return;
        direction[size_t(t->index)] =
            (unitComplex(ops.transportAngle(h)) * unitComplex(-omegaAlong(h))) *
            direction[size_t(s->index)];
        visited[size_t(t->index)] = 1;
        queue.push_back(t);
      });
    }
  }

  for (const Vertex& v : vertices) {
    Complex& u = direction[size_t(v.index)];
    u = v.isIsolated() ? Complex(0., 0.) : u * u;
  }
  return field;
}

double alignTrivialSection(const Mesh& mesh, LineField& field) {
  std::vector<Complex>& direction = field.direction;
  Complex z(0., 0.);
  for (const Vertex& v : mesh.vertices) {
    const Complex& u = direction[size_t(v.index)];
    // Vertices without a field value (isolated ones) take no part.
    if (u.norm2() > 0. && isFinite(u)) z += u.inv() * field.previous[size_t(v.index)];
  }
  z = z.norm() > 0. && isFinite(z) ? z.unit() : Complex(1., 0.);
  for (const Vertex& v : mesh.vertices) direction[size_t(v.index)] = direction[size_t(v.index)] * z;

  // The traversal of computeTrivialSection starts at the first vertex that
  // has a halfedge (vertex 0 unless it is isolated).
  for (const Vertex& v : mesh.vertices) {
    if (v.isIsolated()) continue;
    return 0.5 * direction[size_t(v.index)].arg();
  }
  return 0.;
}

namespace {

// The integer number of 1/n turns by which the field winds around the cycle of
// halfedges from `start` beyond what the transport accounts for: the index
// of a face, or of the hole that a boundary loop closes.
// argOf(v) is the arg() of v's field value, computed or looked up.
template <class ArgOf>
double windingIndex(const FieldOperators& ops, HalfEdgeCIter start, double n, const ArgOf& argOf) {
  double S = 0., T = 0.;
  HalfEdgeCIter h = start;
  do {
    const double c = ops.angle(h) - (ops.angle(h->flip) + M_PI);
    T += c;
    const double d = c * n + (argOf(h->flip->vertex) - argOf(h->vertex));
    S += wrapAngle(d);
    h = h->next;
  } while (h != start);
  return static_cast<double>(std::lround((S - wrapAngle(T) * n) / kTwoPi));
}

double windingIndex(const FieldOperators& ops, const LineField& field, HalfEdgeCIter start) {
  return windingIndex(ops, start, double(field.degree),
                      [&](const Vertex* v) { return field.direction[size_t(v->index)].arg(); });
}

} // namespace

void extractSingularities(const Mesh& mesh, const FieldOperators& ops, LineField& field) {
  const double n = field.degree;
  // A boundary loop gets the index the field has around its hole, so that the
  // indices prescribed to a trivial section are those of the field it
  // replaces and its system is consistent (computeTrivialSection); fieldIndex
  // keeps 0 there.
  field.singularityIndex.resize(mesh.faces.size());
  for (const Face& f : mesh.faces)
    field.singularityIndex[size_t(f.index)] =
        (f.isBoundary() ? windingIndex(ops, field, f.he) : fieldIndex(ops, field, f)) / n;
}

double fieldIndex(const FieldOperators& ops, const LineField& field, const Face& f) {
  if (f.isBoundary()) return 0.;
  return windingIndex(ops, field, f.he);
}

std::vector<double> faceFieldIndices(const Mesh& mesh, const FieldOperators& ops,
                                     const LineField& field) {
  const std::vector<Vertex>& vertices = mesh.vertices;
  const std::vector<Face>& faces = mesh.faces;
  std::vector<double> arg(vertices.size());
  for (size_t v = 0; v < vertices.size(); v++) arg[v] = field.direction[v].arg();
  const Vertex* base = vertices.data();
  auto argOf = [&](const Vertex* v) { return arg[static_cast<size_t>(v - base)]; };
  std::vector<double> index(faces.size(), 0.);
  for (size_t f = 0; f < faces.size(); f++)
    if (!faces[f].isBoundary()) index[f] = windingIndex(ops, faces[f].he, field.degree, argOf);
  return index;
}

bool vertexDrawingFrame(const FieldOperators& ops, const Vertex& v, Vector& e1, Vector& e2) {
  e1 = Vector();
  e2 = Vector();
  if (v.isIsolated()) return false;
  // Angle 0 of the frame: `he` at interior vertices; at boundary vertices the
  // face halfedge along the boundary edge where the sweep of the smooth
  // structure starts (`he` itself lies at the full angle sum there).
  Vector N;
  HalfEdgeCIter zero = nullptr;
  forEachOutgoing(v, [&](HalfEdgeCIter h) {
    if (!h->onBoundary) N += h->face->normal();
    if (!zero && ops.angle(h) == 0.) zero = h;
  });
  if (!zero) zero = v.he;
  N.normalize();
  e1 = zero->flip->vertex->position - v.position;
  e1 -= dot(e1, N) * N;
  e1.normalize();
  e2 = cross(N, e1);
  return true;
}

Vector fieldVector(const FieldOperators& ops, const LineField& field, const Vertex& v, double k) {
  const double n = field.degree;
  Vector e1, e2;
  if (!vertexDrawingFrame(ops, v, e1, e2)) return Vector();
  const Complex& u = field.direction[size_t(v.index)];
  const double alpha = (kTwoPi / n) * k + u.arg() / n + M_PI / 2.;
  Vector result = u.norm() * (std::cos(alpha) * e1 + std::sin(alpha) * e2);
  // No tangent frame at a degenerate vertex: draw nothing rather than NaN.
  return isFinite(result) ? result : Vector();
}

Complex canonicalVector(const LineField& field, const Vertex& v) {
  const Complex& u = field.direction[size_t(v.index)];
  return u.norm() * unitComplex(0.5 * u.arg());
}

} // namespace Korvo

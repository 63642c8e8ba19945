// Stripe pattern: the stripe energy, per-corner stripe coordinates and their
// gluing into a texture parameterisation.
#include "Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "ComponentEigensolve.h"
#include "SingularLoop.h"
#include "SparseAssembly.h"
#include "StageTimes.h"

namespace Korvo {

namespace {

const double kTwoPi = 2. * M_PI;
const double kStripeShift = 1e-4;
const unsigned int kStripeSeed = 1234567;

// e^{ia}
Complex unitAt(double a) { return Complex(std::cos(a), std::sin(a)); }

double finiteOr(double x, double fallback) { return std::isfinite(x) ? x : fallback; }

// The unit value of a stripe phase. An exactly zero (or non-finite)
// eigenvector component has no phase; it gets phase 0 instead of a NaN that
// would spread through the integration into the written file.
Complex unitPhase(const Complex& z) {
  double r = z.norm();
  if (!(r > 0.) || !std::isfinite(r)) return Complex(1., 0.);
  return z / r;
}

// True for every face around which the line field has no singularity; the
// field index is a loop over the face, so it is evaluated once per face.
std::vector<char> regularFaces(const Mesh& mesh) {
  std::vector<char> regular(mesh.faces.size());
  for (size_t f = 0; f < mesh.faces.size(); f++) {
    regular[f] = mesh.faces[f].fieldIndex(2.) == 0.;
  }
  return regular;
}

size_t faceSlot(const Mesh& mesh, FaceCIter f) { return size_t(f - mesh.faces.data()); }

// What an edge contributes to a stripe matrix besides its weight: its 1-form
// value and whether its two ends lie on opposite sheets of the line field.
struct EdgeTerm {
  double omega;
  bool crossing;
};

// Each edge's weight and term (termOf(edge), in edge-list order; it may store the
// term on the edge) and every vertex's diagonal sum, summed in edge order before
// the regularising shift: what a stripe matrix is made of.
struct StripeEdges {
  std::vector<double> weight;
  std::vector<EdgeTerm> terms;
  std::vector<double> diagonal;
};

template <class TermOf>
StripeEdges stripeEdges(Mesh& mesh, TermOf termOf) {
  const int nV = int(mesh.vertices.size());
  std::vector<char> regular = regularFaces(mesh);
  StripeEdges s;
  s.diagonal.assign(nV, 0.);
  s.weight.resize(mesh.edges.size());
  s.terms.resize(mesh.edges.size());
  for (size_t k = 0; k < mesh.edges.size(); k++) {
    Edge& e = mesh.edges[k];
    HalfEdgeIter h = e.he;
    HalfEdgeIter f = h->flip;
    double c1 = regular[faceSlot(mesh, h->face)] ? h->cotan() : 0.;
    double c2 = regular[faceSlot(mesh, f->face)] ? f->cotan() : 0.;
    // Degenerate corners must not turn into NaN or infinite weights.
    double w = finiteOr(0.5 * (c1 + c2), 0.);
    s.weight[k] = w;
    s.terms[k] = termOf(e);
    s.diagonal[h->vertex->index] += w;
    s.diagonal[f->vertex->index] += w;
  }
  return s;
}

// Assembles the 2V x 2V matrix of sum_e w |psi_j - e^{i omega} psi_i|^2 (psi_j
// conjugated on crossing edges) plus the regularising shift, from the edges'
// terms (stripeEdges). The diagonal is summed in edge order and then shifted,
// which gives the same doubles as accumulating in the matrix and shifting it.
// Off-diagonal blocks are assigned, so a later edge between the same two
// vertices replaces an earlier one's block. Every column's entry count is
// known before the entries are made, so they go straight into their columns.
void assembleStripeMatrix(const Mesh& mesh, const StripeEdges& s, SparseMatrix<Real>& A) {
  const int nV = int(mesh.vertices.size());
  std::vector<long> perColumn(2 * size_t(nV), 1); // the diagonal entry
  for (const Edge& e : mesh.edges) {
    int i = e.he->vertex->index;
    int j = e.he->flip->vertex->index;
    if (i == j) continue; // a loop edge has no off-diagonal block
    for (int col : {2 * i, 2 * i + 1, 2 * j, 2 * j + 1}) perColumn[col] += 2;
  }

  SparseAssembly<Real> blocks(2 * nV, perColumn, Duplicates::LastWins);
  for (size_t k = 0; k < mesh.edges.size(); k++) {
    const Edge& e = mesh.edges[k];
    int i = e.he->vertex->index;
    int j = e.he->flip->vertex->index;
    if (i == j) continue;
    double c = s.weight[k] * std::cos(s.terms[k].omega);
    double n = s.weight[k] * std::sin(s.terms[k].omega);
    double sn = s.terms[k].crossing ? n : -n; // entries whose sign follows the sheet
    double sc = s.terms[k].crossing ? c : -c;
    int I = 2 * i, J = 2 * j;
    blocks.add(I, J, -c);
    blocks.add(J, I, -c);
    blocks.add(I, J + 1, sn);
    blocks.add(J + 1, I, sn);
    blocks.add(I + 1, J, n);
    blocks.add(J, I + 1, n);
    blocks.add(I + 1, J + 1, sc);
    blocks.add(J + 1, I + 1, sc);
  }
  for (int v = 0; v < nV; v++) {
    double d = s.diagonal[v];
    d += kStripeShift;
    blocks.add(2 * v, 2 * v, d);
    blocks.add(2 * v + 1, 2 * v + 1, d);
  }
  blocks.moveInto(A);
}

// y := A x for the matrix assembleStripeMatrix makes from s, edge by edge and
// without the matrix (where two edges join the same two vertices both blocks
// count here: a preview may differ there).
void applyStripeMatrix(const Mesh& mesh, const StripeEdges& s, const DenseMatrix<Real>& x,
                       DenseMatrix<Real>& y) {
  const int nV = int(mesh.vertices.size());
  y = DenseMatrix<Real>(2 * nV, 1);
  for (int v = 0; v < nV; v++) {
    const double d = s.diagonal[v] + kStripeShift;
    y(2 * v) = d * double(x(2 * v));
    y(2 * v + 1) = d * double(x(2 * v + 1));
  }
  for (size_t k = 0; k < mesh.edges.size(); k++) {
    const Edge& e = mesh.edges[k];
    const int i = e.he->vertex->index;
    const int j = e.he->flip->vertex->index;
    if (i == j || s.weight[k] == 0.) continue;
    const double c = s.weight[k] * std::cos(s.terms[k].omega);
    const double n = s.weight[k] * std::sin(s.terms[k].omega);
    const double sn = s.terms[k].crossing ? n : -n;
    const double sc = s.terms[k].crossing ? c : -c;
    const int I = 2 * i, J = 2 * j;
    const double xI = x(I), xI1 = x(I + 1), xJ = x(J), xJ1 = x(J + 1);
    y(I) = double(y(I)) - c * xJ + sn * xJ1;
    y(I + 1) = double(y(I + 1)) + n * xJ + sc * xJ1;
    y(J) = double(y(J)) - c * xI + n * xI1;
    y(J + 1) = double(y(J + 1)) + sn * xI + sc * xI1;
  }
}

// The phase at the head of a step, continued from phase t at the tail by the
// 1-form w and a correction in (-pi, pi] that makes it agree with the head's
// value zHead modulo 2 pi.
double continuePhase(double t, double w, const Complex& zTail, const Complex& zHead) {
  return t + w - ((unitAt(w) * zTail) / zHead).arg();
}

// The edge's stripe 1-form and sheet crossing for the mesh's field and
// frequency, stored on the edge.
EdgeTerm stripeTerm(const Mesh& mesh, Edge& e) {
  const double nu = mesh.stripeFrequency;
  HalfEdgeIter h = e.he;
  HalfEdgeIter f = h->flip;
  double thetaI = h->angularCoordinate;
  double thetaJ = f->angularCoordinate + M_PI;
  Complex rho = unitAt(thetaJ - thetaI);

  Complex vI = h->vertex->canonicalVector();
  Complex vJ = f->vertex->canonicalVector();
  double s = 1.;
  if (mesh.fieldDegree != 1) s = dot(rho * vI, vJ) > 0. ? 1. : -1.;

  double omega =
      (e.length() * 0.5 * nu) * (std::cos(vI.arg() - thetaI) + std::cos((s * vJ).arg() - thetaJ));
  e.crossing = s < 0.;
  e.omega = finiteOr(omega, 0.);
  return EdgeTerm{e.omega, e.crossing};
}

} // namespace

void Mesh::buildEnergy(SparseMatrix<Real>& A, int /*coordinate*/) {
  assembleStripeMatrix(*this, stripeEdges(*this, [&](Edge& e) { return stripeTerm(*this, e); }), A);
}

void Mesh::buildDirichletEnergy(SparseMatrix<Real>& A) {
  assembleStripeMatrix(*this, stripeEdges(*this, [](Edge& e) {
                         e.crossing = std::rand() % 200 == 0;
                         return EdgeTerm{0., e.crossing};
                       }),
                       A);
}

double Mesh::energy(const SparseMatrix<Real>& A, const DenseMatrix<Real>& x, double eps) {
  double quadratic = inner(A * x, x);
  double penalty = 0.;
  const int last = int(vertices.size()) - 1;
  for (const Vertex& v : vertices) {
    if (v.index == last) continue;
    double d = v.parameterization.norm2() - 1.;
    penalty += d * d;
  }
  return quadratic + eps / 4. * penalty;
}

void Mesh::parameterize() {
  stripeIteration = IterationReport();
  computeParameterization(0);
  if (nCoordinateFunctions == 2) {
    // Negating the line-field value halves into a quarter turn of the
    // canonical vector, so the second coordinate runs across the first.
    for (Vertex& v : vertices) v.directionField = -v.directionField;
    computeParameterization(1);
    for (Vertex& v : vertices) v.directionField = -v.directionField;
  }
  nComputedCoordinateFunctions = nCoordinateFunctions;
}

void Mesh::computeParameterization(int coordinate) {
  std::cerr << "Computing stripe pattern..." << std::endl;
  std::srand(kStripeSeed);

  SparseMatrix<Real> A;
  {
    StageScope scope(Stage::StripeAssembly);
    buildEnergy(A, coordinate);
  }
  DenseMatrix<Real> x(2 * int(vertices.size()), 1);
  {
    // Each connected component gets the smallest eigenvector of its own
    // block; a single component is the plain solve from the same seed.
    StageScope scope(Stage::StripeSolve);
    std::vector<int> componentOf;
    int nComponents = connectedComponents(componentOf);
    IterationReport reached;
    // Coordinate 0's factor and result stay for the previews of the next frames.
    const bool keep = keepPreviewState && coordinate == 0;
    const bool solved =
        smallestEigPerComponent(A, realMassMatrix, x, rowComponents(componentOf, 2), nComponents,
                                kStripeSeed, &symbolicCache, eigenIteration, &reached,
                                keep ? &previewFactor : nullptr);
    if (!solved) ++failedSolves;
    stripeIteration.add(reached);
    if (keep && solved && previewFactor.valid()) {
      previewVector = x;
    } else if (keep) {
      clearPreviewState();
    }
  }
  {
    StageScope scope(Stage::Integration);
    for (Vertex& v : vertices) {
      v.parameterization = unitPhase(Complex(x(2 * v.index), x(2 * v.index + 1)));
    }
    assignTextureCoordinates(coordinate);
  }
  // A's solver record is its storage and is freed with A here; releasing it
  // explicitly would first rebuild the entry map only to throw it away.
}

void Mesh::clearPreviewState() {
  previewFactor.release();
  previewVector = DenseMatrix<Real>();
}

bool Mesh::previewParameterization() {
  const int n = 2 * int(vertices.size());
  if (n == 0 || !previewFactor.valid() || int(previewFactor.factor->n) != n ||
      previewVector.nRows() != n)
    return false;
  const StripeEdges terms = stripeEdges(*this, [&](Edge& e) { return stripeTerm(*this, e); });
  const DenseMatrix<Real>& x = previewVector;
  DenseMatrix<Real> Ax;
  applyStripeMatrix(*this, terms, x, Ax);
  const DenseMatrix<Real> Bx = realMassMatrix * x;
  const double rho = double(inner(x, Ax)) / double(inner(x, Bx));
  DenseMatrix<Real> step(n, 1);
  for (int k = 0; k < n; k++) step(k) = double(Ax(k)) - rho * double(Bx(k));
  if (!(std::isfinite(rho)) || !previewFactor.solve(step, step)) return false;
  DenseMatrix<Real> next(n, 1);
  for (int k = 0; k < n; k++) next(k) = double(x(k)) - double(step(k));
  const DenseMatrix<Real> Bnext = realMassMatrix * next;
  const double norm = std::sqrt(std::fabs(double(inner(next, Bnext))));
  if (!(norm > 0.) || !std::isfinite(norm)) return false;
  // The sign that keeps the bands where the last picture had them.
  const double scale = (double(inner(next, Bx)) < 0. ? -1. : 1.) / norm;
  for (int k = 0; k < n; k++) next(k) = double(next(k)) * scale;
  previewVector = std::move(next);
  for (Vertex& v : vertices) {
    v.parameterization =
        unitPhase(Complex(previewVector(2 * v.index), previewVector(2 * v.index + 1)));
  }
  assignTextureCoordinates(0);
  return true;
}

void Mesh::assignTextureCoordinates(int coordinate) {
  const int k = coordinate;
  for (Face& face : faces) {
    if (face.isBoundary()) continue;
    HalfEdgeIter q = face.he;
    HalfEdgeIter r = q->next;
    HalfEdgeIter t = r->next;
    Complex zi = q->vertex->parameterization;
    Complex zj = r->vertex->parameterization;
    Complex zl = t->vertex->parameterization;

    // The 1-form along the face loop, then re-expressed on the sheet of
    // vertex i where the loop crosses into the other sheet.
    double h = q->omega();
    double m = r->omega();
    double g = t->omega();
    if (q->crossesSheets()) {
      zj = zj.bar();
      h = q->edge->omega;
      m = -r->edge->omega;
    }
    if (t->crossesSheets()) {
      zl = zl.bar();
      g = -t->edge->omega;
      m = (r->isCanonical() ? 1. : -1.) * m;
    }

    double u = zi.arg();
    double tj = continuePhase(u, h, zi, zj);
    double tl = continuePhase(tj, m, zj, zl);
    double winding = (continuePhase(tl, g, zl, zi) - u) / kTwoPi;
    double n = std::isfinite(winding) ? double(std::lround(winding)) : 0.;

    // Spread the winding over the triangle instead of putting it on one edge.
    tj -= kTwoPi * n / 3.;
    tl -= 2. * kTwoPi * n / 3.;

    q->texcoord[k] = u;
    r->texcoord[k] = tj;
    t->texcoord[k] = tl;
    face.paramIndex[k] = n;

    // The loop of a singular face, kept per coordinate: the next pass
    // replaces the vertex values and 1-forms it is built from.
    if (face.fieldIndex(2.) != 0.) {
      const LoopPhases loop = singularLoopPhases(face);
      for (int i = 0; i < 4; i++) face.loopPhase[k][i] = loop.theta[i];
    } else {
      for (double& theta : face.loopPhase[k]) theta = 0.;
    }
  }
}

void Mesh::glueParameterization() {
  StageScope scope(Stage::Gluing);
  std::vector<char> regular = regularFaces(*this);
  auto qualifies = [&](FaceCIter f) {
    return f->paramIndex[0] == 0. && f->paramIndex[1] == 0. && regular[faceSlot(*this, f)];
  };

  // Marks from an earlier gluing would stop this traversal at once.
  for (Face& f : faces) f.visited = false;

  std::vector<FaceIter> queue;
  queue.reserve(faces.size());
  for (Face& f : faces) {
    if (qualifies(&f)) {
      f.visited = true;
      queue.push_back(&f);
      break;
    }
  }

  for (size_t front = 0; front < queue.size(); front++) {
    FaceIter F = queue[front];
    if (F->isBoundary()) continue;
    HalfEdgeIter h = F->he;
    do {
      FaceIter G = h->flip->face;
      if (!G->visited && qualifies(G)) {
        Complex A = h->texcoord;
        Complex dT = h->next->texcoord - A;
        HalfEdgeIter c1 = h->flip;
        HalfEdgeIter c2 = c1->next;
        HalfEdgeIter c3 = c2->next;
        HalfEdgeIter corners[3] = {c2, c1, c3};
        Complex P[3] = {c2->texcoord, c1->texcoord, c3->texcoord};

        // The turn that carries G's copy of the shared edge onto F's: a
        // multiple of a half turn, directly or after mirroring coordinate 1.
        // When neither fits (or G's edge has no length) G keeps its
        // coordinates as they were, unmirrored.
        Complex dU = P[1] - P[0];
        if (dU.norm2() > 0.) {
          double phi = (dT * dU.inv()).arg();
          if (std::fabs(std::sin(phi)) > 1e-9) {
            for (Complex& p : P) p = p.bar();
            dU = P[1] - P[0];
            phi = (dT * dU.inv()).arg();
          }
          if (std::fabs(std::sin(phi)) < 1e-9) {
            Complex R = unitAt(phi);
            for (int k = 0; k < 3; k++) corners[k]->texcoord = R * (P[k] - P[0]) + A;
          }
        }
        G->visited = true;
        queue.push_back(G);
      }
      h = h->next;
    } while (h != F->he);
  }
}

namespace {
// Marks a stripe coordinate that has not been set yet.
const double kUnsetTexCoord = DBL_MAX;
} // namespace

void HalfEdge::updateTexCoord(int k) {
  if (next->texcoord[k] != kUnsetTexCoord) {
    updateTexCoordFromIToJ(k, flip);
  } else if (next->next->texcoord[k] != kUnsetTexCoord) {
    updateTexCoordFromIToJ(k, next->next);
  } else {
    texcoord[k] = vertex->parameterization.arg();
  }
}

// h runs from a neighbouring corner's vertex to this corner's vertex. The
// phase is taken from this face's corner at h's tail: h itself when h lies
// in this face, otherwise the corner after h's flip. Across a sheet crossing
// the edge's term |conj(psi_j) - e^{i omega} psi_i|^2 is symmetric in its two
// ends, so the stored 1-form applies in both directions, as in the
// per-triangle integration.
void HalfEdge::updateTexCoordFromIToJ(int k, HalfEdgeIter h) {
  HalfEdgeCIter source = h->face == face ? h : h->flip->next;
  Complex zi = h->vertex->parameterization;
  Complex zj = vertex->parameterization;
  double w = h->omega();
  if (h->crossesSheets()) {
    zj = zj.bar();
    w = h->edge->omega;
  }
  texcoord[k] = continuePhase(source->texcoord[k], w, zi, zj);
}

void Face::orientTexCoords() {
  HalfEdgeIter c[3] = {he, he->next, he->next->next};
  Complex P0 = c[0]->texcoord;
  if (cross(c[1]->texcoord - P0, c[2]->texcoord - P0) < 0.) {
    for (HalfEdgeIter h : c) h->texcoord = h->texcoord.bar();
  }
}

// Corner k's value is negated when an odd number of sheet crossings lies
// between corner 0 and corner k along the loop; the 1-form of a halfedge is
// negated when that halfedge crosses sheets.
void Face::getLocalSheet(std::vector<Complex>& psi, std::vector<double>& omega) {
  psi.resize(3);
  omega.resize(3);
  HalfEdgeIter h = he;
  double sheet = 1.;
  for (int k = 0; k < 3; k++, h = h->next) {
    psi[k] = sheet * h->vertex->parameterization;
    double sign = h->crossesSheets() ? -1. : 1.;
    omega[k] = sign * h->omega();
    sheet *= sign;
  }
}

} // namespace Korvo

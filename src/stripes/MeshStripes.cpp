// Stripe pattern: the stripe energy, per-corner stripe coordinates and their
// gluing into a texture parameterisation.
#include "Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ComponentEigensolve.h"
#include "Diagnostics.h"
#include "SingularLoop.h"
#include "SparseAssembly.h"
#include "StageTimes.h"
#include "StripeOneForm.h"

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
  const std::vector<double> index = mesh.faceFieldIndices(2.);
  std::vector<char> regular(mesh.faces.size());
  for (size_t f = 0; f < mesh.faces.size(); f++) regular[f] = index[f] == 0.;
  return regular;
}

size_t faceSlot(const Mesh& mesh, FaceCIter f) { return size_t(f - mesh.faces.data()); }

// What an edge contributes to a stripe matrix besides its weight: its 1-form
// value and whether its two ends lie on opposite sheets of the line field.
struct EdgeTerm {
  double omega;
  bool crossing;
};

// What a stripe matrix is made of besides its edge terms: each edge's weight (0 on
// a side in a face with a field singularity or on a boundary loop), each vertex's
// sum of them, summed in edge order before the regularising shift, and per face
// whether the field is regular there.
struct StripeWeights {
  std::vector<double> weight;
  std::vector<double> diagonal;
  std::vector<char> regular;
};

StripeWeights stripeWeights(const Mesh& mesh) {
  StripeWeights s;
  s.regular = regularFaces(mesh);
  s.diagonal.assign(mesh.vertices.size(), 0.);
  s.weight.resize(mesh.edges.size());
  for (size_t k = 0; k < mesh.edges.size(); k++) {
    const Edge& e = mesh.edges[k];
    HalfEdgeCIter h = e.he;
    HalfEdgeCIter f = h->flip;
    double c1 = s.regular[faceSlot(mesh, h->face)] ? h->cotan() : 0.;
    double c2 = s.regular[faceSlot(mesh, f->face)] ? f->cotan() : 0.;
    // Degenerate corners must not turn into NaN or infinite weights.
    double w = finiteOr(0.5 * (c1 + c2), 0.);
    s.weight[k] = w;
    s.diagonal[h->vertex->index] += w;
    s.diagonal[f->vertex->index] += w;
  }
  return s;
}

// termOf(edge) for every edge in edge-list order; it may store the term on the edge.
template <class TermOf>
std::vector<EdgeTerm> stripeTerms(Mesh& mesh, TermOf termOf) {
  std::vector<EdgeTerm> terms(mesh.edges.size());
  for (size_t k = 0; k < mesh.edges.size(); k++) terms[k] = termOf(mesh.edges[k]);
  return terms;
}

// Assembles the 2V x 2V matrix of sum_e w |psi_j - e^{i omega} psi_i|^2 (psi_j
// conjugated on crossing edges) plus the regularising shift, from the edges'
// weights and terms. The diagonal is summed in edge order and then shifted,
// which gives the same doubles as accumulating in the matrix and shifting it.
// Off-diagonal blocks are assigned, so a later edge between the same two
// vertices replaces an earlier one's block. Every column's entry count is
// known before the entries are made, so they go straight into their columns.
void assembleStripeMatrix(const Mesh& mesh, const StripeWeights& s,
                          const std::vector<EdgeTerm>& terms, SparseMatrix<Real>& A) {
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
    double c = s.weight[k] * std::cos(terms[k].omega);
    double n = s.weight[k] * std::sin(terms[k].omega);
    double sn = terms[k].crossing ? n : -n; // entries whose sign follows the sheet
    double sc = terms[k].crossing ? c : -c;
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

// y := A x for the matrix assembleStripeMatrix makes from s and terms, edge by
// edge and without the matrix (where two edges join the same two vertices both
// blocks count here: a preview may differ there).
std::vector<double> applyStripeMatrix(const Mesh& mesh, const StripeWeights& s,
                                      const std::vector<EdgeTerm>& terms,
                                      const std::vector<double>& x) {
  const size_t nV = mesh.vertices.size();
  std::vector<double> y(2 * nV);
  for (size_t v = 0; v < nV; v++) {
    const double d = s.diagonal[v] + kStripeShift;
    y[2 * v] = d * x[2 * v];
    y[2 * v + 1] = d * x[2 * v + 1];
  }
  for (size_t k = 0; k < mesh.edges.size(); k++) {
    const Edge& e = mesh.edges[k];
    const size_t i = size_t(e.he->vertex->index);
    const size_t j = size_t(e.he->flip->vertex->index);
    if (i == j || s.weight[k] == 0.) continue;
    const double c = s.weight[k] * std::cos(terms[k].omega);
    const double n = s.weight[k] * std::sin(terms[k].omega);
    const double sn = terms[k].crossing ? n : -n;
    const double sc = terms[k].crossing ? c : -c;
    const size_t I = 2 * i, J = 2 * j;
    y[I] += -c * x[J] + sn * x[J + 1];
    y[I + 1] += n * x[J] + sc * x[J + 1];
    y[J] += -c * x[I] + n * x[I + 1];
    y[J + 1] += sn * x[I] + sc * x[I + 1];
  }
  return y;
}

// The vertices' canonical vectors (Vertex::canonicalVector), once per vertex rather
// than once per edge end.
std::vector<Complex> canonicalVectors(const Mesh& mesh) {
  std::vector<Complex> v;
  v.reserve(mesh.vertices.size());
  for (const Vertex& vertex : mesh.vertices) v.push_back(vertex.canonicalVector());
  return v;
}

// The phase at the head of a step, continued from phase t at the tail by the
// 1-form w and a correction in (-pi, pi] that makes it agree with the head's
// value zHead modulo 2 pi.
double continuePhase(double t, double w, const Complex& zTail, const Complex& zHead) {
  return t + w - ((unitAt(w) * zTail) / zHead).arg();
}

// The edge's stripe 1-form and sheet crossing for the mesh's field and
// frequency, stored on the edge.
EdgeTerm stripeTerm(const Mesh& mesh, const std::vector<Complex>& canonical, Edge& e) {
  const StripeOneForm form = stripeOneForm(mesh, e, canonical[size_t(e.he->vertex->index)],
                                           canonical[size_t(e.he->flip->vertex->index)]);
  e.crossing = form.crossing;
  e.omega = form.omega;
  return EdgeTerm{e.omega, e.crossing};
}

} // namespace

StripeOneForm stripeOneForm(const Mesh& mesh, const Edge& e, const Complex& vI, const Complex& vJ) {
  HalfEdgeCIter h = e.he;
  HalfEdgeCIter f = h->flip;
  double thetaI = h->angularCoordinate;
  double thetaJ = f->angularCoordinate + M_PI;
  Complex rho = unitAt(thetaJ - thetaI);

  double s = 1.;
  if (mesh.fieldDegree != 1) s = dot(rho * vI, vJ) > 0. ? 1. : -1.;

  double omega = (e.length() * 0.5 * mesh.edgeFrequency(e)) *
                 (std::cos(vI.arg() - thetaI) + std::cos((s * vJ).arg() - thetaJ));
  return StripeOneForm{finiteOr(omega, 0.), s < 0.};
}

void Mesh::buildEnergy(SparseMatrix<Real>& A, int /*coordinate*/) {
  const StripeWeights weights = stripeWeights(*this);
  const std::vector<Complex> canonical = canonicalVectors(*this);
  assembleStripeMatrix(*this, weights,
                       stripeTerms(*this, [&](Edge& e) { return stripeTerm(*this, canonical, e); }),
                       A);
  if (keepPreviewState) {
    preview.weight = weights.weight;
    preview.diagonal = weights.diagonal;
    preview.regular = weights.regular;
    preview.canonical = canonical;
    preview.factored = canonical;
  }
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
  if (!quietStripes) reportInfo("progress.stripes", "Computing stripe pattern...");
  std::srand(kStripeSeed);

  SparseMatrix<Real> A;
  {
    StageScope scope(Stage::StripeAssembly);
    buildEnergy(A, coordinate);
    // The eigensolver reads the upper triangle alone (stype 1); without the
    // lower one the record and the factorisation's copy of it take half the
    // memory beside the factor.
    A.dropLowerTriangle();
  }
  DenseMatrix<Real> x(2 * int(vertices.size()), 1);
  {
    // Each connected component gets the smallest eigenvector of its own
    // block; a single component is the plain solve from the same seed.
    StageScope scope(Stage::StripeSolve);
    // The stripe matrix's analyses take the chosen ordering; every other solve
    // keeps the library's, also when this one throws.
    struct OrderingScope {
      SymbolicCache& cache;
      ~OrderingScope() { cache.setBlockOrdering(0); }
    } ordering{symbolicCache};
    symbolicCache.setBlockOrdering(vertexOrdering ? 2 : 0);
    std::vector<int> componentOf;
    int nComponents = connectedComponents(componentOf);
    IterationReport reached;
    // Coordinate 0's factor and result stay for the previews of the next frames.
    const bool keep = keepPreviewState && coordinate == 0;
    const bool solved = smallestEigPerComponent(
        A, realMassMatrix, x, rowComponents(componentOf, 2), nComponents, kStripeSeed,
        &symbolicCache, eigenIteration, &reached, keep ? &preview.factor : nullptr);
    if (!solved) ++failedSolves;
    stripeIteration.add(reached);
    if (keep && solved && preview.factor.valid()) {
      preview.vector = x;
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
  preview.factor.release();
  preview.vector = DenseMatrix<Real>();
  preview.weight.clear();
  preview.diagonal.clear();
  preview.regular.clear();
  preview.canonical.clear();
  preview.factored.clear();
}

bool Mesh::previewParameterization(const std::function<void()>& beforeWriting) {
  const size_t n = 2 * vertices.size();
  if (n == 0 || !preview.factor.valid() || size_t(preview.factor.factor->n) != n ||
      size_t(preview.vector.nRows()) != n || preview.weight.size() != edges.size() ||
      preview.diagonal.size() != vertices.size() || preview.regular.size() != faces.size() ||
      preview.canonical.size() != vertices.size() || preview.factored.size() != vertices.size())
    return false;
  StripeWeights weights;
  weights.weight.swap(preview.weight);
  weights.diagonal.swap(preview.diagonal);
  const std::vector<Complex> canonical = canonicalVectors(*this);
  const std::vector<EdgeTerm> terms =
      stripeTerms(*this, [&](Edge& e) { return stripeTerm(*this, canonical, e); });

  // The mass matrix is diagonal: its record holds one entry per column.
  const cholmod_sparse* mass = realMassMatrix.record();
  std::vector<double> B(n, 0.);
  if (mass && mass->ncol == n && mass->nzmax >= n) {
    const long* p = static_cast<const long*>(mass->p);
    const long* rows = static_cast<const long*>(mass->i);
    const double* values = static_cast<const double*>(mass->x);
    for (size_t c = 0; c < n; c++)
      for (long k = p[c]; k < p[c + 1]; k++)
        if (size_t(rows[k]) == c) B[c] = values[k];
  } else {
    for (size_t c = 0; c < n; c++) B[c] = double(realMassMatrix.value(int(c), int(c)));
  }

  std::vector<double> x(n);
  for (size_t k = 0; k < n; k++) x[k] = preview.vector(int(k));
  // A canonical vector that turned past the branch of its square root now names the
  // other direction of the line: the vertex's value is expressed on the other sheet.
  for (size_t v = 0; v < vertices.size(); v++)
    if (dot(canonical[v], preview.canonical[v]) < 0.) x[2 * v + 1] = -x[2 * v + 1];
  const std::vector<double> Ax = applyStripeMatrix(*this, weights, terms, x);
  auto dotB = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.;
    for (size_t k = 0; k < n; k++) sum += a[k] * B[k] * b[k];
    return sum;
  };
  double xAx = 0.;
  for (size_t k = 0; k < n; k++) xAx += x[k] * Ax[k];
  const double xBx = dotB(x, x);
  const double rho = xAx / xBx;
  if (!std::isfinite(rho) || !(xBx > 0.)) {
    preview.weight.swap(weights.weight);
    preview.diagonal.swap(weights.diagonal);
    return false;
  }
  // The residual on the factor's sheets and the correction back on the current ones.
  std::vector<double> sheet(n, 1.);
  for (size_t v = 0; v < vertices.size(); v++)
    if (dot(canonical[v], preview.factored[v]) < 0.) sheet[2 * v + 1] = -1.;
  DenseMatrix<Real> step(int(n), 1);
  for (size_t k = 0; k < n; k++) step(int(k)) = sheet[k] * (Ax[k] - rho * B[k] * x[k]);
  preview.weight.swap(weights.weight);
  preview.diagonal.swap(weights.diagonal);
  if (!preview.factor.solve(step, step)) return false;
  // One step, not the best combination of x and the correction: that would jump
  // between the near-equal smallest eigenvectors, where the step moves from one towards
  // the other over several frames.
  std::vector<double> next(n);
  for (size_t k = 0; k < n; k++) next[k] = x[k] - sheet[k] * double(step(int(k)));
  const double norm = std::sqrt(dotB(next, next));
  if (!(norm > 0.) || !std::isfinite(norm)) return false;
  // The sign that keeps the bands where the last picture had them.
  const double scale = (dotB(next, x) < 0. ? -1. : 1.) / norm;
  if (beforeWriting) beforeWriting();
  for (size_t k = 0; k < n; k++) preview.vector(int(k)) = next[k] * scale;
  preview.canonical = canonical;
  for (Vertex& v : vertices) {
    v.parameterization =
        unitPhase(Complex(preview.vector(2 * v.index), preview.vector(2 * v.index + 1)));
  }
  assignTextureCoordinates(0, &preview.regular);
  return true;
}

void Mesh::assignTextureCoordinates(int coordinate, const std::vector<char>* regular) {
  const int k = coordinate;
  const std::vector<double> fieldIndex = regular ? std::vector<double>() : faceFieldIndices(2.);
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
    const bool singular = regular ? !(*regular)[faceSlot(*this, &face)]
                                  : fieldIndex[size_t(&face - faces.data())] != 0.;
    if (singular) {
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

} // namespace Korvo

// Stripe pattern: the stripe energy, per-corner stripe coordinates and their
// gluing into a texture parameterisation.
#include "Mesh.h"
#include "StripePattern.h"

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
std::vector<char> regularFaces(const Mesh& mesh, const FieldOperators& ops,
                               const LineField& field) {
  const std::vector<double> index = faceFieldIndices(mesh, ops, field);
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

StripeWeights stripeWeights(const Mesh& mesh, const FieldOperators& ops, const LineField& field) {
  StripeWeights s;
  s.regular = regularFaces(mesh, ops, field);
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

// termOf(edge) for every edge in edge-list order; it may store the term for the edge.
template <class TermOf>
std::vector<EdgeTerm> stripeTerms(const Mesh& mesh, TermOf termOf) {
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

// The vertices' canonical vectors (canonicalVector), once per vertex rather
// than once per edge end.
std::vector<Complex> canonicalVectors(const Mesh& mesh, const LineField& field) {
  std::vector<Complex> v;
  v.reserve(mesh.vertices.size());
  for (const Vertex& vertex : mesh.vertices) v.push_back(canonicalVector(field, vertex));
  return v;
}

// The phase at the head of a step, continued from phase t at the tail by the
// 1-form w and a correction in (-pi, pi] that makes it agree with the head's
// value zHead modulo 2 pi.
double continuePhase(double t, double w, const Complex& zTail, const Complex& zHead) {
  return t + w - ((unitAt(w) * zTail) / zHead).arg();
}

// The edge's stripe 1-form and sheet crossing for the field and frequency, stored
// for the edge in stripes.
EdgeTerm stripeTerm(const FieldOperators& ops, const LineField& field,
                    const StripeSettings& settings, const std::vector<Complex>& canonical,
                    const Edge& e, StripeCoordinates& stripes) {
  const StripeOneForm form = stripeOneForm(ops, field.degree, settings.edgeFrequency(e), e,
                                           canonical[size_t(e.he->vertex->index)],
                                           canonical[size_t(e.he->flip->vertex->index)]);
  stripes.crossing[size_t(e.index)] = form.crossing;
  stripes.omega[size_t(e.index)] = form.omega;
  return EdgeTerm{form.omega, form.crossing};
}

// Sizes what a pass writes, for coordinates made before the mesh was known.
void sizeFor(const Mesh& mesh, StripeCoordinates& stripes) {
  stripes.omega.resize(mesh.edges.size(), 0.);
  stripes.crossing.resize(mesh.edges.size(), 0);
  stripes.parameterization.resize(mesh.vertices.size());
  stripes.texcoord.resize(mesh.halfedges.size());
  stripes.paramIndex.resize(mesh.faces.size(), {0., 0.});
  stripes.loopPhase.resize(mesh.faces.size(), {});
}

} // namespace

double StripeSettings::edgeFrequency(const Edge& e) const {
  if (vertexFrequency.empty()) return frequency;
  return 0.5 * (vertexFrequency[size_t(e.he->vertex->index)] +
                vertexFrequency[size_t(e.he->flip->vertex->index)]);
}

double StripeSettings::faceFrequency(const Face& f) const {
  if (vertexFrequency.empty()) return frequency;
  double most = 0.;
  HalfEdgeCIter h = f.he;
  do {
    most = std::max(most, vertexFrequency[size_t(h->vertex->index)]);
    h = h->next;
  } while (h != f.he);
  return most;
}

void StripePreview::clear() {
  factor.release();
  vector = DenseMatrix<Real>();
  weight.clear();
  diagonal.clear();
  regular.clear();
  canonical.clear();
  factored.clear();
}

StripeCoordinates emptyStripes(const Mesh& mesh) {
  StripeCoordinates stripes;
  sizeFor(mesh, stripes);
  if (mesh.inputTexcoords.size() == mesh.halfedges.size()) stripes.texcoord = mesh.inputTexcoords;
  return stripes;
}

StripeOneForm stripeOneForm(const FieldOperators& ops, unsigned degree, double frequency,
                            const Edge& e, const Complex& vI, const Complex& vJ) {
  HalfEdgeCIter h = e.he;
  HalfEdgeCIter f = h->flip;
  double thetaI = ops.angle(h);
  double thetaJ = ops.angle(f) + M_PI;
  Complex rho = unitAt(thetaJ - thetaI);

  double s = 1.;
  if (degree != 1) s = dot(rho * vI, vJ) > 0. ? 1. : -1.;

  double omega = (e.length() * 0.5 * frequency) *
                 (std::cos(vI.arg() - thetaI) + std::cos((s * vJ).arg() - thetaJ));
  return StripeOneForm{finiteOr(omega, 0.), s < 0.};
}

void buildEnergy(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                 const StripeSettings& settings, StripeCoordinates& stripes,
                 SparseMatrix<Real>& A) {
  sizeFor(mesh, stripes);
  const StripeWeights weights = stripeWeights(mesh, ops, field);
  const std::vector<Complex> canonical = canonicalVectors(mesh, field);
  assembleStripeMatrix(mesh, weights,
                       stripeTerms(mesh,
                                   [&](const Edge& e) {
                                     return stripeTerm(ops, field, settings, canonical, e, stripes);
                                   }),
                       A);
  if (settings.keepPreviewState) {
    StripePreview& preview = stripes.preview;
    preview.weight = weights.weight;
    preview.diagonal = weights.diagonal;
    preview.regular = weights.regular;
    preview.canonical = canonical;
    preview.factored = canonical;
  }
}

void parameterize(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                  const StripeSettings& settings, SymbolicCache& cache,
                  StripeCoordinates& stripes) {
  stripes.iteration = IterationReport();
  computeParameterization(mesh, ops, field, settings, 0, cache, stripes);
  if (settings.coordinates == 2) {
    // Negating the line-field value halves into a quarter turn of the
    // canonical vector, so the second coordinate runs across the first.
    // Only the values are read by the pass: the rest of the field is not copied.
    LineField across;
    across.degree = field.degree;
    across.direction.reserve(field.direction.size());
    for (const Complex& u : field.direction) across.direction.push_back(-u);
    computeParameterization(mesh, ops, across, settings, 1, cache, stripes);
  }
  stripes.computed = settings.coordinates;
}

void computeParameterization(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                             const StripeSettings& settings, int coordinate, SymbolicCache& cache,
                             StripeCoordinates& stripes) {
  if (!settings.quiet) reportInfo("progress.stripes", "Computing stripe pattern...");
  std::srand(kStripeSeed);
  const std::vector<Vertex>& vertices = mesh.vertices;
  StripePreview& preview = stripes.preview;

  SparseMatrix<Real> A;
  {
    StageScope scope(Stage::StripeAssembly);
    buildEnergy(mesh, ops, field, settings, stripes, A);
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
    } ordering{cache};
    cache.setBlockOrdering(settings.vertexOrdering ? 2 : 0);
    std::vector<int> componentOf;
    int nComponents = mesh.connectedComponents(componentOf);
    IterationReport reached;
    // Coordinate 0's factor and result stay for the previews of the next frames.
    const bool keep = settings.keepPreviewState && coordinate == 0;
    // The solver takes the mass matrix as it takes A; it does not change it.
    SparseMatrix<Real>& mass = const_cast<SparseMatrix<Real>&>(ops.realMassMatrix);
    const bool solved = smallestEigPerComponent(
        A, mass, x, rowComponents(componentOf, 2), nComponents, kStripeSeed, &cache,
        settings.iteration, &reached, keep ? &preview.factor : nullptr);
    if (!solved) ++stripes.failedSolves;
    stripes.iteration.add(reached);
    if (keep && solved && preview.factor.valid()) {
      preview.vector = x;
    } else if (keep) {
      preview.clear();
    }
  }
  {
    StageScope scope(Stage::Integration);
    for (const Vertex& v : vertices) {
      stripes.parameterization[size_t(v.index)] =
          unitPhase(Complex(x(2 * v.index), x(2 * v.index + 1)));
    }
    assignTextureCoordinates(mesh, ops, field, coordinate, nullptr, stripes);
  }
  // A's solver record is its storage and is freed with A here; releasing it
  // explicitly would first rebuild the entry map only to throw it away.
}

bool previewParameterization(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                             const StripeSettings& settings, StripeCoordinates& stripes,
                             const std::function<void()>& beforeWriting) {
  const std::vector<Vertex>& vertices = mesh.vertices;
  const std::vector<Edge>& edges = mesh.edges;
  const std::vector<Face>& faces = mesh.faces;
  StripePreview& preview = stripes.preview;
  const size_t n = 2 * vertices.size();
  if (n == 0 || !preview.factor.valid() || size_t(preview.factor.factor->n) != n ||
      size_t(preview.vector.nRows()) != n || preview.weight.size() != edges.size() ||
      preview.diagonal.size() != vertices.size() || preview.regular.size() != faces.size() ||
      preview.canonical.size() != vertices.size() || preview.factored.size() != vertices.size())
    return false;
  StripeWeights weights;
  weights.weight.swap(preview.weight);
  weights.diagonal.swap(preview.diagonal);
  sizeFor(mesh, stripes);
  const std::vector<Complex> canonical = canonicalVectors(mesh, field);
  const std::vector<EdgeTerm> terms = stripeTerms(
      mesh, [&](const Edge& e) { return stripeTerm(ops, field, settings, canonical, e, stripes); });

  // The mass matrix is diagonal: its record holds one entry per column.
  const SparseMatrix<Real>& realMassMatrix = ops.realMassMatrix;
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
  const std::vector<double> Ax = applyStripeMatrix(mesh, weights, terms, x);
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
  for (const Vertex& v : vertices) {
    stripes.parameterization[size_t(v.index)] =
        unitPhase(Complex(preview.vector(2 * v.index), preview.vector(2 * v.index + 1)));
  }
  assignTextureCoordinates(mesh, ops, field, 0, &preview.regular, stripes);
  return true;
}

void assignTextureCoordinates(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                              int coordinate, const std::vector<char>* regular,
                              StripeCoordinates& stripes) {
  const int k = coordinate;
  const std::vector<Face>& faces = mesh.faces;
  const std::vector<double> fieldIndex =
      regular ? std::vector<double>() : faceFieldIndices(mesh, ops, field);
  const std::vector<Complex>& z = stripes.parameterization;
  const std::vector<double>& omega = stripes.omega;
  for (const Face& face : faces) {
    if (face.isBoundary()) continue;
    HalfEdgeCIter q = face.he;
    HalfEdgeCIter r = q->next;
    HalfEdgeCIter t = r->next;
    Complex zi = z[size_t(q->vertex->index)];
    Complex zj = z[size_t(r->vertex->index)];
    Complex zl = z[size_t(t->vertex->index)];

    // The 1-form along the face loop, then re-expressed on the sheet of
    // vertex i where the loop crosses into the other sheet.
    double h = stripes.omegaAlong(q);
    double m = stripes.omegaAlong(r);
    double g = stripes.omegaAlong(t);
    if (stripes.crossesSheets(q)) {
      zj = zj.bar();
      h = omega[size_t(q->edge->index)];
      m = -omega[size_t(r->edge->index)];
    }
    if (stripes.crossesSheets(t)) {
      zl = zl.bar();
      g = -omega[size_t(t->edge->index)];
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

    std::vector<Complex>& texcoord = stripes.texcoord;
    texcoord[size_t(q->index)][k] = u;
    texcoord[size_t(r->index)][k] = tj;
    texcoord[size_t(t->index)][k] = tl;
    stripes.paramIndex[size_t(face.index)][k] = n;

    // The loop of a singular face, kept per coordinate: the next pass
    // replaces the vertex values and 1-forms it is built from.
    const bool singular = regular ? !(*regular)[faceSlot(mesh, &face)]
                                  : fieldIndex[size_t(&face - faces.data())] != 0.;
    std::array<double, 4>& phases = stripes.loopPhase[size_t(face.index)][size_t(k)];
    if (singular) {
      const LoopPhases loop = singularLoopPhases(stripes, face);
      for (int i = 0; i < 4; i++) phases[size_t(i)] = loop.theta[i];
    } else {
      for (double& theta : phases) theta = 0.;
    }
  }
}

std::vector<Complex> glueParameterization(const Mesh& mesh, const FieldOperators& ops,
                                          const LineField& field,
                                          const StripeCoordinates& stripes) {
  StageScope scope(Stage::Gluing);
  const std::vector<Face>& faces = mesh.faces;
  std::vector<Complex> texcoord = stripes.texcoord;
  texcoord.resize(mesh.halfedges.size());
  auto at = [&](HalfEdgeCIter h) -> Complex& { return texcoord[size_t(h->index)]; };
  std::vector<char> regular = regularFaces(mesh, ops, field);
  auto qualifies = [&](FaceCIter f) {
    const std::array<double, 2>& index = stripes.paramIndex[size_t(f->index)];
    return index[0] == 0. && index[1] == 0. && regular[faceSlot(mesh, f)];
  };

  std::vector<char> visited(faces.size(), 0);
  std::vector<FaceCIter> queue;
  queue.reserve(faces.size());
  for (const Face& f : faces) {
    if (qualifies(&f)) {
      visited[size_t(f.index)] = 1;
      queue.push_back(&f);
      break;
    }
  }

  for (size_t front = 0; front < queue.size(); front++) {
    FaceCIter F = queue[front];
    if (F->isBoundary()) continue;
    HalfEdgeCIter h = F->he;
    do {
      FaceCIter G = h->flip->face;
      if (!visited[size_t(G->index)] && qualifies(G)) {
        Complex A = at(h);
        Complex dT = at(h->next) - A;
        HalfEdgeCIter c1 = h->flip;
        HalfEdgeCIter c2 = c1->next;
        HalfEdgeCIter c3 = c2->next;
        HalfEdgeCIter corners[3] = {c2, c1, c3};
        Complex P[3] = {at(c2), at(c1), at(c3)};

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
            for (int k = 0; k < 3; k++) at(corners[k]) = R * (P[k] - P[0]) + A;
          }
        }
        visited[size_t(G->index)] = 1;
        queue.push_back(G);
      }
      h = h->next;
    } while (h != F->he);
  }
  return texcoord;
}

std::vector<Complex> writtenTexcoords(const Mesh& mesh, const FieldOperators& ops,
                                      const LineField& field, const StripeCoordinates& stripes) {
  if (stripes.computed == 2) return glueParameterization(mesh, ops, field, stripes);
  return stripes.texcoord;
}

} // namespace Korvo

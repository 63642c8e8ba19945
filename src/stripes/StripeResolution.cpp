/*
 * Measures how finely a mesh samples its stripe pattern, words the result for reports and picks
 * the faces to split. The largest phase step per edge is computed once and feeds both the
 * measurement and the face marking; so does the set of faces near zeros, grown by a walk over
 * neighbouring faces. Before any stripe computation the step list is empty, which leaves just the
 * geometric figures in the measurement and no face marked. Everything here reads the pattern and
 * changes none of it.
 */
#include "StripeResolution.h"
#include "Mesh.h"
#include "StripeOneForm.h"
#include "StripePattern.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Korvo {

namespace {

const double kTwoPi = 2. * M_PI;

// False only when both halfedges lie on the boundary; such an edge borders no triangle and would
// distort the averages.
bool hasRealFace(const Edge& e) { return !e.he->onBoundary || !e.he->flip->onBoundary; }

// Per face, whether its drawing has a zero: a coordinate winds around it or the field
// turns (the field's indices evaluated once per vertex, faceFieldIndices).
std::vector<char> zeroFaces(const PatternView& pattern, unsigned coordinates) {
  const Mesh& mesh = pattern.mesh;
  const std::vector<double> index = faceFieldIndices(mesh, pattern.operators, pattern.field);
  std::vector<char> zero(mesh.faces.size(), 0);
  for (size_t i = 0; i < mesh.faces.size(); i++) {
    const Face& f = mesh.faces[i];
    if (f.isBoundary()) continue;
    bool winds = index[i] != 0.;
    // The windings are those the last passes stored, while the field indices above are evaluated
    // from the field as it is now.
    for (unsigned k = 0; k < coordinates && k < 2; k++)
      winds = winds || pattern.stripes.paramIndex[i][k] != 0.;
    zero[i] = winds;
  }
  return zero;
}

// The faces within `periods` stripe periods of a zero face (itself included), by a walk
// over face neighbours that stays within that distance of the zero's centre.
std::vector<char> facesNearZeros(const Mesh& mesh, const StripeSettings& settings,
                                 const std::vector<char>& zeros, double periods) {
  std::vector<char> near(mesh.faces.size(), 0);
  // Holds the zero whose walk last reached each face, so the array needs no clearing between walks
  // and a face can still be crossed from several zeros. -1 matches no face index.
  std::vector<int> seenFrom(mesh.faces.size(), -1);
  std::vector<FaceCIter> front;
  // Each face's centre once: the walks around neighbouring zeros cross the same faces.
  std::vector<Vector> centres;
  centres.reserve(mesh.faces.size());
  for (const Face& f : mesh.faces) centres.push_back(f.isBoundary() ? Vector() : f.barycenter());
  for (const Face& zero : mesh.faces) {
    if (!zeros[zero.index]) continue;
    const double nu = settings.faceFrequency(zero);
    // With frequency 130 and 3 periods the radius is 3 * 6.283 / 130, about 0.145 length units. A
    // frequency of zero shrinks it to 0, yet the zero face itself is still marked.
    const double radius = nu > 0. ? periods * kTwoPi / nu : 0.;
    const Vector centre = centres[zero.index];
    front.assign(1, &zero);
    seenFrom[zero.index] = zero.index;
    while (!front.empty()) {
      // Taking faces from the back makes this depth first. The order doesn't affect the result,
      // because the test below uses the straight distance to the zero's centre and not the length
      // of the path walked.
      FaceCIter f = front.back();
      front.pop_back();
      near[f->index] = 1;
      HalfEdgeCIter h = f->he;
      do {
        FaceCIter g = h->flip->face;
        // Boundary loops must be refused before the distance test: their entry in centres is only
        // a placeholder.
        if (!g->isBoundary() && seenFrom[g->index] != zero.index &&
            (centres[g->index] - centre).norm() <= radius) {
          seenFrom[g->index] = zero.index;
          front.push_back(g);
        }
        h = h->next;
      } while (h != f->he);
    }
  }
  return near;
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

} // namespace

bool StripeResolution::tooCoarse() const {
  if (edges == 0) return false;
  if (coordinates == 0) return edgesPerPeriod < kMinEdgesPerPeriod;
  return coarseShare > kMaxCoarseShare ||
         (zeroFaces > 0 && coreEdgesPerPeriod < kMinCoreEdgesPerPeriod);
}

std::vector<double> stripeSteps(const PatternView& pattern) {
  const Mesh& mesh = pattern.mesh;
  const FieldOperators& ops = pattern.operators;
  const unsigned degree = pattern.field.degree;
  const unsigned coordinates = std::min(pattern.stripes.computed, 2u);
  if (coordinates == 0) return {};
  std::vector<double> steps(mesh.edges.size(), 0.);
  // Once per vertex rather than once per edge end.
  std::vector<Complex> canonical;
  canonical.reserve(mesh.vertices.size());
  for (const Vertex& v : mesh.vertices) canonical.push_back(canonicalVector(pattern.field, v));
  for (const Edge& e : mesh.edges) {
    const Complex vI = canonical[size_t(e.he->vertex->index)];
    const Complex vJ = canonical[size_t(e.he->flip->vertex->index)];
    const double nu = pattern.settings.edgeFrequency(e);
    // Evaluated afresh because stripes.omega keeps only the last pass's 1-form, from the field and
    // frequency of that time.
    double step = std::fabs(stripeOneForm(ops, degree, nu, e, vI, vJ).omega);
    // The second coordinate's field is the negated one, whose canonical vectors are these
    // turned by a quarter turn (the sign does not change |omega|).
    if (coordinates == 2)
      step = std::max(step, std::fabs(stripeOneForm(ops, degree, nu, e, vI * KorvoConstants::ii,
                                                    vJ * KorvoConstants::ii)
                                          .omega));
    steps[e.index] = step;
  }
  return steps;
}

StripeResolution measureStripeResolution(const PatternView& pattern) {
  const Mesh& mesh = pattern.mesh;
  const StripeSettings& settings = pattern.settings;
  StripeResolution r;
  r.frequency = settings.frequency;
  double lengths = 0., phases = 0.;
  for (const Edge& e : mesh.edges) {
    if (!hasRealFace(e)) continue;
    r.edges++;
    lengths += e.length();
    phases += settings.edgeFrequency(e) * e.length();
  }
  if (r.edges == 0) return r;
  r.meanEdgeLength = lengths / r.edges;
  // Per-vertex frequencies: their mean along the edges, weighted by length.
  if (!settings.vertexFrequency.empty() && lengths > 0.) r.frequency = phases / lengths;
  const double perEdge = r.frequency * r.meanEdgeLength;
  // Frequency 130 and mean edge length 0.01 make 1.3 rad per edge, so about 4.8 edges per period.
  r.edgesPerPeriod = perEdge > 0. ? kTwoPi / perEdge : 0.;

  const std::vector<double> all = stripeSteps(pattern);
  // Leaving here keeps coordinates at 0, which is what tooCoarse and the texts use to tell that no
  // steps were measured.
  if (all.empty()) return r;
  r.coordinates = std::min(pattern.stripes.computed, 2u);
  std::vector<double> steps;
  steps.reserve(r.edges);
  int coarse = 0;
  for (const Edge& e : mesh.edges) {
    if (!hasRealFace(e)) continue;
    steps.push_back(all[e.index]);
    if (all[e.index] > StripeResolution::kCoarseStep) coarse++;
  }
  // At least one edge was counted above, so middle can be dereferenced. For an even count this is
  // the upper of the two middle values.
  const auto middle = steps.begin() + steps.size() / 2;
  std::nth_element(steps.begin(), middle, steps.end());
  r.medianStep = *middle;
  r.coarseShare = double(coarse) / r.edges;
  const std::vector<char> zeros = zeroFaces(pattern, r.coordinates);
  r.zeroFaces = int(std::count(zeros.begin(), zeros.end(), 1));
  // Past this point at least one zero face is marked near, so its edges make coreEdges positive
  // for the divisions below.
  if (r.zeroFaces == 0) return r;

  // Each edge once: from the face of its canonical halfedge, or of the other one.
  const std::vector<char> near =
      facesNearZeros(mesh, settings, zeros, StripeResolution::kCoreRadius);
  double coreLengths = 0., corePhases = 0.;
  int coreEdges = 0;
  for (const Edge& e : mesh.edges) {
    const HalfEdgeCIter h = e.he;
    if (!near[h->face->index] && !near[h->flip->face->index]) continue;
    coreLengths += e.length();
    corePhases += settings.edgeFrequency(e) * e.length();
    coreEdges++;
  }
  // Both branches give the mean phase per core edge; a single frequency factors out of the sum.
  const double corePerEdge = settings.vertexFrequency.empty()
                                 ? r.frequency * coreLengths / coreEdges
                                 : corePhases / coreEdges;
  r.coreEdgesPerPeriod = corePerEdge > 0. ? kTwoPi / corePerEdge : 0.;
  return r;
}

// "3.7 edges per period (3.6 around zeros)"
std::string periodsText(const StripeResolution& r) {
  // Rounding is for display only: 5.96 around the zeros prints as 6.0 but still counts as below
  // the minimum of 6.
  std::string text = formatted("%.1f edges per period", r.edgesPerPeriod);
  if (r.zeroFaces > 0) text += formatted(" (%.1f around zeros)", r.coreEdgesPerPeriod);
  return text;
}

std::string describeResolution(const StripeResolution& r) {
  std::string text = periodsText(r);
  if (r.coordinates > 0) {
    text += formatted(", median step %.2g rad", r.medianStep);
    text +=
        formatted(", %.0f %% of edges step more than a third of a period", 100. * r.coarseShare);
  }
  return text;
}

std::optional<Diagnostic> coarseMeshDiagnostic(const StripeResolution& r,
                                               const std::string& remedy) {
  if (!r.tooCoarse()) return std::nullopt;
  std::string text = periodsText(r);
  if (r.coordinates > 0)
    text +=
        formatted(", %.0f %% of edges step more than a third of a period", 100. * r.coarseShare);
  Diagnostic d;
  d.kind = DiagnosticKind::Warning;
  d.code = "stripes.too-coarse";
  d.prefix = "Warning: ";
  d.text = "the mesh is too coarse for this frequency: " + text + "; use " + remedy +
           " or a lower frequency.";
  return d;
}

std::string coarseMeshWarning(const StripeResolution& r, const std::string& remedy) {
  const std::optional<Diagnostic> d = coarseMeshDiagnostic(r, remedy);
  return d ? d->line() : "";
}

std::vector<char> underResolvedFaces(const PatternView& pattern,
                                     const RefinementCriteria& criteria) {
  const Mesh& mesh = pattern.mesh;
  std::vector<char> marked(mesh.faces.size(), 0);
  const std::vector<double> steps = stripeSteps(pattern);
  if (steps.empty()) return marked;
  const unsigned coordinates = std::min(pattern.stripes.computed, 2u);
  // An upper bound on the phase step along the face's edges: highest corner frequency times
  // longest edge, as if the field ran along it. The direction of the field thus plays no part near
  // zeros.
  auto longestSpan = [&](const Face& f) {
    const double nu = pattern.settings.faceFrequency(f);
    double longest = 0.;
    HalfEdgeCIter h = f.he;
    do {
      longest = std::max(longest, h->edge->length());
      h = h->next;
    } while (h != f.he);
    return nu * longest;
  };

  for (const Face& f : mesh.faces) {
    if (f.isBoundary()) continue;
    HalfEdgeCIter h = f.he;
    do {
      // An edge over the limit marks the triangles on both of its sides, since each of them walks
      // it.
      if (steps[h->edge->index] > criteria.maxStep) marked[f.index] = 1;
      h = h->next;
    } while (h != f.he);
  }

  const std::vector<char> near =
      facesNearZeros(mesh, pattern.settings, zeroFaces(pattern, coordinates), criteria.coreRadius);
  // This only adds marks. At frequency 130 a longest edge of 0.01 spans 1.3 rad, above the default
  // 1.2, so the face is marked near a zero although its steps stay below a third of a period.
  // Boundary loops are never near, so longestSpan isn't called on them.
  for (const Face& f : mesh.faces)
    if (near[f.index] && longestSpan(f) > criteria.coreStep) marked[f.index] = 1;
  return marked;
}

} // namespace Korvo

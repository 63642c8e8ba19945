#pragma once
#include "Complex.h"
#include "DenseMatrix.h"
#include "InverseIteration.h"
#include "LineField.h"
#include "LinearSolver.h"
#include "Mesh.h"
#include "SymbolicCache.h"
#include <array>
#include <functional>
#include <vector>

namespace Korvo {

// What a stripe pass is asked for.
struct StripeSettings {
  // Radians of stripe phase per unit length.
  double frequency = 130.;
  // One frequency per vertex in place of `frequency`, or empty for the single one.
  std::vector<double> vertexFrequency;
  // Stripe coordinates computed by parameterize: 1, or 2 (the second across the first).
  unsigned coordinates = 1;
  // How the eigenproblems iterate (InverseIteration.h): 20 steps unless a tolerance is set.
  InverseIteration iteration;
  // The stripe solves' fill-reducing ordering: false (the default) for the library's
  // own, whose bits the written files have; true for the vertex graph ordered once and
  // expanded to the 2 x 2 blocks of the stripe matrix (BlockOrdering.h): a much faster
  // analysis and a larger factor, with other last bits in the stripes.
  bool vertexOrdering = false;
  // Every exact pass of coordinate 0 keeps its factor, its eigenvector and its edge
  // weights for previewParameterization (about 8 bytes per entry of the factor, 85 MB
  // on the bundled example); set by the window.
  bool keepPreviewState = false;
  // No "Computing stripe pattern..." line (a pass computed ahead for the window).
  bool quiet = false;

  // The frequency along e: `frequency` without per-vertex frequencies, else the mean of
  // its two ends' values.
  double edgeFrequency(const Edge& e) const;
  // The highest frequency at the face's corners (`frequency` without per-vertex ones).
  double faceFrequency(const Face& f) const;
};

// What previews of coordinate 0 start from (StripeSettings::keepPreviewState).
// A copy starts without any of it (the factor is not copied); a move takes it over.
struct StripePreview {
  StripePreview() = default;
  StripePreview(const StripePreview&) {}
  StripePreview& operator=(const StripePreview& other) {
    if (this != &other) clear();
    return *this;
  }
  StripePreview(StripePreview&&) noexcept = default;
  StripePreview& operator=(StripePreview&&) noexcept = default;

  SparseFactor<Real> factor;      // of the last exact pass's stripe matrix
  DenseMatrix<Real> vector;       // that pass's eigenvector, or the last preview's
  std::vector<double> weight;     // per edge: the weights of that pass's matrix
  std::vector<double> diagonal;   // per vertex: their sums
  std::vector<char> regular;      // per face: no field singularity
  std::vector<Complex> canonical; // per vertex: the canonical vector `vector` refers to
  std::vector<Complex> factored;  // per vertex: the canonical vector `factor` refers to
  // Forgets all of it.
  void clear();
};

// The stripe coordinates of one mesh and what the passes that made them leave.
struct StripeCoordinates {
  // Coordinates computed (0 before the first pass; parameterize sets it).
  unsigned computed = 0;
  // Per halfedge (Mesh::halfedges order): the stripe coordinates of the corner at its
  // tail (radians), coordinate k in component k.
  std::vector<Complex> texcoord;
  // Per face record: the winding of each coordinate around the face, whole periods.
  std::vector<std::array<double, 2>> paramIndex;
  // Per face record, where the line field turns by a half turn around it: coordinate k
  // along the loop he -> next -> next -> he, unwrapped (radians), as its pass left it:
  // at the three corners and back at the first one, where it returns negated modulo
  // 2 pi. Zeros elsewhere and before a pass.
  std::vector<std::array<std::array<double, 4>, 2>> loopPhase;
  // What the last pass (of either coordinate) was built from: per edge its 1-form along
  // the edge's `he` and whether the line field's sheets differ at its two ends; per
  // vertex the unit value of the pass's eigenvector.
  std::vector<double> omega;
  std::vector<char> crossing;
  std::vector<Complex> parameterization;
  // What the iterations of the last parameterize (both coordinates) reached.
  IterationReport iteration;
  // Solves that failed since the count was last set to 0 (each with its own report).
  unsigned failedSolves = 0;
  StripePreview preview;

  // The 1-form along h (negated unless h is its edge's `he`) and h's sheet crossing.
  double omegaAlong(HalfEdgeCIter h) const {
    const double w = omega[size_t(h->edge->index)];
    return h->isCanonical() ? w : -w;
  }
  bool crossesSheets(HalfEdgeCIter h) const { return crossing[size_t(h->edge->index)] != 0; }
};

// Coordinates of nothing computed yet, sized for the mesh, the corners holding the
// file's texture coordinates (Mesh::inputTexcoords) or zeros.
StripeCoordinates emptyStripes(const Mesh& mesh);

// What readers of a computed pattern read: the surface, its field and the stripes.
struct PatternView {
  const Mesh& mesh;
  const FieldOperators& operators;
  const LineField& field;
  const StripeSettings& settings;
  const StripeCoordinates& stripes;
};

// The stripe matrix of the field at the settings' frequency into A (2V x 2V, both
// triangles); stores each edge's 1-form and crossing into stripes, and the weights into
// stripes.preview when settings.keepPreviewState.
void buildEnergy(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                 const StripeSettings& settings, StripeCoordinates& stripes, SparseMatrix<Real>& A);
// settings.coordinates passes: coordinate 0 along the field, coordinate 1 (with two)
// across it, from the field with its values negated; stripes.computed becomes the count.
void parameterize(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                  const StripeSettings& settings, SymbolicCache& cache, StripeCoordinates& stripes);
// One pass: component `coordinate` of the corners' coordinates, the faces' windings and
// loops from `field` (already negated for coordinate 1 by parameterize).
void computeParameterization(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                             const StripeSettings& settings, int coordinate, SymbolicCache& cache,
                             StripeCoordinates& stripes);
// The integration that ends a pass: component `coordinate` of the corners' coordinates,
// the faces' windings and loops, from the vertices' values (`parameterization`) and the
// edges' 1-forms and crossings that stripes holds. `regular`, when given, holds per face
// whether the field has no singularity there (as the pass's matrix was built with); else
// it is evaluated from the field.
void assignTextureCoordinates(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                              int coordinate, const std::vector<char>* regular,
                              StripeCoordinates& stripes);
// A quick approximation of computeParameterization(0) for a field or frequency that
// moved a little since the last exact pass of coordinate 0, for a window that shows it
// while the exact pass is still to come: one preconditioned inverse-iteration step
// (x - L^{-1}(A x - rho B x), rho the Rayleigh quotient) from the vector shown last
// (conjugated at the vertices whose canonical vector changed sheets since: the same
// stripes on the other sheet; L is applied on the sheets it was factored on) with the
// current stripe matrix A (applied edge by edge, not assembled, with the weights of the
// last exact pass: turning the whole field or scaling the frequency keeps every
// singularity) and the factor L of that pass, then turned to lean on the vector before it
// (<x_new, B x_old> > 0), so that consecutive previews keep the bands' phase. Writes what
// the exact pass writes for coordinate 0, all of which that pass overwrites without
// reading it first; draws no random number and uses no analysis, so the exact pass that
// follows gives the same bits as without the preview. Returns false, with nothing
// changed, when no exact pass of coordinate 0 has kept its factor (keepPreviewState
// unset, several components, a failed solve, a new mesh since: preview.clear()), and
// false after rewriting only the edges' 1-forms when the library's solve fails.
// beforeWriting, when given, is called once the new values are known and before the
// first of them is written (the edges' 1-forms excepted): a window that still records
// the last preview from the corners waits there.
bool previewParameterization(const Mesh& mesh, const FieldOperators& ops, const LineField& field,
                             const StripeSettings& settings, StripeCoordinates& stripes,
                             const std::function<void()>& beforeWriting = {});
// The two coordinates glued into one texture parameterisation: per halfedge, the corner
// coordinates of stripes turned by half turns (and mirrored) across the edges of faces
// without winding or singularity, from the first such face outwards.
std::vector<Complex> glueParameterization(const Mesh& mesh, const FieldOperators& ops,
                                          const LineField& field, const StripeCoordinates& stripes);
// The corner coordinates a mesh file holds: glued when two coordinates were computed,
// else stripes.texcoord.
std::vector<Complex> writtenTexcoords(const Mesh& mesh, const FieldOperators& ops,
                                      const LineField& field, const StripeCoordinates& stripes);

} // namespace Korvo

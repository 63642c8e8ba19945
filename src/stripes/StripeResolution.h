#pragma once
#include "Diagnostics.h"
#include <optional>
#include <string>
#include <vector>

namespace Korvo {

struct PatternView;

// How finely a mesh samples its stripe pattern. A stripe coordinate is drawn (and its
// zeros are found) by interpolating within each triangle, which needs the phase to change
// by well under half a period along an edge. Where it changes by more, the stripe solution
// cannot follow its 1-form: bands merge into dark pools and split into claws near the
// zeros, in the computed values, not in the drawing.
struct StripeResolution {
  static constexpr double kCoarseStep = 2.0943951023931957; // 2 pi / 3: a third of a period

  int edges = 0;              // edges of real faces
  double frequency = 0.;      // the mesh's stripe frequency (radians per unit length; with
                              // per-vertex frequencies their length-weighted mean on the edges)
  double meanEdgeLength = 0.; // over those edges
  // 2 pi / (frequency * mean edge length): how many edges one stripe period spans where
  // the field runs along an edge. 0 without edges.
  double edgesPerPeriod = 0.;
  // Per-edge step: the largest |1-form| of the computed coordinates (radians). Only
  // meaningful with stripes (coordinates > 0); then:
  unsigned coordinates = 0; // coordinates measured
  double medianStep = 0.;   // median step
  double coarseShare = 0.;  // share of edges whose step exceeds kCoarseStep
  int zeroFaces = 0;        // faces where a coordinate winds or the field is singular
  // edgesPerPeriod over the edges of the faces around the zeros (within kCoreRadius
  // periods of one, see underResolvedFaces), where a coarse mesh shows first: bands merge
  // into pools there. 0 without zeros.
  static constexpr double kCoreRadius = 3.;
  double coreEdgesPerPeriod = 0.;

  // Too coarse to show the pattern faithfully: more than kMaxCoarseShare of the edges
  // step above a third of a period, or fewer than kMinCoreEdgesPerPeriod edges per period
  // around the zeros (before the first stripe computation: fewer than kMinEdgesPerPeriod
  // on average). The cores need more than the bands between them: the example's cores
  // keep a small pool at 5.8 edges per period there and are clean at 6.4 (refined) and
  // 6.7 (every face split in four); the bunny, whose cores are clean, has 6.2.
  static constexpr double kMinEdgesPerPeriod = 5.;
  static constexpr double kMinCoreEdgesPerPeriod = 6.;
  static constexpr double kMaxCoarseShare = 0.02;
  bool tooCoarse() const;
};

// Per edge (Mesh::edges order), the largest |1-form| over the coordinates the last
// stripe computation produced (coordinate 1 with the field turned by a quarter turn, as
// parameterize turns it), at the current field and frequency. Empty before the
// first stripe computation.
std::vector<double> stripeSteps(const PatternView& pattern);

// The measure of the current mesh, field and frequency. Without stripes only the
// geometric part (edges, mean edge length, edges per period) is filled in.
StripeResolution measureStripeResolution(const PatternView& pattern);

// "3.7 edges per period (3.6 around zeros), median step 1.4 rad, 18 % of edges step more
// than a third of a period" (the parts after the first only with stripes, the one in
// brackets only with zeros).
std::string describeResolution(const StripeResolution& r);

// With r too coarse, the one warning line "Warning: the mesh is too coarse for this
// frequency: 3.7 edges per period, 18 % of edges step more than a third of a period; use
// REMEDY or a lower frequency." ("" when it is not), remedy naming the interface's way to
// refine ("--refine", "refine()").
std::string coarseMeshWarning(const StripeResolution& r, const std::string& remedy);
// The same warning as a record ("stripes.too-coarse"), for the front ends that report it
// through their sink; none when r is not too coarse.
std::optional<Diagnostic> coarseMeshDiagnostic(const StripeResolution& r,
                                               const std::string& remedy);

// Which faces to split so that the pattern gets resolved (one flag per face record,
// boundary loops 0):
//  - every face with an edge whose step exceeds maxStep (radians);
//  - around every zero (a face where a computed coordinate winds or the line field is
//    singular), the faces within `coreRadius` periods (2 pi / frequency each, measured
//    between face centres along the surface's face adjacency) whose longest edge spans
//    more than coreStep radians at the frequency: the solution departs from its 1-form
//    over a few periods around a core, so the neighbourhood is refined, not the core
//    face alone.
// All zero before the first stripe computation.
struct RefinementCriteria {
  double maxStep = StripeResolution::kCoarseStep;
  double coreStep = 1.2;
  double coreRadius = StripeResolution::kCoreRadius;
};
std::vector<char> underResolvedFaces(const PatternView& pattern,
                                     const RefinementCriteria& criteria = {});

} // namespace Korvo

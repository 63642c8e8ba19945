#pragma once
#include "Mesh.h"
#include "StripePattern.h"
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// Level lines of the stripe coordinates as polylines on the surface, for
// drawing, plotting and tool paths.
//
// Within each triangle the level line is the segment of the linear function
// of its three corner values (StripeCoordinates::texcoord, radians, period 2 pi). The
// corners of a face with winding n (StripeCoordinates::paramIndex) were moved by
// n * (0, 2 pi/3, 4 pi/3); that spread is taken back, so along every edge the
// values agree with the neighbour's up to a sign and a whole number of
// periods (the sign flips where the line field changes sheet). The traced
// levels are even in the coordinate, so they meet across sheet crossings.
//
// Segments are chained across shared edges into polylines. A curve ends
//   - on a boundary edge,
//   - at the centre of a face where a stripe ends (non-zero winding) or the
//     line field has a singularity (non-zero fieldIndex, or an odd
//     number of edges whose `crossing` is set): every
//     crossing of such a face's edges runs to its centre, except that in a
//     winding face two crossings of the same level are joined through it,
//   - on an edge where the two faces disagree about the crossings (only
//     where the coordinate changes by about half a period along the edge).
// Every other curve is a closed loop; each crossing of an edge is one point
// of exactly one curve.
struct CurvePoint {
  Vector position;
  int face; // Mesh::faces index of a triangle that holds the point
  int edge; // Mesh::edges index of the edge it lies on; -1 at a face centre
};

struct StripeCurve {
  int coordinate = 0;             // stripe coordinate 0 or 1
  bool bandEdge = false;          // false: centre line of a dark band; true: a band edge
  bool closed = false;            // the last point joins the first (not repeated)
  std::vector<CurvePoint> points; // at least two; no two consecutive equal
};

struct StripeCurveOptions {
  // Centre lines of the dark bands: coordinate == pi (mod 2 pi).
  bool centres = true;
  // Both edges of every dark band of the viewer's stripes (half a period
  // wide): coordinate == pi/2 (mod pi).
  bool bandEdges = false;
};

// The curves of every computed coordinate (StripeCoordinates::computed;
// none before the first computation), coordinate 0 first, centre lines
// before band edges, open curves before closed ones. Reads texcoord,
// paramIndex and the direction field; works on glued coordinates as well.
// Faces with more than three corners are skipped (curves end at their
// edges).
std::vector<StripeCurve> extractStripeCurves(const PatternView& pattern,
                                             const StripeCurveOptions& options = {});

// OBJ polylines: a comment, every point as a "v" line, then per curve one
// "l" line (a closed curve repeats its first index at the end), grouped by
// "g coordinate<k>" (centre lines) and "g coordinate<k>_edges" (band edges).
// Positions with shortest round-trip digits. Returns 0, or 1 when the stream
// failed.
int writeCurvesObj(std::ostream& out, const std::vector<StripeCurve>& curves);

// ASCII PLY: element vertex (double x y z) and element edge (int vertex1,
// vertex2, coordinate, curve, band_edge), one edge per segment. 0, or 1 on a
// failed stream.
int writeCurvesPly(std::ostream& out, const std::vector<StripeCurve>& curves);

// Writes PLY when path ends in ".ply" (any case), OBJ otherwise, through
// writeFile (FileWrite.h). 0 on success, 1 on failure with
// "Error writing to curve file <path>: <reason>" on standard error.
int writeCurves(const std::string& path, const std::vector<StripeCurve>& curves);

} // namespace Korvo

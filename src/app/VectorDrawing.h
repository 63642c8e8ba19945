#pragma once
#include "Mesh.h"
#include "StripeCurves.h"
#include "ViewProjection.h"
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// A line drawing of one view of the striped surface: the visible parts of the
// stripe curves and of the silhouette, projected with the viewer's camera,
// ready for a pen plotter.
struct DrawingPoint {
  double x, y; // window pixels from the top-left corner, y downwards
};
using DrawingPath = std::vector<DrawingPoint>; // a polyline, at least two points

struct LineDrawing {
  int width = 0, height = 0; // the view's window size in pixels
  std::vector<DrawingPath> curves;
  std::vector<DrawingPath> silhouette;
};

// What is drawn:
//   - the curves, cut where the surface hides them: a point is hidden when
//     the surface at the centre of its pixel lies in front of it by more
//     than depthTolerance (a fraction of its depth), in a depth buffer of the
//     view with one sample per pixel centre, and outside the window or
//     behind the eye; segments are sampled every half pixel, so a cut is
//     placed to within a pixel;
//   - the silhouette: edges between a face turned towards the eye and one
//     turned away, and boundary edges, chained through shared vertices and
//     cut the same way;
//   - every path thinned so that no segment is shorter than minSegment
//     pixels; paths that span less than that are dropped.
struct DrawingOptions {
  bool silhouette = true;
  double depthTolerance = 0.01;
  double minSegment = 1.;
};

LineDrawing drawView(const Mesh& mesh, const std::vector<StripeCurve>& curves,
                     const ViewProjection& view, const DrawingOptions& options = {});

// SVG of the drawing: a width x height canvas (pixels as user units), one
// group of black round-capped strokes of lineWidth pixels per kind ("curves",
// "silhouette"), one <polyline> per path, coordinates with two decimals.
// 0, or 1 when the stream failed.
int writeSvg(std::ostream& out, const LineDrawing& drawing, double lineWidth);
// Through writeFile (FileWrite.h); 0, or 1 with "Error writing to drawing
// file <path>: <reason>" on standard error.
int writeSvg(const std::string& path, const LineDrawing& drawing, double lineWidth);

} // namespace Korvo

#pragma once
#include "Mesh.h"
#include "PenPaths.h"
#include "StripeCurves.h"
#include "ViewProjection.h"
#include <ostream>
#include <string>
#include <vector>

namespace Korvo {

// A line drawing of one view of the striped surface: the visible parts of the
// stripe curves and of the silhouette, projected with the viewer's camera,
// ready for a pen plotter.

// The sheet the drawing is made for. Without a page the canvas is the view's
// window, one user unit per pixel; on a page (sizes in millimetres, the SVG's
// user unit then) the window is scaled to fit within the margins, centred,
// keeping its proportions.
struct DrawingPage {
  double width = 0., height = 0.; // 0 x 0: no page
  double margin = 10.;            // kept free on every side
  bool onPaper() const { return width > 0. && height > 0.; }
};

// Reads a paper size: "A4" (210 x 297), "A3" (297 x 420), "letter"
// (215.9 x 279.4), names in any case, or "WIDTHxHEIGHT" in millimetres
// ("297x210" for A4 on its side). Returns "" and sets page's width and height,
// or returns the reason and leaves page alone.
std::string parsePaperSize(const std::string& text, DrawingPage& page);

// One pen of the plot: the paths an SVG editor shows as one layer.
struct DrawingLayer {
  std::string id;    // "coordinate<k>" (centre lines), "coordinate<k>_edges", "silhouette"
  std::string label; // "coordinate <k>", "coordinate <k> band edges", "silhouette"
  std::vector<DrawingPath> paths;
};

struct LineDrawing {
  double width = 0., height = 0.; // the canvas: the window in pixels, or the page
  std::string unit;               // "" for pixels, "mm" on a page
  double scale = 1.;              // canvas units per pixel of the view
  // The centre lines of each computed coordinate (then its band edges, when
  // the curves hold any), coordinate 0 first, then the silhouette.
  std::vector<DrawingLayer> layers;

  // The layer with this id, or nullptr.
  const DrawingLayer* layer(const std::string& id) const;
};

// What is drawn:
//   - the curves, cut where the surface hides them: a point is hidden when
//     the surface at the centre of its pixel lies in front of it by more
//     than depthTolerance (a fraction of its depth), in a depth buffer of the
//     view with one sample per pixel centre, and outside the window or
//     behind the eye; segments are sampled every half pixel, so a cut is
//     placed to within a pixel;
//   - the silhouette: where the surface turns away from the eye, the zero set
//     of n . (eye - p) over the faces, with the vertices' area-weighted
//     normals n, chained across edges into loops, together with the boundary
//     loops (the normals averaged over their neighbours twice first, so that
//     a scanned surface's noise does not break the rim into loops); cut the
//     same way, except that a point counts as visible when it is in front of
//     (or within the tolerance of) the farthest of the pixel centres within
//     1.5 pixels of it, since the surface next to a rim turns steeply towards
//     the eye and small bumps stand in front of a smooth rim; pieces whose
//     ends come within joinDistance pixels are joined, a piece closes on
//     itself likewise, and pieces shorter than joinDistance are dropped;
//   - every path thinned so that no segment is shorter than minSegment
//     pixels; paths that span less than that are dropped;
//   - the coordinates on the canvas rounded to two decimals (as written);
//   - no curve crossing another of its layer: where two cross (within a
//     winding or singular face, or where the picture folds), the one with an
//     end within spurLength pixels of the crossing is cut back to half a
//     pixel before it, else one of them is split there (removeCrossings,
//     PenPaths.h);
//   - each layer's paths ordered for little pen-up travel from the canvas's
//     top-left corner (orderForPen).
struct DrawingOptions {
  // Stripe coordinates computed (StripeCoordinates::computed): each gets its centre-line
  // layer even where it has no curve; beyond these, the curves' coordinates do.
  unsigned coordinates = 0;
  bool silhouette = true;
  double depthTolerance = 0.01;
  double minSegment = 1.;
  double joinDistance = 3.;
  double spurLength = 12.;
  DrawingPage page;
};

LineDrawing drawView(const Mesh& mesh, const std::vector<StripeCurve>& curves,
                     const ViewProjection& view, const DrawingOptions& options = {});

// SVG of the drawing: the canvas as width and height (with "mm" on a page)
// and as the viewBox, each layer a group of black round-capped strokes of
// lineWidth pixels of the view (scaled with the drawing onto a page) that
// Inkscape shows as a layer (inkscape:groupmode="layer", inkscape:label), one
// <polyline> per path (a closed one repeats its first point), coordinates
// with two decimals. 0, or 1 when the stream failed.
int writeSvg(std::ostream& out, const LineDrawing& drawing, double lineWidth);
// Through writeFile (FileWrite.h); 0, or 1 with "Error writing to drawing
// file <path>: <reason>" on standard error.
int writeSvg(const std::string& path, const LineDrawing& drawing, double lineWidth);

} // namespace Korvo

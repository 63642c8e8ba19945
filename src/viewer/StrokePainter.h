#pragma once
#include "Vector.h"
#include <vector>

namespace Korvo {

// The strokes the window shows and the one being painted (Shift + left drag), as
// polylines of surface points in model coordinates. Plain state, tested without a window.
//
// A drag is a sequence of samples, one per motion event: the surface point under the
// pointer, or none where the pointer is over the background. It is cut into pieces
// wherever it leaves the surface, and wherever two samples that follow each other lie
// much farther apart on the model than on the screen (the pointer passed from a near part
// of the model onto a far one behind it: a straight piece between them would run through
// the air). A piece needs two distinct points to be a stroke; shorter ones are dropped.
class StrokePainter {
public:
  // A jump: samples `kJumpFactor` times farther apart than the pixels between them
  // cover on a surface facing the eye (a surface seen at more than about 83 degrees
  // from its normal may cut a stroke too).
  static constexpr double kJumpFactor = 8.;

  // Shift + left press: a drag starts, with nothing painted yet.
  void begin();
  // A motion event at window pixel (x, y): on the surface at `point`, where one pixel
  // covers `pixelSize` model units; or off it (`onSurface` false, the rest ignored).
  // Ignored without a drag. A sample at the pixel of the one before adds nothing.
  void add(int x, int y, bool onSurface, const Vector& point = Vector(), double pixelSize = 0.);
  // The release: the drag's strokes, in the order painted (none when nothing of it was a
  // stroke); they are also shown from now on. No drag afterwards.
  std::vector<std::vector<Vector>> finish();
  bool painting() const { return drag; }

  // The strokes shown, painted and finished (or given by setShown).
  const std::vector<std::vector<Vector>>& shown() const { return strokes; }
  void setShown(const std::vector<std::vector<Vector>>& polylines) { strokes = polylines; }
  void clear() { strokes.clear(); }
  // What to draw: the strokes shown, then the pieces of the drag so far (a piece of one
  // point too, so that a press on the surface shows at once).
  std::vector<std::vector<Vector>> polylines() const;

private:
  struct Sample {
    int x = 0, y = 0;
    bool onSurface = false;
    Vector point;
    double pixelSize = 0.;
  };
  bool jump(const Sample& a, const Sample& b) const;

  bool drag = false;
  bool haveLast = false;
  Sample last;
  std::vector<std::vector<Vector>> pieces; // of the current drag; the last one grows
  bool open = false;                       // the last piece takes the next point
  std::vector<std::vector<Vector>> strokes;
};

} // namespace Korvo

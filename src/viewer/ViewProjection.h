#pragma once
#include "Camera.h"
#include "Vector.h"
#include "ViewerState.h"

namespace Korvo {

// The viewer's projection as plain arithmetic, for drawing a view without a
// window: what Viewer::display sets up. A perspective of fieldOfViewY degrees
// (nearPlane, farPlane) over a width x height viewport, the eye at distance
// eyeDistancePerZoom * zoom on the -z axis looking at the origin with +y up,
// then the camera's translation (rounded to float, as glTranslatef takes it)
// and its current rotation (Camera::rotationMatrix).
class ViewProjection {
public:
  static constexpr double fieldOfViewY = 45.;
  static constexpr double nearPlane = 0.01;
  static constexpr double farPlane = 10000.;
  static constexpr double eyeDistancePerZoom = 2.5;

  // A point of the window: pixels from the top-left corner, x to the right
  // and y downwards (image rows, SVG coordinates), and its distance in front
  // of the eye along the view axis (model units; <= 0 behind the eye).
  struct Pixel {
    double x, y, depth;
  };

  ViewProjection(const Camera& camera, int width, int height);
  // The camera of a viewer that restored `state` (applyViewerState) at the
  // state's window size.
  explicit ViewProjection(const ViewerState& state);

  Pixel project(const Vector& p) const;
  // The model point that projects to window position (x, y) at the given
  // depth: project(unproject(x, y, d)) == (x, y, d) up to rounding.
  Vector unproject(double x, double y, double depth) const;
  // The eye in model coordinates.
  Vector eye() const;
  // Model units covered by one pixel at the given depth.
  double pixelSize(double depth) const;

  int width() const { return w; }
  int height() const { return h; }

private:
  Vector toView(const Vector& p) const;   // rotated and translated, before the eye
  Vector fromView(const Vector& q) const; // the inverse

  int w, h;
  double m[16]; // rotation, column-major
  Vector shift; // translation
  double eyeDistance;
  double focal; // 1 / tan(fieldOfViewY / 2)
};

} // namespace Korvo

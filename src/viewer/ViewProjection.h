#pragma once
#include "Camera.h"
#include "Mesh.h"
#include "Vector.h"
#include "ViewerState.h"

namespace Korvo {

// The viewer's projection as plain arithmetic, for drawing a view without a
// window: what Viewer::display sets up. A perspective of fieldOfViewY degrees
// (nearPlane, farPlane) over a width x height viewport, the eye at distance
// eyeDistancePerZoom * zoom on the -z axis looking at the origin with +y up,
// then the camera's translation (rounded to float, as glTranslatef takes it),
// its current rotation (Camera::rotationMatrix) and its frame (Camera::frame).
class ViewProjection {
public:
  static constexpr double fieldOfViewY = 45.;
  static constexpr double nearPlane = 0.01;
  static constexpr double farPlane = 10000.;
  static constexpr double eyeDistancePerZoom = 2.5;
  // The light sits at this point of the eye's frame before the look-at (the frame in
  // which the eye is at (0, 0, -eyeDistancePerZoom * zoom)): above, to the left of and
  // behind the eye, and it moves with the eye, so every view is lit alike.
  static constexpr double lightX = -1., lightY = 1., lightZ = -2.;
  // Radius of a singularity marker on screen, in pixels, whatever the zoom.
  static constexpr double markerRadiusPixels = 6.;

  // A point of the window: pixels from the top-left corner, x to the right
  // and y downwards (image rows, SVG coordinates), and its distance in front
  // of the eye along the view axis (framed units, Camera::frame; <= 0 behind
  // the eye).
  struct Pixel {
    double x, y, depth;
  };

  ViewProjection(const Camera& camera, int width, int height);
  // The camera of a viewer that restored `state` (applyViewerState) at the
  // state's window size, unframed (see frameMesh for a viewer's mesh).
  explicit ViewProjection(const ViewerState& state);
  // The view of a window that shows `mesh` in `state`: as above, with the
  // mesh framed as the window frames it (frameMesh).
  ViewProjection(const ViewerState& state, const Mesh& mesh);

  Pixel project(const Vector& p) const;
  // The model point that projects to window position (x, y) at the given
  // depth: project(unproject(x, y, d)) == (x, y, d) up to rounding.
  Vector unproject(double x, double y, double depth) const;
  // The eye in model coordinates: the inverse of the whole view (frame, rotation and
  // translation), so a moved view is lit and sided from where it is really seen.
  Vector eye() const;
  // The light (lightX, lightY, lightZ) in model coordinates, by the same inverse.
  Vector light() const;
  // Model units covered by one pixel at the given depth.
  double pixelSize(double depth) const;
  // Radius in model units of a marker centred on model point `centre` that covers
  // markerRadiusPixels on screen (at the centre's depth); 0 for a centre on or behind
  // the eye plane, which is not drawn, and for an empty viewport.
  double markerRadius(const Vector& centre) const;

  int width() const { return w; }
  int height() const { return h; }

private:
  Vector toView(const Vector& model) const; // framed, rotated and translated, before the eye
  Vector fromView(const Vector& q) const;   // the inverse

  int w, h;
  double m[16]; // rotation, column-major
  Vector shift; // translation
  double eyeDistance;
  double focal; // 1 / tan(fieldOfViewY / 2)
  Vector frameCentre;
  double frameScale;
};

} // namespace Korvo

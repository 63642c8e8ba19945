/*
 * Maps model points to window pixels and back with camera values taken at construction, so later
 * camera changes do not reach it. A point passes through the frame, the rotation and the
 * translation in toView, then through the perspective in project; unproject undoes the perspective
 * and hands over to fromView. The eye, the light and the marker size rest on the same steps.
 */
#include "ViewProjection.h"
#include "ModelBounds.h"
#include <cmath>

namespace Korvo {

ViewProjection::ViewProjection(const Camera& camera, int width, int height)
    : w(width), h(height),
      shift(double(float(camera.translation.x)), double(float(camera.translation.y)),
            double(float(camera.translation.z))),
      eyeDistance(eyeDistancePerZoom * camera.zoom),
      focal(1. / std::tan(fieldOfViewY * M_PI / 360.)), frameCentre(camera.frameCentre),
      frameScale(camera.frameScale) {
  Camera::rotationMatrix(camera.currentRotation(), m);
}

namespace {
Camera cameraOf(const ViewerState& state, const Mesh* framed = nullptr) {
  Camera camera;
  applyViewerState(state, camera);
  if (framed) frameMesh(camera, *framed);
  return camera;
}
} // namespace

ViewProjection::ViewProjection(const ViewerState& state)
    : ViewProjection(cameraOf(state), state.width, state.height) {}

ViewProjection::ViewProjection(const ViewerState& state, const Mesh& mesh)
    : ViewProjection(cameraOf(state, &mesh), state.width, state.height) {}

// The translation comes after the rotation, so it runs along the view's axes and does not turn
// with the model.
Vector ViewProjection::toView(const Vector& model) const {
  const Vector p = frameScale * (model - frameCentre);
  return Vector(m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                m[2] * p.x + m[6] * p.y + m[10] * p.z) +
         shift;
}

Vector ViewProjection::fromView(const Vector& q) const {
  // The rotation of a state file's quaternion (six digits, not renormalised)
  // is only nearly orthogonal, so the inverse is solved for, by Cramer's rule
  // on the columns.
  Vector c0(m[0], m[1], m[2]), c1(m[4], m[5], m[6]), c2(m[8], m[9], m[10]);
  Vector p = q - shift;
  double det = dot(c0, cross(c1, c2));
  // Each component is a determinant with p in place of one column, over the determinant of all
  // three.
  const Vector framed =
      Vector(dot(p, cross(c1, c2)), dot(c0, cross(p, c2)), dot(c0, cross(c1, p))) / det;
  return frameCentre + framed / frameScale;
}

// The look-at from (0, 0, -d) towards the origin with +y up turns x around:
// eye coordinates are (-q.x, q.y, -(q.z + d)).
ViewProjection::Pixel ViewProjection::project(const Vector& p) const {
  Vector q = toView(p);
  double depth = q.z + eyeDistance;
  double aspect = h > 0 ? double(w) / double(h) : 1.;
  double xn = (focal / aspect) * (-q.x) / depth;
  double yn = focal * q.y / depth;
  return Pixel{(xn + 1.) * 0.5 * w, (1. - yn) * 0.5 * h, depth};
}

Vector ViewProjection::unproject(double x, double y, double depth) const {
  double aspect = h > 0 ? double(w) / double(h) : 1.;
  // Solves project's equations for q; the window's centre gives xn = yn = 0, a point on the view
  // axis. Neither w nor h may be 0 here.
  double xn = 2. * x / w - 1., yn = 1. - 2. * y / h;
  Vector q(-xn * depth * aspect / focal, yn * depth / focal, depth - eyeDistance);
  return fromView(q);
}

// The eye is the view point whose depth in project comes out as 0.
Vector ViewProjection::eye() const { return fromView(Vector(0., 0., -eyeDistance)); }

Vector ViewProjection::light() const { return fromView(Vector(lightX, lightY, lightZ)); }

double ViewProjection::pixelSize(double depth) const {
  // The window is 2 * depth / focal framed units high at this depth, spread over h pixels. With
  // depth 2.5, h 600 and frameScale 1 a pixel covers about 0.00345.
  return 2. * depth / (focal * h * frameScale);
}

double ViewProjection::markerRadius(const Vector& centre) const {
  const double depth = project(centre).depth;
  return depth > 0. && h > 0 ? markerRadiusPixels * pixelSize(depth) : 0.;
}

} // namespace Korvo

/*
 * Keeps a model's orientation as quaternions and turns mouse drags, flicks and framing into
 * changes of it. press(), drag() and release() take points from clickToSphere(); until the
 * release, the drag exists only as dragPoint and clickPoint, which currentRotation() puts in front
 * of rotation. release() folds the drag in and may leave a momentum, which step(), driven by
 * idle(), then applies and lets fade. Framing is kept apart from all this, so resetView() can
 * restart the view without losing it.
 */
#include "Camera.h"
#include <algorithm>
#include <chrono>
#include <cmath>

namespace Korvo {

namespace {
constexpr double kStep = 0.03;          // zoom and translation per key press
constexpr double kClockPerSecond = 1e6; // clockNow() ticks per second
constexpr double kFlickWindow = 0.1;    // seconds: releases faster than this spin on
constexpr double kMomentumBlend = 0.03; // share of the last motion step kept

// Clock values are kept truncated to int, which wraps every ~72 minutes, so
// differences are taken modulo 2^32.
int clockTicksBetween(long earlier, long later) {
  // Unsigned subtraction wraps cleanly where signed would overflow: from 2147483600 to the wrapped
  // -2147483600 gives 96 ticks.
  return static_cast<int>(static_cast<unsigned>(later) - static_cast<unsigned>(earlier));
}
} // namespace

Camera::Camera()
    : clickPoint(1.0), dragPoint(1.0), lastDragPoint(1.0), rotation(1.0), momentum(1.0),
      lastMotionTime(0), zoom(1.0), translation(0.0, 0.0, 0.0), frameCentre(0.0, 0.0, 0.0),
      frameScale(1.0) {}

void Camera::frame(const Vector& centre, double radius) {
  const bool finiteCentre =
      std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z);
  frameCentre = finiteCentre ? centre : Vector(0.0, 0.0, 0.0);
  // A radius of 3 gives 0.25. Radius 0, or one so tiny that the quotient overflows, yields a scale
  // that the next line replaces with 1.
  const double scale = framedRadius / radius;
  frameScale = radius > 0.0 && std::isfinite(radius) && std::isfinite(scale) ? scale : 1.0;
}

Vector Camera::toModel(const Vector& framed) const { return frameCentre + framed / frameScale; }

void Camera::resetView() {
  // The assignment below overwrites the frame too, so it is saved first and put back.
  const Vector centre = frameCentre;
  const double scale = frameScale;
  *this = Camera();
  frameCentre = centre;
  frameScale = scale;
}

Quaternion Camera::clickToSphere(int x, int y, int w, int h) {
  const double X = 2.0 * x / w - 1.0;
  const double Y = 2.0 * y / h - 1.0;
  Quaternion q(0.0, X, Y, 0.0);
  const double r2 = X * X + Y * Y;
  if (r2 > 1.0) {
    q.normalize();
  } else {
    // The point is lifted onto the unit sphere: pixel (300, 150) of 400 x 300 gives X = 0.5, Y =
    // 0, z = 0.866.
    q.v.z = std::sqrt(1.0 - r2);
  }
  return q;
}

Quaternion Camera::currentRotation() const { return dragPoint * clickPoint.bar() * rotation; }

void Camera::rotationMatrix(const Quaternion& r, double m[16]) {
  const double a = r.s, b = r.v.x, c = r.v.y, d = r.v.z;
  const double columns[16] = {1 - 2 * c * c - 2 * d * d,
                              2 * b * c + 2 * a * d,
                              2 * b * d - 2 * a * c,
                              0,
                              2 * b * c - 2 * a * d,
                              1 - 2 * b * b - 2 * d * d,
                              2 * c * d + 2 * a * b,
                              0,
                              2 * b * d + 2 * a * c,
                              2 * c * d - 2 * a * b,
                              1 - 2 * b * b - 2 * c * c,
                              0,
                              0,
                              0,
                              0,
                              1};
  for (int i = 0; i < 16; ++i) m[i] = columns[i];
}

void Camera::press(const Quaternion& p) {
  // With all three points equal, a release without any motion sees no turn and leaves no drag
  // behind.
  lastDragPoint = p;
  dragPoint = p;
  clickPoint = p;
  momentum = 1.0;
}

void Camera::release(long now) {
  const double sinceMotion = clockTicksBetween(lastMotionTime, now) / kClockPerSecond;
  if (sinceMotion < kFlickWindow) {
    // The blend needs both drag points, so it comes before they are reset. A last motion step that
    // turned the view by 10 degrees leaves about 0.3 degrees per idle step.
    momentum =
        (kMomentumBlend * (dragPoint * lastDragPoint.bar()) + Quaternion(1.0 - kMomentumBlend))
            .unit();
  } else {
    momentum = 1.0;
  }
  rotation = dragPoint * clickPoint.bar() * rotation;
  dragPoint = 1.0;
  clickPoint = 1.0;
}

void Camera::drag(const Quaternion& p, long now) {
  lastMotionTime = static_cast<int>(now);
  // The old point must be saved before it is overwritten, since release() measures the last motion
  // step from this pair.
  lastDragPoint = dragPoint;
  dragPoint = p;
}

long Camera::clockNow() {
  using namespace std::chrono;
  return static_cast<long>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void Camera::idle() {
  static int t0 = static_cast<int>(clockNow());
  const int now = static_cast<int>(clockNow());
  // A longer gap means the window rested between idle calls: the momentum a flick
  // gave just now must not decay over the time before it.
  step(std::min(clockTicksBetween(t0, now) / kClockPerSecond, kFlickWindow));
  t0 = now;
}

void Camera::step(double dt) {
  rotation = momentum * rotation;
  // At dt = 0.1 the identity gets a share of 0.05; unit() then restores the length the blend
  // shortens.
  const double s = 0.5 * dt;
  momentum = ((1.0 - s) * momentum + Quaternion(s)).unit();
  // The turn of a unit quaternion is 2 asin |im|.
  if (2. * momentum.im().norm() < kStillAngle) momentum = 1.0;
}

// Exact comparison works because step(), press() and release() assign exactly 1 to stop the spin.
bool Camera::moving() const { return !(momentum.re() == 1. && momentum.im().norm() == 0.); }

void Camera::zoomIn() { zoom -= kStep; }
void Camera::zoomOut() { zoom += kStep; }
void Camera::moveUp() { translation.y += kStep; }
void Camera::moveDown() { translation.y -= kStep; }
void Camera::moveLeft() { translation.x += kStep; }
void Camera::moveRight() { translation.x -= kStep; }

} // namespace Korvo

#pragma once
#include "Quaternion.h"
#include "Vector.h"

namespace Korvo {

// Arcball camera: mouse drags rotate the model, a quick release leaves it
// spinning with a decaying momentum, arrow keys zoom and move it.
//
// Rotations are unit quaternions (real part first). Window coordinates are
// pixels with y counted downwards from the top, as GLUT reports them; they
// enter the arcball unflipped. Time is wall time from clockNow(), in
// microseconds, truncated to int. (Processor time, which a window that redraws
// continuously spends at the same rate, stands still in a window that rests
// between events: every release would count as a flick.)
//
// The arithmetic lives in Camera.cpp and needs no OpenGL context. The members
// that read the viewport or touch the modelview matrix (clickToSphere(x, y),
// mouse, motion, setView) are in CameraGL.cpp and only exist in the viewer
// executable; each is a thin wrapper over a GL-free member below.
class Camera {
public:
  Camera();

  // --- OpenGL side (CameraGL.cpp, viewer executable only) -------------------

  // clickToSphere(x, y, w, h) with w, h the current viewport size.
  Quaternion clickToSphere(int x, int y) const;
  // Multiplies translation (as floats), rotationMatrix() of currentRotation()
  // and then the frame (scale by frameScale, move by -frameCentre) onto the
  // current modelview matrix.
  void setView() const;
  // GLUT mouse callback: state 0 (down) -> press(clickToSphere(x, y)),
  // state 1 (up) -> release(clockNow()); other states and the button are ignored.
  void mouse(int button, int state, int x, int y);
  // GLUT motion callback: drag(clickToSphere(x, y), clockNow()).
  void motion(int x, int y);

  // --- GL-free arithmetic (Camera.cpp) -------------------------------------

  // Maps window pixel (x, y) of a w x h viewport to the arcball sphere:
  // X = 2x/w - 1, Y = 2y/h - 1, result (0; X, Y, sqrt(1 - X^2 - Y^2)) inside
  // the unit circle, the unit equator point (0; X, Y, 0) / |(X, Y)| outside.
  // w and h must be positive.
  static Quaternion clickToSphere(int x, int y, int w, int h);

  // dragPoint * conj(clickPoint) * rotation; not renormalised.
  Quaternion currentRotation() const;

  // The 4 x 4 rotation matrix of r = (a; b, c, d), column-major as OpenGL
  // takes it (m[4*col + row]); r is used as given, not normalised.
  static void rotationMatrix(const Quaternion& r, double m[16]);

  // Button press at sphere point p: starts a drag, clears the momentum.
  void press(const Quaternion& p);
  // Button release at processor clock `now`: keeps a momentum (3 % of the
  // last motion step blended with the identity) only if the last motion was
  // less than 0.1 s of processor time ago, then folds the drag into rotation.
  void release(long now);
  // Motion to sphere point p at processor clock `now`.
  void drag(const Quaternion& p, long now);

  // A monotonic clock in microseconds (truncated to int where it is kept).
  static long clockNow();
  // Idle callback: step(dt) with dt the wall time in seconds since the
  // previous call, at most 0.1 (0 on the first call; the clock is kept in a function-local
  // static, so it is shared by all cameras of the process).
  void idle();
  // rotation = momentum * rotation, then the momentum decays towards the
  // identity: momentum = unit((1 - dt/2) momentum + dt/2). dt in seconds. Once
  // it turns the view by less than kStillAngle per step it is the identity: the
  // decay alone would never reach it, and the window redraws only while the
  // view moves.
  void step(double dt);
  // Whether idle() still turns the view (a momentum that is not the identity).
  bool moving() const;
  static constexpr double kStillAngle = 1e-6; // radians

  // Framing: every mesh is shown at the same size in the default view, whatever its
  // units and position. The model's bounding sphere (centre, radius in model units)
  // is mapped onto a sphere of framedRadius around the origin: framed = frameScale *
  // (model - frameCentre). Only the view changes; zoom and translation are in framed
  // units, so their fixed steps are relative to the model's size. A radius that is not
  // positive and finite (no vertices, a single point) keeps frameScale 1; a centre that
  // is not finite keeps the origin.
  void frame(const Vector& centre, double radius);
  // A point of framed (view) coordinates in model coordinates.
  Vector toModel(const Vector& framed) const;
  // The view of a fresh camera (rotation, momentum, drag, zoom and translation); the
  // frame stays.
  void resetView();

  // Fixed steps of 0.03: zoom (unbounded, may pass 0) and translation x / y.
  void zoomIn();    // zoom - 0.03
  void zoomOut();   // zoom + 0.03
  void moveUp();    // translation.y + 0.03
  void moveDown();  // translation.y - 0.03
  void moveLeft();  // translation.x + 0.03
  void moveRight(); // translation.x - 0.03

  Quaternion clickPoint;    // sphere point where the current drag began; 1 when none
  Quaternion dragPoint;     // sphere point under the mouse now; 1 when no drag
  Quaternion lastDragPoint; // dragPoint of the previous motion event
  Quaternion rotation;      // accumulated from finished drags and momentum
  Quaternion momentum;      // applied to rotation at every idle call
  int lastMotionTime;       // clockNow() of the last motion event, truncated to int
  double zoom;              // eye distance factor: the eye sits at 2.5 * zoom
  Vector translation;       // applied before the rotation; z stays 0
  Vector frameCentre;       // model point shown at the origin (see frame)
  double frameScale;        // framed units per model unit

  // The bounding sphere's radius after framing: at zoom 1 it fills some 75 % of the
  // window's height.
  static constexpr double framedRadius = 0.75;
};

} // namespace Korvo

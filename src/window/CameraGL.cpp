#include "Camera.h"
#include <GL/gl.h>
#include <ctime>

namespace Korvo {

Quaternion Camera::clickToSphere(int x, int y) const {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // A minimised window reports an empty viewport; map everything to the
  // sphere's centre rather than divide by zero.
  if (viewport[2] <= 0 || viewport[3] <= 0) return Quaternion(0.0, 0.0, 0.0, 1.0);
  return clickToSphere(x, y, viewport[2], viewport[3]);
}

void Camera::setView() const {
  double m[16];
  rotationMatrix(currentRotation(), m);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(static_cast<float>(translation.x), static_cast<float>(translation.y),
               static_cast<float>(translation.z));
  glMultMatrixd(m);
  glScaled(frameScale, frameScale, frameScale);
  glTranslated(-frameCentre.x, -frameCentre.y, -frameCentre.z);
}

void Camera::mouse(int /*button*/, int state, int x, int y) {
  if (state == 0) {
    press(clickToSphere(x, y));
  } else if (state == 1) {
    release(clockNow());
  }
}

void Camera::motion(int x, int y) { drag(clickToSphere(x, y), clockNow()); }

} // namespace Korvo

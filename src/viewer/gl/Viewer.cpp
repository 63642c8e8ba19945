/*
 * Connects GLUT's window, keys, mouse and menus to one shared session, camera and renderer.
 * Start-up restores the saved view, opens the window, loads shaders and mesh, records the surface
 * and enters the main loop. Most input callbacks forward to small actions that change the session
 * or renderer and then re-record the display list, while camera moves need no re-recording. The
 * idle callback keeps requesting frames, so actions do not ask for a redraw themselves. Leaving
 * through the exit action saves the view for the next run.
 */
#include "Viewer.h"
#include "Image.h"
#include "ViewerState.h"
#include <GL/glut.h>
#include <cstdlib>
#include <iostream>

namespace Korvo {

// Only the size the window opens with: later resizing does not change it, so code that needs the
// current size asks for the viewport instead.
int Viewer::windowSize[2] = {512, 512};
// Definition order matters: statics in one source file are initialised from top to bottom, and
// both the mesh reference and the renderer are bound to this session.
Session Viewer::session;
Mesh& Viewer::mesh = Viewer::session.mesh;
SurfaceRenderer Viewer::renderer(Viewer::session);
Camera Viewer::camera;
bool Viewer::animate = false;
bool Viewer::doPick = false;
int Viewer::pickX = 0;
int Viewer::pickY = 0;

namespace {

const char* const kInputPath = "../../../input.obj";
const char* const kOutputPath = "../../../output.obj";
const char* const kCurvesPath = "../../../curves.obj";
const char* const kDrawingPath = "../../../drawing.svg";
const char* const kStatePath = ".viewer_state.txt";

// Menu values; the labels carry the key that does the same.
enum MenuValue {
  kMenuProcess = 0,
  kMenuResetMesh = 1,
  kMenuWriteMesh = 2,
  kMenuExit = 3,
  kMenuSmoothShaded = 4,
  kMenuWireframe = 5,
  kMenuZoomIn = 6,
  kMenuZoomOut = 7,
  kMenuScreenshot = 8,
  kMenuEditField = 9,
  kMenuWriteCurves = 10,
  kMenuWriteDrawing = 11,
};

// The viewport stands in for the window size: no reshape callback is registered, and GLUT's
// default one sets the viewport to the whole window. Needs a current GL context.
void viewportSize(int& width, int& height) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  width = viewport[2];
  height = viewport[3];
}

} // namespace

// The order is fixed by dependencies: the stored size must be known before the window is created,
// shaders and display lists need the GL context that comes with the window, and the mesh must be
// loaded before its surface is recorded.
void Viewer::init() {
  restoreViewerState();
  initGLUT();
  initGL();
  renderer.loadResources();
  session.open(kInputPath);
  updateDisplayList();
  glutMainLoop();
}

void Viewer::initGLUT() {
  // No command-line argument reaches GLUT.
  int argc = 0;
  char* argv[] = {nullptr};

  glutInitWindowSize(windowSize[0], windowSize[1]);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInit(&argc, argv);
  glutCreateWindow("Lineweave");

  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutKeyboardFunc(keyboard);
  glutSpecialFunc(special);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);

  // glutCreateMenu makes the new menu current, and entries go to the current menu. The submenu is
  // therefore filled first, and its id kept for glutAddSubMenu.
  const int viewMenu = glutCreateMenu(view);
  glutAddMenuEntry("[s] Smooth Shaded", kMenuSmoothShaded);
  glutAddMenuEntry("[f] Wireframe", kMenuWireframe);
  glutAddMenuEntry("[\u2191] Zoom In", kMenuZoomIn);
  glutAddMenuEntry("[\u2193] Zoom Out", kMenuZoomOut);

  // From here on this menu is the current one, so it is also the one attached to the right button.
  glutCreateMenu(menu);
  glutAddMenuEntry("[space] Process Mesh", kMenuProcess);
  glutAddMenuEntry("[e] Edit Field", kMenuEditField);
  glutAddMenuEntry("[r] Reset Mesh", kMenuResetMesh);
  glutAddMenuEntry("[w] Write Mesh", kMenuWriteMesh);
  glutAddMenuEntry("[l] Write Curves", kMenuWriteCurves);
  glutAddMenuEntry("[v] Write Drawing", kMenuWriteDrawing);
  glutAddMenuEntry("[\\] Screenshot", kMenuScreenshot);
  glutAddMenuEntry("[esc] Exit", kMenuExit);
  glutAddSubMenu("View", viewMenu);
  glutAttachMenu(GLUT_RIGHT_BUTTON);
}

void Viewer::initGL() { glClearColor(1.f, 1.f, 1.f, 1.f); }

// With a pick pending, drawFrame only clears and sets up the matrices; pick() then draws into the
// back buffer. That buffer is not swapped here, so the index colours stay off the screen.
void Viewer::display() {
  renderer.drawFrame(camera, !doPick);
  if (doPick) {
    pick();
  } else {
    glutSwapBuffers();
  }
}

void Viewer::idle() {
  camera.idle();
  if (animate) rotateStripes();
  glutPostRedisplay();
}

void Viewer::keyboard(unsigned char key, int /*x*/, int /*y*/) {
  switch (key) {
  case 9:
    animate = !animate;
    break;
  case 27:
    mExit();
    break;
  case ' ':
    mProcess();
    break;
  case '(':
    rotateFieldLeft();
    break;
  case ')':
    rotateFieldRight();
    break;
  case '*':
    renderer.showSingularities = !renderer.showSingularities;
    updateDisplayList();
    break;
  // Both characters of the key are accepted, so on a US layout Shift makes no difference; '-' and
  // '_' below work the same way.
  case '+':
  case '=':
    increaseStripeFrequency();
    break;
  case '-':
  case '_':
    decreaseStripeFrequency();
    break;
  case '1':
    session.setCoordinates(1);
    break;
  case '2':
    session.setCoordinates(2);
    break;
  case '\\':
    mScreenshot();
    break;
  case 'c':
    mProcessCurvature();
    break;
  case 'd':
    renderer.showDirectionField = !renderer.showDirectionField;
    updateDisplayList();
    break;
  case 'e':
    mConvertToTrivialSection();
    break;
  case 'f':
    mWireframe();
    break;
  case 'r':
    mResetMesh();
    break;
  case 's':
    mSmoothShaded();
    break;
  case 'w':
    mWriteMesh();
    break;
  case 'l':
    session.writeCurves(kCurvesPath);
    break;
  case 'v':
    mWriteDrawing();
    break;
  default:
    break;
  }
}

void Viewer::special(int key, int /*x*/, int /*y*/) {
  // An exact comparison: Shift together with Ctrl or Alt does not count, so Ctrl+Shift+Up zooms
  // instead of moving.
  const bool shift = glutGetModifiers() == GLUT_ACTIVE_SHIFT;
  switch (key) {
  case 27:
    mExit();
    break;
  case GLUT_KEY_LEFT:
    if (shift) camera.moveLeft();
    break;
  case GLUT_KEY_UP:
    if (shift) {
      camera.moveUp();
    } else {
      camera.zoomIn();
    }
    break;
  case GLUT_KEY_RIGHT:
    if (shift) camera.moveRight();
    break;
  case GLUT_KEY_DOWN:
    if (shift) {
      camera.moveDown();
    } else {
      camera.zoomOut();
    }
    break;
  default:
    break;
  }
}

void Viewer::mouse(int button, int state, int x, int y) {
  camera.mouse(button, state, x, y);
  // Picks on release, whichever button it was, after the camera has seen the event. The position
  // is stored first because display() runs the pick at once, inside this callback.
  if ((glutGetModifiers() & GLUT_ACTIVE_ALT) && state == GLUT_UP) {
    doPick = true;
    pickX = x;
    pickY = y;
    display();
  }
}

void Viewer::motion(int x, int y) { camera.motion(x, y); }

void Viewer::menu(int value) {
  switch (value) {
  case kMenuProcess:
    mProcess();
    break;
  case kMenuResetMesh:
    mResetMesh();
    break;
  case kMenuWriteMesh:
    mWriteMesh();
    break;
  case kMenuWriteCurves:
    session.writeCurves(kCurvesPath);
    break;
  case kMenuWriteDrawing:
    mWriteDrawing();
    break;
  case kMenuExit:
    mExit();
    break;
  case kMenuScreenshot:
    mScreenshot();
    break;
  case kMenuEditField:
    mConvertToTrivialSection();
    break;
  default:
    break;
  }
}

void Viewer::view(int value) {
  switch (value) {
  case kMenuSmoothShaded:
    mSmoothShaded();
    break;
  case kMenuWireframe:
    mWireframe();
    break;
  case kMenuZoomIn:
    mZoomIn();
    break;
  case kMenuZoomOut:
    mZoomOut();
    break;
  default:
    break;
  }
}

void Viewer::mProcess() {
  session.processSmoothest();
  std::cerr << "Drawing mesh..." << std::endl;
  showComputedField();
}

void Viewer::mProcessCurvature() {
  session.processCurvature();
  showComputedField();
}

void Viewer::showComputedField() {
  renderer.showSingularities = true;
  renderer.showDirectionField = false;
  updateDisplayList();
}

void Viewer::mConvertToTrivialSection() {
  // The list is re-recorded only when the session reports true.
  if (session.convertToTrivialField()) updateDisplayList();
}

void Viewer::mResetMesh() {
  session.reload();
  updateDisplayList();
}

void Viewer::mWriteMesh() { session.write(kOutputPath); }

void Viewer::mWriteDrawing() {
  int width = 0, height = 0;
  viewportSize(width, height);
  session.writeDrawing(kDrawingPath, captureViewerState(camera, width, height, renderer.mode));
}

void Viewer::mScreenshot() {
  // Starts at 0 in every run, so a later run uses the same numbers again. It advances even if a
  // write fails.
  static int index = 0;

  int width = 0, height = 0;
  viewportSize(width, height);
  const Image image = readFramebuffer(width, height);

  // A file that cannot be written is reported by Image::write; the session
  // and its computed stripes go on. The PNG beside the TGA holds the same
  // pixels.
  image.write(screenshotPath(index).c_str());
  image.writePng(screenshotPath(index, ".png").c_str());
  index++;
}

void Viewer::mExit() {
  // Must come before the exit, since the size is read from the live GL context.
  storeViewerState();
  std::exit(0);
}

void Viewer::mSmoothShaded() {
  // The mode is read while the list is recorded, not when it is drawn, so setting it without
  // re-recording would leave the old surface on screen.
  renderer.mode = 0;
  updateDisplayList();
}

void Viewer::mWireframe() {
  renderer.mode = 1;
  updateDisplayList();
}

void Viewer::mZoomIn() { camera.zoomIn(); }
void Viewer::mZoomOut() { camera.zoomOut(); }

void Viewer::rotateFieldLeft() {
  session.turnField(true);
  updateDisplayList();
}

void Viewer::rotateFieldRight() {
  session.turnField(false);
  updateDisplayList();
}

// Called from idle() while animating, so the whole surface is recorded again at each idle call.
void Viewer::rotateStripes() {
  session.animationFrame();
  updateDisplayList();
}

void Viewer::increaseStripeFrequency() {
  session.scaleFrequency(true);
  updateDisplayList();
}

void Viewer::decreaseStripeFrequency() {
  session.scaleFrequency(false);
  updateDisplayList();
}

void Viewer::storeViewerState() {
  int width = 0, height = 0;
  viewportSize(width, height);
  writeViewerState(kStatePath, captureViewerState(camera, width, height, renderer.mode));
}

void Viewer::restoreViewerState() {
  // Starts from the current values, so settings the file lacks keep them. If the eighth value is
  // "abc", rotation, translation and zoom come from the file, while the size stays 512 x 512 and
  // the mode 0.
  ViewerState state = captureViewerState(camera, windowSize[0], windowSize[1], renderer.mode);
  if (readViewerState(kStatePath, state) != 0) return;
  applyViewerState(state, camera);
  windowSize[0] = state.width;
  windowSize[1] = state.height;
  renderer.mode = state.mode;
}

} // namespace Korvo

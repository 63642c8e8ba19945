/*
 * Runs the interactive window: GLUT callbacks and menus change the static viewer state and the
 * mesh, and the surface is drawn from a recorded display list. init() restores the saved view,
 * creates the window and its GL state, loads the shaders and the mesh, then hands control to the
 * GLUT loop. Keys and menu entries lead to the same m... actions, which typically change the field
 * or a flag, recompute the stripes and record the list again. The mesh, camera and flags are
 * shared by the callbacks, and a computation started from one of them blocks the window until it
 * returns.
 */
#include "Viewer.h"
#include "Image.h"
#include "ViewerState.h"
#include <GL/glut.h>
#include <cstdlib>
#include <iostream>

namespace Korvo {

int Viewer::windowSize[2] = {512, 512};
int Viewer::pickIndex = -1;
Mesh Viewer::mesh;
int Viewer::mode = 0;
// Zero means that no list exists yet; glGenLists returns nonzero names on success.
unsigned int Viewer::surfaceDL = 0;
Camera Viewer::camera;
Shader Viewer::stripeShader;
Shader Viewer::smoothShader;
bool Viewer::showSingularities = false;
bool Viewer::showDirectionField = false;
bool Viewer::animate = false;
unsigned int Viewer::texture = 0;
bool Viewer::doPick = false;
int Viewer::pickX = 0;
int Viewer::pickY = 0;
bool Viewer::doneSolved = false;
bool Viewer::isTrivialSection = false;

namespace {

const char* const kInputPath = "../../../input.obj";
const char* const kOutputPath = "../../../output.obj";
const char* const kStatePath = ".viewer_state.txt";

// Menu values; the labels carry the key that does the same.
enum MenuValue {
  // Both menus share this numbering, but menu() and view() each handle only their own values and
  // ignore the others.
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
};

// e^{i pi/32} and e^{i pi/1440}, written out so every run turns by the same
// bits.
const Complex kFieldStep(0.9951847266721969, 0.0980171403295606);
// One step is an eighth of a degree, so 2880 animation frames turn the field values once around.
// The larger key step needs 64 presses.
const Complex kAnimationStep(0.9999976201773518, 0.0021816598343367697);

// With a z of unit length this turns each vertex value and keeps its magnitude, up to rounding.
void multiplyField(Mesh& mesh, const Complex& z) {
  for (Vertex& v : mesh.vertices) v.directionField *= z;
}

// Asks GL for the current size, so it needs a window and follows resizing, unlike windowSize.
void viewportSize(int& width, int& height) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  width = viewport[2];
  height = viewport[3];
}

} // namespace

// The order matters: the saved size must be known before the window is created, and the GL calls,
// shader loading and list recording need the context that the window brings.
void Viewer::init() {
  restoreViewerState();
  initGLUT();
  initGL();
  initGLSL();
  mesh.read(kInputPath);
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

  // GLUT attaches callbacks to the current window, so they are registered after it is created.
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutKeyboardFunc(keyboard);
  glutSpecialFunc(special);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);

  // The submenu comes first because its id is needed below. glutCreateMenu also makes the new menu
  // current, so entries go to the menu created last, and that one is attached to the right button.
  const int viewMenu = glutCreateMenu(view);
  glutAddMenuEntry("[s] Smooth Shaded", kMenuSmoothShaded);
  glutAddMenuEntry("[f] Wireframe", kMenuWireframe);
  glutAddMenuEntry("[\u2191] Zoom In", kMenuZoomIn);
  glutAddMenuEntry("[\u2193] Zoom Out", kMenuZoomOut);

  glutCreateMenu(menu);
  glutAddMenuEntry("[space] Process Mesh", kMenuProcess);
  glutAddMenuEntry("[e] Edit Field", kMenuEditField);
  glutAddMenuEntry("[r] Reset Mesh", kMenuResetMesh);
  glutAddMenuEntry("[w] Write Mesh", kMenuWriteMesh);
  glutAddMenuEntry("[\\] Screenshot", kMenuScreenshot);
  glutAddMenuEntry("[esc] Exit", kMenuExit);
  glutAddSubMenu("View", viewMenu);
  glutAttachMenu(GLUT_RIGHT_BUTTON);
}

void Viewer::initGL() { glClearColor(1.f, 1.f, 1.f, 1.f); }

void Viewer::initGLSL() {
  smoothShader.loadVertex("shaders/vertex.glsl");
  smoothShader.loadFragment("shaders/smooth.glsl");
  stripeShader.loadVertex("shaders/vertex.glsl");
  stripeShader.loadFragment("shaders/stripe.glsl");
}

// drawMesh() runs here while the list is compiled, so a change to the mesh, or to a flag it reads,
// shows on the surface only after this is called again.
void Viewer::updateDisplayList() {
  if (surfaceDL) {
    glDeleteLists(surfaceDL, 1);
    surfaceDL = 0;
  }
  surfaceDL = glGenLists(1);
  glNewList(surfaceDL, GL_COMPILE);
  drawMesh();
  glEndList();
}

// GLUT calls this whenever no events are waiting. While animating, each call does a stripe
// computation and a new recording before the redisplay.
void Viewer::idle() {
  camera.idle();
  if (animate) rotateStripes();
  glutPostRedisplay();
}

void Viewer::keyboard(unsigned char key, int /*x*/, int /*y*/) {
  switch (key) {
  // Tab only flips the flag; idle() does the turning.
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
    showSingularities = !showSingularities;
    updateDisplayList();
    break;
  case '+':
  case '=':
    increaseStripeFrequency();
    break;
  case '-':
  case '_':
    decreaseStripeFrequency();
    break;
  case '1':
    // Stores the count without recomputing, so the stripes stay as they are until a later action
    // computes them.
    mesh.nCoordinateFunctions = 1;
    break;
  case '2':
    mesh.nCoordinateFunctions = 2;
    break;
  case '\\':
    mScreenshot();
    break;
  case 'c':
    mesh.computeCurvatureAlignedSection();
    mesh.parameterize();
    updateDisplayList();
    // Set after recording: the list just recorded still shows the old flags.
    doneSolved = true;
    showSingularities = true;
    showDirectionField = false;
    isTrivialSection = false;
    break;
  case 'd':
    showDirectionField = !showDirectionField;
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
  default:
    break;
  }
}

void Viewer::special(int key, int /*x*/, int /*y*/) {
  // An exact comparison: Shift held together with Ctrl or Alt does not count as Shift, so the up
  // arrow then zooms.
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
  // The camera has already seen the event. Releasing a button with Alt held, with or without other
  // modifiers, stores the position and draws at once instead of waiting for the next idle
  // redisplay.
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
  updateStripePattern();
  updateDisplayList();
}

void Viewer::mConvertToTrivialSection() {
  // A second request does nothing until the smoothest or the curvature-aligned field has been
  // computed again, which clears the flag.
  if (isTrivialSection) return;
  // The current field's singularities become the prescribed ones.
  mesh.extractSingularities();
  mesh.computeTrivialSection();
  mesh.alignTrivialSection();
  mesh.extractSingularities();
  mesh.parameterize();
  isTrivialSection = true;
  updateDisplayList();
}

void Viewer::mResetMesh() {
  mesh.reload();
  doneSolved = false;
  updateDisplayList();
}

void Viewer::mWriteMesh() { mesh.write(kOutputPath); }

void Viewer::mScreenshot() {
  // Counts from 0 in each run and goes up with every call, even when the image could not be
  // written.
  static int index = 0;

  int width = 0, height = 0;
  viewportSize(width, height);
  Image image(width, height);
  // A window without area has no first pixel to point at, so the read is skipped.
  if (width > 0 && height > 0) {
    // A pixel is three floats, or 12 bytes, so rows are multiples of 4 and get no padding: a width
    // of 5 gives 60 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGR, GL_FLOAT, &image(0, 0));
  }

  // A file that cannot be written is reported by Image::write; the session
  // and its computed stripes go on.
  image.write(screenshotPath(index).c_str());
  index++;
}

// The state is stored first because reading the viewport needs the window, which is gone once the
// process exits.
void Viewer::mExit() {
  storeViewerState();
  std::exit(0);
}

void Viewer::mSmoothShaded() {
  mode = 0;
  updateDisplayList();
}

void Viewer::mWireframe() {
  mode = 1;
  updateDisplayList();
}

// Zooming records no new list; idle() keeps asking for redisplays, which pick up the camera
// change.
void Viewer::mZoomIn() { camera.zoomIn(); }
void Viewer::mZoomOut() { camera.zoomOut(); }

// Leaves the recording to mProcess(), which does it after the flags are set, so the new list
// already reflects them.
void Viewer::updateStripePattern() {
  mesh.computeSmoothestSection();
  mesh.parameterize();
  std::cerr << "Drawing mesh..." << std::endl;
  doneSolved = true;
  showSingularities = true;
  showDirectionField = false;
  isTrivialSection = false;
}

void Viewer::rotateFieldLeft() {
  multiplyField(mesh, kFieldStep);
  mesh.parameterize();
  updateDisplayList();
}

void Viewer::rotateFieldRight() {
  // The conjugate of a unit number is its inverse, so a right turn undoes a left turn up to
  // rounding.
  multiplyField(mesh, kFieldStep.bar());
  mesh.parameterize();
  updateDisplayList();
}

// Computes coordinate function 0 alone, instead of the full parameterize() that the key turns use,
// because this runs on each idle call while animating.
void Viewer::rotateStripes() {
  multiplyField(mesh, kAnimationStep);
  mesh.computeParameterization(0);
  updateDisplayList();
}

// Steps are relative: seven presses nearly double the frequency (1.1 to the 7th is about 1.95),
// and one decrease undoes one increase up to rounding.
void Viewer::increaseStripeFrequency() {
  mesh.stripeFrequency *= 1.1;
  mesh.parameterize();
  updateDisplayList();
}

void Viewer::decreaseStripeFrequency() {
  mesh.stripeFrequency /= 1.1;
  mesh.parameterize();
  updateDisplayList();
}

void Viewer::storeViewerState() {
  int width = 0, height = 0;
  viewportSize(width, height);
  writeViewerState(kStatePath, captureViewerState(camera, width, height, mode));
}

// Runs before a window exists, so it starts from windowSize and not from the viewport. If reading
// fails, the function returns before anything is applied and the defaults stay.
void Viewer::restoreViewerState() {
  ViewerState state = captureViewerState(camera, windowSize[0], windowSize[1], mode);
  if (readViewerState(kStatePath, state) != 0) return;
  applyViewerState(state, camera);
  windowSize[0] = state.width;
  windowSize[1] = state.height;
  mode = state.mode;
}

} // namespace Korvo

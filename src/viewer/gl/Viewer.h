#pragma once
#include "Camera.h"
#include "Session.h"
#include "SurfaceRenderer.h"

namespace Korvo {

// The interactive viewer: one GLUT window showing the one mesh of the run,
// drawn by a SurfaceRenderer. All state is static and touched only from the
// GLUT callbacks on the main thread. Every action that changes what the
// surface shows ends by re-recording the surface display list
// (updateDisplayList); camera changes apply per frame.
//
// Files, relative to the working directory: "../../../input.obj" (read at
// start and on reset), "../../../output.obj" (written by 'w'),
// "shaders/vertex.glsl", "shaders/smooth.glsl", "shaders/stripe.glsl",
// ".viewer_state.txt" (read at start, written on exit) and
// "frames/viewer########.tga" (screenshots).
class Viewer {
public:
  // Start-up: viewer state, window and menus, GL state, shaders, mesh,
  // surface list, then the GLUT main loop, which does not return.
  static void init();

protected:
  static void initGLUT();
  static void initGL();
  static void updateDisplayList() { renderer.updateDisplayList(); }

  // GLUT callbacks.
  static void display();
  static void idle();
  static void keyboard(unsigned char key, int x, int y);
  static void special(int key, int x, int y);
  static void mouse(int button, int state, int x, int y);
  static void motion(int x, int y);
  static void menu(int value);
  static void view(int value);

  // Actions behind keys and menu entries.
  static void mProcess();          // space
  static void mProcessCurvature(); // c
  static void showComputedField(); // after space or c: markers on, field lines off, re-record
  static void mConvertToTrivialSection();
  static void mResetMesh();
  static void mWriteMesh();
  static void mWriteDrawing();
  static void mScreenshot();
  static void mExit();
  static void mSmoothShaded();
  static void mWireframe();
  static void mZoomIn();
  static void mZoomOut();
  static void rotateFieldLeft();  // field times e^{i pi/32}
  static void rotateFieldRight(); // field times e^{-i pi/32}
  static void decreaseStripeFrequency();
  static void increaseStripeFrequency();
  static void rotateStripes(); // field times e^{i pi/1440}, coordinate 0 only

  // Picking and singularity editing (ViewerPick.cpp).
  static void pick();
  static void printSelectionData();
  static void writeSingularities();

  // ".viewer_state.txt": camera, window size, mode.
  static void storeViewerState();
  static void restoreViewerState();

  static int windowSize[2];        // initial window size, {512, 512}
  static Session session;          // the mesh and what the user's actions did to it
  static Mesh& mesh;               // session.mesh, which the drawing code reads
  static SurfaceRenderer renderer; // also holds the display mode and what is shown
  static Camera camera;
  static bool animate;     // turn the stripes at every idle call
  static bool doPick;      // a pick is pending for the next display
  static int pickX, pickY; // window coordinates of the pending pick
};

} // namespace Korvo

/*
 * Carries the camera, viewport size and render mode through a ViewerState to a text file and back
 * into the viewer.
 */
#include "Viewer.h"
#include "ViewerState.h"

namespace Korvo {

namespace {

const char* const kStatePath = ".viewer_state.txt";

} // namespace

void Viewer::storeViewerState() {
  int width = 0, height = 0;
  viewportSize(width, height);
  writeViewerState(kStatePath, captureViewerState(camera, width, height, renderer.mode));
}

void Viewer::restoreViewerState() {
  // Current values fill the state first; a nonzero read result returns before camera, size or mode
  // change.
  ViewerState state = captureViewerState(camera, windowSize[0], windowSize[1], renderer.mode);
  if (readViewerState(kStatePath, state) != 0) return;
  clampViewerState(state);
  applyViewerState(state, camera);
  windowSize[0] = state.width;
  windowSize[1] = state.height;
  renderer.mode = state.mode;
}

} // namespace Korvo

#pragma once
#include "Mesh.h"
#include "Quaternion.h"
#include "Vector.h"
#include <cstddef>
#include <string>

namespace Korvo {

class Camera;

// What the viewer keeps between runs in ".viewer_state.txt": the camera's
// rotation, translation x and y and zoom, the window size and the display
// mode. Defaults are those of a fresh run (unrotated, untranslated, zoom 1,
// 512 x 512, smooth shaded).
//
// The file holds ten values, one per line, each followed by a line feed:
// rotation real part, x, y, z; translation x, y; zoom; width; height; mode.
// Doubles use the default stream format (six significant digits), ints plain
// decimal.
struct ViewerState {
  Quaternion rotation = Quaternion(1.0);
  double translationX = 0.0;
  double translationY = 0.0;
  double zoom = 1.0;
  int width = 512;
  int height = 512;
  int mode = 0; // 0 smooth shaded, 1 wireframe; any other value draws smooth

  static constexpr int maxWindowSize = 16384;
  // The smallest window that still shows the overlay (two status lines about 180
  // pixels wide at the bottom, the progress line above them, a notice at the top)
  // with room for the model between them.
  static constexpr int minWindowSize = 200;
  // A state file is ten short lines; anything longer is not one.
  static constexpr std::size_t maxFileBytes = 64 * 1024;
};

// Reads a state file over `state`, value by value in file order. Reading
// stops at the first value that is missing or not a number (that setting and
// all later ones keep what `state` held). A value that is read but unusable
// keeps what `state` held for that setting only, and reading goes on:
// a non-finite double (nan, inf, out of range), a width or height outside
// [1, maxWindowSize]. The four rotation components form one setting (a
// quaternion mixing components from the file with kept ones is no rotation).
// The mode is taken as read.
// Only a regular file of at most maxFileBytes is read (readRegularFile), so a
// fifo, a device or a folder never blocks or fills memory.
// Returns 0 when the file could be read, 1 when not: silently when it does
// not exist (the normal first run), otherwise with one line on standard
// error, "Warning: ignoring the viewer state file <path>: " and the reason
// (e.g. "it is a folder", "it is larger than 65536 bytes").
int readViewerState(const std::string& path, ViewerState& state);

// Writes the ten lines through writeFile (FileWrite.h): a temporary file
// beside `path` renamed over it, so an interrupted write never leaves a
// truncated state file. Returns 0 on success, 1 on failure with one line on
// standard error, "Error: could not write the viewer state file <path>: "
// and the reason; "it is not a regular file but a fifo" for a fifo in its place
// (never opened, so a fifo without a reader cannot block the exit).
int writeViewerState(const std::string& path, const ViewerState& state);

// The file's text for `state` (what writeViewerState stores).
std::string formatViewerState(const ViewerState& state);

// Copies between the camera and a state. Only translation x and y travel;
// applying leaves the camera's translation z, momentum and drag untouched.
ViewerState captureViewerState(const Camera& camera, int width, int height, int mode);
void applyViewerState(const ViewerState& state, Camera& camera);

// Brings a read state into a range that shows the framed model (Camera::frame), so
// that no stored value, however extreme, leaves the window blank:
// - rotation: scaled to a unit quaternion; one of zero length is the default;
// - zoom: clamped to [minZoom, maxZoom] (0 or less gives minZoom);
// - translation x and y: each clamped to +-0.9 (Camera::framedRadius + 2.5 zoom
//   tan(22.5 degrees)), 0.9 times the model's framed radius plus the half height seen
//   at its distance, which keeps part of the model in view (non-finite: 0);
// - width and height: each clamped to [minWindowSize, maxWindowSize];
// - mode: 1 (wireframe) stays 1, every other value becomes 0 (smooth shaded, as
//   it draws anyway).
// Finite values inside those ranges are kept as they are.
void clampViewerState(ViewerState& state);
constexpr double minZoom = 0.05;
constexpr double maxZoom = 20.0;

// A view that looks straight at `point` of the surface against its unit
// `normal` (the side the normal points to faces the eye), with the point at
// the window's centre and `span` model units across the window's height,
// for a width x height window, smooth shaded, in the viewer's projection
// (ViewProjection). `span` must be positive. With `framed`, the view is of a window
// showing that mesh, which frames it (frameMesh): point and span stay in model units.
ViewerState closeUpState(const Vector& point, const Vector& normal, double span, int width,
                         int height, const Mesh* framed = nullptr);

} // namespace Korvo

/*
 * Puts input bytes in a scratch file, runs a reader on it and returns the first broken rule as
 * text. The state check then formats what was read, overwrites the same scratch file and reads
 * again; the image check compares against a prefilled image.
 */
#include "InputChecks.h"

#include <cmath>
#include <cstdio>

#include "Image.h"
#include "ViewerState.h"

namespace InputChecks {

using namespace Korvo;

namespace {

std::string usableStateFault(const ViewerState& s) {
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(s.rotation[k])) return "rotation component not finite";
  if (!std::isfinite(s.translationX) || !std::isfinite(s.translationY))
    return "translation not finite";
  if (!std::isfinite(s.zoom)) return "zoom not finite";
  if (s.width < 1 || s.width > ViewerState::maxWindowSize) return "width out of range";
  if (s.height < 1 || s.height > ViewerState::maxWindowSize) return "height out of range";
  return "";
}

} // namespace

std::string checkStateInput(const std::string& bytes, const std::string& scratchPath) {
  // Nothing to test without a scratch file.
  if (!TestSupport::writeText(scratchPath, bytes)) return "";
  ViewerState state;
  // The file was just written, so a nonzero result is a fault whatever the bytes hold.
  if (readViewerState(scratchPath, state) != 0) return "existing state file reported unreadable";
  std::string fault = usableStateFault(state);
  if (!fault.empty()) return fault;

  // What the viewer would store from this state must read back as itself.
  const std::string stored = formatViewerState(state);
  if (!TestSupport::writeText(scratchPath, stored)) return "";
  ViewerState again;
  readViewerState(scratchPath, again);
  // Comparing texts instead of doubles tolerates digits lost in the first formatting.
  if (formatViewerState(again) != stored) return "stored state does not read back: " + stored;
  return "";
}

std::string checkTgaInput(const std::string& bytes, const std::string& scratchPath) {
  if (!TestSupport::writeText(scratchPath, bytes)) return "";
  ConsoleCapture console;
  // A recognisable starting image: a rejected read that resizes it or overwrites the 0.25 is
  // caught below.
  Image image(1, 1);
  image.pixels[0] = 0.25f;
  if (image.read(scratchPath.c_str()) != 0) {
    if (!hasLineStarting(console.err(), "Error")) return "rejected without an \"Error\" line";
    if (image.w != 1 || image.h != 1 || image.pixels.size() != 3 || image.pixels[0] != 0.25f)
      return "rejected read changed the image";
    return "";
  }
  if (image.w <= 0 || image.h <= 0) return "accepted an image of no positive size";
  // Widened before multiplying: 65535 x 65535 would overflow a 32-bit int.
  const size_t pixels = static_cast<size_t>(image.w) * static_cast<size_t>(image.h);
  if (image.pixels.size() != 3 * pixels && image.pixels.size() != 4 * pixels)
    return "sample count does not match the size";
  // The negated range test also reports NaN, for which both comparisons are false.
  for (float x : image.pixels)
    if (!(x >= 0.0f && x <= 1.0f)) return "sample outside [0, 1]";
  return "";
}

} // namespace InputChecks

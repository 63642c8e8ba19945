#include "InputChecks.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Image.h"
#include "ViewerState.h"

namespace InputChecks {

using namespace Korvo;

struct ConsoleCapture::Buffers {
  std::ostringstream out, err;
  std::streambuf* oldOut = nullptr;
  std::streambuf* oldErr = nullptr;
};

ConsoleCapture::ConsoleCapture() : buffers(new Buffers) {
  buffers->oldOut = std::cout.rdbuf(buffers->out.rdbuf());
  buffers->oldErr = std::cerr.rdbuf(buffers->err.rdbuf());
}

ConsoleCapture::~ConsoleCapture() {
  std::cout.rdbuf(buffers->oldOut);
  std::cerr.rdbuf(buffers->oldErr);
  std::cout.clear();
  std::cerr.clear();
}

std::string ConsoleCapture::out() const { return buffers->out.str(); }
std::string ConsoleCapture::err() const { return buffers->err.str(); }

void ConsoleCapture::clear() {
  buffers->out.str("");
  buffers->err.str("");
  std::cout.clear();
  std::cerr.clear();
}

bool hasLineStarting(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

namespace {

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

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
  if (!writeBytes(scratchPath, bytes)) return ""; // nothing to test without a scratch file
  ViewerState state;
  if (readViewerState(scratchPath, state) != 0) return "existing state file reported unreadable";
  std::string fault = usableStateFault(state);
  if (!fault.empty()) return fault;

  // What the viewer would store from this state must read back as itself.
  const std::string stored = formatViewerState(state);
  if (!writeBytes(scratchPath, stored)) return "";
  ViewerState again;
  readViewerState(scratchPath, again);
  if (formatViewerState(again) != stored) return "stored state does not read back: " + stored;
  return "";
}

std::string checkTgaInput(const std::string& bytes, const std::string& scratchPath) {
  if (!writeBytes(scratchPath, bytes)) return "";
  ConsoleCapture console;
  Image image(1, 1);
  image.pixels[0] = 0.25f;
  if (image.read(scratchPath.c_str()) != 0) {
    if (!hasLineStarting(console.err(), "Error")) return "rejected without an \"Error\" line";
    if (image.w != 1 || image.h != 1 || image.pixels.size() != 3 || image.pixels[0] != 0.25f)
      return "rejected read changed the image";
    return "";
  }
  if (image.w <= 0 || image.h <= 0) return "accepted an image of no positive size";
  const size_t pixels = static_cast<size_t>(image.w) * static_cast<size_t>(image.h);
  if (image.pixels.size() != 3 * pixels && image.pixels.size() != 4 * pixels)
    return "sample count does not match the size";
  for (float x : image.pixels)
    if (!(x >= 0.0f && x <= 1.0f)) return "sample outside [0, 1]";
  return "";
}

} // namespace InputChecks

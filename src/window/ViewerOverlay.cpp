#include "Overlay.h"
#include "Viewer.h"
#include <GL/freeglut.h>
#include <algorithm>
#include <sstream>

namespace Korvo {

namespace {

void* const kFont = GLUT_BITMAP_HELVETICA_12;
constexpr int kLineHeight = 15, kMargin = 6;

// Lines of `text`, the first at window pixel (x, y) from the bottom left, the next ones
// below it.
void drawLines(const std::string& text, int x, int y) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    glWindowPos2i(x, y);
    glutBitmapString(kFont, reinterpret_cast<const unsigned char*>(line.c_str()));
    y -= kLineHeight;
  }
}

int lineCount(const std::string& text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The same, each line ending at x = right.
void drawLinesRightAligned(const std::string& text, int right, int y) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto* chars = reinterpret_cast<const unsigned char*>(line.c_str());
    glWindowPos2i(std::max(0, right - glutBitmapLength(kFont, chars)), y);
    glutBitmapString(kFont, chars);
    y -= kLineHeight;
  }
}

} // namespace

// The status lines at the bottom left, what is being computed above them (before the
// first input the start's hint), and at the top left that no shaders were found, the
// reason of a failed load and what Esc waits for (all lasting), then the outcome of the
// last action. Drawn over everything, without the programs, lighting or
// depth test of the surface.
void Viewer::drawOverlay() {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int height = viewport[3];

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glUseProgram(0);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glColor3f(0.2f, 0.2f, 0.2f); // taken as the raster colour by glWindowPos

  // The status lines end at the bottom margin; progress goes a blank line above them.
  const int statusLineCount =
      static_cast<int>(std::count(statusText.begin(), statusText.end(), '\n'));
  const int statusTop = kMargin + std::max(statusLineCount - 1, 1) * kLineHeight;
  drawLines(statusText, kMargin, statusTop);
  const int progressY = statusTop + 2 * kLineHeight;
  if (previewShown) drawLines(previewNotice(animate), kMargin, progressY + kLineHeight);
  if (!task.idle() && frameRunning) {
    // A preview frame takes a moment; its stage would only flicker.
  } else if (!task.idle()) {
    const Progress::Report r = task.report();
    drawLines(progressText(r.stage, r.step, r.steps, r.pass), kMargin, progressY);
  } else if (!queue.empty()) {
    drawLines("Computing...", kMargin, progressY);
  } else if (showHint && !hideScreenshotNotice) { // guidance, not part of the picture
    drawLines(kStartHint, kMargin, progressY);
  }
  // The resolution at the bottom right, its last line on the status lines' last.
  const int resolutionLineCount =
      static_cast<int>(std::count(resolutionText.begin(), resolutionText.end(), '\n'));
  drawLinesRightAligned(resolutionText, viewport[2] - kMargin,
                        kMargin + std::max(resolutionLineCount - 1, 0) * kLineHeight);
  const double t = now();
  int top = height - kMargin - kLineHeight + 3;
  for (const std::string* lasting : {&shaderText, &loadErrorText, &exitText}) {
    if (lasting->empty()) continue;
    drawLines(*lasting, kMargin, top);
    top -= kLineHeight * lineCount(*lasting);
  }
  if (!noticeText.empty() && t < noticeUntil) {
    drawLines(noticeText, kMargin, top);
    top -= kLineHeight * lineCount(noticeText);
  }
  if (!screenshotText.empty() && !hideScreenshotNotice && t < screenshotUntil)
    drawLines(screenshotText, kMargin, top);
  glPopAttrib();
}

} // namespace Korvo

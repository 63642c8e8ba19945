#include "Overlay.h"
#include <cstdio>

namespace Korvo {

std::string groupedCount(size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::vector<std::string> statusLines(const std::string& field, double frequency,
                                     unsigned coordinates) {
  std::string kind = field;
  if (!kind.empty() && kind[0] >= 'a' && kind[0] <= 'z') kind[0] = char(kind[0] - 'a' + 'A');
  char line[96];
  std::snprintf(line, sizeof line, "Frequency %.4g, %u coordinate%s", frequency, coordinates,
                coordinates == 1 ? "" : "s");
  return {kind, line};
}

std::string progressText(const std::string& stage, int step, int steps, int pass) {
  if (stage.empty()) return "Computing...";
  std::string text = stage;
  if (pass >= 2) text += " (pass " + std::to_string(pass) + ")";
  if (step <= 0) return text + "...";
  text += ": step " + std::to_string(step);
  return steps > 0 ? text + " of " + std::to_string(steps) : text;
}

std::string previewNotice(bool animating) {
  return animating ? "Preview: Tab stops the animation and shows the exact stripes"
                   : "Preview: computing the exact stripes...";
}

std::string frequencyLimitNotice(double frequency) {
  char line[96];
  std::snprintf(line, sizeof line, "Frequency stays at %.4g, the end of its range on this mesh",
                frequency);
  return line;
}

std::string writeNotice(const std::string& path, int status, size_t faces) {
  if (status != 0) return "Could not write " + path;
  return "Wrote " + path + " (" + groupedCount(faces) + (faces == 1 ? " face)" : " faces)");
}

std::string writeNotice(const std::string& path, int status) {
  return (status == 0 ? "Wrote " : "Could not write ") + path;
}

std::string screenshotNotice(const std::string& path, int status) {
  return (status == 0 ? "Screenshot " : "Could not write ") + path;
}

namespace {

// The reason in a reader's or writer's error line: its "Error: " prefix dropped, and of a
// line that names the file only what follows the name.
std::string reasonIn(const std::string& path, const std::string& errorLine) {
  std::string reason = errorLine;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  const std::string prefix = "Error: ";
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  // A line that names the file ("Error reading from mesh file PATH: reason") keeps
  // what follows the name.
  const size_t named = path.empty() ? std::string::npos : reason.find(path);
  if (named != std::string::npos) {
    reason.erase(0, named + path.size());
    while (!reason.empty() && (reason[0] == ':' || reason[0] == ' ')) reason.erase(0, 1);
  }
  return reason;
}

} // namespace

std::string loadErrorNotice(const std::string& path, const std::string& errorLine) {
  const std::string reason = reasonIn(path, errorLine);
  if (reason.empty()) return "Cannot read " + path;
  return "Cannot read " + path + ": " + reason;
}

std::string writeFailureNotice(const std::string& path, const std::string& errorLine) {
  const std::string reason = reasonIn(path, errorLine);
  if (reason.empty()) return "Could not write " + path;
  return "Could not write " + path + ": " + reason;
}

} // namespace Korvo

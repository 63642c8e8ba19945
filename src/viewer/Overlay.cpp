/*
 * Turns plain values such as counts, frequencies, status codes and error lines into the short
 * texts of the window. The functions keep no state and do no drawing or file access. Where a
 * status is passed, 0 means success. loadErrorNotice and writeFailureNotice share reasonIn, which
 * cuts an error line down to its reason, and joinNotices merges notices up to a line limit.
 */
#include "Overlay.h"
#include <algorithm>
#include <cstdio>

namespace Korvo {

std::string groupedCount(size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    // A space goes in where the number of digits still to come is a multiple of three: for 75408
    // that is at i = 2, with 3 left. The test i > 0 keeps 408 from starting with a space.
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

std::vector<std::string> resolutionLines(double edgesPerPeriod, double coreEdgesPerPeriod,
                                         double coarseShare, bool tooCoarse,
                                         const std::string& refinement) {
  std::vector<std::string> lines;
  if (!refinement.empty()) {
    std::string first = refinement;
    if (first[0] >= 'a' && first[0] <= 'z') first[0] = char(first[0] - 'a' + 'A');
    lines.push_back(first);
  }
  char line[128];
  // The share is a fraction, so 0.18 is shown as 18 %; the bracket is left out when there is no
  // positive value for the zeros.
  if (coreEdgesPerPeriod > 0.)
    std::snprintf(line, sizeof line, "%.1f edges/period (%.1f at zeros), %.0f %% coarse steps",
                  edgesPerPeriod, coreEdgesPerPeriod, 100. * coarseShare);
  else
    std::snprintf(line, sizeof line, "%.1f edges/period, %.0f %% coarse steps", edgesPerPeriod,
                  100. * coarseShare);
  lines.push_back(line);
  if (tooCoarse) lines.push_back("Too coarse: start with --refine or lower the frequency");
  return lines;
}

// The pass is named only from 2 on. Zero or less for `step` means the stage has not begun
// stepping, and for `steps` that the length is unknown.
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
  // Trailing line ends go first, or a line with nothing after the path would leave a reason made
  // of a newline.
  std::string reason = errorLine;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  const std::string prefix = "Error: ";
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  // A line that names the file ("Error reading from mesh file PATH: reason") keeps
  // what follows the name.
  const size_t named = path.empty() ? std::string::npos : reason.find(path);
  if (named != std::string::npos) {
    // With path a.obj, "Error: cannot open a.obj: no access" becomes "no access". A line ending
    // with the path leaves nothing, and the callers then drop the colon.
    reason.erase(0, named + path.size());
    while (!reason.empty() && (reason[0] == ':' || reason[0] == ' ')) reason.erase(0, 1);
  }
  return reason;
}

} // namespace

std::string loadErrorNotice(const std::string& path, const std::string& errorLine,
                            const std::string& shown) {
  const std::string reason = reasonIn(path, errorLine);
  // The reason is searched with `path`, the name the error line may contain, while the notice
  // prefers `shown`.
  const std::string name = shown.empty() ? path : shown;
  if (reason.empty()) return "Cannot read " + name;
  return "Cannot read " + name + ": " + reason;
}

std::string writeFailureNotice(const std::string& path, const std::string& errorLine,
                               const std::string& shown) {
  const std::string reason = reasonIn(path, errorLine);
  const std::string name = shown.empty() ? path : shown;
  if (reason.empty()) return "Could not write " + name;
  return "Could not write " + name + ": " + reason;
}

std::string joinNotices(const std::string& shown, const std::string& added, size_t maxLines) {
  std::vector<std::string> lines;
  for (const std::string* text : {&shown, &added}) {
    size_t start = 0;
    // An empty text adds no line. The bound is <= so that a text ending in a newline yields its
    // last, empty line; after the final piece start is size + 1 and the loop ends.
    while (start <= text->size() && !text->empty()) {
      const size_t end = std::min(text->find('\n', start), text->size());
      const std::string line = text->substr(start, end - start);
      if (lines.empty() || lines.back() != line) lines.push_back(line);
      start = end + 1;
    }
  }
  // Keeps the newest: with 5 lines and a limit of 3, the output starts at index 2. A limit of 0
  // gives an empty text.
  const size_t first = lines.size() > maxLines ? lines.size() - maxLines : 0;
  std::string joined;
  for (size_t i = first; i < lines.size(); ++i) joined += (i > first ? "\n" : "") + lines[i];
  return joined;
}

// Constants at namespace scope are private to their file by default; the extern declarations in
// the included header make these visible elsewhere.
const char* const kStartHint = "space: compute stripes, right button: menu";

const char* const kNoStrokePainted = "No stroke: hold Shift and drag across the surface";
const char* const kNoStrokesWithRefine = "Strokes cannot be painted with --refine";

std::string paintedStrokeNotice(size_t added, size_t total) {
  const std::string what = added == 1 ? "a stroke" : std::to_string(added) + " strokes";
  return "Painted " + what + " (" + std::to_string(total) + " in all): the field aligns to them";
}

std::string clearedStrokesNotice(size_t cleared) {
  if (cleared == 0) return "No strokes to clear";
  return "Cleared " + std::to_string(cleared) + (cleared == 1 ? " stroke" : " strokes");
}

std::string strokeRefusedNotice(const std::string& reason) { return "Stroke not taken: " + reason; }

} // namespace Korvo

/*
 * Runs a computation and turns a std::bad_alloc that escapes it into one refusal line and the
 * result 1. The line is put together from the stage in the attached progress record, or the
 * caller's own words when that is empty, and the session's face count.
 */
#include "OutOfMemory.h"
#include "Diagnostics.h"
#include "Progress.h"
#include "Session.h"
#include <new>

namespace Korvo {

std::string stageActivity(const std::string& stage) {
  if (stage.empty()) return "";
  if (stage == "Edit field") return "compute the edited field";
  std::string words = stage;
  if (words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return "compute the " + words;
}

std::string notEnoughMemory(const std::string& doing, size_t faces) {
  std::string text = "not enough memory";
  if (doing.empty()) return text;
  text += " to " + doing;
  if (faces > 0) text += " on " + std::to_string(faces) + (faces == 1 ? " face" : " faces");
  return text;
}

size_t realFaceCount(const Session& session) {
  size_t n = 0;
  for (const Face& f : session.mesh.faces) n += f.isBoundary() ? 0 : 1;
  return n;
}

int reportingOutOfMemory(const Session& session, const std::string& beforeStages,
                         const std::function<int()>& work, Progress* progress) {
  // Declared outside the try block, so the record is still there when the handler asks it for the
  // stage.
  Progress own;
  Progress& record = progress ? *progress : own;
  Progress::Attach attach(record);
  try {
    return work();
  } catch (const std::bad_alloc&) {
    const std::string stage = stageActivity(record.report().stage);
    // Writing the line needs no memory of ours beyond these short strings.
    reportRefusal("memory.exhausted",
                  notEnoughMemory(stage.empty() ? beforeStages : stage, realFaceCount(session)));
    return 1;
  }
}

} // namespace Korvo

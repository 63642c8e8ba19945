#include "Actions.h"
#include "Diagnostics.h"

namespace Korvo {

namespace {

size_t realFaces(const Mesh& mesh) {
  size_t count = 0;
  for (const Face& f : mesh.faces) count += f.isBoundary() ? 0 : 1;
  return count;
}

// Restores immediate stripe passes however the batch ends.
class Deferral {
public:
  explicit Deferral(Session& s) : session(s) { session.deferStripes(true); }
  ~Deferral() { session.deferStripes(false); }
  Deferral(const Deferral&) = delete;
  Deferral& operator=(const Deferral&) = delete;

private:
  Session& session;
};

// Actions that need the pending stripe pass's own result before them: the writers, and
// those that start from the stripes just computed.
bool needsPendingPass(Action::Kind kind) {
  return writesFile(kind) || kind == Action::Kind::AnimationFrame ||
         kind == Action::Kind::FinishStripes || kind == Action::Kind::OneCoordinate ||
         kind == Action::Kind::TwoCoordinates;
}

// The records of one action, kept and passed on to the sink that was current before.
class ActionRecords {
public:
  ActionRecords() : log(&currentSink()), scope(log) {}
  // The console line of the action's first refusal; "" when there was none.
  std::string firstRefusal() const { return log.firstLine(DiagnosticKind::Refusal); }
  size_t count() const { return log.records().size(); }
  std::vector<std::string> warningLines() const { return log.warningLines(); }
  void keepFirst(size_t n) { log.keepFirst(n); }

private:
  DiagnosticLog log;
  DiagnosticScope scope;
};

} // namespace

BatchResult runActions(Session& session, const std::vector<Action>& actions,
                       std::atomic<bool>* finalPass, std::atomic<size_t>* actionsDone) {
  BatchResult result;
  // Declared before the deferral: the pending pass that ends the batch reports into it.
  ActionRecords batchRecords;
  Deferral deferral(session);
  bool strokesToCompute = false; // strokes were added and their field is still to come
  for (size_t index = 0; index < actions.size(); index++) {
    const Action& a = actions[index];
    if (actionsDone && &a != actions.data()) ++*actionsDone;
    if (!writesFile(a.kind)) result.computed = true;
    switch (a.kind) {
    case Action::Kind::ProcessSmoothest:
      session.processSmoothest();
      result.processedSmoothest = true;
      break;
    case Action::Kind::ProcessCurvature:
      session.processCurvature();
      break;
    case Action::Kind::EditField:
      session.convertToTrivialField();
      break;
    case Action::Kind::Pick:
      session.pick(a.face);
      break;
    case Action::Kind::FrequencyUp:
    case Action::Kind::FrequencyDown:
      if (!session.scaleFrequency(a.kind == Action::Kind::FrequencyUp))
        result.frequencyStopped = true;
      break;
    case Action::Kind::TurnLeft:
    case Action::Kind::TurnRight:
      session.turnField(a.kind == Action::Kind::TurnLeft);
      break;
    case Action::Kind::AnimationFrame:
      session.animationFrame();
      break;
    case Action::Kind::OneCoordinate:
    case Action::Kind::TwoCoordinates:
      session.setCoordinates(a.kind == Action::Kind::TwoCoordinates ? 2 : 1);
      break;
    case Action::Kind::Write: {
      BatchResult::Written w;
      w.path = a.path;
      {
        ActionRecords records;
        w.status = session.write(a.path);
        if (w.status != 0) w.error = records.firstRefusal();
      }
      w.faces = realFaces(session.mesh);
      result.writes.push_back(w);
      break;
    }
    case Action::Kind::WriteCurves:
    case Action::Kind::WriteDrawing: {
      session.finishStripes();
      BatchResult::Written w;
      w.path = a.path;
      w.mesh = false;
      ActionRecords records;
      w.status = a.kind == Action::Kind::WriteCurves ? session.writeCurves(a.path)
                                                     : session.writeDrawing(a.path, a.view);
      if (w.status != 0) w.error = records.firstRefusal();
      result.writes.push_back(w);
      break;
    }
    case Action::Kind::Reload: {
      const size_t before = batchRecords.count();
      ActionRecords records;
      const bool wasEditing = session.editing();
      result.reloadStatus = session.reload();
      result.leftEditMode = result.leftEditMode || (wasEditing && !session.editing());
      result.reloadError = result.reloadStatus != 0 ? records.firstRefusal() : "";
      // A read that failed is shown by its refusal alone (the window keeps it up until a
      // load succeeds), not by the lines about the file that came with it.
      if (result.reloadStatus != 0) batchRecords.keepFirst(before);
      break;
    }
    case Action::Kind::PaintStrokes: {
      // The field of a stroke painted right after it is computed once, with both.
      const bool another =
          index + 1 < actions.size() && actions[index + 1].kind == Action::Kind::PaintStrokes;
      const std::string problem = session.addStrokes(a.strokes, "painted stroke");
      if (!problem.empty()) result.paintError = problem;
      strokesToCompute = strokesToCompute || problem.empty();
      if (!another && strokesToCompute) {
        session.processSmoothest(); // what Session::paintStrokes computes
        strokesToCompute = false;
      }
      break;
    }
    case Action::Kind::ClearStrokes:
      result.clearedStrokes = static_cast<long>(session.clearStrokes());
      break;
    case Action::Kind::WriteStrokes: {
      // Without strokes `w` writes the mesh alone, and an earlier stroke file stays.
      if (session.strokes().empty()) break;
      BatchResult::Written w;
      w.path = a.path;
      w.mesh = false;
      ActionRecords records;
      w.status = session.writeStrokes(a.path);
      if (w.status != 0) w.error = records.firstRefusal();
      result.writes.push_back(w);
      break;
    }
    case Action::Kind::FinishStripes: // the pass runs below
    case Action::Kind::Screenshot:
      break;
    }
  }
  if (actionsDone && !actions.empty()) ++*actionsDone;
  if (finalPass) *finalPass = true;
  session.finishStripes();
  result.warnings = batchRecords.warningLines();
  return result;
}

bool previewAnimationFrame(Session& session, const std::function<void()>& beforeWriting) {
  {
    Deferral deferral(session);
    session.animationFrame();
    if (session.previewStripes(beforeWriting)) return true;
  }
  if (beforeWriting) beforeWriting();
  session.finishStripes();
  return false;
}

bool writesFile(Action::Kind kind) {
  switch (kind) {
  case Action::Kind::Write:
  case Action::Kind::WriteCurves:
  case Action::Kind::WriteDrawing:
  case Action::Kind::Screenshot:
  case Action::Kind::WriteStrokes:
    return true;
  default:
    return false;
  }
}

bool supersedesStripePass(Action::Kind kind) {
  switch (kind) {
  case Action::Kind::ProcessSmoothest:
  case Action::Kind::ProcessCurvature:
  case Action::Kind::FrequencyUp:
  case Action::Kind::FrequencyDown:
  case Action::Kind::TurnLeft:
  case Action::Kind::TurnRight:
  case Action::Kind::Reload:
  case Action::Kind::PaintStrokes:
  case Action::Kind::ClearStrokes:
    return true;
  default:
    return false;
  }
}

ActionQueue::ActionQueue(double gatherSeconds, double longestSeconds)
    : gather(gatherSeconds), longest(longestSeconds) {}

void ActionQueue::push(const Action& action, double now) {
  if (pending.empty()) firstPush = now;
  lastPush = now;
  pending.push_back(action);
}

bool ActionQueue::screenshotFirst() const {
  return !pending.empty() && pending.front().kind == Action::Kind::Screenshot;
}

bool ActionQueue::batchReady(double now) const {
  if (pending.empty() || screenshotFirst()) return false;
  return now - lastPush >= gather || now - firstPush >= longest;
}

std::vector<Action> ActionQueue::takeBatch() {
  std::vector<Action> batch;
  while (!pending.empty() && pending.front().kind != Action::Kind::Screenshot) {
    batch.push_back(pending.front());
    pending.pop_front();
  }
  // What is left waits from now on: it arrived behind this batch.
  firstPush = lastPush;
  return batch;
}

bool ActionQueue::takeScreenshot() {
  if (!screenshotFirst()) return false;
  pending.pop_front();
  return true;
}

std::vector<std::string> ActionQueue::keepThroughLastWrite() {
  while (!pending.empty() && !writesFile(pending.back().kind)) pending.pop_back();
  std::vector<std::string> paths;
  for (const Action& a : pending)
    if (writesFile(a.kind))
      paths.push_back(a.kind == Action::Kind::Screenshot && a.path.empty() ? "frames/" : a.path);
  return paths;
}

bool ActionQueue::holds(Action::Kind kind) const {
  for (const Action& a : pending)
    if (a.kind == kind) return true;
  return false;
}

bool ActionQueue::supersedesRunningStripePass() const {
  for (const Action& a : pending) {
    if (needsPendingPass(a.kind)) return false;
    if (supersedesStripePass(a.kind)) return true;
  }
  return false;
}

} // namespace Korvo

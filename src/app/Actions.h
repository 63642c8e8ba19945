#pragma once
#include "Session.h"
#include "ViewerState.h"
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Korvo {

// A user action waiting for its turn, as the window queues the keys, menu entries and
// picks that arrive while a computation runs.
struct Action {
  enum class Kind {
    ProcessSmoothest, // space
    ProcessCurvature, // c
    EditField,        // e
    Pick,             // Alt-click on `face`
    FrequencyUp,      // +
    FrequencyDown,    // -
    TurnLeft,         // (
    TurnRight,        // )
    AnimationFrame,   // one Tab frame
    FinishStripes,    // the exact pass of what was previewed (the second Tab)
    OneCoordinate,    // 1
    TwoCoordinates,   // 2
    Write,            // w, to `path`
    WriteCurves,      // l, to `path`
    WriteDrawing,     // v, to `path`, of `view`
    Reload,           // r
    Screenshot,       // \: done by the window, not on the session; a batch ends before it
    PaintStrokes,     // Shift + drag: `strokes` join the alignment, then field and stripes
    ClearStrokes,     // x
    WriteStrokes,     // w, to `path`, when there are strokes
  };
  explicit Action(Kind k, int pickedFace = -1, std::string file = "")
      : kind(k), face(pickedFace), path(std::move(file)) {}

  Kind kind;
  int face;         // Pick: the face under the pointer, -1 for the background
  std::string path; // Write, WriteCurves, WriteDrawing: the file; Screenshot: its folder
  ViewerState view; // WriteDrawing: the view when the key was pressed

  // PaintStrokes: the pieces of one drag on the surface.
  std::vector<Stroke> strokes;
};

// What a batch did that the window reports.
struct BatchResult {
  struct Written {
    std::string path;
    int status = 0;    // Session::write's result
    size_t faces = 0;  // faces written (boundary loops not counted)
    bool mesh = true;  // a mesh (`w`) rather than curves or a drawing
    std::string error; // the writer's first refusal (its console line) when it failed
  };
  bool processedSmoothest = false; // a space ran ("Drawing mesh..." follows it)
  bool computed = false;           // an action other than a write ran (its iterations are new)
  bool frequencyStopped = false;   // a `+` or `-` was refused at the end of the range
  std::vector<Written> writes;
  int reloadStatus = -1;     // Session::reload's result of the last `r`; -1 for none
  bool leftEditMode = false; // an `r` ended edit mode (the reloaded mesh has no field)
  std::string reloadError;   // the reader's first refusal line of that reload, if it failed
  // The console lines of the batch's warnings and failed solves, in order, for the window's
  // overlay. Every record of the batch also goes on to the worker thread's sink as it comes
  // (the terminal, for the window).
  std::vector<std::string> warnings;

  // Strokes: what the last `x` removed (-1 for none), and why the last refused stroke was
  // refused.
  long clearedStrokes = -1;
  std::string paintError;
};

// Runs `actions` in order on the session with the stripe passes deferred, then the one
// pending pass (Session::deferStripes): the session ends bit for bit as after the same
// actions one by one, with one stripe pass for a run of `+`, `-`, `(`, `)`, space, `c`,
// `e` and picks. Screenshot entries are skipped. Cancelled (Progress.h) passes through;
// the session then still has its stripe pass pending, and running further actions and
// finishStripes() later gives the same result as an uninterrupted run. `finalPass`, when
// given, is set just before the last pending pass starts: from then on nothing of the
// batch is left but that pass.
// `actionsDone`, when given, counts the actions finished so far (their stripe passes
// may still be pending; a write is finished once its file is).
// Strokes painted one after the other (PaintStrokes) share one field computation too.
BatchResult runActions(Session& session, const std::vector<Action>& actions,
                       std::atomic<bool>* finalPass = nullptr,
                       std::atomic<size_t>* actionsDone = nullptr);

// One Tab frame for a window that animates: the field turned as
// Session::animationFrame turns it, then, where the session can preview it
// (Session::previewStripes), only the preview, the frame's exact pass left pending for
// the next frame to replace or a FinishStripes batch to run. Returns true when the
// preview was made; otherwise the exact pass ran, as in runActions. Frames previewed
// this way and then finished end bit for bit as the same frames run one by one.
// beforeWriting, when given, is called before the frame writes any stripe value the
// window draws from (previewParameterization), the exact pass included; until
// then the frame writes only the field and the edges' 1-forms.
bool previewAnimationFrame(Session& session, const std::function<void()>& beforeWriting = {});

// True for actions that write a file the user asked for: `w`, `l`, `v` and screenshots.
bool writesFile(Action::Kind kind);

// True for actions whose batch recomputes the stripes from scratch without needing the
// pass pending before them (they change the field or the frequency, or reload): a stripe
// pass that is still running when one of them arrives can be abandoned.
bool supersedesStripePass(Action::Kind kind);

// The actions waiting while a computation runs. Session actions are grouped into batches
// (runActions); a Screenshot entry is taken on its own, after the batch before it.
// Times are in seconds on any steady clock.
class ActionQueue {
public:
  // A batch starts `gather` seconds after the last action pushed, or `longest` seconds
  // after the first one waiting, whichever comes first, so keys pressed in quick
  // succession go into one computation.
  explicit ActionQueue(double gather = 0.06, double longest = 0.25);

  void push(const Action& action, double now);
  bool empty() const { return pending.empty(); }
  size_t size() const { return pending.size(); }
  // The front entry is a screenshot (take it with takeScreenshot()).
  bool screenshotFirst() const;
  // The session actions at the front may start at time `now`.
  bool batchReady(double now) const;
  // Removes and returns the session actions at the front, up to the first screenshot.
  std::vector<Action> takeBatch();
  // Removes the screenshot at the front; false when the front is something else.
  bool takeScreenshot();
  // Some waiting session action supersedes a running stripe pass (supersedesStripePass)
  // and no action before it needs that pass's result.
  bool supersedesRunningStripePass() const;
  // Some waiting action is of this kind.
  bool holds(Action::Kind kind) const;
  void clear() { pending.clear(); }
  // Drops every action after the last one that writes a file (writesFile), for an exit
  // that finishes the writes asked for and nothing else; all of them when none writes.
  // What the writes need (the computations before them) stays. Returns the paths the
  // kept actions write, in order (a screenshot as its path, the folder it goes to, or
  // "frames/" when that is empty).
  std::vector<std::string> keepThroughLastWrite();

private:
  double gather, longest;
  double firstPush = 0., lastPush = 0.;
  std::deque<Action> pending;
};

} // namespace Korvo

#include "Diagnostics.h"
#include "Image.h"
#include "KeyTable.h"
#include "ModelBounds.h"
#include "OutOfMemory.h"
#include "Overlay.h"
#include "ResourceFiles.h"
#include "SessionSnapshot.h"
#include "Viewer.h"
#include "ViewerState.h"
#include <GL/glut.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <unistd.h>

// Key, menu and mouse dispatch, and the pump of the window's workers: the batch of
// actions and the keys computed ahead.
namespace Korvo {

namespace {

const char* const kLeftEditModeNotice = "Edit mode ended: the mesh was reloaded";

constexpr double kNoticeSeconds = 4.;
constexpr size_t kNoticeLines = 4; // at most, the latest
// Esc waits this long for a running computation to reach its next step.
constexpr double kExitWaitSeconds = 0.3;
// How often the window looks at the computation ahead while it runs.
constexpr unsigned kLookaheadPollMilliseconds = 40;

} // namespace

bool Viewer::busy() { return !task.idle() || !queue.empty(); }

void Viewer::requestRecord() {
  // A batch that runs or waits re-records when it is done.
  if (!busy()) updateDisplayList();
}

void Viewer::enqueue(Action::Kind kind, int face) {
  flushAwaited();
  queue.push(Action(kind, face, kind == Action::Kind::Write ? outputs.mesh : ""), now());
}

void Viewer::notify(const std::string& text) {
  // Outcomes that follow each other closely (w, then l, then v) stay on screen together.
  const double t = now();
  noticeText = t < noticeUntil ? joinNotices(noticeText, text, kNoticeLines) : text;
  noticeUntil = t + kNoticeSeconds;
  redrawAfter(kNoticeSeconds);
}

// Stays until a load succeeds, on a line of its own that other notices do not replace:
// without it a failed load is a blank window.
void Viewer::showLoadError(const std::string& errorLine) {
  loadErrorText = loadErrorNotice(inputPath, errorLine, absolutePath(inputPath));
}

void Viewer::startBatch(const std::vector<Action>& batch) {
  lookahead.release();
  lookaheadWanted = false;
  frameRunning = false;
  runningBatch = batch;
  for (const Action& a : batch) {
    if (a.kind == Action::Kind::ProcessSmoothest || a.kind == Action::Kind::PaintStrokes)
      drawingPending = true;
  }
  finalPass = false;
  actionsDone = 0;
  batchResult = BatchResult();
  task.start([batch] {
    // Out of memory half-way, the batch is undone: the window goes on with the last result.
    const SessionSnapshot before(session);
    try {
      batchResult = runActions(session, batch, &finalPass, &actionsDone);
    } catch (const std::bad_alloc&) {
      before.restore(session);
      throw std::runtime_error(
          notEnoughMemory(stageActivity(task.report().stage), realFaceCount(session)));
    }
  });
}

// A frame that can be previewed needs no snapshot: it ends with its exact pass pending
// whatever stops it, and only the preview, made in one go, writes the stripe values.
void Viewer::startFrame(bool whileRecording) {
  if (!session.canPreviewFrame()) {
    startBatch({Action(Action::Kind::AnimationFrame)});
    return;
  }
  lookahead.release();
  lookaheadWanted = false;
  runningBatch = {Action(Action::Kind::AnimationFrame)};
  frameRunning = true;
  framePreviewed = false;
  finalPass = false;
  actionsDone = 0;
  batchResult = BatchResult();
  // Until the stripe values are written the frame turns only the field and the edges'
  // 1-forms, which a recording of stripes alone does not read.
  const unsigned recorded = recordedFrames + (whileRecording ? 1u : 0u);
  task.start([recorded] {
    framePreviewed = previewAnimationFrame(session, [recorded] {
      while (recordedFrames < recorded) usleep(500);
    });
  });
}

void Viewer::pollTask() {
  if (task.finished()) {
    const BackgroundTask::Outcome outcome = task.collect();
    // Whatever a batch but a previewed frame shows is exact.
    const bool previewFrame =
        outcome == BackgroundTask::Outcome::Completed && frameRunning && framePreviewed;
    if (outcome == BackgroundTask::Outcome::Completed) previewShown = previewFrame;
    if (previewFrame) {
      // The next frame computes while this one is recorded. Only the stripes moved: the
      // pick list, the view's frame and the status stay. Field lines are drawn from the
      // field, which the next frame turns: with them shown the frames take turns.
      if (animate && queue.empty() && !exiting && !renderer.showDirectionField &&
          session.canPreviewFrame())
        startFrame(true);
      renderer.updateDisplayList(true);
      recordedFrames++;
    } else {
      if (outcome == BackgroundTask::Outcome::Failed) {
        std::cerr << "Error: " << task.error() << std::endl;
        notify("Error: " + task.error());
      }
      if (outcome != BackgroundTask::Outcome::Cancelled) {
        // A cancelled batch was superseded by the queued one, which computes its stripes.
        showBatchResult();
        // An exact result of its own: the keys after it are computed ahead.
        if (outcome == BackgroundTask::Outcome::Completed && batchResult.computed)
          lookaheadWanted = true;
      }
    }
  }
  pollLookahead();
  if (task.idle()) {
    while (queue.screenshotFirst()) {
      queue.takeScreenshot();
      mScreenshot();
    }
    if (exiting && queue.empty()) finishExit();
    const bool batchDue = queue.batchReady(now());
    if ((batchDue || animate) && !lookaheadTask.idle()) {
      // The session changes next: what was computed ahead from it is of no use, and the
      // worker ahead draws from rand() until it has ended.
      lookaheadTask.cancel();
      lookahead.release();
      // A computation waits for it to end its step (a frame does not).
      if (batchDue) lookahead.hurry();
    }
    // A previewed Tab frame draws no random numbers, so it need not wait for that worker
    // once the worker no longer reads the session.
    const bool frameNow = animate && queue.empty() && session.canPreviewFrame() &&
                          (lookaheadTask.idle() || lookahead.copied());
    if (!lookaheadTask.idle() && !frameNow) {
      // waits for the worker ahead to end
    } else if (batchDue) {
      startBatch(queue.takeBatch());
    } else if (animate && queue.empty()) {
      startFrame();
    }
  } else {
    // The queued batch recomputes the stripes anyway; or, on the way out, what is left of
    // the running batch was asked for before Esc but writes nothing.
    const bool superseded = finalPass && queue.supersedesRunningStripePass();
    const bool unneeded = exiting && queue.empty() && runningWritesDone();
    if (superseded || unneeded) task.cancel();
  }
}

void Viewer::showBatchResult(const StripeResolution* known, Record what) {
  const StripeResolution resolution = known ? *known : session.resolution();
  if (drawingPending) std::cerr << "Drawing mesh..." << std::endl;
  drawingPending = false;
  const std::string iterations = session.iterationSummary();
  // Once per computation: a batch of writes alone reports nothing new.
  if (!iterations.empty() && !animate && batchResult.computed) std::cout << iterations << std::endl;
  if (!animate && batchResult.computed && session.solved()) {
    const std::string refined = session.refinementSummary();
    if (!refined.empty() && session.refinementOn())
      std::cout << "Refinement: " << refined << std::endl;
    const std::string warning = coarseMeshWarning(resolution, "--refine");
    if (!warning.empty()) std::cerr << warning << std::endl;
  }
  // One line per outcome, so that w, l and v pressed together each say where their
  // file went.
  std::string notices;
  auto note = [&notices](const std::string& line) {
    notices += (notices.empty() ? "" : "\n") + line;
  };
  // The batch's warnings (the terminal has them already, as they came).
  for (const std::string& warning : batchResult.warnings) note(warning);
  for (const BatchResult::Written& w : batchResult.writes) {
    if (w.status != 0) {
      note(writeFailureNotice(w.path, w.error, absolutePath(w.path)));
      continue;
    }
    const std::string wrote = w.mesh ? writeNotice(absolutePath(w.path), w.status, w.faces)
                                     : writeNotice(absolutePath(w.path), w.status);
    note(wrote);
    // On the terminal too, where the path can be copied from (failures are there
    // already, from the writer).
    std::cout << wrote << std::endl;
  }
  if (batchResult.frequencyStopped) note(frequencyLimitNotice(session.frequency()));
  if (batchResult.reloadStatus > 0) showLoadError(batchResult.reloadError);
  if (batchResult.reloadStatus == 0) loadErrorText.clear();
  if (batchResult.leftEditMode && !session.editing()) note(kLeftEditModeNotice);
  if (!batchResult.paintError.empty()) note(strokeRefusedNotice(batchResult.paintError));
  if (batchResult.clearedStrokes >= 0)
    note(clearedStrokesNotice(static_cast<size_t>(batchResult.clearedStrokes)));
  if (!notices.empty()) notify(notices);
  updateDisplayList(what, &resolution);
}

bool Viewer::runningWritesDone() {
  size_t writesUpTo = 0; // actions up to and including the last write
  for (size_t i = 0; i < runningBatch.size(); ++i)
    if (writesFile(runningBatch[i].kind)) writesUpTo = i + 1;
  return actionsDone >= writesUpTo;
}

void Viewer::keyboard(unsigned char key, int /*x*/, int /*y*/) {
  if (exiting && key != kEscape) return; // only a second Esc still counts
  if (const KeyBinding* binding = findKey(false, key, false)) run(binding->command);
}

void Viewer::special(int key, int /*x*/, int /*y*/) {
  if (exiting && key != kEscape) return;
  const bool shift = glutGetModifiers() == GLUT_ACTIVE_SHIFT;
  if (const KeyBinding* binding = findKey(true, key, shift)) run(binding->command);
}

void Viewer::run(ViewerCommand command) {
  switch (command) {
  case ViewerCommand::Animate:
    flushAwaited();
    animate = !animate;
    // The last frame shown may be a preview: its exact pass follows.
    if (!animate) enqueue(Action::Kind::FinishStripes);
    break;
  case ViewerCommand::Exit:
    mExit();
    break;
  case ViewerCommand::Process:
    mProcess();
    break;
  case ViewerCommand::TurnLeft:
    rotateFieldLeft();
    break;
  case ViewerCommand::TurnRight:
    rotateFieldRight();
    break;
  case ViewerCommand::Singularities:
    renderer.showSingularities = !renderer.showSingularities;
    requestRecord();
    break;
  case ViewerCommand::MoreStripes:
    increaseStripeFrequency();
    break;
  case ViewerCommand::FewerStripes:
    decreaseStripeFrequency();
    break;
  case ViewerCommand::OneCoordinate:
    enqueue(Action::Kind::OneCoordinate);
    break;
  case ViewerCommand::TwoCoordinates:
    enqueue(Action::Kind::TwoCoordinates);
    break;
  case ViewerCommand::Screenshot:
    mScreenshot();
    break;
  case ViewerCommand::ProcessCurvature:
    mProcessCurvature();
    break;
  case ViewerCommand::DirectionField:
    renderer.showDirectionField = !renderer.showDirectionField;
    requestRecord();
    break;
  case ViewerCommand::EditField:
    mConvertToTrivialSection();
    break;
  case ViewerCommand::Wireframe:
    mWireframe();
    break;
  case ViewerCommand::ResetMesh:
    mResetMesh();
    break;
  case ViewerCommand::SmoothShaded:
    mSmoothShaded();
    break;
  case ViewerCommand::ResetView:
    mResetView();
    break;
  case ViewerCommand::WriteMesh:
    mWriteMesh();
    break;
  case ViewerCommand::WriteCurves:
    mWriteCurves();
    break;
  case ViewerCommand::WriteDrawing:
    mWriteDrawing();
    break;
  case ViewerCommand::ClearStrokes:
    mClearStrokes();
    break;
  case ViewerCommand::ZoomIn:
    mZoomIn();
    break;
  case ViewerCommand::ZoomOut:
    mZoomOut();
    break;
  case ViewerCommand::MoveLeft:
    camera.moveLeft();
    break;
  case ViewerCommand::MoveRight:
    camera.moveRight();
    break;
  case ViewerCommand::MoveUp:
    camera.moveUp();
    break;
  case ViewerCommand::MoveDown:
    camera.moveDown();
    break;
  }
}

void Viewer::mouse(int button, int state, int x, int y) {
  // Shift + left drag paints; the model stands still meanwhile.
  if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN &&
      (glutGetModifiers() & GLUT_ACTIVE_SHIFT) && !exiting) {
    beginStroke(x, y);
    return;
  }
  if (button == GLUT_LEFT_BUTTON && state == GLUT_UP && painter.painting()) {
    endStroke(x, y);
    return;
  }
  camera.mouse(button, state, x, y);
  if ((glutGetModifiers() & GLUT_ACTIVE_ALT) && state == GLUT_UP && !exiting) {
    doPick = true;
    pickX = x;
    pickY = y;
    display();
  }
}

void Viewer::motion(int x, int y) {
  if (painter.painting()) {
    paintAt(x, y);
    return;
  }
  camera.motion(x, y);
}

void Viewer::beginStroke(int x, int y) {
  if (refining) {
    notify(kNoStrokesWithRefine);
    return;
  }
  // A spinning model stops: the stroke is painted on the view of the press.
  camera.momentum = Quaternion(1., 0., 0., 0.);
  // The pick pass of this view, colours and depths, read once for the whole drag.
  renderer.drawFrame(camera, false);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_DEPTH_TEST);
  glCallList(pickDL);
  glPopAttrib();
  int width = 0, height = 0;
  viewportSize(width, height);
  strokePick.width = width;
  strokePick.height = height;
  strokePick.rgb.assign(3 * size_t(width) * size_t(height), 255);
  strokePick.depth.assign(size_t(width) * size_t(height), 1.f);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, strokePick.rgb.data());
  glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, strokePick.depth.data());
  painter.begin();
  paintAt(x, y);
}

void Viewer::paintAt(int x, int y) {
  const ViewProjection view(camera, strokePick.width, strokePick.height);
  Vector point;
  const bool onSurface = surfacePointAt(strokePick, view, x, y, point);
  const double pixel = onSurface ? view.pixelSize(view.project(point).depth) : 0.;
  painter.add(x, y, onSurface, point, pixel);
  showStrokes();
}

void Viewer::endStroke(int x, int y) {
  paintAt(x, y);
  const std::vector<std::vector<Vector>> pieces = painter.finish();
  showStrokes();
  if (pieces.empty()) {
    notify(kNoStrokePainted);
    return;
  }
  Action action(Action::Kind::PaintStrokes);
  for (const std::vector<Vector>& piece : pieces) {
    Stroke stroke;
    stroke.points = piece;
    stroke.pointLines.assign(piece.size(), 0);
    action.strokes.push_back(stroke);
  }
  showComputedField();
  queue.push(action, now());
  notify(paintedStrokeNotice(pieces.size(), painter.shown().size()));
}

// The strokes go at once; the batch says how many and computes the field again.
void Viewer::mClearStrokes() {
  if (painter.shown().empty()) {
    notify(clearedStrokesNotice(0));
    return;
  }
  painter.clear();
  showStrokes();
  enqueue(Action::Kind::ClearStrokes);
}

void Viewer::menu(int value) {
  if (exiting && value != static_cast<int>(ViewerCommand::Exit)) return;
  if (const KeyBinding* entry = menuEntry(ViewerMenu::Main, value)) run(entry->command);
}

void Viewer::view(int value) {
  if (exiting) return;
  if (const KeyBinding* entry = menuEntry(ViewerMenu::View, value)) run(entry->command);
}

// The keys that compute only queue their action; the idle callback runs it (pollTask).
// The display flags a computation sets change at once, so they keep their order with
// the display keys pressed meanwhile; the picture changes when the batch is done.
void Viewer::mProcess() {
  showComputedField();
  enqueue(Action::Kind::ProcessSmoothest);
}

void Viewer::mProcessCurvature() {
  showComputedField();
  enqueue(Action::Kind::ProcessCurvature);
}

void Viewer::showComputedField() {
  renderer.showSingularities = true;
  renderer.showDirectionField = false;
}

void Viewer::mConvertToTrivialSection() { enqueue(Action::Kind::EditField); }

void Viewer::mResetMesh() { enqueue(Action::Kind::Reload); }

// The strokes go beside the mesh, when there are any: without them an earlier stroke file
// stays as it was.
void Viewer::mWriteMesh() {
  enqueue(Action::Kind::Write);
  if (!painter.shown().empty())
    queue.push(Action(Action::Kind::WriteStrokes, -1, outputs.strokes), now());
}

void Viewer::mWriteCurves() {
  flushAwaited();
  queue.push(Action(Action::Kind::WriteCurves, -1, outputs.curves), now());
}

// The drawing shows the view of the moment the key was pressed.
void Viewer::mWriteDrawing() {
  int width = 0, height = 0;
  viewportSize(width, height);
  Action action(Action::Kind::WriteDrawing, -1, outputs.drawing);
  action.view = captureViewerState(camera, width, height, renderer.mode);
  flushAwaited();
  queue.push(action, now());
}

void Viewer::mScreenshot() {
  // Numbering goes on after the pictures of earlier runs (scanned once).
  static long long index = -1;

  // Behind queued work a screenshot waits for it, so it shows the result of every key
  // before it, as a written file does.
  if (busy() || awaiting) {
    flushAwaited();
    const std::string& folder = outputs.screenshotFolder;
    queue.push(Action(Action::Kind::Screenshot, -1, (folder.empty() ? "." : folder) + "/"), now());
    return;
  }

  // The frame is drawn afresh into the back buffer and read from there: it shows the
  // current state, and the notice of the previous screenshot is left out of it.
  hideScreenshotNotice = true;
  drawFrame(true);
  hideScreenshotNotice = false;
  int width = 0, height = 0;
  viewportSize(width, height);
  const Image image = readFramebuffer(width, height);

  // A file that cannot be written is reported by Image::write; the session
  // and its computed stripes go on. The PNG beside the TGA holds the same
  // pixels; it is written first, so a complete TGA means a finished shot.
  const std::string& folder = outputs.screenshotFolder;
  const std::string& prefix = outputs.screenshotPrefix;
  std::error_code ignored; // a folder that cannot be made shows as the file's failure
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (index < 0) index = nextScreenshotNumber(folder, prefix);
  const bool reserved = reserveScreenshot(index, folder, prefix).empty();
  const std::string path = screenshotPath(index, ".tga", folder, prefix);
  if (reserved) image.writePng(screenshotPath(index, ".png", folder, prefix).c_str());
  const int status = image.write(path.c_str());
  if (reserved) releaseScreenshot(index, folder, prefix); // what a failed write left empty
  index++;
  screenshotText = screenshotNotice(absolutePath(path), status);
  // On the terminal too, where the path can be copied from.
  if (status == 0) std::cout << screenshotText << std::endl;
  screenshotUntil = now() + kNoticeSeconds;
  redrawAfter(kNoticeSeconds);
}

void Viewer::mExit() {
  awaiting = false; // a key waiting for its state computed ahead writes nothing
  if (exiting) {
    // A second Esc: the user would rather lose the files than wait for them.
    for (const std::string& path : exitWrites) {
      // C's stream, unbuffered: the line is out before the exit.
      std::fprintf(stderr, "Warning: exiting without writing %s\n", path.c_str());
    }
    exitWrites.clear();
    leaveNow();
  }
  // A file asked for before Esc is written first: everything it needs (the computations
  // queued before it) runs, everything after the last write is dropped, and the idle
  // callback ends the program once the writes are done (finishExit).
  std::vector<std::string> writes;
  for (const Action& a : runningBatch) {
    if (!task.idle() && writesFile(a.kind) && !runningWritesDone()) writes.push_back(a.path);
  }
  for (const std::string& path : queue.keepThroughLastWrite()) writes.push_back(path);
  if (!writes.empty()) {
    exiting = true;
    exitWrites = writes;
    animate = false;
    std::string names;
    for (const std::string& path : writes) {
      const std::string shown = absolutePath(path);
      if (names.find(shown) == std::string::npos) names += (names.empty() ? "" : ", ") + shown;
    }
    exitText = "Writing " + names + " before exiting... (Esc again to exit without it)";
    return;
  }
  leaveNow();
}

void Viewer::leaveNow() {
  // A running computation stops at its next step; nothing waits for its result.
  task.cancel();
  lookaheadTask.cancel();
  queue.clear();
  // One step (a factorisation of a large matrix on a busy machine) can take seconds:
  // the program waits a moment for it, then stores the state and ends, the worker with
  // it. A write never runs then (leaveNow is only reached with none pending, or when
  // the user gave them up).
  const double giveUp = now() + kExitWaitSeconds;
  auto stopped = [] {
    return (task.idle() || task.finished()) && (lookaheadTask.idle() || lookaheadTask.finished());
  };
  while (!stopped() && now() < giveUp) usleep(10000);
  if (!stopped()) {
    storeViewerState();
    std::cout.flush();
    std::fflush(stderr);
    std::_Exit(0);
  }
  finishExit();
}

void Viewer::finishExit() {
  task.cancelAndWait();
  lookaheadTask.cancelAndWait();
  storeViewerState();
  std::exit(0);
}

void Viewer::mSmoothShaded() {
  renderer.mode = 0;
  requestRecord();
}

void Viewer::mWireframe() {
  renderer.mode = 1;
  requestRecord();
}

void Viewer::mZoomIn() { camera.zoomIn(); }
void Viewer::mZoomOut() { camera.zoomOut(); }

void Viewer::mResetView() { camera.resetView(); }

void Viewer::rotateFieldLeft() { pressComputingKey(Action::Kind::TurnLeft); }

void Viewer::rotateFieldRight() { pressComputingKey(Action::Kind::TurnRight); }

void Viewer::increaseStripeFrequency() { pressComputingKey(Action::Kind::FrequencyUp); }

void Viewer::decreaseStripeFrequency() { pressComputingKey(Action::Kind::FrequencyDown); }

void Viewer::pressComputingKey(Action::Kind kind) {
  lastKey = kind;
  if (answerFromLookahead(kind)) return;
  // Until its exact result arrives the window shows the last one, marked as a preview.
  if (session.solved() && !animate) previewShown = true;
  enqueue(kind);
}

bool Viewer::answerFromLookahead(Action::Kind kind) {
  if (!lookaheadOn || !task.idle() || !queue.empty() || animate || exiting || awaiting)
    return false;
  if (lookahead.ready(kind) && !lookahead.readsSession()) {
    adoptState(kind);
    return true;
  }
  // The state being computed is waited for at the usual priority; where the worker cannot
  // be given it back, the key computes its own state (once the worker has ended).
  if (lookahead.ready(kind) || (lookahead.computing(kind) && lookahead.hurry())) {
    awaiting = true;
    awaitedKind = kind;
    previewShown = true;
    return true;
  }
  return false;
}

void Viewer::adoptState(Action::Kind kind) {
  StripeResolution resolution;
  bool sameIndices = false;
  batchResult = lookahead.adopt(kind, session, &resolution, &sameIndices);
  // What the worker still computes starts from the state before: it ends at its next
  // step, at the usual priority so that the lookahead from this state starts soon.
  lookaheadTask.cancel();
  lookahead.hurry();
  previewShown = false;
  // The surface stays where it is, and so do the singularity marks of a field whose
  // indices did not change (a turn keeps them): only the stripes, and the field lines
  // when shown, are recorded again.
  showBatchResult(&resolution, sameIndices ? Record::Stripes : Record::Field);
  lookaheadWanted = true;
  pollLookahead();
}

void Viewer::flushAwaited() {
  if (!awaiting) return;
  awaiting = false;
  queue.push(Action(awaitedKind), now());
}

void Viewer::startLookahead() {
  lookaheadWanted = false;
  if (!lookaheadOn) return;
  using K = Action::Kind;
  auto opposite = [](K k) {
    switch (k) {
    case K::FrequencyUp:
      return K::FrequencyDown;
    case K::FrequencyDown:
      return K::FrequencyUp;
    case K::TurnLeft:
      return K::TurnRight;
    default:
      return K::TurnLeft;
    }
  };
  // The key pressed last is the likeliest next, then the same key twice, then its
  // opposite and the others.
  std::vector<Lookahead::Keys> order = {{lastKey}, {lastKey, lastKey}, {opposite(lastKey)}};
  for (K k : {K::FrequencyUp, K::TurnLeft, K::FrequencyDown, K::TurnRight}) order.push_back({k});
  if (lookahead.prepare(session, order)) lookaheadTask.start([] { lookahead.compute(); });
}

void Viewer::pollLookahead() {
  if (lookaheadTask.finished()) {
    // A state that failed (out of memory, say) is simply not there: its key computes.
    lookaheadTask.collect();
    lookahead.finish();
  }
  if (awaiting && lookahead.ready(awaitedKind) && !lookahead.readsSession()) {
    awaiting = false;
    adoptState(awaitedKind);
    wake();
    return;
  }
  if (awaiting && lookaheadTask.idle()) {
    flushAwaited(); // the state will not come: the key computes it
    wake();
  }
  if (lookaheadTask.idle()) {
    if (lookaheadWanted && !busy() && !animate && !exiting) startLookahead();
    if (lookaheadTask.idle()) return;
  }
  static bool timerSet = false; // one timer at a time
  if (!timerSet) {
    timerSet = true;
    glutTimerFunc(
        kLookaheadPollMilliseconds,
        [](int) {
          timerSet = false;
          pollLookahead();
        },
        0);
  }
}

} // namespace Korvo

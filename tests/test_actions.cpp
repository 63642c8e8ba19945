// Queued user actions: the progress record and its cancel request, the worker thread,
// batches of actions with one stripe pass, and the queue that forms them.
#include "Actions.h"
#include "BackgroundTask.h"
#include "Generators.h"
#include "Progress.h"
#include "Session.h"
#include "TestMeshes.h"
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Korvo;
using Kind = Action::Kind;

namespace {

using TestMeshes::LoadedSession;

// Runs f with standard output discarded; returns what it wrote to standard error.
std::string quietly(const std::function<void()>& f) {
  std::string errors;
  TestMeshes::captureStdout([&] { errors = TestMeshes::captureStderr(f); });
  return errors;
}

size_t stripePasses(const std::string& errors) {
  size_t n = 0;
  for (const std::string& line : TestMeshes::lines(errors))
    n += line == "Computing stripe pattern...";
  return n;
}

std::string written(Session& session) {
  std::ostringstream out;
  EXPECT_EQ(session.write(out), 0);
  return out.str();
}

// Two faces without a singularity after processing, far apart in the face list.
std::pair<int, int> plainFaces(const Session& session) {
  const std::vector<Face>& faces = session.mesh.faces;
  int a = -1, b = -1;
  for (int i = 0; i < static_cast<int>(faces.size()); ++i)
    if (!faces[i].isBoundary() &&
        fieldIndex(session.operators(), session.lineField(), faces[i]) == 0.)
      (a < 0 ? a : b) = i;
  return {a, b};
}

// The action as the viewer called it before actions were queued: one Session member
// each, stripes computed every time.
void runOne(Session& session, const Action& a) {
  switch (a.kind) {
  case Kind::ProcessSmoothest:
    session.processSmoothest();
    break;
  case Kind::ProcessCurvature:
    session.processCurvature();
    break;
  case Kind::EditField:
    session.convertToTrivialField();
    break;
  case Kind::Pick:
    session.pick(a.face);
    break;
  case Kind::FrequencyUp:
  case Kind::FrequencyDown:
    session.scaleFrequency(a.kind == Kind::FrequencyUp);
    break;
  case Kind::TurnLeft:
  case Kind::TurnRight:
    session.turnField(a.kind == Kind::TurnLeft);
    break;
  case Kind::AnimationFrame:
    session.animationFrame();
    break;
  case Kind::FinishStripes:
    session.finishStripes();
    break;
  case Kind::OneCoordinate:
  case Kind::TwoCoordinates:
    session.setCoordinates(a.kind == Kind::TwoCoordinates ? 2 : 1);
    break;
  case Kind::Write:
    session.write(a.path);
    break;
  case Kind::WriteCurves:
    session.writeCurves(a.path);
    break;
  case Kind::WriteDrawing:
    session.writeDrawing(a.path, a.view);
    break;
  case Kind::Reload:
    session.reload();
    break;
  case Kind::PaintStrokes:
    session.paintStrokes(a.strokes);
    break;
  case Kind::ClearStrokes:
    session.clearStrokes();
    break;
  case Kind::WriteStrokes:
    session.writeStrokes(a.path);
    break;
  case Kind::Screenshot:
    break;
  }
}

} // namespace

TEST(Progress, ReportsStagesStepsAndPassesOnlyToTheAttachedRecord) {
  // Without a record the calls do nothing, and never stop anything.
  EXPECT_NO_THROW(progressStage("Stripe pattern"));
  EXPECT_NO_THROW(progressStep(1, 20));

  Progress record;
  {
    Progress::Attach attach(record);
    progressStage("Stripe pattern");
    EXPECT_EQ(record.report().stage, "Stripe pattern");
    EXPECT_EQ(record.report().pass, 0);
    progressStep(1, 20);
    progressStep(7, 20);
    Progress::Report r = record.report();
    EXPECT_EQ(r.step, 7);
    EXPECT_EQ(r.steps, 20);
    EXPECT_EQ(r.pass, 1);
    progressStep(1, 20); // the next coordinate or component
    EXPECT_EQ(record.report().pass, 2);

    // A nested record takes over, and the outer one is back after it.
    Progress inner;
    {
      Progress::Attach nested(inner);
      progressStage("Smoothest field");
    }
    EXPECT_EQ(inner.report().stage, "Smoothest field");
    progressStage("Animation frame");
    EXPECT_EQ(record.report().stage, "Animation frame");
    EXPECT_EQ(record.report().step, 0);

    record.cancel();
    EXPECT_TRUE(record.cancelled());
    progressStage("Still named"); // stages are not stopping points
    EXPECT_THROW(progressStep(2, 20), Cancelled);
  }
  // Another thread has no record, however this one's was cancelled.
  bool threw = false;
  std::thread([&] {
    try {
      progressStep(1, 20);
    } catch (const Cancelled&) {
      threw = true;
    }
  }).join();
  EXPECT_FALSE(threw);
  record.reset();
  EXPECT_FALSE(record.cancelled());
  EXPECT_EQ(record.report().stage, "");
}

TEST(BackgroundTask, ReportsHowTheWorkEnded) {
  BackgroundTask task;
  EXPECT_TRUE(task.idle());
  int value = 0;
  task.start([&] { value = 42; });
  EXPECT_FALSE(task.idle());
  EXPECT_EQ(task.collect(), BackgroundTask::Outcome::Completed);
  EXPECT_TRUE(task.idle());
  EXPECT_EQ(value, 42);

  task.start([] { throw std::runtime_error("out of memory"); });
  while (!task.finished()) std::this_thread::yield();
  EXPECT_EQ(task.collect(), BackgroundTask::Outcome::Failed);
  EXPECT_EQ(task.error(), "out of memory");

  // A cancel request stops the work at its next step; a fresh start forgets it.
  task.start([] {
    for (int step = 1;; ++step) progressStep(step, 0);
  });
  EXPECT_EQ(task.cancelAndWait(), BackgroundTask::Outcome::Cancelled);
  task.start([] { progressStep(1, 1); });
  EXPECT_EQ(task.collect(), BackgroundTask::Outcome::Completed);
}

// A batch ends bit for bit as the same actions one at a time, with one stripe pass for
// each run of actions that only lead to one.
TEST(RunActions, BatchesWriteTheSameFileWithFewerStripePasses) {
  const std::string obj = Generators::bumpySphere(2, 0.2);
  LoadedSession probe(obj);
  quietly([&] { probe.session.processSmoothest(); });
  const auto [a, b] = plainFaces(probe.session);
  ASSERT_GE(b, 0);
  // Strokes along two faces' edges, as a drag over them gives them.
  auto strokeOver = [&](int face) {
    Action paint(Kind::PaintStrokes);
    Stroke stroke;
    HalfEdgeCIter h = probe.session.mesh.faces[face].he;
    for (int k = 0; k < 3; ++k, h = h->next) stroke.points.push_back(h->vertex->position);
    stroke.pointLines.assign(3, 0);
    paint.strokes = {stroke};
    return paint;
  };

  struct Case {
    const char* name;
    std::vector<Action> before; // one at a time, not counted
    std::vector<Action> batch;
    size_t passes;            // stripe passes the batch runs
    size_t alignedFields = 0; // aligned field computations the batch runs
  } cases[] = {
      {"three presses of +",
       {Action(Kind::ProcessSmoothest)},
       {Action(Kind::FrequencyUp), Action(Kind::FrequencyUp), Action(Kind::FrequencyUp)},
       1},
      {"space, then turns and frequency",
       {},
       {Action(Kind::ProcessSmoothest), Action(Kind::TurnLeft), Action(Kind::FrequencyDown),
        Action(Kind::TurnRight), Action(Kind::TurnLeft)},
       1},
      {"two coordinates after curvature",
       {},
       {Action(Kind::ProcessCurvature), Action(Kind::TwoCoordinates), Action(Kind::FrequencyUp)},
       3},
      {"edit mode and a pair of picks",
       {Action(Kind::ProcessSmoothest)},
       {Action(Kind::EditField), Action(Kind::Pick, a), Action(Kind::Pick, b),
        Action(Kind::FrequencyUp)},
       1},
      {"a reload drops the pending pass",
       {Action(Kind::ProcessSmoothest)},
       {Action(Kind::FrequencyUp), Action(Kind::Reload), Action(Kind::ProcessSmoothest)},
       1},
      {"an animation frame needs the pass before it",
       {Action(Kind::TwoCoordinates)},
       {Action(Kind::ProcessSmoothest), Action(Kind::AnimationFrame), Action(Kind::FrequencyUp)},
       4}, // two for the space, two at the end, which rewrite all the frame's pass writes
      {"strokes painted in a row, then +",
       {Action(Kind::ProcessSmoothest)},
       {strokeOver(a), strokeOver(b), Action(Kind::FrequencyUp)},
       1,
       1},
      {"a stroke, then x",
       {strokeOver(a)},
       {Action(Kind::FrequencyUp), Action(Kind::ClearStrokes), Action(Kind::TurnLeft)},
       1},
      {"a run of animation frames",
       {Action(Kind::ProcessSmoothest)},
       {Action(Kind::AnimationFrame), Action(Kind::AnimationFrame), Action(Kind::AnimationFrame),
        Action(Kind::FinishStripes)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSession one(obj), batched(obj);
    std::string errors = quietly([&] {
      for (const Action& x : c.before) runOne(one.session, x);
      for (const Action& x : c.batch) runOne(one.session, x);
      for (const Action& x : c.before) runOne(batched.session, x);
    });
    const std::string out = TestMeshes::captureStdout(
        [&] { errors = TestMeshes::captureStderr([&] { runActions(batched.session, c.batch); }); });
    EXPECT_EQ(stripePasses(errors), c.passes);
    // Strokes that follow each other share one field computation.
    size_t aligned = 0;
    for (const std::string& line : TestMeshes::lines(out))
      aligned += line.find("alignment constraint") != std::string::npos;
    EXPECT_EQ(aligned, c.alignedFields);
    EXPECT_FALSE(batched.session.stripesPending());
    EXPECT_EQ(batched.session.solved(), one.session.solved());
    EXPECT_EQ(batched.session.field(), one.session.field());
    EXPECT_EQ(batched.session.stripes().computed, one.session.stripes().computed);
    EXPECT_TRUE(written(batched.session) == written(one.session)) << "written files differ";
  }
}

// Tab frames previewed in the window (previewAnimationFrame) and then finished: the
// previews are made from the kept factor, and none of them reaches the exact result or
// the written file.
TEST(TabPreview, PreviewedFramesEndBitForBitAsTheFramesOneByOne) {
  const std::string obj = TestMeshes::smallBumpySphere();
  struct Case {
    const char* name;
    unsigned coordinates;
    Action after; // run after the frames
  } cases[] = {
      {"one coordinate", 1, Action(Kind::FinishStripes)},
      {"two coordinates", 2, Action(Kind::FinishStripes)},
      {"a frequency step after the frames", 1, Action(Kind::FrequencyUp)},
      {"a turn after the frames, two coordinates", 2, Action(Kind::TurnLeft)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSession one(obj), previewed(obj);
    previewed.session.setKeepPreviewState(true);
    int previews = 0;
    quietly([&] {
      for (LoadedSession* s : {&one, &previewed}) {
        s->session.setCoordinates(c.coordinates);
        s->session.processSmoothest();
      }
      for (int frame = 0; frame < 4; ++frame) {
        one.session.animationFrame();
        previews += previewAnimationFrame(previewed.session) ? 1 : 0;
      }
      runOne(one.session, c.after);
      runActions(previewed.session, {c.after});
    });
    EXPECT_EQ(previews, 4);
    EXPECT_FALSE(previewed.session.stripesPending());
    size_t differing = 0;
    for (size_t i = 0; i < one.session.mesh.halfedges.size(); ++i) {
      const Complex a = one.session.stripes().texcoord[i];
      const Complex b = previewed.session.stripes().texcoord[i];
      differing += (a.re == b.re && a.im == b.im) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u) << "corners whose coordinates differ";
    EXPECT_TRUE(written(previewed.session) == written(one.session)) << "written files differ";
  }
}

// What a preview shows: continuous with the picture before it, near the exact frame,
// made without a random draw or a stripe pass of its own.
TEST(TabPreview, APreviewIsContinuousWithThePictureBeforeAndDrawsNoRandomNumber) {
  LoadedSession s(TestMeshes::smallBumpySphere());
  Session& session = s.session;
  session.setKeepPreviewState(true);
  quietly([&] { session.processSmoothest(); });
  auto coordinates = [&] {
    std::vector<double> values;
    for (const Complex& t : session.stripes().texcoord) values.push_back(t.re);
    return values;
  };
  // Share of corners whose coordinate 0 differs by more than a tenth of a period.
  auto moved = [&](const std::vector<double>& a, const std::vector<double>& b) {
    size_t count = 0, all = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (session.mesh.halfedges[i].onBoundary) continue;
      ++all;
      count += std::fabs(std::remainder(a[i] - b[i], 2. * M_PI)) > 2. * M_PI / 10. ? 1 : 0;
    }
    return double(count) / double(all);
  };
  // Enough frames for some canonical vectors to turn past the branch of their square
  // root, where the vertex's value changes sheets.
  int sheetChanges = 0;
  for (int frame = 0; frame < 60; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const std::vector<double> before = coordinates();
    DenseMatrix<Real> last = session.stripes().preview.vector;
    const std::vector<Complex> sheets = session.stripes().preview.canonical;
    std::srand(42);
    const int expectedDraw = std::rand();
    std::srand(42);
    bool previewed = false;
    const std::string errors = quietly([&] { previewed = previewAnimationFrame(session); });
    ASSERT_TRUE(previewed);
    EXPECT_EQ(std::rand(), expectedDraw) << "the preview drew random numbers";
    EXPECT_EQ(stripePasses(errors), 0u);
    EXPECT_TRUE(session.stripesPending());
    // Consecutive previews lean on each other: the same sign, nearly the same vector
    // (both B-normalised), compared on the same sheets. A jump of the bands (a sign
    // flip, a vertex read on the wrong sheet) leans far less; the steps may still move
    // from one of the near-equal smallest eigenvectors to the other, a few degrees a frame.
    for (size_t v = 0; v < sheets.size(); ++v) {
      if (dot(sheets[v], session.stripes().preview.canonical[v]) >= 0.) continue;
      last(int(2 * v + 1)) = -double(last(int(2 * v + 1)));
      ++sheetChanges;
    }
    const DenseMatrix<Real> Bx = session.operators().realMassMatrix * last;
    EXPECT_GT(double(inner(session.stripes().preview.vector, Bx)), 0.95);
    EXPECT_LT(moved(before, coordinates()), 0.15);
  }
  EXPECT_GT(sheetChanges, 0) << "no vertex changed sheets: the case is not covered";
  // The exact pass of the last frame replaces the preview with a picture close to it.
  const std::vector<double> preview = coordinates();
  quietly([&] { session.finishStripes(); });
  EXPECT_FALSE(session.stripesPending());
  EXPECT_LT(moved(preview, coordinates()), 0.2);
}

// The window records the last preview while the next frame computes: until the frame's
// hook runs, it has written nothing the recording reads (corner coordinates, windings,
// loops, vertex values), and afterwards it writes them.
TEST(TabPreview, AFrameWritesNoStripeValueBeforeItsHook) {
  LoadedSession s(TestMeshes::smallBumpySphere());
  Session& session = s.session;
  session.setKeepPreviewState(true);
  quietly([&] { session.processSmoothest(); });
  auto stripeValues = [&] {
    const StripeCoordinates& stripes = session.stripes();
    std::vector<double> v;
    for (const Complex& t : stripes.texcoord) v.insert(v.end(), {t.re, t.im});
    for (const Complex& x : stripes.parameterization) v.insert(v.end(), {x.re, x.im});
    for (size_t f = 0; f < session.mesh.faces.size(); ++f) {
      v.insert(v.end(), {stripes.paramIndex[f][0], stripes.paramIndex[f][1]});
      v.insert(v.end(), stripes.loopPhase[f][0].begin(), stripes.loopPhase[f][0].end());
    }
    return v;
  };
  for (bool previewable : {true, false}) {
    SCOPED_TRACE(previewable ? "a preview" : "the exact pass");
    if (!previewable) session.setKeepPreviewState(false); // forgets the kept state
    const std::vector<double> before = stripeValues();
    int hooks = 0;
    bool unchangedAtHook = false;
    quietly([&] {
      previewAnimationFrame(session, [&] {
        ++hooks;
        unchangedAtHook = stripeValues() == before;
      });
    });
    EXPECT_GE(hooks, 1);
    EXPECT_TRUE(unchangedAtHook);
    EXPECT_NE(stripeValues(), before);
  }
}

// Only an exact pass of coordinate 0 on one component leaves something to preview from,
// and a new mesh forgets it.
TEST(TabPreview, FramesArePreviewedOnlyFromAKeptFactorOfTheSameMesh) {
  struct Case {
    const char* name;
    std::string obj;
    bool keep;
    bool previewed;
  } cases[] = {
      {"the window's setting", TestMeshes::smallBumpySphere(), true, true},
      {"no setting (the batch tool)", TestMeshes::smallBumpySphere(), false, false},
      {"two components", Generators::twoSpheres(2), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSession s(c.obj), exact(c.obj);
    s.session.setKeepPreviewState(c.keep);
    bool previewed = false;
    quietly([&] {
      for (LoadedSession* x : {&s, &exact}) x->session.processSmoothest();
      previewed = previewAnimationFrame(s.session);
      exact.session.animationFrame();
    });
    EXPECT_EQ(previewed, c.previewed);
    EXPECT_EQ(s.session.stripesPending(), c.previewed);
    // Without a preview the frame's exact pass ran at once.
    if (!previewed) {
      EXPECT_TRUE(written(s.session) == written(exact.session));
    }
  }
  LoadedSession s(TestMeshes::smallBumpySphere());
  s.session.setKeepPreviewState(true);
  quietly([&] { s.session.processSmoothest(); });
  EXPECT_TRUE(s.session.canPreviewFrame());
  quietly([&] { s.session.reload(); });
  EXPECT_FALSE(s.session.canPreviewFrame());
}

// Curves and line drawings queued behind other keys show the stripes of every key
// before them, as the same keys one at a time do; their notices name no face count.
TEST(RunActions, CurvesAndDrawingsWaitForThePendingStripePass) {
  const std::string obj = Generators::bumpySphere(2, 0.2);
  LoadedSession one(obj), batched(obj);
  ViewerState view;
  view.width = 200;
  view.height = 150;
  auto actions = [&](const LoadedSession& s) {
    Action drawing(Kind::WriteDrawing, -1, s.dir.file("drawing.svg"));
    drawing.view = view;
    return std::vector<Action>{Action(Kind::ProcessSmoothest), Action(Kind::FrequencyUp),
                               Action(Kind::WriteCurves, -1, s.dir.file("curves.obj")), drawing};
  };
  BatchResult result;
  quietly([&] {
    for (const Action& x : actions(one)) runOne(one.session, x);
    result = runActions(batched.session, actions(batched));
  });
  ASSERT_EQ(result.writes.size(), 2u);
  for (const BatchResult::Written& w : result.writes) {
    EXPECT_EQ(w.status, 0) << w.path;
    EXPECT_FALSE(w.mesh) << w.path;
  }
  for (const char* file : {"curves.obj", "drawing.svg"}) {
    const std::string expected = TestMeshes::readText(one.dir.file(file));
    EXPECT_FALSE(expected.empty()) << file;
    EXPECT_EQ(TestMeshes::readText(batched.dir.file(file)), expected) << file;
  }
}

TEST(RunActions, ReportsWritesAndReloads) {
  LoadedSession s(Generators::icosphere(1));
  const std::string path = s.dir.file("output.obj");
  const std::string missing = s.dir.file("no/such/folder/output.obj");
  BatchResult result;
  quietly([&] {
    result = runActions(s.session, {Action(Kind::ProcessSmoothest), Action(Kind::Write, -1, path),
                                    Action(Kind::Write, -1, missing), Action(Kind::Reload)});
  });
  EXPECT_TRUE(result.processedSmoothest);
  ASSERT_EQ(result.writes.size(), 2u);
  EXPECT_EQ(result.writes[0].path, path);
  EXPECT_EQ(result.writes[0].status, 0);
  EXPECT_EQ(result.writes[0].faces, 80u); // icosphere(1)
  EXPECT_EQ(result.writes[1].status, 1);
  EXPECT_EQ(result.reloadStatus, 0);
  // The write came after the stripes of the space before it.
  LoadedSession again(Generators::icosphere(1));
  quietly([&] { again.session.processSmoothest(); });
  EXPECT_EQ(TestMeshes::readText(path), written(again.session));
}

// A batch stopped in its stripe pass leaves the pass pending; finishing it later gives
// the uninterrupted result.
TEST(RunActions, ACancelledStripePassResumesToTheSameResult) {
  const std::string obj = Generators::icosphere(5); // 20 480 faces: passes take a while
  LoadedSession whole(obj), stopped(obj);
  quietly([&] { runActions(whole.session, {Action(Kind::ProcessSmoothest)}); });

  BackgroundTask task;
  std::atomic<bool> finalPass{false};
  BackgroundTask::Outcome outcome = BackgroundTask::Outcome::Completed;
  quietly([&] {
    task.start([&] {
      runActions(stopped.session, {Action(Kind::ProcessSmoothest), Action(Kind::FrequencyUp)},
                 &finalPass);
    });
    while (!task.finished() && !(finalPass && task.report().step >= 2))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    outcome = task.cancelAndWait();
  });
  ASSERT_EQ(outcome, BackgroundTask::Outcome::Cancelled) << "the pass ended before the cancel";
  EXPECT_TRUE(stopped.session.stripesPending());
  quietly([&] {
    runActions(stopped.session, {Action(Kind::FrequencyDown)});
    runActions(whole.session, {Action(Kind::FrequencyUp), Action(Kind::FrequencyDown)});
  });
  EXPECT_FALSE(stopped.session.stripesPending());
  EXPECT_TRUE(written(stopped.session) == written(whole.session));
}

TEST(ActionQueue, GathersQuickPressesIntoOneBatch) {
  ActionQueue queue(0.06, 0.25);
  EXPECT_FALSE(queue.batchReady(0.));
  queue.push(Action(Kind::FrequencyUp), 1.00);
  EXPECT_FALSE(queue.batchReady(1.03));
  queue.push(Action(Kind::FrequencyUp), 1.04);
  EXPECT_FALSE(queue.batchReady(1.09)); // 0.05 after the last press
  EXPECT_TRUE(queue.batchReady(1.10));
  // Presses that keep coming start a batch after `longest`.
  queue.push(Action(Kind::FrequencyUp), 1.20);
  EXPECT_FALSE(queue.batchReady(1.24));
  EXPECT_TRUE(queue.batchReady(1.25));
  EXPECT_EQ(queue.takeBatch().size(), 3u);
  EXPECT_TRUE(queue.empty());

  // A screenshot waits for the batch before it and ends it.
  queue.push(Action(Kind::ProcessSmoothest), 2.0);
  queue.push(Action(Kind::Screenshot), 2.0);
  queue.push(Action(Kind::Write, -1, "out.obj"), 2.0);
  EXPECT_FALSE(queue.takeScreenshot());
  ASSERT_TRUE(queue.batchReady(3.0));
  const std::vector<Action> first = queue.takeBatch();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, Kind::ProcessSmoothest);
  EXPECT_TRUE(queue.screenshotFirst());
  EXPECT_FALSE(queue.batchReady(3.0));
  EXPECT_TRUE(queue.takeScreenshot());
  EXPECT_TRUE(queue.batchReady(3.0));
  const std::vector<Action> second = queue.takeBatch();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].path, "out.obj");
}

TEST(ActionQueue, ARunningStripePassIsSupersededOnlyWhenNothingNeedsIt) {
  struct Case {
    const char* name;
    std::vector<Kind> waiting;
    bool supersedes;
  } cases[] = {
      {"nothing waits", {}, false},
      {"frequency", {Kind::FrequencyUp}, true},
      {"turn after a pick", {Kind::Pick, Kind::TurnRight}, true},
      {"space", {Kind::ProcessSmoothest}, true},
      {"reload", {Kind::Reload}, true},
      {"a write needs the pass", {Kind::Write, Kind::FrequencyUp}, false},
      {"so does a screenshot", {Kind::Screenshot, Kind::FrequencyUp}, false},
      {"and a coordinate count", {Kind::TwoCoordinates, Kind::FrequencyUp}, false},
      {"a pick alone recomputes nothing", {Kind::Pick}, false},
      {"edit mode", {Kind::EditField}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionQueue queue;
    for (Kind k : c.waiting) queue.push(Action(k), 0.);
    EXPECT_EQ(queue.supersedesRunningStripePass(), c.supersedes);
  }
}

TEST(SessionPicks, CountingStartsAfreshInEditModeAndAReloadEndsIt) {
  LoadedSession s(Generators::icosphere(2));
  Session& session = s.session;
  quietly([&] { session.processSmoothest(); });
  const auto [a, b] = plainFaces(session);
  ASSERT_GE(b, 0);

  // One pick, `e`, one pick: no pair.
  EXPECT_EQ(session.pick(a), SingularityEdit::None);
  quietly([&] { session.convertToTrivialField(); });
  SingularityEdit edit = SingularityEdit::CreatePair;
  quietly([&] { edit = session.pick(b); });
  EXPECT_EQ(edit, SingularityEdit::None);
  EXPECT_EQ(session.lineField().singularityIndex[size_t(a)], 0.);
  quietly([&] { edit = session.pick(a); });
  EXPECT_EQ(edit, SingularityEdit::CreatePair);

  // After a reload nothing counts as solved and the reloaded mesh, which has no field,
  // is not in edit mode: its picks only select.
  EXPECT_EQ(session.reload(), 0);
  EXPECT_FALSE(session.solved());
  EXPECT_FALSE(session.editing());
  quietly([&] {
    session.pick(a);
    edit = session.pick(b);
  });
  EXPECT_EQ(edit, SingularityEdit::None);
  EXPECT_FALSE(session.solved());
  EXPECT_EQ(session.pickedFace(), b);
}

// What the window reports of a batch: a reload that ended edit mode, and why a refused
// write was refused (the writer's own line, for the notice).
TEST(RunActions, ReportsAReloadThatEndsEditModeAndWhyAWriteWasRefused) {
  LoadedSession s(Generators::icosphere(1));
  const std::string curves = s.dir.file("curves.obj");
  const std::string missing = s.dir.file("no/such/folder/output.obj");
  const struct Case {
    const char* name;
    std::vector<Action> batch;
    bool leftEditMode;
    std::vector<std::string> errors; // of the writes, in order
  } cases[] = {
      {"reload outside edit mode",
       {Action(Kind::ProcessSmoothest), Action(Kind::Reload)},
       false,
       {}},
      {"reload in edit mode",
       {Action(Kind::ProcessSmoothest), Action(Kind::EditField), Action(Kind::Reload),
        Action(Kind::WriteCurves, -1, curves)},
       true,
       {"Error writing to curve file " + curves +
        ": no stripes have been computed, so nothing was written"}},
      {"edit mode again after the reload",
       {Action(Kind::EditField), Action(Kind::Reload), Action(Kind::ProcessSmoothest),
        Action(Kind::EditField), Action(Kind::WriteCurves, -1, curves),
        Action(Kind::Write, -1, missing)},
       true,
       {"", "Error writing to mesh file " + missing + ": No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchResult result;
    quietly([&] { result = runActions(s.session, c.batch); });
    EXPECT_EQ(result.leftEditMode, c.leftEditMode);
    ASSERT_EQ(result.writes.size(), c.errors.size());
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(result.writes[i].error, c.errors[i]);
      EXPECT_EQ(result.writes[i].status, c.errors[i].empty() ? 0 : 1);
    }
  }
}

// Esc after a write finishes the write and what it needs, and drops what comes after
// the last write; a batch counts its finished actions as it goes.
TEST(ActionQueue, AnExitKeepsTheActionsThroughTheLastWrite) {
  const struct Case {
    const char* name;
    std::vector<Kind> waiting;
    size_t kept;
    std::vector<std::string> paths;
    const char* screenshotFolder = ""; // "": the fixed frames/
  } cases[] = {
      {"nothing waits", {}, 0, {}},
      {"no write", {Kind::ProcessSmoothest, Kind::FrequencyUp}, 0, {}},
      {"space then w", {Kind::ProcessSmoothest, Kind::Write}, 2, {"w"}},
      {"after the write", {Kind::Write, Kind::FrequencyUp, Kind::ProcessCurvature}, 1, {"w"}},
      {"every kind of write",
       {Kind::WriteCurves, Kind::TurnLeft, Kind::Screenshot, Kind::WriteDrawing, Kind::Reload},
       4,
       {"l", "frames/", "v"}},
      {"a screenshot into a folder of its own",
       {Kind::Screenshot, Kind::FrequencyUp},
       1,
       {"/home/u/work/"},
       "/home/u/work/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionQueue queue;
    for (Kind k : c.waiting) {
      const char* path = k == Kind::Write          ? "w"
                         : k == Kind::WriteCurves  ? "l"
                         : k == Kind::WriteDrawing ? "v"
                                                   : c.screenshotFolder;
      queue.push(Action(k, -1, writesFile(k) ? path : ""), 0.);
    }
    EXPECT_EQ(queue.keepThroughLastWrite(), c.paths);
    EXPECT_EQ(queue.size(), c.kept);
  }
  for (Kind k : {Kind::Write, Kind::WriteCurves, Kind::WriteDrawing, Kind::Screenshot})
    EXPECT_TRUE(writesFile(k));
  for (Kind k : {Kind::ProcessSmoothest, Kind::Reload, Kind::Pick, Kind::TwoCoordinates})
    EXPECT_FALSE(writesFile(k));

  LoadedSession s(Generators::icosphere(1));
  std::atomic<size_t> done{99};
  done = 0;
  quietly([&] {
    runActions(s.session,
               {Action(Kind::ProcessSmoothest), Action(Kind::Write, -1, s.dir.file("o.obj")),
                Action(Kind::FrequencyUp)},
               nullptr, &done);
  });
  EXPECT_EQ(done, 3u);
}

// States computed ahead for the window (Lookahead.h): what a key shows from them is what
// its own computation gives, bit for bit, and rand() goes on as after it.
#include "Actions.h"
#include "BackgroundTask.h"
#include "Diagnostics.h"
#include "Lookahead.h"
#include "RandomState.h"
#include "Session.h"
#include "TestMeshes.h"
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvo;
using Kind = Action::Kind;
using TestMeshes::LoadedSession;

namespace {

const std::vector<Lookahead::Keys> kAllFour = {
    {Kind::FrequencyUp}, {Kind::TurnLeft}, {Kind::FrequencyDown}, {Kind::TurnRight}};

void quietly(const std::function<void()>& f) {
  TestMeshes::captureStdout([&] { TestMeshes::captureStderr(f); });
}

std::string written(Session& session) {
  std::ostringstream out;
  EXPECT_EQ(session.write(out), 0);
  return out.str();
}

std::vector<int> draws() {
  std::vector<int> d;
  for (int k = 0; k < 4; ++k) d.push_back(std::rand());
  return d;
}

// compute() on a thread of its own, as the window runs it (it lowers that thread's
// priority).
void computeOnWorker(Lookahead& lookahead) {
  BackgroundTask task;
  task.start([&] { lookahead.compute(); });
  EXPECT_EQ(task.collect(), BackgroundTask::Outcome::Completed) << task.error();
}

// The state of an arbitrary starting point: a field, its stripes, and rand() moved on.
void processed(Session& session, unsigned coordinates) {
  session.setCoordinates(coordinates);
  session.processSmoothest();
  for (int k = 0; k < 3; ++k) (void)std::rand();
}

} // namespace

TEST(Lookahead, AnAdoptedStateIsTheKeysOwnResultAndRandomDrawsGoOnAsAfterIt) {
  const std::string obj = TestMeshes::smallBumpySphere();
  const struct Case {
    const char* name;
    Kind kind;
    unsigned coordinates;
    bool adoptWhileRunning; // before finish(), as while the worker still computes others
  } cases[] = {
      {"+", Kind::FrequencyUp, 1, false},
      {"-, two coordinates", Kind::FrequencyDown, 2, true},
      {"(", Kind::TurnLeft, 1, true},
      {"), two coordinates", Kind::TurnRight, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedSession own(obj), ahead(obj);
    ahead.session.setKeepPreviewState(true); // as in the window
    std::vector<int> ownDraws, aheadDraws;
    BatchResult result;
    Lookahead lookahead;
    quietly([&] {
      processed(own.session, c.coordinates);
      runActions(own.session, {Action(c.kind)});
      ownDraws = draws();

      processed(ahead.session, c.coordinates);
      ASSERT_TRUE(lookahead.prepare(ahead.session, kAllFour));
      computeOnWorker(lookahead);
      if (!c.adoptWhileRunning) lookahead.finish();
      ASSERT_TRUE(lookahead.ready(c.kind));
      result = lookahead.adopt(c.kind, ahead.session);
      if (c.adoptWhileRunning) lookahead.finish();
      aheadDraws = draws();
    });
    EXPECT_EQ(aheadDraws, ownDraws) << "rand() should go on as after the key's own pass";
    EXPECT_TRUE(result.computed);
    EXPECT_FALSE(ahead.session.stripesPending());
    EXPECT_FALSE(ahead.session.canPreviewFrame()) << "the Tab state of the state before stays";
    EXPECT_EQ(ahead.session.frequency(), own.session.frequency());
    EXPECT_EQ(ahead.session.iterationSummary(), own.session.iterationSummary());
    EXPECT_TRUE(written(ahead.session) == written(own.session)) << "written files differ";
    // Only one state of a set-up is taken: the others start from the state before.
    for (const Lookahead::Keys& other : kAllFour) EXPECT_FALSE(lookahead.ready(other.front()));
  }
}

TEST(Lookahead, NothingAdoptedLeavesTheSessionAndRandomDrawsAsTheyWere) {
  LoadedSession s(TestMeshes::smallBumpySphere());
  std::string before, after;
  std::vector<int> expected, got;
  quietly([&] {
    processed(s.session, 1);
    before = written(s.session);
    RandomState start;
    ASSERT_TRUE(RandomState::capture(start));
    expected = draws();
    start.restore();
    const struct {
      const char* name;
      bool cancel;
    } runs[] = {{"completed", false}, {"cancelled at once", true}};
    for (const auto& run : runs) {
      SCOPED_TRACE(run.name);
      Lookahead lookahead;
      ASSERT_TRUE(lookahead.prepare(s.session, kAllFour));
      BackgroundTask task;
      task.start([&] { lookahead.compute(); });
      if (run.cancel) task.cancel();
      const BackgroundTask::Outcome outcome = task.collect();
      EXPECT_NE(outcome, BackgroundTask::Outcome::Failed) << task.error();
      lookahead.finish();
      if (!run.cancel) {
        for (const Lookahead::Keys& k : kAllFour) EXPECT_TRUE(lookahead.ready(k.front()));
      }
      RandomState now;
      ASSERT_TRUE(RandomState::capture(now));
      EXPECT_TRUE(now == start) << "rand() should be where prepare() found it";
    }
    got = draws();
    after = written(s.session);
  });
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(after == before) << "computing ahead changed the session";
}

TEST(Lookahead, IsSetUpOnlyOnExactStripesOfAMeshWithinTheBudget) {
  LoadedSession s(TestMeshes::smallBumpySphere());
  Lookahead lookahead;
  EXPECT_FALSE(lookahead.prepare(s.session, kAllFour)) << "nothing computed yet";
  quietly([&] { processed(s.session, 1); });
  EXPECT_FALSE(
      lookahead.prepare(s.session, {{Kind::ProcessSmoothest}, {Kind::FrequencyUp, Kind::Write}}))
      << "no key it covers";
  s.session.deferStripes(true);
  quietly([&] { s.session.scaleFrequency(true); });
  EXPECT_FALSE(lookahead.prepare(s.session, kAllFour)) << "a stripe pass pending";
  quietly([&] { s.session.finishStripes(); });
  s.session.deferStripes(false);
  EXPECT_TRUE(lookahead.prepare(s.session, kAllFour));
  lookahead.finish();
  // The budget against the mesh's own size: an estimate linear in the element counts.
  const size_t one = Lookahead::bytesFor(s.session.mesh, 1),
               four = Lookahead::bytesFor(s.session.mesh, 4);
  EXPECT_GT(four, one);
  EXPECT_LT(four, Lookahead::kBudgetBytes);
  EXPECT_GT(Lookahead::bytesFor(s.session.mesh, 0) * 2000, Lookahead::kBudgetBytes)
      << "a mesh 2000 times this one's size is over the budget";
}

// `+` pressed three times: the second is ready from the first set-up (the state of `+`
// twice), the third is computed by a set-up from the state adopted twice, which keeps the
// state that is left; all end as the three keys one by one.
TEST(Lookahead, AKeyAgainIsReadyFromTheStateOfItTwice) {
  const std::string obj = TestMeshes::smallBumpySphere();
  LoadedSession own(obj), ahead(obj);
  const Lookahead::Keys up = {Kind::FrequencyUp}, twice = {Kind::FrequencyUp, Kind::FrequencyUp};
  std::vector<int> ownDraws, aheadDraws;
  Lookahead lookahead;
  bool readyAgain = false, turnLeft = true, preparedAgain = false;
  quietly([&] {
    processed(own.session, 1);
    for (int k = 0; k < 3; k++) runActions(own.session, {Action(Kind::FrequencyUp)});
    ownDraws = draws();

    processed(ahead.session, 1);
    ASSERT_TRUE(lookahead.prepare(ahead.session, {up, twice, {Kind::TurnLeft}}));
    computeOnWorker(lookahead);
    lookahead.finish();
    lookahead.adopt(Kind::FrequencyUp, ahead.session);
    readyAgain = lookahead.ready(Kind::FrequencyUp);
    turnLeft = lookahead.ready(Kind::TurnLeft);
    lookahead.adopt(Kind::FrequencyUp, ahead.session);
    preparedAgain = lookahead.prepare(ahead.session, {up, twice});
    computeOnWorker(lookahead);
    lookahead.adopt(Kind::FrequencyUp, ahead.session); // while "running": rand() by finish()
    lookahead.finish();
    aheadDraws = draws();
  });
  EXPECT_TRUE(readyAgain);
  EXPECT_FALSE(turnLeft) << "a turn computed from the state before the key";
  EXPECT_TRUE(preparedAgain);
  EXPECT_EQ(aheadDraws, ownDraws);
  EXPECT_EQ(ahead.session.frequency(), own.session.frequency());
  EXPECT_TRUE(written(ahead.session) == written(own.session)) << "written files differ";
}

// What a state computed ahead reports (here the failed solves of a triangle without
// area) reaches the thread's sink only when the state is adopted, on the adopting thread.
TEST(Lookahead, AStatesRecordsAreReportedWhenItIsAdoptedNotWhenComputed) {
  Session session;
  DiagnosticLog log;
  const DiagnosticScope scope(log);
  ASSERT_EQ(TestMeshes::openCollinearTriangle(session), 0);
  session.processSmoothest();
  Lookahead lookahead;
  ASSERT_TRUE(lookahead.prepare(session, kAllFour));
  const size_t before = log.records().size();
  const std::string printed = TestMeshes::captureStderr([&] {
    computeOnWorker(lookahead);
    lookahead.finish();
  });
  EXPECT_EQ(printed, "") << "nothing reaches the console while computing ahead";
  EXPECT_EQ(log.records().size(), before);
  ASSERT_TRUE(lookahead.ready(Kind::FrequencyUp));
  lookahead.adopt(Kind::FrequencyUp, session);
  bool failure = false;
  for (size_t k = before; k < log.records().size(); ++k)
    failure = failure || log.records()[k].kind == DiagnosticKind::Failure;
  EXPECT_TRUE(failure) << "the state's failed solve is reported on adoption";
}

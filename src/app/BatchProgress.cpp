#include "BatchProgress.h"
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>

namespace Korvo {

namespace {

bool isProgressLine(const std::string& line) { return line.rfind("Computing", 0) == 0; }

bool isSolve(Stage stage) { return stage == Stage::FieldSolve || stage == Stage::StripeSolve; }

} // namespace

std::string progressLine(Stage stage, const Progress::Report& report, long scope, double seconds) {
  std::string text = std::string("  ") + stageName(stage);
  if (isSolve(stage)) {
    if (report.step <= 0 || report.scope != scope) {
      text += ": factorising";
    } else {
      text += ": ";
      if (report.pass >= 2) text += "pass " + std::to_string(report.pass) + ", ";
      text += "step " + std::to_string(report.step);
      if (report.steps > 0) {
        text += " of " + std::to_string(report.steps) + " (" +
                std::to_string(100 * (report.step - 1) / report.steps) + "%)";
      }
    }
  }
  char time[32];
  std::snprintf(time, sizeof time, ", %.1f s", seconds);
  return text + time;
}

int BatchConsole::LineBuffer::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  line.push_back(static_cast<char>(c));
  if (c == '\n') {
    console.emitLine(line);
    line.clear();
  }
  return c;
}

std::string BatchConsole::LineBuffer::takeRest() {
  std::string rest;
  rest.swap(line);
  return rest;
}

int BatchConsole::LineBuffer::sync() {
  // A line without its end yet waits for the rest: a progress line is recognised whole.
  return 0;
}

BatchConsole::BatchConsole(std::ostream& err, bool quiet, bool terminal, const Progress& progress)
    : err(err), errBuffer(err.rdbuf()), quiet(quiet), terminal(terminal), progress(progress),
      outLines(*this), errLines(*this) {
  std::cout.flush();
  std::cerr.flush();
  savedOut = std::cout.rdbuf(&outLines);
  savedErr = std::cerr.rdbuf(&errLines);
  // Without a thread (no memory for its stack, say) the run goes on without status lines.
  if (!quiet) {
    try {
      reporter = std::thread([this] { report(); });
    } catch (const std::exception&) {
    }
  }
}

BatchConsole::~BatchConsole() { stop(); }

void BatchConsole::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return;
    stopped = stopping = true;
  }
  wake.notify_all();
  if (reporter.joinable()) reporter.join();
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  // A last line without its end still belongs on the console.
  for (LineBuffer* lines : {&outLines, &errLines}) {
    const std::string rest = lines->takeRest();
    if (!rest.empty()) emitLine(rest + "\n");
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (!shown.empty()) errBuffer->sputn("\n", 1);
  shown.clear();
  err.flush();
}

void BatchConsole::receive(const Diagnostic& record) {
  if (quiet && record.kind == DiagnosticKind::Info) return;
  emitLine(record.line() + "\n");
}

void BatchConsole::emitLine(const std::string& line) {
  if (quiet && isProgressLine(line)) return;
  std::lock_guard<std::mutex> lock(mutex);
  // A status line standing on the terminal ends before the next line is written.
  if (!shown.empty()) errBuffer->sputn("\n", 1);
  shown.clear();
  errBuffer->sputn(line.data(), static_cast<std::streamsize>(line.size()));
  errBuffer->pubsync();
}

void BatchConsole::report() {
  using Clock = std::chrono::steady_clock;
  const auto poll = std::chrono::milliseconds(250);
  Stage stage = Stage::Count;
  long scope = 0;
  Clock::time_point began = Clock::now(), lastShown = began;
  int linesInStage = 0;
  std::unique_lock<std::mutex> lock(mutex);
  while (!wake.wait_for(lock, poll, [this] { return stopping; })) {
    const Stage now = StageTimes::current();
    const long begun = StageTimes::scopesBegun();
    const Clock::time_point t = Clock::now();
    if (now != stage || begun != scope) {
      // A new stage scope: a line left standing for the old one ends here.
      if (!shown.empty()) errBuffer->sputn("\n", 1);
      shown.clear();
      stage = now;
      scope = begun;
      began = t;
      linesInStage = 0;
      continue;
    }
    const double seconds = std::chrono::duration<double>(t - began).count();
    // A terminal shows the line in place every second; a log gets one every five.
    const auto interval = std::chrono::seconds(terminal ? 1 : 5);
    if (stage == Stage::Count || seconds < 1. || (linesInStage > 0 && t - lastShown < interval))
      continue;
    const std::string line = progressLine(stage, progress.report(), scope, seconds);
    const std::string text = terminal ? "\r" + line + "\033[K" : line + "\n";
    errBuffer->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    errBuffer->pubsync();
    shown = terminal ? line : "";
    lastShown = t;
    linesInStage++;
  }
}

} // namespace Korvo

#pragma once
#include "Diagnostics.h"
#include "Progress.h"
#include "StageTimes.h"
#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace Korvo {

// The batch tool's console while it reads, computes and writes: every record the library
// reports (as the sink of a DiagnosticScope) and every line printed on standard output or
// standard error goes to standard error as its console line, so standard output holds
// only the results (the summary, the stage table or the JSON object). Quiet drops the
// progress records (DiagnosticKind::Info) and printed lines beginning with "Computing";
// warnings and errors always pass.
//
// While it is active, a reporter thread also looks at the running stage (StageTimes) and
// the progress record (Progress) every quarter second and, once a stage has run for a
// second, prints a line such as
//   "  field solve: step 7 of 20 (30%), 4.1 s"
// then again every second on a terminal, where the line is rewritten in place, and every
// five seconds elsewhere (a log). Quiet prints none.
class BatchConsole : public DiagnosticSink {
public:
  // Redirects std::cout and std::cerr to `err` (the real standard error) until stop() or
  // destruction; reports the progress of `progress`, which the computation must report to
  // (Progress::Attach on its thread).
  BatchConsole(std::ostream& err, bool quiet, bool terminal, const Progress& progress);
  ~BatchConsole() override;
  BatchConsole(const BatchConsole&) = delete;
  BatchConsole& operator=(const BatchConsole&) = delete;
  // Ends the reporter and gives the streams their buffers back; later calls do nothing.
  void stop();
  // The record's console line, in order with the printed ones.
  void receive(const Diagnostic& record) override;

private:
  class LineBuffer : public std::streambuf {
  public:
    explicit LineBuffer(BatchConsole& console) : console(console) {}
    // What was written after the last line end, taken out of the buffer.
    std::string takeRest();

  protected:
    int overflow(int c) override;
    int sync() override;

  private:
    BatchConsole& console;
    std::string line;
  };

  void emitLine(const std::string& line); // one complete line from the library
  void report();                          // the reporter thread's loop

  std::ostream& err;
  std::streambuf* const errBuffer;
  const bool quiet, terminal;
  const Progress& progress;
  LineBuffer outLines, errLines;
  std::streambuf* savedOut;
  std::streambuf* savedErr;
  std::mutex mutex; // the real standard error, shown, stopping
  std::condition_variable wake;
  bool stopping = false, stopped = false;
  std::string shown; // the status line standing on the terminal, "" when none
  std::thread reporter;
};

// The status line of a stage that has run `seconds`: its name, with the solve's step, the
// number of steps and the share of them done when `report` holds steps of this stage's
// scope (report.scope is `scope`, the StageTimes::scopesBegun() seen when it began; a
// stage of several passes, one per connected component or stripe coordinate, names the
// pass from the second one on), and the seconds with one decimal:
//   "  read and build, 1.0 s"
//   "  field solve: factorising, 2.0 s"         (no step begun yet)
//   "  stripe solve: step 7 of 20 (30%), 4.1 s"
//   "  field solve: step 7, 4.1 s"              (iterating to a tolerance)
//   "  stripe solve: pass 2, step 3 of 20 (10%), 9.2 s"
std::string progressLine(Stage stage, const Progress::Report& report, long scope, double seconds);

} // namespace Korvo

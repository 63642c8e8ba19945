#pragma once
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace Korvo {

// What the library has to say while it works: a progress line, a warning, a refused
// request or a failed solve. Each is a record handed to a sink, never text written to a
// stream, so that each front end turns it into what its user sees: the batch tool and the
// window print the console line, the window also shows warnings in its overlay, and the
// Python module raises or warns from the record's kind and text without reading any
// console text.
//
// Which sink hears a record is chosen per thread: a computation reports to the sink that
// a DiagnosticScope made current on its own thread, and to the console where there is
// none. A sink is therefore chosen for one computation (the window's worker, one Python
// call, the batch run) and never shared by accident with another thread's computation;
// a process-wide mutable sink would mix the records of the viewer's worker with those of
// the GLUT thread, or of two Python threads. Passing a sink down every call instead would
// put it into the signature of every algorithm and reader that may say something; the
// scope gives the same choice per computation, set and restored by RAII. A computation
// that hands work to other threads reports from its own thread only. This library depends
// on nothing else of ours, so every layer reports through it.

enum class DiagnosticKind {
  Info,    // a progress line ("Computing stripe pattern..."), left out by quiet front ends
  Warning, // the operation went on and its result stands
  Refusal, // the operation was not done: its input, settings or file was refused, or a
           // file could not be read or written (the "Error..." lines)
  Failure, // a solve failed; the computation went on with finite zeros in its place
};

// The console stream a record's line has always gone to.
enum class ConsoleStream { Error, Output };

struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::Info;
  // Stable, names the situation: "fields.unbalanced-indices", "solver.inverse-iteration";
  // one per message, or per family of messages from one place ("mesh.import").
  std::string code;
  std::string text; // the message, without the console's prefix
  // What the console line puts before `text` ("Warning: ", "WARNING: ", "Error: " or "");
  // the Python module shows `text` alone.
  std::string prefix;
  ConsoleStream stream = ConsoleStream::Error;

  std::string line() const { return prefix + text; } // the console line, without its end
};

class DiagnosticSink {
public:
  virtual ~DiagnosticSink() = default;
  // Called on the reporting thread, in the order of the reports.
  virtual void receive(const Diagnostic& record) = 0;
};

// Writes each record's line to std::cerr or std::cout (its `stream`) and ends it with
// std::endl, as the library always wrote it. The sink of a thread without a scope.
class ConsoleSink : public DiagnosticSink {
public:
  void receive(const Diagnostic& record) override;
};
ConsoleSink& consoleSink();

// Keeps every record; with a `next` sink it passes each on as well (the window keeps the
// records of a batch and prints them as they come).
class DiagnosticLog : public DiagnosticSink {
public:
  explicit DiagnosticLog(DiagnosticSink* next = nullptr) : next(next) {}
  void receive(const Diagnostic& record) override;

  const std::vector<Diagnostic>& records() const { return kept; }
  // The console line of the first record of `kind`; "" when there is none.
  std::string firstLine(DiagnosticKind kind) const;
  // The console lines of the warnings and failed solves, in order.
  std::vector<std::string> warningLines() const;
  // Forgets every record after the first `n`.
  void keepFirst(size_t n) {
    if (n < kept.size()) kept.resize(n);
  }

private:
  DiagnosticSink* next;
  std::vector<Diagnostic> kept;
};

// Makes `sink` the one that reports on the calling thread go to, until this object is
// destroyed (the previous one is then restored). Scopes nest.
class DiagnosticScope {
public:
  explicit DiagnosticScope(DiagnosticSink& sink);
  ~DiagnosticScope();
  DiagnosticScope(const DiagnosticScope&) = delete;
  DiagnosticScope& operator=(const DiagnosticScope&) = delete;

private:
  DiagnosticSink* previous;
};

// The sink of the calling thread: the innermost scope's, else the console.
DiagnosticSink& currentSink();

// Hands `record` to the calling thread's sink.
void report(const Diagnostic& record);
// The usual forms: a warning ("Warning: " before the text), a refusal ("Error: "; a
// file's refusal names itself, "Error writing to mesh file PATH: reason", with the prefix
// ""), a progress line (no prefix; on standard error unless `stream` says otherwise).
void reportWarning(const std::string& code, const std::string& text);
void reportRefusal(const std::string& code, const std::string& text,
                   const char* prefix = "Error: ");
void reportInfo(const std::string& code, const std::string& text,
                ConsoleStream stream = ConsoleStream::Error);

// Formats a message as a stream would print it (the default format of a fresh stream, as
// the console's): messageText("face ", 3, " is degenerate").
template <class... Parts>
std::string messageText(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return text.str();
}

} // namespace Korvo

/*
 * Builds diagnostic records and routes them to a sink. The report helpers fill a Diagnostic
 * through record(), and report() hands it to the sink named by a thread-local pointer.
 * DiagnosticScope swaps that pointer and later puts the old one back, so a sink must outlive its
 * scope.
 */
#include "Diagnostics.h"
#include <iostream>

namespace Korvo {

namespace {

// Not owned; null means no scope is active, and currentSink() then falls back to the console.
thread_local DiagnosticSink* current = nullptr;

Diagnostic record(DiagnosticKind kind, const std::string& code, const std::string& text,
                  const char* prefix) {
  Diagnostic d;
  d.kind = kind;
  d.code = code;
  d.text = text;
  d.prefix = prefix;
  return d;
}

} // namespace

void ConsoleSink::receive(const Diagnostic& record) {
  std::ostream& stream = record.stream == ConsoleStream::Output ? std::cout : std::cerr;
  stream << record.prefix << record.text << std::endl;
}

ConsoleSink& consoleSink() {
  static ConsoleSink console;
  return console;
}

void DiagnosticLog::receive(const Diagnostic& record) {
  // Stored before forwarding, so the log keeps the record even if next throws.
  kept.push_back(record);
  if (next) next->receive(record);
}

std::string DiagnosticLog::firstLine(DiagnosticKind kind) const {
  for (const Diagnostic& d : kept)
    if (d.kind == kind) return d.line();
  return "";
}

std::vector<std::string> DiagnosticLog::warningLines() const {
  std::vector<std::string> lines;
  for (const Diagnostic& d : kept)
    if (d.kind == DiagnosticKind::Warning || d.kind == DiagnosticKind::Failure)
      lines.push_back(d.line());
  return lines;
}

// The initialiser saves the old pointer before the body overwrites it. Scopes must end in reverse
// order, on the thread that made them, or a stale pointer comes back.
DiagnosticScope::DiagnosticScope(DiagnosticSink& sink) : previous(current) { current = &sink; }

DiagnosticScope::~DiagnosticScope() { current = previous; }

DiagnosticSink& currentSink() { return current ? *current : consoleSink(); }

void report(const Diagnostic& record) { currentSink().receive(record); }

void reportWarning(const std::string& code, const std::string& text) {
  report(record(DiagnosticKind::Warning, code, text, "Warning: "));
}

void reportRefusal(const std::string& code, const std::string& text, const char* prefix) {
  report(record(DiagnosticKind::Refusal, code, text, prefix));
}

void reportInfo(const std::string& code, const std::string& text, ConsoleStream stream) {
  Diagnostic d = record(DiagnosticKind::Info, code, text, "");
  // record() leaves stream at its default, Error, so the caller's choice is set before the
  // hand-over.
  d.stream = stream;
  report(d);
}

} // namespace Korvo

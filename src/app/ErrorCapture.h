#pragma once
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>

namespace Korvo {

// While it lives, everything written to a stream (std::cerr by default) still goes
// where it went before, and the first line that starts with "Error" is kept as well, so
// a window can show why a file was refused without changing what the terminal shows.
// The stream's buffer is swapped for the object's lifetime: no other thread may write
// to that stream meanwhile.
class ErrorCapture {
public:
  explicit ErrorCapture(std::ostream& stream = std::cerr);
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The first error line so far, without its line feed; empty when none.
  const std::string& firstError() const { return error; }

private:
  class Tee : public std::streambuf {
  public:
    Tee(std::streambuf* target, ErrorCapture& owner) : target(target), owner(owner) {}

  protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return target->pubsync(); }

  private:
    std::streambuf* target;
    ErrorCapture& owner;
  };

  void take(const char* s, std::streamsize n);

  std::ostream& stream;
  std::streambuf* previous;
  Tee tee;
  std::string line; // the line being written
  std::string error;
};

} // namespace Korvo

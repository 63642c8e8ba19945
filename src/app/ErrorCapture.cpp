/*
 * Puts a forwarding buffer in front of a stream's own, so the text passes through unchanged while
 * take() cuts it into lines and keeps the first that begins with "Error".
 */
#include "ErrorCapture.h"

namespace Korvo {

ErrorCapture::ErrorCapture(std::ostream& s) : stream(s), previous(s.rdbuf()), tee(previous, *this) {
  stream.rdbuf(&tee);
}

ErrorCapture::~ErrorCapture() {
  stream.rdbuf(previous);
  if (error.empty() && line.rfind("Error", 0) == 0) error = line;
}

// A line may arrive over several calls; its start waits in `line` until the line feed comes.
void ErrorCapture::take(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; i++) {
    if (s[i] != '\n') {
      line += s[i];
      continue;
    }
    if (error.empty() && line.rfind("Error", 0) == 0) error = line;
    line.clear();
  }
}

int ErrorCapture::Tee::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  owner.take(&ch, 1);
  return target->sputc(ch);
}

std::streamsize ErrorCapture::Tee::xsputn(const char* s, std::streamsize n) {
  owner.take(s, n);
  return target->sputn(s, n);
}

} // namespace Korvo

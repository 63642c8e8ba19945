#include "MeshImportParts.h"
#include "Diagnostics.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace Korvo::MeshImportParts {

int refuse(const std::string& message) {
  reportRefusal("mesh.import", message);
  return 1;
}

std::string quote(std::string_view text) {
  const std::size_t maxLength = 40;
  std::string s(1, '"');
  for (std::size_t i = 0; i < text.size() && i < maxLength; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    s += (u < 0x20 || u >= 0x7f) ? '?' : text[i];
  }
  if (text.size() > maxLength) s += "...";
  s += '"';
  return s;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from text[pos] on, as an unsigned 64-bit value; false when there are more
// than 19 significant digits (the old conversion overflowed or wrapped there).
bool digitsValue(std::string_view text, std::size_t& pos, std::uint64_t& value) {
  value = 0;
  int significant = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    if (significant > 0 || text[pos] != '0') ++significant;
    if (significant > 19) return false;
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
  }
  return true;
}

int significantDigits(std::uint64_t value) {
  int digits = 0;
  for (; value > 0; value /= 10) ++digits;
  return digits;
}

// The old conversion step by step in Real arithmetic: integer part, at most 15
// fraction digits scaled by a table of negative powers of ten in double, then the
// exponent as a power of ten in Real. False where it misread the token.
template <class Real>
bool oldConversion(std::string_view t, Real& out) {
  static const double table[16] = {0.0,  0.1,  0.01,  0.001, 1e-4,  1e-5,  1e-6,  1e-7,
                                   1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
  std::size_t pos = 0;
  const bool negative = pos < t.size() && t[pos] == '-';
  if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) ++pos;
  if (pos >= t.size()) return false;
  if (!isDigit(t[pos]) && !(t[pos] == '.' && pos + 1 < t.size() && isDigit(t[pos + 1])))
    return false;
  Real f = 0;
  int wholeDigits = 0;
  if (t[pos] != '.') {
    std::uint64_t whole;
    if (!digitsValue(t, pos, whole)) return false;
    f = static_cast<Real>(whole);
    wholeDigits = significantDigits(whole);
  }
  if (pos + 1 < t.size() && t[pos] == '.' && isDigit(t[pos + 1])) {
    ++pos;
    std::uint64_t fraction = 0;
    unsigned count = 0;
    bool dropped = false;
    for (; pos < t.size() && isDigit(t[pos]); ++pos) {
      if (count == 15) { // later digits were skipped
        dropped = dropped || t[pos] != '0';
        continue;
      }
      fraction = fraction * 10 + static_cast<std::uint64_t>(t[pos] - '0');
      ++count;
    }
    // Skipping digits cost less than single precision resolves only when nine
    // significant digits were kept ("0.0000000000000000001234" became 0).
    const int kept = wholeDigits > 0 ? wholeDigits + 15 : significantDigits(fraction);
    if (dropped && kept < 9) return false;
    f += static_cast<Real>(static_cast<double>(fraction) * table[count]);
  } else if (pos < t.size() && t[pos] == '.') {
    ++pos;
  }
  if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
    ++pos;
    const bool negativeExponent = pos < t.size() && t[pos] == '-';
    if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) ++pos;
    if (pos >= t.size() || !isDigit(t[pos])) return false;
    std::uint64_t e;
    if (!digitsValue(t, pos, e)) return false;
    Real exponent = static_cast<Real>(e);
    if (negativeExponent) exponent = -exponent;
    f *= std::pow(static_cast<Real>(10.0), exponent);
  }
  if (pos != t.size()) return false;
  out = negative ? -f : f;
  return true;
}

} // namespace

float legacyFloat(std::string_view token, double exact, bool inDouble) {
  const auto rounded = static_cast<float>(exact);
  if (inDouble) {
    double d;
    if (!oldConversion(token, d) || !std::isfinite(d)) return rounded;
    const auto f = static_cast<float>(d);
    return std::isfinite(f) || !std::isfinite(rounded) ? f : rounded;
  }
  float f;
  if (!oldConversion(token, f)) return rounded;
  // 0e99 became 0 * inf; a finite number never becomes anything else but itself.
  if (!std::isfinite(f) && std::isfinite(rounded)) return rounded;
  return f;
}

bool parseCount(std::string_view t, std::uint64_t& count) {
  if (t.empty()) return false;
  count = 0;
  for (char c : t) {
    if (!isDigit(c)) return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    count = count > (max - digit) / 10 ? max : count * 10 + digit;
  }
  return true;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

std::string_view TextCursor::next() {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  const std::size_t begin = pos;
  while (pos < text.size() && text[pos] != '\n' && !isSpace(text[pos])) ++pos;
  return text.substr(begin, pos - begin);
}

bool TextCursor::lineDone() {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos >= text.size() || text[pos] == '\n';
}

bool TextCursor::nextLine() {
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) {
    pos = text.size();
    return false;
  }
  pos = end + 1;
  // A line end that is the last byte starts no line.
  if (pos >= text.size()) return false;
  ++lineNumber;
  return true;
}

std::size_t TextCursor::linesAfter() const {
  if (pos + 1 >= text.size()) return 0;
  // A line end that is the last byte starts no line.
  return static_cast<std::size_t>(
      std::count(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end() - 1, '\n'));
}

int SoupBuilder::addPosition(float x, float y, float z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
    return refuse(std::string(vertexName) + " " + std::to_string(data.positions.size()) +
                  " has a coordinate that is not finite.");
  data.positions.push_back(Vector(x, y, z));
  return 0;
}

int SoupBuilder::addFace(const std::vector<long long>& corners, long long vertexCount) {
  // The name is only built for a message: faces are many.
  auto name = [&] { return std::string(faceName) + " " + std::to_string(faceNumber); };
  if (corners.size() < 3) return refuse(name() + " has fewer than three vertices.");
  for (long long v : corners)
    if (v < 0 || v >= vertexCount)
      return refuse(name() + " refers to vertex " + std::to_string(v) + ", but the file defines " +
                    std::to_string(vertexCount) + ".");
  long long twice = -1;
  if (corners.size() == 3) {
    if (corners[0] == corners[1] || corners[0] == corners[2])
      twice = corners[0];
    else if (corners[1] == corners[2])
      twice = corners[1];
  } else {
    sorted.assign(corners.begin(), corners.end());
    std::sort(sorted.begin(), sorted.end());
    if (auto it = std::adjacent_find(sorted.begin(), sorted.end()); it != sorted.end()) twice = *it;
  }
  if (twice >= 0)
    return refuse(name() + " uses vertex " + std::to_string(twice) + " more than once.");
  ++faceNumber;
  auto corner = [](long long v) { return Index(static_cast<int>(v), -2, -2); };
  if (corners.size() == 3) {
    data.indices.push_back({corner(corners[0]), corner(corners[1]), corner(corners[2])});
    return 0;
  }
  ++data.splitPolygons;
  for (std::size_t k = 1; k + 1 < corners.size(); ++k)
    data.indices.push_back({corner(corners[0]), corner(corners[k]), corner(corners[k + 1])});
  return 0;
}

} // namespace Korvo::MeshImportParts

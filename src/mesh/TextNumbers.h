#pragma once
#include <string_view>

namespace Korvo {

// The number rules that every text mesh reader shares (OBJ, ASCII PLY, OFF, ASCII STL), so
// that a token means the same in every format and is refused for the same reasons.

enum class NumberRead {
  Ok,        // the whole token is one finite number
  Malformed, // not a number as a whole ("1.2.3", "1,5", "0x10", "", "12abc")
  NotFinite, // a number, but "nan", "inf" or beyond the range of doubles ("1e400")
};

// Reads a whole token as a double: the C library's decimal form ("-1.5e-3", ".5", "5."),
// with an optional leading '+'; values too small for a double read as 0 (or a
// subnormal) rather than failing. x is set only when the result is Ok.
NumberRead readNumber(std::string_view token, double& x);

// readNumber(token, x) == NumberRead::Ok.
bool parseDouble(std::string_view token, double& x);

} // namespace Korvo

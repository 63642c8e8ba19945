/*
 * Converts a text token to a double with from_chars, falling back to strtod when the value is out
 * of range.
 */
#include "TextNumbers.h"
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace Korvo {

NumberRead readNumber(std::string_view t, double& x) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  double value = 0.;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (end != t.data() + t.size()) return NumberRead::Malformed;
  // from_chars leaves value unset here for both extremes; strtod tells them apart: "1e-400" gives
  // 0 and passes, "1e400" gives infinity and fails below.
  if (ec == std::errc::result_out_of_range)
    value = std::strtod(std::string(t).c_str(), nullptr);
  else if (ec != std::errc())
    return NumberRead::Malformed;
  if (!std::isfinite(value)) return NumberRead::NotFinite;
  x = value;
  return NumberRead::Ok;
}

bool parseDouble(std::string_view token, double& x) {
  return readNumber(token, x) == NumberRead::Ok;
}

} // namespace Korvo

// Cent rounding and the plain decimal form of quantities in messages.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace tavrel {

// x to the cent, halves away from zero, in double precision (1.005 stays 1.00
// because 1.005 * 100 is just below 100.5).
inline double round2(double x) { return std::round(x * 100.0) / 100.0; }

// The shortest decimal that reads back as `v`, never with an exponent and
// without a fraction when whole: 2, 2.5, 0.25, -1.
inline std::string plain_number(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace tavrel

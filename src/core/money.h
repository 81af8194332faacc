// Money to the cent: every amount the core works out is rounded where it is
// computed; amounts as entered (unit prices, costs) are stored as they came.
#pragma once

#include <cmath>

namespace tavrel {

// x to the cent, halves away from zero, in double precision: x × 100 rounded,
// then divided by 100 (1.005 gives 1.00 because 1.005 × 100 is just below
// 100.5; 2.675 gives 2.68).
inline double round2(double x) { return std::round(x * 100.0) / 100.0; }

}  // namespace tavrel

// round2: to the cent with halves away from zero, on the double the
// multiplication gives (so 1.005, just below 100.5 cents, goes down).
#include <gtest/gtest.h>

#include "core/money.h"

namespace tavrel {
namespace {

TEST(Money, Round2TakesHalvesAwayFromZeroOnTheProductByAHundred) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {1.005, 1.0},  {2.675, 2.68},  {-2.675, -2.68},    {0.125, 0.13}, {-0.125, -0.13},
      {0.285, 0.28}, {10.004, 10.0}, {19.98 * 0.2, 4.0}, {0.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round2(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrel

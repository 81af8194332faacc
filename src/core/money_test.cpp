// round2: to the cent with halves away from zero, on the double the
// multiplication gives (so 1.005, just below 100.5 cents, goes down).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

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

// The front end rounds its discounts, fees and totals by the same table
// (ui/src/lib/money.test.ts), so a figure it shows is the one stored here.
TEST(Money, Round2AgreesWithTheFrontEndsTable) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/ui/src/lib/money.cases.json");
  ASSERT_TRUE(in) << "ui/src/lib/money.cases.json is missing";
  const auto table = nlohmann::json::parse(in);
  ASSERT_FALSE(table.at("cents").empty());
  for (const auto& c : table.at("cents")) {
    const double x = c.at(0);
    EXPECT_EQ(round2(x), c.at(1).get<double>()) << x;
  }
  ASSERT_FALSE(table.at("percent").empty());
  for (const auto& c : table.at("percent")) {
    const double base = c.at(0), percent = c.at(1);
    EXPECT_EQ(round2(base * percent / 100), c.at(2).get<double>()) << percent << " % of " << base;
  }
}

}  // namespace
}  // namespace tavrel

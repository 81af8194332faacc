// The page's print through the window: the paper the page names reaches the
// window's print, checked first; without a window that prints, the fixed
// refusal, after which the page prints by itself.
#include <gtest/gtest.h>

#include "support/shell_fixture.h"

namespace tavrel::testing {

TEST(NativePrint, ThePaperThePageNamesReachesTheWindow) {
  ShellFixture f;
  EXPECT_EQ(f.err("native_print", {{"paper", {{"width_mm", 50}, {"height_mm", 25}}}}),
            "native_print is only implemented on macOS");

  std::vector<std::optional<PrintPaper>> printed;
  f.app.window.print = [&](const std::optional<PrintPaper>& paper) { printed.push_back(paper); };
  EXPECT_TRUE(f.ok("native_print", {{"paper", {{"width_mm", 57.15}, {"height_mm", 31.75}}}}).is_null());
  EXPECT_TRUE(f.ok("native_print").is_null());
  EXPECT_TRUE(f.ok("native_print", {{"paper", nullptr}}).is_null());
  ASSERT_EQ(printed.size(), 3u);
  ASSERT_TRUE(printed[0]);
  EXPECT_EQ(printed[0]->width_mm, 57.15);
  EXPECT_EQ(printed[0]->height_mm, 31.75);
  EXPECT_FALSE(printed[1]);
  EXPECT_FALSE(printed[2]);

  // A paper no printer takes is refused before anything is printed.
  for (const json& paper : {json{{"width_mm", 0}, {"height_mm", 25}}, json{{"width_mm", 50}, {"height_mm", 2001}},
                            json{{"width_mm", -50}, {"height_mm", 25}}})
    EXPECT_EQ(f.err("native_print", {{"paper", paper}}), "The paper size must be between 10 and 2000 mm a side.")
        << paper.dump();
  EXPECT_EQ(f.err("native_print", {{"paper", {{"width_mm", 50}}}})
                .rfind("invalid args `paper` for command `native_print`", 0),
            0u);
  EXPECT_EQ(printed.size(), 3u);
}

}  // namespace tavrel::testing

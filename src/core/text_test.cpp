// trim_white_space: every Unicode white-space character is taken off both
// ends, whole UTF-8 sequences only; characters that share their first bytes
// with a space, and everything between the ends, stay.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace tavrel {
namespace {

TEST(Text, TrimTakesUnicodeWhiteSpaceOffBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\x85\xC2\xA0"
       "a"
       "\xE1\x9A\x80",
       "a"},  // U+0085, U+00A0, U+1680
      {"\xE2\x80\x80\xE2\x80\x8A"
       "a b"
       "\xE2\x80\xA8\xE2\x80\xA9",
       "a b"},  // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F"
       "a"
       "\xE3\x80\x80",
       "a"},  // U+202F, U+205F, U+3000
      {"a\xE3\x80\x80"
       "b",
       "a\xE3\x80\x80"
       "b"},  // inside: kept
      // Not white space though they start like it: zero-width space, em dash, U+00A9, U+3001.
      {"\xE2\x80\x8B"
       "a"
       "\xE2\x80\x94",
       "\xE2\x80\x8B"
       "a"
       "\xE2\x80\x94"},
      {"\xC2\xA9 a \xE3\x80\x81", "\xC2\xA9 a \xE3\x80\x81"},
      {"\x1F"
       "a"
       "\x1C",
       "\x1F"
       "a"
       "\x1C"},  // control characters that are not spaces
      // A lone continuation byte after a space is not eaten with it.
      {" \x80", "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, ADateIsARealCalendarDayInIsoFormWithinTheStoredYears) {
  struct Case {
    std::string in;
    bool date, date_time;
  };
  const Case cases[] = {
      {"2026-02-28", true, false},
      {"2024-02-29", true, false},  // a leap day
      {"1900-01-01", true, false},
      {"2999-12-31", true, false},
      {"2026-02-04 09:30", false, true},
      {"2026-02-04 23:59:59", false, true},
      {"2026-02-29", false, false},  // not a leap year
      {"2026-13-01", false, false},
      {"2026-00-10", false, false},
      {"2026-04-31", false, false},
      {"2026-1-1", false, false},
      {"122026-02-04", false, false},  // a date typed the wrong way round
      {"04-02-2026", false, false},
      {"1899-12-31", false, false},
      {"3000-01-01", false, false},
      {"9999-12-01", false, false},
      {"", false, false},
      {"2026-02-04T09:30", false, false},
      {"2026-02-04 24:00", false, false},
      {"2026-02-04 09:60", false, false},
      {"2026-02-04 9:30", false, false},
      {"2026-02-04 09:30:60", false, false},
      {"2026-02-30 10:00", false, false},
      {"+026-02-04", false, false},
      {"2026-02-04 ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::is_date(c.in), c.date) << c.in;
    EXPECT_EQ(text::is_date(c.in, true), c.date_time) << c.in;
  }
}

TEST(Text, LengthLimitsCountCharactersAndNameTheField) {
  const auto name = text::short_text("Name");
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += "\xC3\xA9";  // 200 characters in 400 bytes
  EXPECT_TRUE(text::within(letters, name));
  EXPECT_FALSE(text::within(letters + "e", name));
  EXPECT_TRUE(text::within(std::string(200, 'a'), name));
  EXPECT_FALSE(text::within(std::string(201, 'a'), name));
  EXPECT_EQ(text::refusal(name), "Name is too long (at most 200 characters).");
  EXPECT_EQ(text::refusal(text::long_text("Notes")), "Notes is too long (at most 10,000 characters).");
  EXPECT_EQ(text::refusal(text::date()), "Enter a real date (YYYY-MM-DD).");
  EXPECT_EQ(text::char_count("a\xE2\x80\x94\xF0\x9F\x98\x80"), 3u);
}

}  // namespace
}  // namespace tavrel

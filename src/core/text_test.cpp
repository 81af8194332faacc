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
      {"\xC2\x85\xC2\xA0" "a" "\xE1\x9A\x80", "a"},                          // U+0085, U+00A0, U+1680
      {"\xE2\x80\x80\xE2\x80\x8A" "a b" "\xE2\x80\xA8\xE2\x80\xA9", "a b"},  // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F" "a" "\xE3\x80\x80", "a"},                  // U+202F, U+205F, U+3000
      {"a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b"},                            // inside: kept
      // Not white space though they start like it: zero-width space, em dash, U+00A9, U+3001.
      {"\xE2\x80\x8B" "a" "\xE2\x80\x94", "\xE2\x80\x8B" "a" "\xE2\x80\x94"},
      {"\xC2\xA9 a \xE3\x80\x81", "\xC2\xA9 a \xE3\x80\x81"},
      {"\x1F" "a" "\x1C", "\x1F" "a" "\x1C"},  // control characters that are not spaces
      // A lone continuation byte after a space is not eaten with it.
      {" \x80", "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrel

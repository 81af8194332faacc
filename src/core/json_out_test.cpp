// The JSON writer's strings: escapes, and valid UTF-8 whatever the bytes.
#include "core/json_out.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace tavrel {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(JsonOut, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"ASCII and escapes", "a\"b\\c\n\t\x01", "a\\\"b\\\\c\\n\\t\\u0001"},
      {"well-formed 2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"Latin-1 byte", "caf\xE9", "caf" + R},
      {"Latin-1 byte before ASCII", "\xE9t\xE9", R + "t" + R},
      {"stray continuation bytes", "\x80\xBF", R + R},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF", R + R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"truncated at the end", "ab\xE2\x82", "ab" + R},
      {"truncated before ASCII",
       "\xF0\x9F\x98"
       "x",
       R + "x"},
      {"bytes that never start a sequence", "\xF5\xFF\xFE", R + R + R},
      {"long runs around an escape and a bad byte", "a plain run of text\"then \xE9 more text, then \xC3\xA9",
       "a plain run of text\\\"then " + R + " more text, then \xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::string written = jsonout::quoted(c.in);
    EXPECT_EQ(written, "\"" + c.out + "\"") << c.what;
    EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), jsonout::valid_utf8(c.in)) << c.what;
  }
  EXPECT_EQ(jsonout::valid_utf8("caf\xE9 \xE2\x82\xAC"), "caf" + R + " \xE2\x82\xAC");
  // Inside parsed values too (object keys and nested strings).
  std::string out;
  jsonout::put_value(out, nlohmann::json{{"k\xFF", {"v\xC3"}}});
  EXPECT_EQ(out, "{\"k" + R + "\":[\"v" + R + "\"]}");
}

// Texts with escapes, plain runs and multi-byte characters in every mix are
// written as the JSON library writes them (both leave U+007F and above as they are).
TEST(JsonOut, WellFormedTextsMatchTheLibrarysEscaping) {
  const std::string pieces[] = {"a",     "plain run ", "\"",   "\\", "\n",       "\r\n",         "\t",
                                "\x01",  "\x1f",       "\x7f", "/",  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "<tag>", "\b\f"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), count(0, 12);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    ASSERT_EQ(jsonout::quoted(text), nlohmann::json(text).dump()) << nlohmann::json(text).dump();
  }
}

}  // namespace
}  // namespace tavrel

// The record rules: reading in object and array form, from values and from stored text, and writing.
#include <gtest/gtest.h>

#include "core/record.h"

namespace tavrel::test_records {

// Pins down how records declared with TAVREL_RECORD are read and written, using three small record
// types as subjects. Inputs go either through a parsed JSON value or straight from text, and the
// exact wording of the error, or "ok", is compared with the expected one. The two routes are
// tested apart because they differ: only the text route is checked for duplicate fields, trailing
// characters and nesting depth. Writing is checked on a whole record, then on single numbers and
// one quoted string.
struct Terms {
  std::string intake;
  std::string pickup;
};
TAVREL_RECORD(Terms, REQ(intake), REQ(pickup))

struct Mixed {
  int64_t id = 0;
  // Optional, yet not the same in both forms: an object may leave it out, while an array must fill
  // its place, so `[1]` is refused and `[1, null]` is accepted.
  std::optional<std::string> name;
  double amount = 0;
  bool flag = false;
  std::string note = "";
  uint16_t port = 587;
  nlohmann::json extra;
  std::vector<Terms> terms;
};
TAVREL_RECORD(Mixed, REQ(id), OPT(name), DEF(amount), DEF(flag), DEF(note), DEF(port), DEF(extra), DEF(terms))

struct Defaults {
  // Both initial values differ from an empty string and false, so a test can tell that a missing
  // field kept its initialiser and was not merely zeroed.
  std::string a = "x";
  bool b = true;
};
TAVREL_RECORD(Defaults, DEF(a), DEF(b))

using json = nlohmann::json;

// Turns the outcome into text so that one table can hold successes and failures alike. Only
// ReadError is caught; another exception would end the test as a failure.
std::string read_error_of_mixed(const json& v) {
  try {
    rec::from_value<Mixed>(v);
    return "ok";
  } catch (const rec::ReadError& e) {
    return e.text;
  }
}

TEST(Records, ValueReadingErrorsFollowTheRules) {
  // The integer rows separate wrong type from wrong range: 9223372036854775808 is one more than an
  // int64_t can hold, so it is still called an integer but an invalid value, as 70000 is for a
  // 16-bit port.
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({})", "missing field `id`"},
      {R"({"id": 1})", "ok"},
      {R"({"id": 2.5})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"id": "3"})", "invalid type: string \"3\", expected i64"},
      {R"({"id": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id": 1, "port": 70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"id": 1, "port": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"id": 1, "flag": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"id": 1, "note": null})", "invalid type: null, expected a string"},
      {R"({"id": 1, "extra": null, "name": null})", "ok"},
      // Keys are visited in byte order: "flag" is reported before "note" whatever the writing order.
      {R"({"note": 5, "flag": 1, "id": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id": 1, "unknown": {"deep": [1,2]}})", "ok"},
      {R"({"id": 1, "terms": [{"intake": "a"}]})", "missing field `pickup`"},
      {R"({"id": 1, "terms": {}})", "invalid type: map, expected a sequence"},
      {R"(true)", "invalid type: boolean `true`, expected struct Mixed"},
      {R"([])", "invalid length 0, expected struct Mixed with 8 elements"},
      {R"([1])", "invalid length 1, expected struct Mixed with 8 elements"},
      {R"([1, null])", "ok"},
      {R"([1, null, 2, true, "n", 1, null, [], 9])", "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error_of_mixed(json::parse(c.input)), c.error) << c.input;
}

TEST(Records, WritingKeepsDeclaredOrderAndNumberForms) {
  // The input is deliberately out of order, gives `terms` its inner record as an array and
  // `amount` as a whole number. The output must still follow the declaration, name the inner
  // fields and write 5 as 5.0.
  auto m = rec::from_value<Mixed>(json::parse(R"({"terms":[["a\"b","c\nd"]],"amount":5,"id":-7,"name":"Zoë"})"));
  EXPECT_EQ(rec::to_json(m), R"({"id":-7,"name":"Zoë","amount":5.0,"flag":false,"note":"","port":587,"extra":null,)"
                             R"("terms":[{"intake":"a\"b","pickup":"c\nd"}]})");
  // The rows sit on both sides of the switch to exponent form: 1e15 is written out in full and
  // 1e16 is not, 0.00001 is plain and 1.5e-7 is not.
  struct Case {
    double v;
    const char* text;
  } reals[] = {{0, "0.0"},
               {5, "5.0"},
               {12.5, "12.5"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1e-5, "0.00001"},
               {1.5e-7, "1.5e-7"},
               {1e15, "1000000000000000.0"},
               {1e16, "1e+16"},
               {1.25e20, "1.25e+20"},
               {-2.5, "-2.5"},
               // Amounts of cents, whole numbers and the values just past them.
               {39.99, "39.99"},
               {0.05, "0.05"},
               {-0.01, "-0.01"},
               {1.005, "1.005"},
               {-7, "-7.0"},
               {999999999999.99, "999999999999.99"},
               {1e12 + 0.01, "1000000000000.01"},
               {123456789.125, "123456789.125"},
               {-0.0, "-0.0"},
               {std::numeric_limits<double>::quiet_NaN(), "null"},
               {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : reals) EXPECT_EQ(jsonout::real_text(c.v), c.text);
  EXPECT_EQ(jsonout::quoted("\x01\t/é"), "\"\\u0001\\t/é\"");
}

TEST(Records, TextReadingRefusesDuplicatesAndTrailingCharacters) {
  // Cuts the message at " at line", so the table need not repeat positions. A message without that
  // part is kept whole, since `find` then returns npos.
  auto err = [](std::string_view text) {
    try {
      rec::from_text<Terms>(text);
      return std::string("ok");
    } catch (const rec::ReadError& e) {
      return e.text.substr(0, e.text.find(" at line"));
    }
  };
  EXPECT_EQ(err(" \n{\"intake\":\"a\",\"pickup\":\"b\"}\n "), "ok");
  EXPECT_EQ(err(R"({"intake":"a","intake":"b","pickup":"c"})"), "duplicate field `intake`");
  EXPECT_EQ(err(R"({"intake":"a","pickup":"b"} x)"), "trailing characters");
  EXPECT_EQ(err(""), "EOF while parsing a value");
  EXPECT_EQ(err(R"(["a","b","c"])"), "trailing characters");
  EXPECT_EQ(err(R"(["a"])"), "invalid length 1, expected struct Terms with 2 elements");
  EXPECT_EQ(err("5"), "invalid type: integer `5`, expected struct Terms");
  // The brackets are never closed and do not fit Terms either, but the depth limit is the error
  // expected.
  std::string deep(200, '[');
  EXPECT_EQ(err(deep), "recursion limit exceeded");
  auto d = rec::from_text<Defaults>("[]");
  EXPECT_EQ(d.a, "x");
  EXPECT_TRUE(d.b);
  // The position that `err` strips is checked here. FAIL is reached only when the wrong type of
  // `intake` raises no error.
  try {
    rec::from_text<Terms>("{\n\"intake\": 1}");
    FAIL();
  } catch (const rec::ReadError& e) {
    EXPECT_NE(e.text.find(" at line "), std::string::npos);
  }
}

}  // namespace tavrel::test_records

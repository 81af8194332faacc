// Text helpers shared by every area.
#include "core/text.h"

#include <chrono>
#include <cstddef>

#include "core/error.h"

namespace tavrel::text {

namespace {

// Length of the UTF-8 sequence of a Unicode white-space character at the start
// (or end, when `at_end`) of `s`; 0 when there is none.
size_t white_space_at(std::string_view s, bool at_end) {
  static constexpr std::string_view kSpaces[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",      // U+0085
      "\xC2\xA0",      // U+00A0
      "\xE1\x9A\x80",  // U+1680
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..U+200A
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",                                  // U+2028, U+2029, U+202F
      "\xE2\x81\x9F",                                                                  // U+205F
      "\xE3\x80\x80",                                                                  // U+3000
  };
  for (auto sp : kSpaces)
    if (at_end ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (size_t n = white_space_at(s, false)) s.remove_prefix(n);
  while (size_t n = white_space_at(s, true)) s.remove_suffix(n);
  return s;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// The number of `width` digits at `s[at]`; -1 when they are not all digits.
int digits_at(std::string_view s, size_t at, size_t width) {
  if (s.size() < at + width) return -1;
  int n = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

}  // namespace

bool is_date(std::string_view s, bool with_time) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  const int y = digits_at(s, 0, 4), m = digits_at(s, 5, 2), d = digits_at(s, 8, 2);
  if (y < kFirstYear || y > kLastYear || m < 0 || d < 0) return false;
  using namespace std::chrono;
  if (!year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok()) return false;
  if (!with_time) return s.size() == 10;
  if (s.size() != 16 && s.size() != 19) return false;
  if (s[10] != ' ' || s[13] != ':') return false;
  const int hh = digits_at(s, 11, 2), mm = digits_at(s, 14, 2);
  if (hh < 0 || hh > 23 || mm < 0 || mm > 59) return false;
  if (s.size() == 16) return true;
  const int ss = digits_at(s, 17, 2);
  return s[16] == ':' && ss >= 0 && ss <= 59;
}

bool within(std::string_view s, const Limit& limit) {
  switch (limit.form) {
    case Form::Date:
      return is_date(s);
    case Form::DateTime:
      return is_date(s, true);
    case Form::Text:
      break;
  }
  // A text of no more bytes than the limit has no more characters either.
  return limit.max_chars == 0 || s.size() <= limit.max_chars || char_count(s) <= limit.max_chars;
}

std::string too_long(const Limit& limit) {
  const std::string digits = std::to_string(limit.max_chars);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return std::string(limit.label) + " is too long (at most " + grouped + " characters)";
}

std::string refusal(const Limit& limit) {
  return limit.form == Form::Text ? too_long(limit) + "." : std::string(kNotADate);
}

void check(std::string_view s, const Limit& limit) {
  if (!within(s, limit)) throw AppError::message(refusal(limit));
}

}  // namespace tavrel::text

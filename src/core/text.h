// Text helpers shared by every area: trimming, and the length limits of the
// texts the core stores.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::text {

// `s` without leading and trailing Unicode white space (the characters with
// the White_Space property, in UTF-8); what is inside is kept as it is.
std::string_view trim_white_space(std::string_view s);

// The most characters of a stored text: names, titles, labels, subjects,
// codes and addresses; and notes, faults, diagnoses, descriptions, message
// and template bodies and signature terms.
inline constexpr size_t kShortLimit = 200;
inline constexpr size_t kLongLimit = 10000;

// What a stored text must be: at most `max_chars` characters (none while 0),
// with the field's name as it starts a sentence ("Name", "Reported fault");
// or a calendar date in ISO form, with its time where the field has one.
enum class Form { Text, Date, DateTime };
struct Limit {
  size_t max_chars = 0;
  std::string_view label;
  Form form = Form::Text;
  constexpr explicit operator bool() const { return max_chars > 0 || form != Form::Text; }
};
constexpr Limit short_text(std::string_view label) { return {kShortLimit, label}; }
constexpr Limit long_text(std::string_view label) { return {kLongLimit, label}; }
// "YYYY-MM-DD"; "YYYY-MM-DD HH:MM" with optional ":SS".
constexpr Limit date() { return {0, {}, Form::Date}; }
constexpr Limit date_time() { return {0, {}, Form::DateTime}; }

inline constexpr std::string_view kNotADate = "Enter a real date (YYYY-MM-DD).";
// The years a stored date may have.
inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2999;

// Whether `s` is a real calendar date "YYYY-MM-DD" of a year from kFirstYear
// to kLastYear, followed by " HH:MM" or " HH:MM:SS" when `with_time`.
bool is_date(std::string_view s, bool with_time = false);

// Characters (Unicode code points) of UTF-8 text.
size_t char_count(std::string_view s);

// Whether `s` keeps to the limit (always, without one).
bool within(std::string_view s, const Limit& limit);

// "{label} is too long (at most {max_chars} characters)", the count with
// thousands separators and without a closing full stop.
std::string too_long(const Limit& limit);

// The sentence refusing a text that breaks the limit: too_long() with its
// full stop, or kNotADate.
std::string refusal(const Limit& limit);

// Throws AppError with refusal() when `s` breaks the limit.
void check(std::string_view s, const Limit& limit);

}  // namespace tavrel::text

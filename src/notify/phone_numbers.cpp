// The number an SMS goes to (see phone_numbers.h), with libphonenumber for the
// national numbers and ICU for the country's name in the refusal.
#include "notify/phone_numbers.h"

#include <fmt/format.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <optional>

#include "core/error.h"
#include "core/text.h"

namespace tavrel::notify {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The spaces and punctuation people write inside a number: ASCII space,
// hyphen, full stop, brackets and slash; the no-break and thin spaces and the
// Unicode dashes a copied number brings. Its length in bytes, or 0.
size_t separator_at(std::string_view s) {
  static constexpr std::string_view kSeparators[] = {
      " ",
      "-",
      ".",
      "(",
      ")",
      "/",
      "\xC2\xA0",  // U+00A0 no-break space
      "\xE2\x80\x89",
      "\xE2\x80\xAF",  // U+2009 thin space, U+202F narrow no-break space
      "\xE2\x80\x90",
      "\xE2\x80\x91",
      "\xE2\x80\x92",
      "\xE2\x80\x93",
      "\xE2\x80\x94",  // U+2010..U+2014
      "\xE2\x88\x92",  // U+2212 minus sign
  };
  for (auto sep : kSeparators)
    if (s.starts_with(sep)) return sep.size();
  return 0;
}

// The digits of `s` when it holds only digits and separators; nullopt otherwise.
std::optional<std::string> digits_only(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    if (s.front() >= '0' && s.front() <= '9') {
      out += s.front();
      s.remove_prefix(1);
    } else if (size_t n = separator_at(s)) {
      s.remove_prefix(n);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string country_name(std::string_view country) {
  std::string code(country);
  icu::UnicodeString name;
  icu::Locale("", code.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
  std::string out;
  name.toUTF8String(out);
  return out.empty() || out == code ? code : out;
}

[[noreturn]] void unreadable(std::string_view typed, std::string_view country) {
  auto* util = PhoneNumberUtil::GetInstance();
  const int code = util->GetCountryCodeForRegion(std::string(country));
  if (code == 0)
    throw AppError::message(
        fmt::format("The phone number \"{}\" can't be read: write it with its country code, starting with +.", typed));
  throw AppError::message(
      fmt::format("The phone number \"{}\" isn't one Tavrel can read for the shop's country ({}): write it with "
                  "its country code, starting with +{}.",
                  typed, country_name(country), code));
}

}  // namespace

std::string international_number(std::string_view typed, std::string_view country) {
  const std::string_view s = text::trim_white_space(typed);
  std::optional<std::string_view> after_prefix;
  if (s.starts_with("+"))
    after_prefix = s.substr(1);
  else if (s.starts_with("00"))
    after_prefix = s.substr(2);
  if (after_prefix) {
    auto digits = digits_only(*after_prefix);
    if (!digits || digits->empty())
      throw AppError::message(fmt::format(
          "The phone number \"{}\" can't be read: after its + it may hold only digits, spaces and punctuation.",
          typed));
    return "+" + *digits;
  }
  // Letters (a number spelt "0800 FLOWERS") and extensions are the library's
  // to read, not an SMS gateway's: only digits and separators go further.
  if (!digits_only(s) || s.empty()) unreadable(typed, country);
  auto* util = PhoneNumberUtil::GetInstance();
  PhoneNumber n;
  if (util->Parse(std::string(s), std::string(country), &n) != PhoneNumberUtil::NO_PARSING_ERROR ||
      util->IsPossibleNumberWithReason(n) != PhoneNumberUtil::IS_POSSIBLE)
    unreadable(typed, country);
  std::string out;
  util->Format(n, PhoneNumberUtil::E164, &out);
  return out;
}

bool written_as_number(std::string_view from) {
  const std::string_view s = text::trim_white_space(from);
  if (s.starts_with("+")) return true;
  return !s.empty() && digits_only(s).has_value();
}

}  // namespace tavrel::notify

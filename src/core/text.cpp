// Text helpers shared by every area.
#include "core/text.h"

#include <cstddef>

namespace tavrel::text {

namespace {

// Length of the UTF-8 sequence of a Unicode white-space character at the start
// (or end, when `at_end`) of `s`; 0 when there is none.
size_t white_space_at(std::string_view s, bool at_end) {
  static constexpr std::string_view kSpaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ",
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

}  // namespace tavrel::text

// Compact JSON writing with the number and escaping rules of the command boundary.
#pragma once
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavrel::jsonout {

// Shortest round-trip form; integral values keep ".0"; exponent form outside
// 1e-5..1e16; NaN and infinities become null.
void put_real(std::string& out, double v);
// Quoted, with \" \\ \b \t \n \f \r and \u00xx escapes; everything else as
// UTF-8 bytes, a byte sequence that is not valid UTF-8 written as U+FFFD.
void put_string(std::string& out, std::string_view s);
// The text with each ill-formed UTF-8 sequence (stray or missing continuation
// bytes, overlong forms, surrogates, values above U+10FFFF) replaced by U+FFFD,
// one replacement per maximal ill-formed part.
std::string valid_utf8(std::string_view s);
void put_int(std::string& out, int64_t v);
void put_uint(std::string& out, uint64_t v);
inline void put_bool(std::string& out, bool b) { out += b ? "true" : "false"; }
inline void put_null(std::string& out) { out += "null"; }
// Makes room for `extra` more bytes, never less than doubling when it has
// to grow, so that repeated calls keep appends amortised.
inline void reserve_more(std::string& out, size_t extra) {
  const size_t want = out.size() + extra;
  if (want > out.capacity()) out.reserve(std::max(want, 2 * out.capacity()));
}
// A parsed value written compactly, object keys in ascending byte order.
void put_value(std::string& out, const nlohmann::json& v);
// The same for a value that keeps its objects' keys in the order they were read.
void put_value(std::string& out, const nlohmann::ordered_json& v);

std::string real_text(double v);  // put_real into a fresh string
std::string quoted(std::string_view s);

}  // namespace tavrel::jsonout

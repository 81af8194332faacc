// Compact JSON writing with the number and escaping rules of the command boundary.
#include "core/json_out.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavrel::jsonout {

void put_real(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Whole numbers and amounts of cents, the usual values, go without the
  // general conversion. Below 1e12 neighbouring doubles lie far closer than a
  // cent, so a value that two decimals give back exactly has no shorter form.
  const double mag = std::fabs(v);
  if (mag < 1e12) {
    const double cents = std::nearbyint(mag * 100);
    if (cents / 100 == mag) {
      const auto whole = static_cast<int64_t>(cents) / 100;
      const auto frac = static_cast<int>(static_cast<int64_t>(cents) % 100);
      char buf[24];
      char* o = buf;
      if (v < 0) *o++ = '-';
      o = std::to_chars(o, buf + sizeof buf, whole).ptr;
      *o++ = '.';
      *o++ = static_cast<char>('0' + frac / 10);
      if (frac % 10 != 0) *o++ = static_cast<char>('0' + frac % 10);
      out.append(buf, static_cast<size_t>(o - buf));
      return;
    }
  }
  // Shortest digits in scientific form: [-]d[.ddd]e[+-]XX. The digits and
  // the text are put together in stack buffers: numbers are written for
  // every money field of every row, so nothing here allocates.
  char sci[40];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  const bool neg = *p == '-';
  if (neg) ++p;
  char digits[24];
  size_t nd = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  ++p;  // the exponent's sign and digits follow
  const bool exp_neg = *p == '-';
  int exp = 0;
  std::from_chars(p + 1, sci_end, exp);
  if (exp_neg) exp = -exp;

  // At most 1 + 5 + 17 digits plus sign, point and ".0" in the fixed form.
  char buf[48];
  char* o = buf;
  if (neg) *o++ = '-';
  auto put = [&](const char* from, size_t n) {
    std::memcpy(o, from, n);
    o += n;
  };
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      put("0.", 2);
      std::memset(o, '0', static_cast<size_t>(-exp - 1));
      o += -exp - 1;
      put(digits, nd);
    } else {
      const size_t int_len = static_cast<size_t>(exp) + 1;
      if (nd <= int_len) {
        put(digits, nd);
        std::memset(o, '0', int_len - nd);
        o += int_len - nd;
        put(".0", 2);
      } else {
        put(digits, int_len);
        *o++ = '.';
        put(digits + int_len, nd - int_len);
      }
    }
  } else {
    *o++ = digits[0];
    if (nd > 1) {
      *o++ = '.';
      put(digits + 1, nd - 1);
    }
    *o++ = 'e';
    *o++ = exp < 0 ? '-' : '+';
    o = std::to_chars(o, buf + sizeof buf, exp < 0 ? -exp : exp).ptr;
  }
  out.append(buf, static_cast<size_t>(o - buf));
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at s[i] (1 for ASCII), or
// 0 with `bad` set to the number of bytes of the ill-formed part to replace.
size_t utf8_length(std::string_view s, size_t i, size_t& bad) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = at(i);
  if (b < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char c = i + k < s.size() ? at(i + k) : 0;
    bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) {
      bad = k;
      return 0;
    }
  }
  return len;
}

// Walks a text: `ascii` gets each ASCII byte, `other` each multi-byte
// sequence, with U+FFFD in place of each ill-formed part.
template <class Ascii, class Other>
void each_utf8(std::string_view s, Ascii ascii, Other other) {
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0;
    size_t len = utf8_length(s, i, bad);
    if (len == 0) {
      other(kReplacement);
      i += bad;
    } else if (len == 1) {
      ascii(s[i++]);
    } else {
      other(s.substr(i, len));
      i += len;
    }
  }
}

// The bytes of the eight at p that need a look of their own (a control
// character, quote, backslash or byte of a multi-byte sequence), as the high
// bit of each; 0 when the eight go out as they are. The lowest set bit marks
// the first such byte exactly (only bytes after it may be marked falsely).
inline uint64_t special_bytes(const char* p) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  // The high bit of each byte of v below n, for bytes below 0x80 (the zero-byte test).
  auto below = [](uint64_t v, uint64_t n) { return (v - ones * n) & ~v; };
  return (below(x, 0x20) | below(x ^ (ones * '"'), 1) | below(x ^ (ones * '\\'), 1) | x) & highs;
}

}  // namespace

void put_string(std::string& out, std::string_view s) {
  reserve_more(out, s.size() + 2);
  out += '"';
  // Bytes that need nothing done to them are appended a run at a time.
  size_t run = 0;
  auto flush = [&](size_t end) { out.append(s.data() + run, end - run); };
  for (size_t i = 0; i < s.size();) {
    if (std::endian::native == std::endian::little && i + 8 <= s.size()) {
      const uint64_t special = special_bytes(s.data() + i);
      if (special == 0) {
        i += 8;
        continue;
      }
      i += static_cast<size_t>(std::countr_zero(special)) / 8;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t bad = 0;
      if (size_t len = utf8_length(s, i, bad)) {
        i += len;  // well-formed: stays in the run
        continue;
      }
      flush(i);
      out += kReplacement;
      i += bad;
      run = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
      }
    }
    run = ++i;
  }
  flush(s.size());
  out += '"';
}

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  each_utf8(
      s, [&](char ch) { out += ch; }, [&](std::string_view piece) { out += piece; });
  return out;
}

void put_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

void put_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

namespace {

// Either kind of parsed value: objects are written in the order they iterate in.
template <class Json>
void put_any(std::string& out, const Json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
      out += "null";
      break;
    case T::boolean:
      put_bool(out, v.template get<bool>());
      break;
    case T::number_integer:
      put_int(out, v.template get<int64_t>());
      break;
    case T::number_unsigned:
      put_uint(out, v.template get<uint64_t>());
      break;
    case T::number_float:
      put_real(out, v.template get<double>());
      break;
    case T::string:
      put_string(out, v.template get_ref<const std::string&>());
      break;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        put_any(out, e);
      }
      out += ']';
      break;
    }
    case T::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        put_string(out, k);
        out += ':';
        put_any(out, e);
      }
      out += '}';
      break;
    }
    case T::binary:
    case T::discarded:
      out += "null";
      break;
  }
}

}  // namespace

void put_value(std::string& out, const nlohmann::json& v) { put_any(out, v); }
void put_value(std::string& out, const nlohmann::ordered_json& v) { put_any(out, v); }

std::string real_text(double v) {
  std::string s;
  put_real(s, v);
  return s;
}

std::string quoted(std::string_view s) {
  std::string out;
  put_string(out, s);
  return out;
}

}  // namespace tavrel::jsonout

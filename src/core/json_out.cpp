// Compact JSON writing with the number and escaping rules of the command boundary.
#include "core/json_out.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
  // Shortest digits in scientific form: [-]d[.ddd]e[+-]XX
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  bool neg = sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = std::stoi(std::string(sci.substr(epos + 1)));
  if (neg) out += '-';
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else {
      size_t int_len = static_cast<size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len, std::string::npos);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    out += std::to_string(exp < 0 ? -exp : exp);
  }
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

}  // namespace

void put_string(std::string& out, std::string_view s) {
  out += '"';
  // Bytes that need nothing done to them are appended a run at a time.
  size_t run = 0;
  auto flush = [&](size_t end) { out.append(s.data() + run, end - run); };
  for (size_t i = 0; i < s.size();) {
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
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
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
  each_utf8(s, [&](char ch) { out += ch; }, [&](std::string_view piece) { out += piece; });
  return out;
}

void put_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_value(std::string& out, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: out += "null"; break;
    case T::boolean: put_bool(out, v.get<bool>()); break;
    case T::number_integer: put_int(out, v.get<int64_t>()); break;
    case T::number_unsigned: put_uint(out, v.get<uint64_t>()); break;
    case T::number_float: put_real(out, v.get<double>()); break;
    case T::string: put_string(out, v.get_ref<const std::string&>()); break;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        put_value(out, e);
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
        put_value(out, e);
      }
      out += '}';
      break;
    }
    case T::binary:
    case T::discarded: out += "null"; break;
  }
}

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

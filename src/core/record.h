// Declares the records of the command boundary once and derives their JSON
// reading (object and array forms, from a parsed value or from stored text),
// their writing, and sample values for tests from that one field list.
//
//   struct SignatureTerms { std::string intake; std::string pickup; };
//   TAVREL_RECORD(SignatureTerms, REQ(intake), REQ(pickup))
//
// Member types give the JSON type: int64_t, double, bool, std::string,
// uint16_t/uint32_t/uint64_t, nlohmann::json (nlohmann::ordered_json where the
// order of an object's keys is kept), std::vector<X>,
// std::map<std::string, X>, std::optional<X> and other records.
// Presence: REQ (must be present, not null), OPT (std::optional: missing or
// null is none), OMIT (an optional the array form may leave off at its end),
// DEF (may be missing and keeps the member's initial value; null refused).
// A stored text declares its length limit, or its form as a date, with its field:
//   REQ(name).short_text("Name"), OPT(notes).long_text("Notes"), REQ(due_at).date()
// and check_texts() refuses a value that breaks it. An optional date may be
// empty.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/json_out.h"
#include "core/text.h"

namespace tavrel::rec {

using json = nlohmann::json;

enum class Presence { Required, Optional, Omissible, Default };

template <class S, class M>
struct Field {
  std::string_view key;
  M S::*ptr;
  Presence presence;
  text::Limit limit{};  // of a text member (or of each text in a list of them): its length or its form
  constexpr Field short_text(std::string_view label) const { return with(text::short_text(label)); }
  constexpr Field long_text(std::string_view label) const { return with(text::long_text(label)); }
  constexpr Field date() const { return with(text::date()); }
  constexpr Field date_time() const { return with(text::date_time()); }
  constexpr Field with(text::Limit l) const {
    Field f = *this;
    f.limit = l;
    return f;
  }
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view key, M S::*ptr, Presence p) {
  return {key, ptr, p};
}

template <class S, class Tuple>
struct Desc {
  std::string_view name;
  Tuple fields;
};
template <class S, class Tuple>
constexpr Desc<S, Tuple> desc(std::string_view name, Tuple t) {
  return {name, t};
}

// A reading failure; the text follows the record rules word for word.
struct ReadError {
  std::string text;
};

template <class T>
concept Record = requires {
  record_describe(static_cast<const T*>(nullptr));
};

template <class T>
constexpr auto describe() {
  return record_describe(static_cast<const T*>(nullptr));
}

// The field list as one object with static storage: code run for each row or
// value refers to it in place instead of building the list on its stack.
template <class T>
inline constexpr auto descriptor = describe<T>();

// A member holding any JSON value, with its objects' keys sorted or in the order read.
template <class T>
inline constexpr bool is_json_value = std::is_same_v<T, json> || std::is_same_v<T, nlohmann::ordered_json>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class T>
struct is_map<std::map<std::string, T>> : std::true_type {};

// "null", "boolean `true`", "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string unexpected(const json& v);

// Key marker under which the text reader keeps a repeated key of an object.
// It starts with a byte that is never valid UTF-8, so no parsed key (the
// command arguments' included) can look like it.
inline constexpr std::string_view kDupPrefix =
    "\xff"
    "dup\xff";

// ---------------------------------------------------------------- reading

void read_value(const json& v, int64_t& out);
void read_value(const json& v, double& out);
void read_value(const json& v, bool& out);
void read_value(const json& v, std::string& out);
void read_value(const json& v, uint16_t& out);
void read_value(const json& v, uint32_t& out);
void read_value(const json& v, uint64_t& out);
inline void read_value(const json& v, json& out) { out = v; }
inline void read_value(const json& v, nlohmann::ordered_json& out) { out = nlohmann::ordered_json(v); }

template <class T>
void read_value(const json& v, std::optional<T>& out);
template <class T>
void read_value(const json& v, std::vector<T>& out);
template <class T>
void read_value(const json& v, std::map<std::string, T>& out);
template <Record T>
void read_value(const json& v, T& out);

template <class T>
void read_value(const json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T inner{};
  read_value(v, inner);
  out = std::move(inner);
}

template <class T>
void read_value(const json& v, std::vector<T>& out) {
  if (!v.is_array()) throw ReadError{"invalid type: " + unexpected(v) + ", expected a sequence"};
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    T item{};
    read_value(e, item);
    out.push_back(std::move(item));
  }
}

template <class T>
void read_value(const json& v, std::map<std::string, T>& out) {
  if (!v.is_object()) throw ReadError{"invalid type: " + unexpected(v) + ", expected a map"};
  out.clear();
  // A key repeated in stored text is kept under a marker; the later entry wins.
  for (const auto& [k, e] : v.items()) {
    if (k.starts_with(kDupPrefix)) continue;
    T item{};
    read_value(e, item);
    out[k] = std::move(item);
  }
  for (const auto& [k, e] : v.items()) {
    if (!k.starts_with(kDupPrefix)) continue;
    T item{};
    read_value(e, item);
    out[k.substr(kDupPrefix.size())] = std::move(item);
  }
}

template <Record T>
void read_value(const json& v, T& out) {
  constexpr const auto& d = descriptor<T>;
  constexpr size_t n = std::tuple_size_v<decltype(d.fields)>;
  const std::string name(d.name);
  if (v.is_object()) {
    bool seen[n > 0 ? n : 1] = {};
    for (const auto& [key, val] : v.items()) {
      std::string_view k = key;
      if (k.starts_with(kDupPrefix)) {
        std::string_view real = k.substr(kDupPrefix.size());
        bool known = false;
        std::apply([&](const auto&... f) { ((known = known || f.key == real), ...); }, d.fields);
        if (known) throw ReadError{"duplicate field `" + std::string(real) + "`"};
        continue;
      }
      size_t i = 0;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (f.key == k) {
                    using M = std::remove_reference_t<decltype(out.*(f.ptr))>;
                    if (val.is_null() && f.presence != Presence::Required && f.presence != Presence::Default) {
                      if constexpr (is_optional<M>::value) (out.*(f.ptr)).reset();
                    } else {
                      read_value(val, out.*(f.ptr));
                    }
                    seen[i] = true;
                  }
                  ++i;
                }(),
                ...);
          },
          d.fields);
    }
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!seen[i] && f.presence == Presence::Required)
                  throw ReadError{"missing field `" + std::string(f.key) + "`"};
                ++i;
              }(),
              ...);
        },
        d.fields);
    return;
  }
  if (v.is_array()) {
    const size_t len = v.size();
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (i < len) {
                  read_value(v[i], out.*(f.ptr));
                } else if (f.presence != Presence::Default && f.presence != Presence::Omissible) {
                  throw ReadError{"invalid length " + std::to_string(i) + ", expected struct " + name + " with " +
                                  std::to_string(n) + " elements"};
                }
                ++i;
              }(),
              ...);
        },
        d.fields);
    if (len > n) throw ReadError{"invalid length " + std::to_string(len) + ", expected fewer elements in array"};
    return;
  }
  throw ReadError{"invalid type: " + unexpected(v) + ", expected struct " + name};
}

// Reads a record from a parsed value; throws ReadError.
template <Record T>
T from_value(const json& v) {
  T out{};
  read_value(v, out);
  return out;
}

// Stored text and argument texts nest fewer than this many containers.
inline constexpr size_t kNestingLimit = 128;

// Parses stored text for the record readers: repeated keys are kept under a
// marker, nesting is limited to 127 levels; throws ReadError whose text ends
// with " at line L column C".
json parse_text(std::string_view text);

// Parses JSON text as nlohmann's parser does (a repeated key keeps its last
// value) within the same nesting limit. Text that is not JSON, or nests
// deeper, gives a discarded value; `too_deep` then tells which.
json parse_bounded(std::string_view text, bool* too_deep = nullptr);
// The same, keeping each object's keys in the order of the text (a repeated
// key stays where it first appeared, with its last value).
nlohmann::ordered_json parse_bounded_ordered(std::string_view text, bool* too_deep = nullptr);
std::string position_suffix(std::string_view text, size_t offset);

// Reads a record from stored text; throws ReadError (text ends with the position).
template <Record T>
T from_text(std::string_view text) {
  json v = parse_text(text);
  size_t first = text.find_first_not_of(" \t\n\r");
  if (!v.is_object() && !v.is_array()) {
    constexpr auto d = describe<T>();
    throw ReadError{"invalid type: " + unexpected(v) + ", expected struct " + std::string(d.name) +
                    position_suffix(text, first == std::string_view::npos ? text.size() : first + 1)};
  }
  try {
    T out{};
    if (v.is_array() && v.size() > std::tuple_size_v<decltype(describe<T>().fields)>)
      throw ReadError{"trailing characters"};
    read_value(v, out);
    return out;
  } catch (ReadError& e) {
    e.text += position_suffix(text, text.size());
    throw;
  }
}

// ---------------------------------------------------------------- writing

inline void write_value(std::string& out, int64_t v) { jsonout::put_int(out, v); }
inline void write_value(std::string& out, double v) { jsonout::put_real(out, v); }
inline void write_value(std::string& out, bool v) { jsonout::put_bool(out, v); }
inline void write_value(std::string& out, const std::string& v) { jsonout::put_string(out, v); }
inline void write_value(std::string& out, uint16_t v) { jsonout::put_uint(out, v); }
inline void write_value(std::string& out, uint32_t v) { jsonout::put_uint(out, v); }
inline void write_value(std::string& out, uint64_t v) { jsonout::put_uint(out, v); }
inline void write_value(std::string& out, const json& v) { jsonout::put_value(out, v); }
inline void write_value(std::string& out, const nlohmann::ordered_json& v) { jsonout::put_value(out, v); }

template <class T>
void write_value(std::string& out, const std::optional<T>& v);
template <class T>
void write_value(std::string& out, const std::vector<T>& v);
template <class T>
void write_value(std::string& out, const std::map<std::string, T>& v);
template <Record T>
void write_value(std::string& out, const T& v);

template <class T>
void write_value(std::string& out, const std::optional<T>& v) {
  if (v)
    write_value(out, *v);
  else
    out += "null";
}

// A list of records: after the first element the text is reserved for the
// rest at that element's size, so a long list is not copied as it grows.
template <class T>
void write_value(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ',';
    const size_t before = out.size();
    write_value(out, v[i]);
    if (i == 0 && v.size() > 1) jsonout::reserve_more(out, (out.size() - before + 1) * (v.size() - 1) + 1);
  }
  out += ']';
}

template <class T>
void write_value(std::string& out, const std::map<std::string, T>& v) {
  out += '{';
  bool first = true;
  for (const auto& [k, e] : v) {
    if (!first) out += ',';
    first = false;
    jsonout::put_string(out, k);
    out += ':';
    write_value(out, e);
  }
  out += '}';
}

// The text written before each field's value: `{"key":` for the first,
// `,"key":` for the others; made once per record type, so a row's keys are
// one append each.
template <Record T>
const auto& key_texts() {
  static const auto texts = [] {
    constexpr auto d = describe<T>();
    std::array<std::string, std::tuple_size_v<decltype(d.fields)>> out;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                out[i] = i == 0 ? "{" : ",";
                jsonout::put_string(out[i], f.key);
                out[i] += ':';
                ++i;
              }(),
              ...);
        },
        d.fields);
    return out;
  }();
  return texts;
}

template <Record T>
void write_value(std::string& out, const T& v) {
  constexpr const auto& d = descriptor<T>;
  if constexpr (std::tuple_size_v<decltype(d.fields)> == 0) {
    out += "{}";
  } else {
    const auto& keys = key_texts<T>();
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                out += keys[i++];
                write_value(out, v.*(f.ptr));
              }(),
              ...);
        },
        d.fields);
    out += '}';
  }
}

// Compact JSON text of any writable value (records, lists, scalars).
template <class T>
std::string to_json(const T& v) {
  std::string out;
  write_value(out, v);
  return out;
}

// The same value as a parsed JSON value (for tests and for storing inside other JSON).
template <class T>
json to_value(const T& v) {
  return json::parse(to_json(v));
}

// ---------------------------------------------------------------- text limits

// A record whose over-long texts its command handles itself (the import skips
// such a row with a message instead of refusing the whole call): the argument
// check leaves it to the command.
template <class T>
inline constexpr bool texts_checked_by_command = false;

// The limit of the first text of `v` that breaks it (none when all keep to
// theirs); `limit` applies to a text value itself (a command's plain text
// argument).
template <class T>
std::optional<text::Limit> text_over_limit(const T& v, text::Limit limit = {}) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!text::within(v, limit)) return limit;
  } else if constexpr (is_optional<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::string>) {
      // An optional date left empty is no date, as a missing one.
      if (v && v->empty() && limit.form != text::Form::Text) return std::nullopt;
    }
    if (v) return text_over_limit(*v, limit);
  } else if constexpr (is_vector<T>::value) {
    for (const auto& e : v)
      if (auto over = text_over_limit(e, limit)) return over;
  } else if constexpr (is_map<T>::value) {
    for (const auto& [k, e] : v)
      if (auto over = text_over_limit(e, limit)) return over;
  } else if constexpr (Record<T>) {
    std::optional<text::Limit> over;
    std::apply([&](const auto&... f) { ((over = over ? over : text_over_limit(v.*(f.ptr), f.limit)), ...); },
               descriptor<T>.fields);
    return over;
  }
  return std::nullopt;
}

// Refuses a value holding a text that breaks its limit: "{Field} is too long
// (at most N characters)." or "Enter a real date (YYYY-MM-DD).". Records
// marked texts_checked_by_command, and lists of them, are left to their command.
template <class T>
void check_texts(const T& v, text::Limit limit = {}) {
  if constexpr (is_vector<T>::value) {
    if constexpr (Record<typename T::value_type>) {
      if constexpr (texts_checked_by_command<typename T::value_type>) return;
    }
  }
  if (auto over = text_over_limit(v, limit)) throw AppError::message(text::refusal(*over));
}

// One text inside a value of some type, for tests that try every text a
// command takes: where it is (a JSON pointer), its limit (none when no limit
// is declared), and how to put a text there into a sample of the type.
struct TextSpot {
  std::string path;
  text::Limit limit;
  bool checked_by_command = false;
  std::function<void(json& value, const json& text)> put;
};

template <class T>
json sample();

template <class T>
void text_spots(std::vector<TextSpot>& out, text::Limit limit = {}, bool by_command = false) {
  if constexpr (std::is_same_v<T, std::string>) {
    out.push_back({"", limit, by_command, [](json& v, const json& t) { v = t; }});
  } else if constexpr (is_optional<T>::value) {
    std::vector<TextSpot> inner;
    text_spots<typename T::value_type>(inner, limit, by_command);
    for (auto& s : inner) {
      auto put = s.put;
      s.put = [put](json& v, const json& t) {
        if (v.is_null()) v = sample<typename T::value_type>();
        put(v, t);
      };
      out.push_back(std::move(s));
    }
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    std::vector<TextSpot> inner;
    text_spots<E>(inner, limit, by_command || texts_checked_by_command<E>);
    for (auto& s : inner) {
      auto put = s.put;
      s.path = "/0" + s.path;
      s.put = [put](json& v, const json& t) {
        if (!v.is_array() || v.empty()) v = json::array({sample<E>()});
        put(v[0], t);
      };
      out.push_back(std::move(s));
    }
  } else if constexpr (is_map<T>::value) {
    using E = typename T::mapped_type;
    std::vector<TextSpot> inner;
    text_spots<E>(inner, limit, by_command);
    for (auto& s : inner) {
      auto put = s.put;
      s.path = "/k" + s.path;
      s.put = [put](json& v, const json& t) {
        if (!v.is_object() || !v.contains("k")) {
          v = json::object();
          v["k"] = sample<E>();
        }
        put(v["k"], t);
      };
      out.push_back(std::move(s));
    }
  } else if constexpr (Record<T>) {
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.ptr))>;
                std::vector<TextSpot> inner;
                text_spots<M>(inner, f.limit, by_command);
                for (auto& s : inner) {
                  auto put = s.put;
                  std::string key(f.key);
                  s.path = "/" + key + s.path;
                  s.put = [put, key](json& v, const json& t) {
                    if (!v.is_object()) v = sample<T>();
                    if (!v.contains(key)) v[key] = nullptr;
                    put(v[key], t);
                  };
                  out.push_back(std::move(s));
                }
              }(),
              ...);
        },
        descriptor<T>.fields);
  }
}

// ---------------------------------------------------------------- samples

// A value of the type that its reader accepts: required fields filled,
// optional ones null, defaulted ones left out. Used by tests that call every
// command with well-formed arguments.
template <class T>
json sample() {
  if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else if constexpr (std::is_same_v<T, double>) {
    return 1.5;
  } else if constexpr (std::is_integral_v<T>) {
    return 1;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "x";
  } else if constexpr (is_json_value<T>) {
    return json::object();
  } else if constexpr (is_optional<T>::value) {
    return nullptr;
  } else if constexpr (is_vector<T>::value) {
    return json::array();
  } else if constexpr (is_map<T>::value) {
    return json::object();
  } else {
    static_assert(Record<T>, "sample of an unsupported type");
    json o = json::object();
    constexpr auto d = describe<T>();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.ptr))>;
                if (f.presence == Presence::Required) o[std::string(f.key)] = sample<M>();
              }(),
              ...);
        },
        d.fields);
    return o;
  }
}

// Field keys in declared order (for tests of key order).
template <Record T>
std::vector<std::string> field_keys() {
  std::vector<std::string> keys;
  std::apply([&](const auto&... f) { (keys.emplace_back(f.key), ...); }, describe<T>().fields);
  return keys;
}

}  // namespace tavrel::rec

// Field helpers for TAVREL_RECORD; S is the record type inside the macro.
#define REQ(m) ::tavrel::rec::field(#m, &S::m, ::tavrel::rec::Presence::Required)
#define OPT(m) ::tavrel::rec::field(#m, &S::m, ::tavrel::rec::Presence::Optional)
#define OMIT(m) ::tavrel::rec::field(#m, &S::m, ::tavrel::rec::Presence::Omissible)
#define DEF(m) ::tavrel::rec::field(#m, &S::m, ::tavrel::rec::Presence::Default)
// Same, with a JSON key that differs from the member name.
#define REQ_K(m, key) ::tavrel::rec::field(key, &S::m, ::tavrel::rec::Presence::Required)
#define OPT_K(m, key) ::tavrel::rec::field(key, &S::m, ::tavrel::rec::Presence::Optional)
#define DEF_K(m, key) ::tavrel::rec::field(key, &S::m, ::tavrel::rec::Presence::Default)

// Declares the field list of a record; use in the record's own namespace.
#define TAVREL_RECORD(Type, ...)                                           \
  inline constexpr auto record_describe(const Type*) {                     \
    using S = Type;                                                        \
    return ::tavrel::rec::desc<Type>(#Type, std::make_tuple(__VA_ARGS__)); \
  }

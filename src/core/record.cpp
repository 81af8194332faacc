// Scalar readers, the "unexpected value" words and the stored-text parser of the record rules.
#include "core/record.h"

#include <cmath>
#include <limits>

namespace tavrel::rec {

// Supplies the middle of the "invalid type" and "invalid value" messages. Scalars carry their
// value, so -3 gives "integer `-3`", while arrays and objects give only their kind. Binary and
// discarded values reach the default branch.
std::string unexpected(const json& v) {
  using T = json::value_t;
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case T::number_float: {
      // The writer has no text for a non-finite number; name it here.
      const double d = v.get<double>();
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
      return "floating point `" + jsonout::real_text(d) + "`";
    }
    case T::string:
      return "string " + jsonout::quoted(v.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    default:
      return "unit value";
  }
}

namespace {
[[noreturn]] void type_error(const json& v, const char* expected) {
  throw ReadError{"invalid type: " + unexpected(v) + ", expected " + expected};
}
// For a value of the right kind that lies outside the range: 70000 read as uint16_t gives "invalid
// value: integer `70000`, expected u16", while a string there goes to type_error.
[[noreturn]] void value_error(const json& v, const char* expected) {
  throw ReadError{"invalid value: " + unexpected(v) + ", expected " + expected};
}

template <class U>
U read_unsigned(const json& v, const char* word) {
  // This test must come first, because is_number_integer() is also true for unsigned values.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<U>::max()) value_error(v, word);
    return static_cast<U>(n);
  }
  // A value built in code (not parsed) holds a non-negative integer as signed.
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    // The sign is tested before the cast: -1 cast to uint64_t becomes the largest 64-bit value,
    // which would pass the range check when U is uint64_t.
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<U>::max()) value_error(v, word);
    return static_cast<U>(n);
  }
  type_error(v, word);
}
}  // namespace

void read_value(const json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    // Compared as unsigned, before the cast: 9223372036854775808 is one above the int64_t maximum
    // and would turn negative if it were converted first.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) value_error(v, "i64");
    out = static_cast<int64_t>(n);
    return;
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return;
  }
  type_error(v, "i64");
}

// Every number argument ends up as money, a quantity, a rate or a duration:
// an infinite or undefined one is refused here, before any command sees it.
void read_value(const json& v, double& out) {
  if (v.is_number_float()) {
    out = v.get<double>();
    if (!std::isfinite(out)) value_error(v, "a finite f64");
  } else if (v.is_number_unsigned()) {
    // Integers are accepted for a double, but above 2^53 the conversion may round to a
    // neighbouring value.
    out = static_cast<double>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    out = static_cast<double>(v.get<int64_t>());
  } else {
    type_error(v, "f64");
  }
}

void read_value(const json& v, bool& out) {
  if (!v.is_boolean()) type_error(v, "a boolean");
  out = v.get<bool>();
}

void read_value(const json& v, std::string& out) {
  if (!v.is_string()) type_error(v, "a string");
  out = v.get<std::string>();
}

// The assignment happens only after read_unsigned returns, so a refused value leaves `out` as it
// was. The same holds for the two overloads below.
void read_value(const json& v, uint16_t& out) { out = read_unsigned<uint16_t>(v, "u16"); }
void read_value(const json& v, uint32_t& out) { out = read_unsigned<uint32_t>(v, "u32"); }
void read_value(const json& v, uint64_t& out) { out = read_unsigned<uint64_t>(v, "u64"); }

std::string position_suffix(std::string_view text, size_t offset) {
  size_t line = 1, col = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(col);
}

namespace {

// Builds a value like nlohmann's DOM parser, but keeps a repeated object key
// under a marker (so record readers can refuse it) and limits the depth.
class MarkingSax : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;
  size_t error_pos = 0;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return put(nullptr); }
  bool start_object(std::size_t) override {
    // The empty container is stored in its parent first, so that last_ points at its place in the
    // tree when push() opens it.
    if (!put(json::object())) return false;
    return push();
  }
  bool key(string_t& k) override {
    json& obj = *stack_.back();
    // A third occurrence gets the same marked key as the second and replaces it:
    // {"a":1,"a":2,"a":3} keeps 1 under "a" and 3 under the marked key.
    key_ = obj.contains(k) ? std::string(kDupPrefix) + k : k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!put(json::array())) return false;
    return push();
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) override {
    error_pos = pos;
    std::string what = ex.what();
    if (token.empty() || what.find("unexpected end of input") != std::string::npos)
      error = stack_.empty() && !started_ ? "EOF while parsing a value" : "EOF while parsing a value";
    // An error after a complete top-level value, as in "1 2", finds the stack empty and started_
    // set, so it is reported as trailing characters.
    if (error.empty()) error = stack_.empty() && started_ ? "trailing characters" : "expected value";
    return false;
  }

 private:
  // The open containers, outermost first, as pointers into root. They stay valid because only the
  // innermost one receives values: an array can reallocate its elements only after their own
  // containers have been closed and popped.
  std::vector<json*> stack_;
  // Set by key() and used by the next put(). A nested object may overwrite it, since its own slot
  // in the parent has been filled by then.
  std::string key_;
  // The value put() stored last; push() must run straight after put(), before another value moves
  // it.
  json* last_ = nullptr;
  bool started_ = false;

  bool put(json v) {
    if (stack_.empty()) {
      started_ = true;
      root = std::move(v);
      last_ = &root;
      return true;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      last_ = &parent.back();
    } else {
      json& slot = parent[key_];
      slot = std::move(v);
      last_ = &slot;
    }
    return true;
  }
  bool push() {
    // With 127 containers open, 127 + 1 reaches the limit of 128, so the 128th is refused.
    // Returning false stops the parse.
    if (stack_.size() + 1 >= kNestingLimit) {
      error = "recursion limit exceeded";
      return false;
    }
    stack_.push_back(last_);
    return true;
  }
};

}  // namespace

json parse_text(std::string_view text) {
  if (text.find_first_not_of(" \t\n\r") == std::string_view::npos)
    throw ReadError{"EOF while parsing a value" + position_suffix(text, text.size())};
  MarkingSax sax;
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, /*strict=*/true,
                            /*ignore_comments=*/false);
  if (!ok) {
    std::string msg = sax.error.empty() ? "expected value" : sax.error;
    throw ReadError{msg + position_suffix(text, sax.error_pos)};
  }
  // The move is spelled out because root is a member, which a plain return would copy.
  return std::move(sax.root);
}

namespace {

// Shared by the sorted and the ordered JSON types, so both follow the same depth rule and the same
// way of reporting failure.
template <class Json>
Json bounded(std::string_view text, bool* too_deep) {
  bool deep = false;
  // The parser keeps its own stack, so deep text cannot exhaust the thread's;
  // a container at the limit is skipped and the whole text refused.
  Json v = Json::parse(
      text.begin(), text.end(),
      [&](int depth, typename Json::parse_event_t event, Json&) {
        // The outermost container has depth 0, so the 128th nested one arrives with depth 127 and
        // sets the flag, the same bound as in MarkingSax::push().
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<size_t>(depth) + 1 >= kNestingLimit)
          deep = true;
        // Once the flag is set, every later event is turned down too, so nothing more is kept.
        return !deep;
      },
      /*allow_exceptions=*/false);
  // Written on success as well. A discarded result with false here means the text is not JSON.
  if (too_deep) *too_deep = deep;
  // Without this, text with a skipped container could come back as a valid value lacking that
  // part.
  if (deep) return Json(json::value_t::discarded);
  return v;
}

}  // namespace

json parse_bounded(std::string_view text, bool* too_deep) { return bounded<json>(text, too_deep); }

nlohmann::ordered_json parse_bounded_ordered(std::string_view text, bool* too_deep) {
  return bounded<nlohmann::ordered_json>(text, too_deep);
}

}  // namespace tavrel::rec

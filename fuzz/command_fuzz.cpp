// The fuzzer over the command boundary. An input is a command name on one
// line and its argument text on the next, as the page sends them (no second
// line: the name alone, sent without arguments). More such pairs may follow,
// up to four calls, so that what one command stores is read by the next; the
// shop is set back after the whole input. Argument text is read as the
// bridge reads it (the nesting limit included; an input with text the bridge
// refuses is not kept), then the dispatcher decodes, checks the owner's
// session and runs the command on the fuzzed shop.
//
// Whatever the input, the answer must be a result or one error text, all in
// valid UTF-8, and a request the table knows is never answered "not found".
// An "internal error" answer counts as a find too: it means a body let a
// library's exception through instead of answering a clear text. A find
// aborts, and the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.h"
#include "fuzz/fuzz_shop.h"

namespace {

using tavrel::fuzzing::json;
using tavrel::fuzzing::Shop;

Shop& shop() {
  static Shop s;
  return s;
}

[[noreturn]] void report_find(std::string_view name, std::string_view what, std::string_view answer) {
  std::fprintf(stderr, "\n[fuzz] %.*s: %.*s\n[fuzz] answer: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(what.size()), what.data(), static_cast<int>(answer.size()), answer.data());
  std::abort();
}

void check_answer(const std::string& name, const std::optional<tavrel::commands::Outcome>& out) {
  if (!out) {
    if (tavrel::commands::table().find(name)) report_find(name, "a known command was answered as unknown", "");
    return;
  }
  json value;
  try {
    value = json::parse(out->json);
  } catch (const json::exception& e) {
    report_find(name, std::string("the answer is not JSON in UTF-8: ") + e.what(), out->json);
  }
  if (out->ok) return;
  if (!value.is_string() || value.get_ref<const std::string&>().empty())
    report_find(name, "an error answer that is not one error text", out->json);
  if (value.get_ref<const std::string&>().starts_with("internal error:"))
    report_find(name, "an internal error reached the caller", out->json);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  shop();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kMaxCalls = 4;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  auto next_line = [&rest]() -> std::optional<std::string_view> {
    if (rest.empty()) return std::nullopt;
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
  };
  std::vector<std::pair<std::string, json>> calls;
  while (calls.size() < kMaxCalls) {
    auto name = next_line();
    if (!name) break;
    json args;  // null: a request without arguments
    if (auto text = next_line()) {
      args = tavrel::rec::parse_bounded(*text);
      if (args.is_discarded()) return -1;  // the bridge answers these itself
    }
    calls.emplace_back(std::string(*name), std::move(args));
  }
  for (auto& [name, args] : calls) {
    shop().confine(name, args);
    check_answer(name, shop().call(name, args));
  }
  shop().settle();
  return 0;
}

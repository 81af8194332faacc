#include "shell/language.h"

#include <string_view>

namespace tavrel::shell {

namespace {

bool names_no_language(std::string_view value) {
  const std::string_view name = value.substr(0, value.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

}  // namespace

std::optional<std::string> system_language(const EnvReader& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') continue;
    if (names_no_language(value)) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace tavrel::shell

#include "shell/language.h"

#include <locale.h>

#include <string_view>

namespace tavrel::shell {

namespace {

bool names_no_language(std::string_view value) {
  const std::string_view name = value.substr(0, value.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

}  // namespace

bool c_library_has_locale(const char* name) {
  // newlocale sets nothing of the process's own locale, so this asks without changing it.
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

std::optional<std::string> system_language(const EnvReader& env, const LocaleCheck& installed) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') continue;
    // A locale the C library can't set leaves the window's toolkit in "C" as if none were named.
    if (names_no_language(value) || !installed(value)) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace tavrel::shell

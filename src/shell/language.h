// The language the system names for the person using it, as the C library reads it from the
// environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrel::shell {

// Reads one environment variable: its value, or null when it is not set.
using EnvReader = std::function<const char*(const char* name)>;

// Whether the C library can set the locale of this name for every category (it is installed).
using LocaleCheck = std::function<bool(const char* name)>;
bool c_library_has_locale(const char* name);

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("en_GB.UTF-8"), or none
// when none is, or when that one names no language the C library can use: "C" or "POSIX", with
// or without a codeset or modifier ("C.UTF-8"), or a locale that `installed` says it can't set
// (the window's toolkit then falls back to "C" itself).
std::optional<std::string> system_language(const EnvReader& env, const LocaleCheck& installed = c_library_has_locale);

}  // namespace tavrel::shell

// The language the system names for the person using it, as the C library reads it from the
// environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrel::shell {

// Reads one environment variable: its value, or null when it is not set.
using EnvReader = std::function<const char*(const char* name)>;

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("en_GB.UTF-8"), or none
// when none is, or when that one names no language: "C" or "POSIX", with or without a codeset or
// modifier ("C.UTF-8").
std::optional<std::string> system_language(const EnvReader& env);

}  // namespace tavrel::shell

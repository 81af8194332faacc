#include "shell/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavrel::shell {
namespace {

struct Case {
  std::map<std::string, std::string> env;
  std::optional<std::string> language;
};

// The locales a system of the table below has installed.
bool installed(const char* name) {
  const std::string n = name;
  return n == "en_GB.UTF-8" || n == "de_DE.UTF-8" || n == "fr_FR.UTF-8" || n == "en_IE.UTF-8" || n == "ca_ES.UTF-8" ||
         n == "Cy" || n.starts_with("C");
}

TEST(SystemLanguage, TheFirstSetVariableDecides) {
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"LANG", "en_GB.UTF-8"}}, "en_GB.UTF-8"},
      {{{"LANG", "C"}}, std::nullopt},
      {{{"LANG", "POSIX"}}, std::nullopt},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "C.utf8"}}, std::nullopt},
      {{{"LANG", "C@euro"}}, std::nullopt},
      // A language whose name merely starts with C names one.
      {{{"LANG", "ca_ES.UTF-8"}}, "ca_ES.UTF-8"},
      {{{"LANG", "Cy"}}, "Cy"},
      // LC_ALL overrides the others, and LC_MESSAGES overrides LANG, whichever way they point.
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, std::nullopt},
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "C"}}, "de_DE.UTF-8"},
      {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "C"}}, "fr_FR.UTF-8"},
      {{{"LC_MESSAGES", "POSIX"}, {"LANG", "en_GB.UTF-8"}}, std::nullopt},
      // An empty value counts as not set.
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_IE.UTF-8"}}, "en_IE.UTF-8"},
      {{{"LC_ALL", ""}, {"LANG", ""}}, std::nullopt},
      // Other categories don't name the language of messages.
      {{{"LC_TIME", "en_GB.UTF-8"}, {"LANG", "C"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(system_language(env, installed), c.language) << shown;
  }
}

// A locale the C library can't set names no language: the window's toolkit says "Locale not
// supported by C library" and falls back to "C", so the shop's locale decides as under LANG=C.
TEST(SystemLanguage, ALocaleTheCLibraryCantSetCountsAsNone) {
  const auto only_c = [](const char* name) {
    return std::string(name).starts_with("C") || std::string(name) == "POSIX";
  };
  const Case cases[] = {
      {{{"LANG", "en_GB.UTF-8"}}, std::nullopt},
      {{{"LANG", "de_DE.UTF-8"}}, std::nullopt},
      // The first set variable decides: an uninstalled one is not passed over for the next.
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, std::nullopt},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(system_language(env, only_c), c.language) << c.env.begin()->second;
  }
  // The C library's own answer: "C" is always there, a made-up language never is.
  EXPECT_TRUE(c_library_has_locale("C"));
  EXPECT_TRUE(c_library_has_locale("POSIX"));
  EXPECT_FALSE(c_library_has_locale("zz_ZZ.UTF-8"));
  const auto lang = [](const char* name) -> const char* {
    return std::string_view(name) == "LANG" ? "zz_ZZ.UTF-8" : nullptr;
  };
  EXPECT_EQ(system_language(lang), std::nullopt);
}

}  // namespace
}  // namespace tavrel::shell

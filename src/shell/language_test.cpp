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
    EXPECT_EQ(system_language(env), c.language) << shown;
  }
}

}  // namespace
}  // namespace tavrel::shell

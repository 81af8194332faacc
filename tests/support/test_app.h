// A fresh migrated database in a temporary folder with every state a command
// can take, and calling commands through the dispatcher as the front end
// does. Free of GoogleTest, so the benchmarks use it too; the tests' TestApp
// (support.h) adds checking calls.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/registry.h"
#include "support/temp_dir.h"

namespace tavrel::testing {

using json = nlohmann::json;

struct CommandApp {
  TempDir dir;
  std::unique_ptr<DbState> db;
  SessionState session;
  AppHandle app;
  StartupTimings timings{12, 34};
  CallingWindow window;
  commands::Services services;

  CommandApp();
  CommandApp(const CommandApp&) = delete;
  CommandApp& operator=(const CommandApp&) = delete;

  // The answer of one command: its parsed result or its error string.
  struct Answer {
    bool ok;
    json value;
    std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
  };
  Answer call(std::string_view name, const json& args = json::object());
  // Signs in directly (bypassing passwords) with the given role and permissions.
  void sign_in_as(int64_t id, std::string role, json permissions = json::object());
};

}  // namespace tavrel::testing

// A fresh migrated database in a temporary folder with every state a command
// can take, and calling commands through the dispatcher as the front end
// does. Free of GoogleTest, so the benchmarks use it too; the tests' TestApp
// (support.h) adds checking calls.
//
// This header stays clear of the command table so that a change to the table
// rebuilds only the suites that use it. The application handle, start-up
// timings, calling window and command services are declared here but
// defined with the table: a suite that reaches them includes
// support/test_app_internals.h.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/db_state.h"
#include "staff/session.h"
#include "support/temp_dir.h"

namespace tavrel {
struct AppHandle;
struct StartupTimings;
struct CallingWindow;
namespace commands {
struct Services;
}
}  // namespace tavrel

namespace tavrel::testing {

using json = nlohmann::json;

struct CommandApp {
  TempDir dir;
  std::unique_ptr<DbState> db;
  SessionState session;

 private:
  // Holds what the references below name; declared first so it exists
  // before they are bound.
  struct Held;
  std::unique_ptr<Held> held_;

 public:
  AppHandle& app;
  StartupTimings& timings;
  CallingWindow& window;
  commands::Services& services;

  CommandApp();
  ~CommandApp();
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

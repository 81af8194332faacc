// Shared test helpers: a temporary folder, a fresh migrated database, and
// calling commands through the dispatcher as the front end does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "commands/registry.h"
#include "db/db.h"

namespace tavrel::testing {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("tavrel-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// A fresh database in a temporary folder with every state a command can take.
struct TestApp {
  TempDir dir;
  std::unique_ptr<DbState> db;
  SessionState session;
  AppHandle app;
  StartupTimings timings{12, 34};
  CallingWindow window;
  commands::Services services;

  TestApp() {
    db = std::make_unique<DbState>(db::open(dir.path / "tavrel.db"));
    app.data_dir = dir.path;
    services = {db.get(), &session, &app, &timings, &window};
  }

  // Runs a command; the answer is parsed (result or error string).
  struct Answer {
    bool ok;
    json value;
    std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
  };
  Answer call(std::string_view name, const json& args = json::object()) {
    auto out = commands::dispatch_command(services, name, args);
    if (!out) return {false, json("Command " + std::string(name) + " not found")};
    return {out->ok, json::parse(out->json)};
  }
  // Runs a command that must succeed and returns its result.
  json ok(std::string_view name, const json& args = json::object()) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.error();
    return a.value;
  }
  // Runs a command that must fail and returns its error text.
  std::string err(std::string_view name, const json& args = json::object()) {
    auto a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.value.dump();
    return a.error();
  }
  // Signs in directly (bypassing passwords) with the given role and permissions.
  void sign_in_as(int64_t id, std::string role, json permissions = json::object()) {
    session::set_signed_in(session, id, std::move(role), std::move(permissions));
  }
};

}  // namespace tavrel::testing

// Shared test helpers: a temporary folder, a fresh migrated database, and
// calling commands through the dispatcher as the front end does, with calls
// that check their outcome.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>

#include "db/db.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tavrel::testing {

namespace fs = std::filesystem;

struct TestApp : CommandApp {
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
};

}  // namespace tavrel::testing

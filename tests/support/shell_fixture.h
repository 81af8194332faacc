// A bridge over a fresh test database with recording stand-ins for the
// desktop (opener, reveal, restart, updater), for the shell's unit tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/acl.h"
#include "shell/bridge.h"
#include "shell/config.h"
#include "support/support.h"
#include "support/test_app_internals.h"

namespace tavrel::testing {

using shell::Bridge;
using shell::Caller;
using shell::Reply;

// A bridge over a fresh database with recording stand-ins for the desktop.
struct ShellFixture {
  TestApp app;
  std::vector<std::string> opened, revealed;
  std::atomic<int> restarts{0};
  std::vector<std::pair<int64_t, std::string>> posted;
  std::function<void(const json&, const std::function<void(const json&)>&)> install;
  std::unique_ptr<Bridge> bridge;

  ShellFixture() {
    shell::Builtins b;
    b.open_url = [this](const std::string& u, std::string*) {
      opened.push_back(u);
      return true;
    };
    b.reveal = [this](const std::filesystem::path& p, std::string* err) {
      if (p == "/missing") {
        *err = "Path does not exist: /missing";
        return false;
      }
      revealed.push_back(p.string());
      return true;
    };
    b.restart = [this] { ++restarts; };
    b.updater_check = [](const json&) { return json(nullptr); };
    b.updater_install = [this](const json& a, const std::function<void(const json&)>& p) { install(a, p); };
    bridge = std::make_unique<Bridge>(app.services, shell::app_config(), shell::ShellAcl::standard(), b);
  }

  Reply call(std::string_view name, const json& args = json::object(), Caller caller = {}) {
    return bridge->handle(name, args, caller, [this](int64_t id, std::string p) { posted.emplace_back(id, p); });
  }
  // The error text of a refused call.
  std::string err(std::string_view name, const json& args = json::object(), Caller caller = {}) {
    auto r = call(name, args, caller);
    EXPECT_FALSE(r.ok) << name << " answered " << r.json;
    return json::parse(r.json).get<std::string>();
  }
  json ok(std::string_view name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.json;
    return json::parse(r.json);
  }
};

}  // namespace tavrel::testing

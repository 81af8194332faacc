// A fresh database and the dispatcher, for tests and benchmarks.
#include "support/test_app.h"

#include <cstdlib>

#include "commands/registry.h"
#include "db/db.h"

namespace tavrel::testing {

struct CommandApp::Held {
  AppHandle app;
  StartupTimings timings{12, 34};
  CallingWindow window;
  commands::Services services;
};

CommandApp::CommandApp()
    : held_(std::make_unique<Held>()),
      app(held_->app),
      timings(held_->timings),
      window(held_->window),
      services(held_->services) {
  // No test reaches a real outside service: unless a test points it at its
  // own peer, the card-payment service is a closed loopback port.
  setenv("TAVREL_CARD_API_BASE", "http://127.0.0.1:9/v1", 0);
  db = std::make_unique<DbState>(db::open(dir.path / "tavrel.db"));
  app.data_dir = dir.path;
  services = {db.get(), &session, &app, &timings, &window};
}

CommandApp::~CommandApp() = default;

CommandApp::Answer CommandApp::call(std::string_view name, const json& args) {
  auto out = commands::dispatch_command(services, name, args);
  if (!out) return {false, json("Command " + std::string(name) + " not found")};
  return {out->ok, json::parse(out->json)};
}

void CommandApp::sign_in_as(int64_t id, std::string role, json permissions) {
  session::set_signed_in(session, id, std::move(role), std::move(permissions));
}

}  // namespace tavrel::testing

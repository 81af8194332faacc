// A read answered while another command waits on an outside service that says
// nothing: get_settings over the browser host while a card-service request is
// held the whole time (_Command), beside the same read with nothing held
// (_Bare). The tests tell "at once" by order and by share of the wait; these
// are the times:
//
//   build/tavrel_bench --benchmark_filter=Peers
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "pos/payments.h"
#include "shell/serve.h"
#include "staff/employees.h"
#include "support/env_guard.h"
#include "support/peer.h"
#include "support/shell_fixture.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;

// The browser host over a fresh shop whose card service never answers.
struct SilentCardShop {
  tavrel::testing::Peer card{"card_service.py"};
  tavrel::testing::EnvGuard env;
  tavrel::testing::ShellFixture f;
  std::string token = std::string(64, 'b');
  shell::Host host{*f.bridge, token};
  int port = 0;
  std::thread serving;
  std::atomic<bool> holding{false};
  std::thread holder;

  SilentCardShop() {
    env.set("TAVREL_CARD_API_BASE", card.url("/v1"));
    card.set_control({{"mode", "silent"}});
    const int64_t owner = employees::create_employee(*f.app.db, NewEmployee{"Olive", "owner", std::nullopt});
    f.app.sign_in_as(owner, "owner");
    f.app.call("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", "sk_test_bench"}}}});
    port = host.bind(0);
    serving = std::thread([this] { host.run(); });
    while (!host.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SilentCardShop() {
    hold(false);
    host.stop();
    serving.join();
  }

  json invoke(const std::string& cmd, const json& args = json::object()) const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    auto r = c.Post("/invoke", {{"Authorization", "Bearer " + token}}, json{{"cmd", cmd}, {"args", args}}.dump(),
                    "application/json");
    return r ? json::parse(r->body) : json{{"err", "(no answer)"}};
  }

  // While on, one test of the card key after another waits on the silent service.
  void hold(bool on) {
    if (on == holding) return;
    holding = on;
    if (!on) {
      card.stop();  // the waiting request ends at once
      holder.join();
      return;
    }
    holder = std::thread([this] {
      while (holding) invoke("test_payment_key");
    });
    while (card.records().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

SilentCardShop& shop() {
  static SilentCardShop* s = new SilentCardShop;  // outlives the runs; the process ends with it
  return *s;
}

void BM_Peers_ReadWhileAServiceIsSilent_Bare(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(shop().invoke("get_settings"));
}

void BM_Peers_ReadWhileAServiceIsSilent_Command(benchmark::State& st) {
  SilentCardShop& s = shop();
  s.hold(true);
  for (auto _ : st) benchmark::DoNotOptimize(s.invoke("get_settings"));
}

// The held command is started once and kept waiting, so the read with nothing
// held is registered (and runs) first.
BENCHMARK(BM_Peers_ReadWhileAServiceIsSilent_Bare)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Peers_ReadWhileAServiceIsSilent_Command)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

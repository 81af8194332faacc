// The command frame's own cost: dispatching a trivial command (name lookup,
// argument decoding, the body, result encoding), the bridge's routing in
// front of it, and encoding a large list of records.
#include <benchmark/benchmark.h>

#include <memory>

#include "commands/registry.h"
#include "shell/bridge.h"
#include "staff/staff_records.h"
#include "support/test_app_internals.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;

// The test app (a fresh database in a temporary folder) with a bridge in front.
struct BenchApp : testing::CommandApp {
  std::unique_ptr<shell::Bridge> bridge =
      std::make_unique<shell::Bridge>(services, shell::app_config(), shell::ShellAcl::standard(), shell::Builtins{});
};

BenchApp& bench_app() {
  static BenchApp a;
  return a;
}

// No arguments, no database: the frame alone.
void BM_DispatchStartupTimings(benchmark::State& state) {
  auto& a = bench_app();
  const json args = json::object();
  for (auto _ : state) {
    auto out = commands::dispatch_command(a.services, "startup_timings", args);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchStartupTimings);

// Two arguments decoded, then refused by the guard (nobody signed in).
void BM_DispatchDecodeAndGuard(benchmark::State& state) {
  auto& a = bench_app();
  const json args = json::parse(R"({"id": 12, "active": true, "ignored": [1, 2, 3]})");
  for (auto _ : state) {
    auto out = commands::dispatch_command(a.services, "set_employee_active", args);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchDecodeAndGuard);

// The bridge's routing and the parse of the request text in front of the frame.
void BM_BridgeRequest(benchmark::State& state) {
  auto& a = bench_app();
  const std::string request = R"({"cmd":"startup_timings","args":{}})";
  for (auto _ : state) {
    json msg = json::parse(request);
    auto r = a.bridge->handle(msg["cmd"].get<std::string>(), msg["args"], shell::Caller{}, nullptr);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BridgeRequest);

// Encoding a list of records of the size a long list screen shows.
void BM_EncodeEmployeeList(benchmark::State& state) {
  std::vector<Employee> list(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].id = static_cast<int64_t>(i + 1);
    list[i].name = "Employee \"" + std::to_string(i) + "\" \u00e9";
    list[i].role = i % 7 ? "technician" : "owner";
    list[i].permissions = {{"repairs", true}, {"pos", i % 2 == 0}};
    list[i].avatar = "data:image/jpeg;base64,AAAA";
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = commands::encode_result(list);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_EncodeEmployeeList)->Arg(1000)->Arg(20000);

}  // namespace

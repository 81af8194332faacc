// Cost of one sign-in with a stored Argon2id password (the hash parameters
// of employees.h) and of one permission check.
#include <benchmark/benchmark.h>

#include "staff/employees.h"
#include "staff/session.h"
#include "support/test_app.h"

namespace {

using namespace tavrel;
void BM_SignInWithPassword(benchmark::State& state) {
  testing::CommandApp b;
  int64_t id = employees::create_employee(*b.db, NewEmployee{"Olive", "owner", std::string("correct horse")});
  const std::optional<std::string> password = "correct horse";
  for (auto _ : state) benchmark::DoNotOptimize(employees::sign_in_employee(*b.db, id, password));
}
BENCHMARK(BM_SignInWithPassword)->Unit(benchmark::kMillisecond);

void BM_HashPassword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(employees::hash_password("correct horse"));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

void BM_AreaCheck(benchmark::State& state) {
  SessionState st;
  session::set_signed_in(st, 2, "technician",
                         nlohmann::json{{"repairs", true}, {"pos", false}, {"action.delete", false}});
  for (auto _ : state) session::require_area(st, "repairs");
}
BENCHMARK(BM_AreaCheck);

}  // namespace

BENCHMARK_MAIN();

// Cost of one sign-in with a stored Argon2id password (the hash parameters
// of employees.h) and of one permission check.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "db/db.h"
#include "staff/employees.h"
#include "staff/session.h"

namespace {

using namespace tavrel;
namespace fs = std::filesystem;

struct BenchDb {
  fs::path dir;
  std::unique_ptr<DbState> db;
  BenchDb() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("tavrel-bench-" + std::to_string(rd()));
    fs::create_directories(dir);
    db = std::make_unique<DbState>(db::open(dir / "tavrel.db"));
  }
  ~BenchDb() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_SignInWithPassword(benchmark::State& state) {
  BenchDb b;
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

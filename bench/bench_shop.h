// What every benchmark file shares: one seeded shop per file, signed in as its
// owner, a command run through the dispatcher as the front end runs it, and the
// bare SQL that answers it stepped on the same connection, so the two medians
// can be set side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/registry.h"
#include "core/sql.h"
#include "db/db.h"
#include "staff/session.h"
#include "support/seed.h"
#include "support/temp_dir.h"

namespace tavrel::bench {

using json = nlohmann::json;

// A migrated database in a temporary folder, filled by the shared seeder with
// the given sizes and signed in as the seeded owner. `prepare` runs before the
// statistics are refreshed, for what a file adds to the seeded rows.
struct SeededShop {
  testing::TempDir dir;
  std::unique_ptr<DbState> db;
  SessionState session;
  commands::Services services;
  testing::SeededShop seeded;

  explicit SeededShop(const testing::SeedSizes& sizes = {},
                      const std::function<void(SeededShop&)>& prepare = nullptr) {
    db = std::make_unique<DbState>(db::open(dir.path / "tavrel.db"));
    seeded = testing::seed_shop(*db, sizes);
    session::set_signed_in(session, seeded.employees.front(), "owner", json::object());
    services.db = db.get();
    services.session = &session;
    if (prepare) prepare(*this);
    db->with_conn([](sql::Connection& c) { c.exec("PRAGMA optimize"); });
  }
  SeededShop(const SeededShop&) = delete;
  SeededShop& operator=(const SeededShop&) = delete;
};

// Runs one command per iteration; a refused or unknown command stops the
// benchmark with its error. Counts the rows of an array answer.
inline void command(benchmark::State& state, commands::Services& services, std::string_view name,
                    const json& args) {
  std::string last;
  for (auto _ : state) {
    auto out = commands::dispatch_command(services, name, args);
    if (!out || !out->ok) {
      state.SkipWithError(out ? out->json.c_str() : "unknown command");
      return;
    }
    benchmark::DoNotOptimize(out->json.data());
    last = std::move(out->json);
  }
  if (!last.empty() && last.front() == '[') state.counters["rows"] = static_cast<double>(json::parse(last).size());
}

// Steps every row of a statement and reads every column as the engine gives it.
template <class... A>
size_t step_all(sql::Connection& c, std::string_view sql_text, const A&... args) {
  sql::Stmt st(c, sql_text);
  st.bind_all(args...);
  size_t n = 0;
  while (st.step())
    for (int i = 0; i < st.columns(); ++i) n += st.text(i).size();
  return n;
}

// One statement per iteration, with its rows read as step_all reads them.
template <class... A>
void bare(benchmark::State& state, DbState& db, std::string_view sql_text, const A&... args) {
  for (auto _ : state) {
    size_t bytes = db.with_conn([&](sql::Connection& c) { return step_all(c, sql_text, args...); });
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace tavrel::bench

// Every comparison runs nine times and reports its aggregates.
#define TAVREL_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true)

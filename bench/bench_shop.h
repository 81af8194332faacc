// What every benchmark file shares: the prebuilt seeded shop (or a fixture of
// the file's own) signed in as its owner, a command run through the
// dispatcher as the front end runs it, and the bare SQL that answers it
// stepped on the same connection, so the two medians can be set side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.h"
#include "core/sql.h"
#include "db/db.h"
#include "staff/session.h"
#include "support/seed.h"
#include "support/seed_all.h"
#include "support/temp_dir.h"

namespace tavrel::bench {

using json = nlohmann::json;

// The prebuilt shop the benchmark files share: the database file named by
// TAVREL_BENCH_DB (tavrel_seed writes one; `make bench` passes it), or else a
// shop-scale one kept in bench-cache/ beside this program and seeded on first
// use (remove it after changing a seeder). It is copied once per run into a temporary folder and opened there, so
// the benchmarks' own writes never reach the file.
struct Prebuilt {
  testing::TempDir dir;
  std::shared_ptr<DbState> db;
  testing::SeededShop seeded;

  Prebuilt() {
    namespace fs = std::filesystem;
    const char* named = std::getenv("TAVREL_BENCH_DB");
    fs::path source;
    if (named != nullptr && *named != '\0') {
      source = named;
      if (!fs::exists(source)) throw std::runtime_error("TAVREL_BENCH_DB names no file: " + source.string());
    } else {
      source = fs::read_symlink("/proc/self/exe").parent_path() / "bench-cache" / "shop-1.db";
      if (!fs::exists(source)) {
        std::fprintf(stderr, "seeding %s (once; later runs reuse it)\n", source.c_str());
        testing::write_seeded_file(
            source, testing::whole_shop_sizes(testing::Scale::Shop, 1), [](std::string_view stage, double s) {
              std::fprintf(stderr, "  %.*s (%.1f s)\n", static_cast<int>(stage.size()), stage.data(), s);
            });
      }
    }
    const fs::path copy = dir.path / "tavrel.db";
    fs::copy_file(source, copy);
    if (fs::exists(source.string() + "-wal")) fs::copy_file(source.string() + "-wal", copy.string() + "-wal");
    db = std::make_shared<DbState>(db::open(copy));
    if (const char* without = std::getenv("TAVREL_BENCH_WITHOUT_SEARCH_UPKEEP"); without != nullptr && *without != '\0')
      drop_search_upkeep(without);
    // TAVREL_BENCH_WITHOUT_REPORT_TRIGGERS=1 drops the report summaries'
    // triggers and the report's ticket and stock indexes, to show what they
    // add to the writes (the report itself then fails).
    if (const char* without = std::getenv("TAVREL_BENCH_WITHOUT_REPORT_TRIGGERS");
        without != nullptr && std::string_view(without) == "1")
      db->with_conn([](sql::Connection& c) {
        std::vector<std::string> names;
        sql::Stmt q(c,
                    "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%\\_report\\_%' ESCAPE '\\'");
        while (q.step()) names.push_back(q.text(0));
        for (const std::string& n : names) c.exec("DROP TRIGGER " + n);
        for (const char* index : {"idx_tickets_live_created", "idx_tickets_live_closed", "idx_tickets_odd_created",
                                  "idx_tickets_odd_closed", "idx_products_stock_value"})
          c.exec(std::string("DROP INDEX IF EXISTS ") + index);
      });
    seeded = testing::read_seeded_shop(*db);
  }

  // The writes as they cost before the search indexes: every trigger and
  // index their upkeep added dropped from this copy ("1"), or those whose
  // names hold `which` ("_note_", "_text_"): its searches
  // then miss rows written in the run, only its writes are to be read.
  void drop_search_upkeep(std::string_view which) {
    db->with_conn([&](sql::Connection& c) {
      std::vector<std::string> drops;
      sql::Stmt q(c,
                  "SELECT type, name FROM sqlite_master WHERE (type = 'trigger' AND (name LIKE '%\\_note\\_%' "
                  "ESCAPE '\\' OR name LIKE '%\\_text\\_%' ESCAPE '\\' OR name LIKE 'tickets\\_count\\_%' "
                  "ESCAPE '\\')) OR name IN ('idx_tickets_asset', 'idx_appointments_customer')");
      while (q.step())
        if (which == "1" || q.text(1).find(which) != std::string::npos)
          drops.push_back("DROP " + q.text(0) + " " + q.text(1));
      for (const std::string& d : drops) c.exec(d);
      std::fprintf(stderr, "without the search upkeep: %zu triggers and indexes dropped\n", drops.size());
    });
  }
};

inline Prebuilt& prebuilt() {
  static Prebuilt p;
  return p;
}

// A seeded shop signed in as its owner. Without sizes it is the prebuilt
// shop, one database for every file of the run; with sizes, a database of
// its own in a temporary folder, filled by the shared seeder with those sizes
// (for a file that needs a fixture of its own). `prepare` runs before the
// statistics are refreshed, for what a file adds to the seeded rows.
struct SeededShop {
  testing::TempDir dir;
  std::shared_ptr<DbState> db;
  SessionState session;
  commands::Services services;
  testing::SeededShop seeded;

  explicit SeededShop(const std::function<void(SeededShop&)>& prepare = nullptr) {
    db = prebuilt().db;
    seeded = prebuilt().seeded;
    ready(prepare);
  }
  explicit SeededShop(const testing::SeedSizes& sizes, const std::function<void(SeededShop&)>& prepare = nullptr) {
    db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
    seeded = testing::seed_shop(*db, sizes);
    ready(prepare);
  }
  SeededShop(const SeededShop&) = delete;
  SeededShop& operator=(const SeededShop&) = delete;

 private:
  void ready(const std::function<void(SeededShop&)>& prepare) {
    session::set_signed_in(session, seeded.employees.front(), "owner", json::object());
    services.db = db.get();
    services.session = &session;
    if (prepare) prepare(*this);
    db->with_conn([](sql::Connection& c) { c.exec("PRAGMA optimize"); });
  }
};

// Runs one command per iteration; a refused or unknown command stops the
// benchmark with its error. Counts the rows of an array answer.
inline void command(benchmark::State& state, commands::Services& services, std::string_view name, const json& args) {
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

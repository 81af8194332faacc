// Cost of opening an existing 100 MB database, migrating an empty one to the
// current schema, taking a number inside a transaction, and backing up a
// database of 100,000 rows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "db/db.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrel;
namespace fs = std::filesystem;

using testing::TempDir;

// Inserts `rows` rows of `bytes` random bytes into a table of its own.
void seed_blobs(sql::Connection& c, int rows, int bytes) {
  c.exec("CREATE TABLE IF NOT EXISTS bulk (id INTEGER PRIMARY KEY, b BLOB)");
  in_transaction(c, [&] {
    sql::Stmt s(c, "INSERT INTO bulk (b) VALUES (randomblob(?1))");
    for (int i = 0; i < rows; ++i) {
      s.bind(1, bytes);
      s.run();
      s.reset();
    }
  });
  c.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

void BM_OpenExisting100MB(benchmark::State& state) {
  TempDir d;
  fs::path p = d.path / "tavrel.db";
  {
    sql::Connection c = db::open(p);
    seed_blobs(c, 100000, 850);  // about 100 MB with the page overhead
  }
  for (auto _ : state) {
    sql::Connection c = db::open(p);
    benchmark::DoNotOptimize(c.handle());
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
}
BENCHMARK(BM_OpenExisting100MB)->Unit(benchmark::kMillisecond);

void BM_MigrateEmptyToCurrent(benchmark::State& state) {
  TempDir d;
  int n = 0;
  for (auto _ : state) {
    fs::path p = d.path / (std::to_string(n++) + ".db");
    sql::Connection c = db::open(p);
    benchmark::DoNotOptimize(c.handle());
  }
}
BENCHMARK(BM_MigrateEmptyToCurrent)->Unit(benchmark::kMillisecond);

void BM_NextNumberInTransaction(benchmark::State& state) {
  TempDir d;
  sql::Connection c = db::open(d.path / "tavrel.db");
  // 50,000 tickets already numbered.
  c.exec("INSERT INTO customers (name) VALUES ('Bench')");
  in_transaction(c, [&] {
    sql::Stmt s(c,
                "INSERT INTO tickets (number, customer_id, status_key)"
                " VALUES (?1, 1, (SELECT key FROM ticket_statuses LIMIT 1))");
    for (int i = 0; i < 50000; ++i) {
      s.bind(1, int64_t{1001} + i);
      s.run();
      s.reset();
    }
  });
  for (auto _ : state) {
    int64_t n = in_transaction(c, [&] { return db::next_number(c, db::Series::Ticket); });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_NextNumberInTransaction)->Unit(benchmark::kMicrosecond);

void BM_Backup100kRows(benchmark::State& state) {
  TempDir d;
  auto live = std::make_unique<DbState>(db::open(d.path / "tavrel.db"));
  live->with_conn([](sql::Connection& c) { seed_blobs(c, 100000, 100); });
  fs::path target = d.path / "backup.db";
  for (auto _ : state) db::backup_database(*live, target, "bench-passphrase");
  state.counters["backup_MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
}
BENCHMARK(BM_Backup100kRows)->Unit(benchmark::kMillisecond);

}  // namespace

// The work that reads or writes the whole shop file, on a copy of the
// prebuilt shop (at the decade scale about 1.5 GB, most of it photos): the
// start to its first answer on a maintenance day, a backup, a restore's
// staging, the year's report and the stop's rebuild of a file a quarter
// free. Each iteration runs in a child process of its own, so that each row
// reports the peak resident memory of that work alone (peak_rss_mb, from
// the child's resource use; the parent holds no database). Bars: the first
// answer within 2 s, and 300 MB of memory at every scale (scripts/bench-table
// flags them).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/registry.h"
#include "core/sql.h"
#include "db/db.h"
#include "db/maintenance.h"
#include "staff/session.h"
#include "support/temp_dir.h"
#include "workers.h"

namespace tavrel::bench {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassphrase = "whole file bench";

// The prebuilt shop, copied once per run into a data folder of its own; the
// rows' own writes go to the copy only.
struct WholeShop {
  testing::TempDir dir;
  fs::path live;
  fs::path backup;

  WholeShop() {
    const char* named = std::getenv("TAVREL_BENCH_DB");
    fs::path source = named != nullptr && *named != '\0'
                          ? fs::path(named)
                          : fs::read_symlink("/proc/self/exe").parent_path() / "bench-cache" / "shop-1.db";
    if (!fs::exists(source)) throw std::runtime_error("no prebuilt shop at " + source.string() + " (make bench)");
    live = dir.path / "tavrel.db";
    fs::copy_file(source, live);
    backup = dir.path / "backups" / "bench.db";
    fs::create_directories(backup.parent_path());
  }
};

WholeShop& shop() {
  static WholeShop s;
  return s;
}

// Runs `work` in a child process: it answers the seconds it timed, and the
// child's peak resident memory comes from its resource use.
struct ChildRun {
  double seconds = 0;
  double peak_mb = 0;
  std::string error;
};

ChildRun in_child(const std::function<double()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {0, 0, "pipe failed"};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {0, 0, "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    try {
      out = std::to_string(work());
    } catch (const std::exception& e) {
      out = std::string("!") + e.what();
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::close(fds[1]);
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  ChildRun r;
  r.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  if (got.empty() || got[0] == '!')
    r.error = got.empty() ? "the child ended without an answer" : got.substr(1);
  else
    r.seconds = std::stod(got);
  return r;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void run_rows(benchmark::State& state, const std::function<double()>& work) {
  double peak = 0;
  for (auto _ : state) {
    ChildRun r = in_child(work);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peak_mb);
  }
  state.counters["peak_rss_mb"] = peak;
}

// Signed in as the first owner, as the screens call.
struct Caller {
  SessionState session;
  commands::Services services;
  explicit Caller(DbState& db) {
    const int64_t owner = db.with_conn([](sql::Connection& c) {
      return sql::query_int(c, "SELECT id FROM employees WHERE role = 'owner' ORDER BY id LIMIT 1");
    });
    session::set_signed_in(session, owner, "owner", json::object());
    services.db = &db;
    services.session = &session;
  }
  void call(std::string_view name, const json& args) {
    auto out = commands::dispatch_command(services, name, args);
    if (!out || !out->ok) throw std::runtime_error(std::string(name) + ": " + (out ? out->json : "unknown"));
    benchmark::DoNotOptimize(out->json.data());
  }
};

// A Monday after a missed Sunday: the start opens the shop, the maintenance
// worker's first check runs at once and finds the week due, and the first
// command of the sign-in screen waits for the lock like any other.
void BM_Whole_FirstAnswerOnMaintenanceDay(benchmark::State& state) {
  run_rows(state, [] {
    {
      DbState db(db::open(shop().live));
      db.with_conn([](sql::Connection& c) { c.exec("DELETE FROM settings WHERE key = 'maintenance.last_optimize'"); });
    }
    const auto start = Clock::now();
    DbState db(db::open(shop().live));
    std::atomic<bool> begun{false};
    std::thread worker([&] {
      begun = true;
      workers::maintenance_cycle(db);
    });
    while (!begun) std::this_thread::yield();
    Caller(db).call("app_bootstrap", json::object());
    const double first = since(start);
    worker.join();
    if (!maintenance::last_optimize(db)) throw std::runtime_error("the maintenance did not run");
    return first;
  });
}

// The weekly run alone: how long it holds every other command.
void BM_Whole_WeeklyMaintenance(benchmark::State& state) {
  run_rows(state, [] {
    DbState db(db::open(shop().live));
    db.with_conn([](sql::Connection& c) { c.exec("DELETE FROM settings WHERE key = 'maintenance.last_optimize'"); });
    const auto start = Clock::now();
    if (!maintenance::run_if_due(db)) throw std::runtime_error("the maintenance was not due");
    return since(start);
  });
}

void BM_Whole_Backup(benchmark::State& state) {
  run_rows(state, [] {
    DbState db(db::open(shop().live));
    const fs::path target = shop().dir.path / "backups" / "timed.db";
    const auto start = Clock::now();
    const fs::path written = db::backup_database(db, target, kPassphrase);
    const double took = since(start);
    fs::remove(written);
    return took;
  });
}

void BM_Whole_RestoreStaging(benchmark::State& state) {
  run_rows(state, [] {
    if (!fs::exists(shop().backup)) {
      DbState db(db::open(shop().live));
      db::backup_database(db, shop().backup, kPassphrase);
    }
    const auto start = Clock::now();
    db::restore_database(shop().live, shop().backup, kPassphrase);
    const double took = since(start);
    fs::remove(db::pending_restore_path(shop().live));
    return took;
  });
}

void BM_Whole_ReportYear(benchmark::State& state) {
  run_rows(state, [] {
    DbState db(db::open(shop().live));
    Caller caller(db);
    const auto start = Clock::now();
    caller.call("business_report", {{"from", "2024-01-01"}, {"to", "2024-12-31"}});
    return since(start);
  });
}

// The stop's rebuild of a shop that lost half its photos: the copy with the
// photos of every other attachment removed (outside the timing) is rebuilt.
void BM_Whole_RebuildAtStop(benchmark::State& state) {
  run_rows(state, [] {
    const fs::path copy = shop().dir.path / "thinned" / "tavrel.db";
    fs::create_directories(copy.parent_path());
    fs::remove(copy);
    fs::copy_file(shop().live, copy);
    {
      DbState db(db::open(copy));
      db.with_conn([](sql::Connection& c) {
        c.exec("DELETE FROM attachments WHERE id % 2 = 0");
        // Few photos at this scale: a filler of its own makes the quarter.
        const int64_t pages = sql::query_int(c, "PRAGMA page_count");
        if (sql::query_int(c, "PRAGMA freelist_count") * 4 < pages) {
          c.exec("CREATE TABLE bench_filler (b BLOB)");
          sql::Stmt(c,
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO bench_filler SELECT randomblob(3800) FROM n")
              .bind(1, pages / 2)
              .run();
          c.exec("DROP TABLE bench_filler");
        }
        c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      });
    }
    const auto start = Clock::now();
    if (!maintenance::rebuild_file(copy)) throw std::runtime_error("the rebuild was not done");
    const double took = since(start);
    fs::remove(copy);
    return took;
  });
}

#define WHOLE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)
WHOLE(BM_Whole_FirstAnswerOnMaintenanceDay);
WHOLE(BM_Whole_WeeklyMaintenance);
WHOLE(BM_Whole_Backup);
WHOLE(BM_Whole_RestoreStaging);
WHOLE(BM_Whole_ReportYear);
WHOLE(BM_Whole_RebuildAtStop);

}  // namespace
}  // namespace tavrel::bench

// Weekly maintenance: the Sunday 03:00 local boundary across time zones and
// clock changes, the stored RFC 3339 time, and runs on a real database.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "db/db.h"
#include "db/maintenance.h"
#include "settings/settings.h"
#include "support/env_guard.h"
#include "support/support.h"
#include "workers.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using maintenance::TimePoint;
using testing::ScopedTz;
using testing::TestApp;

TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
  return sys_days(year_month_day{year(y), month(mo), day(d)}) + hours(h) + minutes(mi) + seconds(s);
}

std::string utc_text(TimePoint t) {
  std::time_t tt = system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%SZ", &tm);
  return buf;
}

TEST(MaintenanceBoundary, SundayThreeInTheMorningLocalAcrossZonesAndClockChanges) {
  struct Case {
    const char* tz;
    const char* what;
    TimePoint now;
    TimePoint boundary;
  };
  const Case cases[] = {
      // New York: EST -5, EDT -4; clocks change at 02:00 local on Sundays.
      {"America/New_York", "Wednesday", utc(2025, 1, 15, 15, 0), utc(2025, 1, 12, 8, 0)},
      {"America/New_York", "Sunday 02:30 counts the Sunday before", utc(2025, 1, 12, 7, 30), utc(2025, 1, 5, 8, 0)},
      {"America/New_York", "Sunday 03:00 exactly", utc(2025, 1, 12, 8, 0), utc(2025, 1, 12, 8, 0)},
      {"America/New_York", "Saturday night", utc(2025, 1, 19, 4, 59), utc(2025, 1, 12, 8, 0)},
      {"America/New_York", "spring-forward Sunday after 03:00", utc(2025, 3, 9, 7, 30), utc(2025, 3, 9, 7, 0)},
      {"America/New_York", "Wednesday after spring forward", utc(2025, 3, 12, 14, 0), utc(2025, 3, 9, 7, 0)},
      // Before the change: a week of whole days back from 03:00 EDT lands on 02:00 EST.
      {"America/New_York", "spring-forward Sunday 01:30", utc(2025, 3, 9, 6, 30), utc(2025, 3, 2, 7, 0)},
      {"America/New_York", "fall-back Sunday after 03:00", utc(2025, 11, 2, 8, 30), utc(2025, 11, 2, 8, 0)},
      // Auckland: NZDT +13, NZST +12; back on 2025-04-06 03:00, forward on 2025-09-28 02:00.
      {"Pacific/Auckland", "Wednesday in daylight time", utc(2025, 3, 11, 21, 0), utc(2025, 3, 8, 14, 0)},
      {"Pacific/Auckland", "repeated hour of fall-back Sunday", utc(2025, 4, 5, 14, 30), utc(2025, 3, 29, 15, 0)},
      {"Pacific/Auckland", "fall-back Sunday after 03:00", utc(2025, 4, 5, 15, 30), utc(2025, 4, 5, 15, 0)},
      {"Pacific/Auckland", "Wednesday after spring forward", utc(2025, 9, 30, 21, 0), utc(2025, 9, 27, 14, 0)},
      // Helsinki moves its clocks at 03:00 local: 03:00 is skipped in spring and repeated in autumn.
      {"Europe/Helsinki", "03:00 does not exist: now stands in", utc(2025, 3, 30, 2, 0), utc(2025, 3, 30, 2, 0)},
      {"Europe/Helsinki", "03:00 occurs twice: the earlier", utc(2025, 10, 26, 3, 0), utc(2025, 10, 26, 0, 0)},
  };
  for (const Case& k : cases) {
    ScopedTz tz(k.tz);
    EXPECT_EQ(utc_text(maintenance::week_boundary(k.now)), utc_text(k.boundary)) << k.tz << ": " << k.what;
  }
}

TEST(MaintenanceTime, Rfc3339WithLocalOffsetRoundTrips) {
  ScopedTz tz("Pacific/Auckland");
  TimePoint t = utc(2025, 3, 8, 14, 12, 45) + milliseconds(123);
  EXPECT_EQ(maintenance::format_local_rfc3339(t), "2025-03-09T03:12:45.123+13:00");
  EXPECT_EQ(maintenance::format_local_rfc3339(utc(2025, 6, 1, 0, 0)), "2025-06-01T12:00:00+12:00");
  EXPECT_EQ(maintenance::format_local_rfc3339(utc(2025, 6, 1, 0, 0) + microseconds(5)),
            "2025-06-01T12:00:00.000005+12:00");
  EXPECT_EQ(maintenance::parse_rfc3339("2025-03-09T03:12:45.123+13:00"), std::optional<TimePoint>(t));
  {
    ScopedTz ny("America/New_York");
    EXPECT_EQ(maintenance::format_local_rfc3339(t), "2025-03-08T09:12:45.123-05:00");
  }
  EXPECT_EQ(maintenance::parse_rfc3339("2025-03-08T14:12:45.123Z"), std::optional<TimePoint>(t));
  for (const char* bad : {"yesterday", "", "2025-03-09", "2025-03-09T03:12:45", "2025-02-30T00:00:00Z",
                          "2025-03-09T03:12:45+1300", "2025-03-09T03:12:45Z junk"})
    EXPECT_EQ(maintenance::parse_rfc3339(bad), std::nullopt) << bad;
}

struct MaintenanceApp : TestApp {
  std::optional<std::string> stored() {
    return db->with_conn([](sql::Connection& c) { return settings::get_setting(c, "maintenance.last_optimize"); });
  }
  void store(const std::string& v) {
    db->with_conn([&](sql::Connection& c) { settings::set_setting(c, "maintenance.last_optimize", v); });
  }
};

TEST(MaintenanceRun, DueWhenNeverRunThenWeeklyFromTheBoundary) {
  ScopedTz tz("America/New_York");
  MaintenanceApp a;
  TimePoint wednesday = utc(2025, 1, 15, 15, 0);  // 10:00 EST
  EXPECT_TRUE(maintenance::run_if_due(*a.db, wednesday));
  EXPECT_EQ(a.stored(), std::optional<std::string>("2025-01-15T10:00:00-05:00"));
  EXPECT_FALSE(maintenance::run_if_due(*a.db, wednesday + hours(1)));

  // Last run on Sunday 03:05: not due that Wednesday, due the next Sunday 03:10.
  a.store("2025-01-12T03:05:00-05:00");
  EXPECT_FALSE(maintenance::run_if_due(*a.db, wednesday));
  EXPECT_TRUE(maintenance::run_if_due(*a.db, utc(2025, 1, 19, 8, 10)));
  // Sunday 02:30: the boundary is a week earlier; a run on that Sunday at 03:10 suffices.
  a.store("2025-01-12T03:10:00-05:00");
  EXPECT_FALSE(maintenance::run_if_due(*a.db, utc(2025, 1, 19, 7, 30)));
  // A run exactly at the boundary is not due; a second before it is.
  a.store("2025-01-12T03:00:00-05:00");
  EXPECT_FALSE(maintenance::run_if_due(*a.db, wednesday));
  a.store("2025-01-12T02:59:59.5-05:00");
  EXPECT_TRUE(maintenance::run_if_due(*a.db, wednesday));
}

TEST(MaintenanceRun, UnreadableOrFutureStoredTimes) {
  ScopedTz tz("Pacific/Auckland");
  MaintenanceApp a;
  TimePoint now = utc(2025, 3, 11, 21, 0);
  a.store("yesterday");
  EXPECT_TRUE(maintenance::run_if_due(*a.db, now));
  EXPECT_EQ(maintenance::parse_rfc3339(*a.stored()), std::optional<TimePoint>(now));
  // Clock set back: a stored time in the future holds until a boundary passes it.
  a.store("2025-04-01T10:00:00+13:00");
  EXPECT_FALSE(maintenance::run_if_due(*a.db, now));
  EXPECT_FALSE(maintenance::run_if_due(*a.db, now + days(14)));
  EXPECT_TRUE(maintenance::run_if_due(*a.db, now + days(28)));
}

// A shop of `rows` customers beside a filler table of about `filler` pages,
// of which `dropped` are deleted again: those become free pages.
void fill(DbState& db, int rows, int filler, int dropped) {
  db.with_conn([&](sql::Connection& c) {
    c.exec("BEGIN");
    for (int i = 0; i < rows; ++i)
      sql::Stmt(c, "INSERT INTO customers (name) VALUES (printf('Customer %d', ?1))").bind(1, i).run();
    c.exec("CREATE TABLE filler (n INTEGER PRIMARY KEY, b BLOB)");
    for (int i = 0; i < filler; ++i) sql::Stmt(c, "INSERT INTO filler VALUES (?1, randomblob(3800))").bind(1, i).run();
    sql::Stmt(c, "DELETE FROM filler WHERE n < ?1").bind(1, dropped).run();
    c.exec("COMMIT");
  });
}

int64_t pragma(DbState& db, const char* name) {
  return db.with_conn([&](sql::Connection& c) { return sql::query_int(c, std::string("PRAGMA ") + name); });
}

int64_t customers_in(const fs::path& shop) {
  DbState db(db::open(shop));
  return db.with_conn([](sql::Connection& c) { return sql::query_int(c, "SELECT COUNT(*) FROM customers"); });
}

// The weekly run never rewrites the file: a checkpoint and the statistics,
// and a rebuild left to the stop from a quarter of free pages up.
TEST(MaintenanceRun, CheckpointAndStatisticsWeeklyAndARebuildDueFromAQuarterFree) {
  struct Case {
    const char* what;
    int filler, dropped;
    bool due;
  };
  const Case cases[] = {
      {"no free pages", 400, 0, false},    {"a tenth free", 400, 45, false},    {"a fifth free", 400, 90, false},
      {"two fifths free", 400, 200, true}, {"nearly all free", 400, 400, true},
  };
  for (const Case& k : cases) {
    maintenance::set_rebuild_due(false);
    MaintenanceApp a;
    fill(*a.db, 50, k.filler, k.dropped);
    const int64_t pages = pragma(*a.db, "page_count"), free = pragma(*a.db, "freelist_count");
    ASSERT_EQ(free * 4 >= pages, k.due) << k.what << ": " << free << " of " << pages << " pages free";
    const fs::path wal = a.dir.path / "tavrel.db-wal";
    const auto journal = fs::file_size(wal);
    EXPECT_TRUE(maintenance::run_if_due(*a.db)) << k.what;
    EXPECT_EQ(pragma(*a.db, "page_count"), pages) << k.what;
    EXPECT_EQ(maintenance::rebuild_due(), k.due) << k.what;
    // The journal was written back and emptied: all it holds now is the stored time.
    EXPECT_LT(fs::file_size(wal), journal) << k.what;
    EXPECT_LE(fs::file_size(wal), 32u + 3 * (24 + 4096)) << k.what;
    EXPECT_TRUE(a.stored().has_value()) << k.what;
    EXPECT_FALSE(maintenance::run_if_due(*a.db)) << k.what;
  }
  maintenance::set_rebuild_due(false);
}

TEST(MaintenanceRun, AFailureStoresNothingAndTheWorkerWritesOneLine) {
  MaintenanceApp a;
  // The checkpoint cannot run inside a transaction: the failure is returned and no time is stored.
  a.store("yesterday");
  a.db->with_conn([](sql::Connection& c) { c.exec("BEGIN"); });
  EXPECT_THROW(maintenance::run_if_due(*a.db), AppError);
  a.db->with_conn([](sql::Connection& c) { c.exec("ROLLBACK"); });
  EXPECT_EQ(a.stored(), std::optional<std::string>("yesterday"));
  // The worker's cycle writes one line for the failure instead, and nothing once it runs.
  a.db->with_conn([](sql::Connection& c) { c.exec("BEGIN"); });
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(workers::maintenance_cycle(*a.db));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[maintenance] the weekly maintenance failed: database error: database table is locked\n");
  a.db->with_conn([](sql::Connection& c) { c.exec("ROLLBACK"); });
  ::testing::internal::CaptureStderr();
  workers::maintenance_cycle(*a.db);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(a.stored(), std::optional<std::string>("yesterday"));
}

// The descriptors of this process that name a file already removed (how the
// engine keeps its temporary files).
std::vector<std::string> removed_files_open() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = fs::read_symlink(e.path(), ec).string();
    if (!ec && to.find(" (deleted)") != std::string::npos) out.push_back(to);
  }
  return out;
}

std::string head_of(const fs::path& p, size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

TEST(MaintenanceRebuild, TheClosedShopShrinksKeepsEveryRowAndStaysEncrypted) {
  MaintenanceApp a;
  fill(*a.db, 300, 600, 450);
  const fs::path shop = a.dir.path / "tavrel.db";
  a.db.reset();
  const auto before = fs::file_size(shop);
  // Mid-copy: the work is one file beside the shop, under its key, and the engine keeps no
  // temporary file of its own (none lies removed but open, as the engine's temporary files do).
  bool looked = false;
  maintenance::set_rebuild_step_hook([&](maintenance::RebuildStep step) {
    if (step != maintenance::RebuildStep::exporting || looked) return;
    looked = true;
    const fs::path work = a.dir.path / "tavrel.rebuild-tmp";
    EXPECT_TRUE(fs::exists(work));
    EXPECT_EQ(removed_files_open(), std::vector<std::string>{});
  });
  EXPECT_TRUE(maintenance::rebuild_file(shop));
  maintenance::set_rebuild_step_hook(nullptr);
  EXPECT_TRUE(looked);
  EXPECT_LT(fs::file_size(shop), before / 2);
  EXPECT_FALSE(fs::exists(a.dir.path / "tavrel.rebuild-tmp"));
  const std::string head = head_of(shop, 16);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));
  EXPECT_NE(head, std::string(16, '\0'));
  EXPECT_EQ(customers_in(shop), 300);
  {
    DbState db(db::open(shop));
    EXPECT_EQ(pragma(db, "freelist_count"), 0);
    EXPECT_EQ(
        db.with_conn([](sql::Connection& c) { return sql::one<std::string>(c, "PRAGMA quick_check").value_or(""); }),
        "ok");
  }
  // Not worth it now: the file is left as it is.
  const auto rebuilt = fs::file_size(shop);
  EXPECT_FALSE(maintenance::rebuild_file(shop));
  EXPECT_EQ(fs::file_size(shop), rebuilt);
}

// A kill anywhere in the rebuild leaves the shop whole: the old file until
// the rename, the new one after it; the next start removes the work file.
TEST(MaintenanceRebuild, AKillAnywhereLosesNothingAndTheShopOpens) {
  struct Case {
    const char* what;
    maintenance::RebuildStep step;
    int at;  // the how-manyth time the step is passed
  };
  const Case cases[] = {
      {"at the copy's start", maintenance::RebuildStep::exporting, 1},
      {"inside the copy", maintenance::RebuildStep::exporting, 5},
      {"with the copy whole, before the swap", maintenance::RebuildStep::copied, 1},
  };
  for (const Case& k : cases) {
    MaintenanceApp a;
    fill(*a.db, 300, 600, 450);
    const fs::path shop = a.dir.path / "tavrel.db";
    a.db.reset();
    const auto before = fs::file_size(shop);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int seen = 0;
      maintenance::set_rebuild_step_hook([&](maintenance::RebuildStep step) {
        if (step == k.step && ++seen == k.at) ::raise(SIGKILL);
      });
      try {
        maintenance::rebuild_file(shop);
      } catch (...) {
      }
      _exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << k.what << ": the kill point was not reached";
    EXPECT_EQ(fs::file_size(shop), before) << k.what;
    EXPECT_EQ(customers_in(shop), 300) << k.what;
    EXPECT_FALSE(fs::exists(a.dir.path / "tavrel.rebuild-tmp")) << k.what << ": the start removes the work file";
    // And the next stop's rebuild goes through.
    EXPECT_TRUE(maintenance::rebuild_file(shop)) << k.what;
    EXPECT_LT(fs::file_size(shop), before / 2) << k.what;
    EXPECT_EQ(customers_in(shop), 300) << k.what;
  }
}

// Anything written into the shop's journal after the copy began is not in the
// copy: the old file stays, with it.
TEST(MaintenanceRebuild, AJournalStillHoldingWritesKeepsTheOldFile) {
  MaintenanceApp a;
  fill(*a.db, 300, 600, 450);
  const fs::path shop = a.dir.path / "tavrel.db";
  a.db.reset();
  std::optional<DbState> other;
  maintenance::set_rebuild_step_hook([&](maintenance::RebuildStep step) {
    if (step != maintenance::RebuildStep::copied || other) return;
    other.emplace(db::open(shop));
    other->with_conn([](sql::Connection& c) { c.exec("INSERT INTO customers (name) VALUES ('Late Customer')"); });
  });
  EXPECT_FALSE(maintenance::rebuild_file(shop));
  maintenance::set_rebuild_step_hook(nullptr);
  other.reset();
  EXPECT_FALSE(fs::exists(a.dir.path / "tavrel.rebuild-tmp"));
  EXPECT_EQ(customers_in(shop), 301);
}

}  // namespace
}  // namespace tavrel

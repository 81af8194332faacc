// Weekly maintenance: the Sunday 03:00 local boundary across time zones and
// clock changes, the stored RFC 3339 time, and runs on a real database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "db/maintenance.h"
#include "settings/settings.h"
#include "support/env_guard.h"
#include "support/support.h"
#include "workers.h"

namespace tavrel {
namespace {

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

TEST(MaintenanceRun, VacuumShrinksTheFileAndAFailureStoresNothing) {
  MaintenanceApp a;
  a.db->with_conn([](sql::Connection& c) {
    c.exec("CREATE TABLE filler (b BLOB)");
    for (int i = 0; i < 200; ++i) sql::Stmt(c, "INSERT INTO filler VALUES (zeroblob(8192))").run();
    c.exec("DROP TABLE filler");
  });
  auto pages = [&] {
    return a.db->with_conn([](sql::Connection& c) { return sql::query_int(c, "PRAGMA page_count"); });
  };
  auto before = pages();
  EXPECT_TRUE(maintenance::run_if_due(*a.db));
  EXPECT_LT(pages(), before / 4);
  EXPECT_FALSE(maintenance::run_if_due(*a.db));

  // VACUUM cannot run inside a transaction: the failure is returned and no time is stored.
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

}  // namespace
}  // namespace tavrel

// Service reminders: the successor of a recurring reminder marked done (one
// transaction with the status change), the orders and cap of the lists,
// overdue and due-soon against the local day under far-apart time zones, and
// the reminder commands through the dispatcher.
#include "diary/reminders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "diary/diary_fixture.h"
#include "support/env_guard.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;

// The text AppError::no_rows() shows, both from a direct call and through the dispatcher.
const std::string kNoRows = "database error: Query returned no rows";

// The shop with one of Ann's items.
struct Book : testing::DiaryFixture {
  int64_t bike = 0;

  // The base fixture's constructor has already run, so ann holds a real id when the item is
  // inserted for her.
  Book() { bike = insert("INSERT INTO assets (customer_id, name) VALUES (" + std::to_string(ann) + ", 'Road bike')"); }
  std::string status(int64_t id) { return text("SELECT status FROM service_reminders WHERE id = ?1", id); }
  // Without a customer the reminder goes to Ann, so this helper cannot make one that has no
  // customer. It calls the module directly and needs no sign-in, but the module's own checks on
  // the repeat and due day still apply and may throw.
  int64_t add(std::string due, std::optional<int64_t> months = std::nullopt, std::string title = "Service",
              std::optional<int64_t> customer = std::nullopt, std::optional<int64_t> asset = std::nullopt) {
    return reminders::create_reminder(*app.db, NewReminder{customer ? customer : std::optional<int64_t>(ann), asset,
                                                           std::move(title), "check chain", std::move(due), months});
  }
};

// Every reminder row after `after`, as written: the successors.
struct Row {
  // Reads the plain columns because the Reminder record carries the item's name but not its
  // asset_id, which a successor must copy.
  std::optional<int64_t> customer_id, asset_id;
  std::string title;
  std::optional<std::string> note;
  std::string due_at, status;
  std::optional<int64_t> recurrence_months;
};
TAVREL_RECORD(Row, OPT(customer_id), OPT(asset_id), REQ(title), OPT(note), REQ(due_at), REQ(status),
              OPT(recurrence_months))

std::vector<Row> rows_after(Book& b, int64_t after) {
  // New rows get higher ids, so everything above the original's id was inserted after it. Deleted
  // rows would be included, as nothing filters them.
  return b.app.db->with_conn([&](sql::Connection& c) {
    return sql::collect<Row>(c,
                             "SELECT customer_id, asset_id, title, note, due_at, status, recurrence_months "
                             "FROM service_reminders WHERE id > ?1 ORDER BY id",
                             after);
  });
}

// The months are added to the month number and the day is kept, so a day the target month lacks
// runs on into the next. 2025-01-31 plus 1 is 31 February, three days past the 28th, hence
// 2025-03-03; 2024-11-30 plus 3 is 30 February 2025, hence 2025-03-02.
TEST(ReminderDone, ARecurringReminderGetsItsSuccessorByTheDatabasesMonthArithmetic) {
  struct Case {
    const char* due;
    std::optional<int64_t> months;
    // None means that marking the reminder done must insert no row.
    std::optional<std::string> successor_due;
  } cases[] = {
      {"2025-03-15", 6, "2025-09-15"},  {"2024-01-15", 1, "2024-02-15"},
      {"2024-01-31", 1, "2024-03-02"},  // leap year: 31 February runs on into March
      {"2025-01-31", 1, "2025-03-03"},  {"2024-11-30", 3, "2025-03-02"},
      {"2025-06-10", 12, "2026-06-10"}, {"2025-06-10", 0, std::nullopt},
      {"2025-06-10", -2, std::nullopt}, {"2025-06-10", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new database for each case, so rows_after sees only this case's successor.
    Book b;
    // A negative repeat is refused now; one stored before still never repeats.
    const bool stored_before = c.months && *c.months < 0;
    // The direct insert goes round create_reminder, which throws for a repeat below 0.
    int64_t id = stored_before
                     ? b.insert(
                           "INSERT INTO service_reminders (customer_id, asset_id, title, note, due_at, "
                           "recurrence_months) VALUES (" +
                           std::to_string(b.ann) + ", " + std::to_string(b.bike) +
                           ", 'Annual service', 'check chain', '" + c.due + "', " + std::to_string(*c.months) + ")")
                     : b.add(c.due, c.months, "Annual service", b.ann, b.bike);
    reminders::set_reminder_status(*b.app.db, id, "done");
    EXPECT_EQ(b.status(id), "done") << c.due;
    auto next = rows_after(b, id);
    if (!c.successor_due) {
      EXPECT_TRUE(next.empty()) << c.due << " every " << c.months.value_or(-99);
      continue;
    }
    // Stops the test here when there is no row, since next[0] is read below.
    ASSERT_EQ(next.size(), 1u) << c.due;
    EXPECT_EQ(next[0].due_at, *c.successor_due) << c.due << " + " << *c.months;
    // The insert of a successor names no status, so it starts with the table's default and not
    // with the "done" of the row it is copied from.
    EXPECT_EQ(next[0].status, "open");
    EXPECT_EQ(next[0].customer_id, b.ann);
    EXPECT_EQ(next[0].asset_id, b.bike);
    EXPECT_EQ(next[0].title, "Annual service");
    EXPECT_EQ(next[0].note, "check chain");
    // The repeat is copied as well; without it the series would stop after one successor.
    EXPECT_EQ(next[0].recurrence_months, c.months);
  }
}

// What counts is the status stored before the change: a successor is made only when that was not
// "done" and the new one is.
TEST(ReminderDone, OnlyTheChangeIntoDoneMakesASuccessor) {
  Book b;
  int64_t id = b.add("2024-01-15", 1);
  struct Step {
    const char* status;
    // A running total, because successors stay in the table when the original is reopened.
    size_t successors;  // in all, after the step
  } steps[] = {
      {"dismissed", 0}, {"open", 0}, {"done", 1}, {"done", 1},  // done again: nothing new
      {"open", 1},      {"done", 2},                            // reopened and done: a further one
      {"dismissed", 2}, {"done", 3},                            // from dismissed counts as not done
  };
  // The steps share one reminder and build on each other, so their order matters.
  for (const auto& s : steps) {
    reminders::set_reminder_status(*b.app.db, id, s.status);
    EXPECT_EQ(b.status(id), s.status);
    EXPECT_EQ(rows_after(b, id).size(), s.successors) << "after " << s.status;
  }
  // Every successor counts from the old due day, however late it was marked.
  for (const auto& r : rows_after(b, id)) EXPECT_EQ(r.due_at, "2024-02-15");
}

TEST(ReminderDone, ASuccessorThatCannotBeStoredLeavesTheReminderAsItWas) {
  // An injected failure stands for a full disk: the status change is undone.
  Book b;
  int64_t id = b.add("2025-03-15", 6);
  // Created after the reminder is added, or that insert would fail too. In set_reminder_status the
  // UPDATE runs before the successor's INSERT, so the trigger fires when the status has already
  // been changed inside the transaction.
  b.exec(
      "CREATE TEMP TRIGGER fail_next BEFORE INSERT ON service_reminders "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  try {
    reminders::set_reminder_status(*b.app.db, id, "done");
    // Reached only when no error was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "succeeded";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "database error: disk full");
  }
  EXPECT_EQ(b.status(id), "open");
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM service_reminders"), 1);
  // The same UPDATE stamps updated_at, so the rollback has to restore it along with the status.
  EXPECT_EQ(b.count("SELECT updated_at = created_at FROM service_reminders"), 1);
}

// For "next spring" and month 13 the database's date() gives NULL, so the INSERT selects no row.
// 2999-06-01 plus 12 months is 3000-06-01, after the limit 2999-12-31; plus 6 it is 2999-12-01 and
// is stored.
TEST(ReminderDone, TheSeriesEndsWhereNoSuccessorDayWithinTheStoredYearsFollows) {
  // A due day stored before due days were checked that is not a date, and a
  // successor that would fall after 2999: the reminder is done without one.
  struct Case {
    const char* due;
    int64_t months;
    std::optional<std::string> successor_due;
  } cases[] = {
      {"next spring", 6, std::nullopt},
      {"2026-13-01", 12, std::nullopt},
      {"2999-06-01", 12, std::nullopt},
      {"2999-06-01", 6, "2999-12-01"},
  };
  for (const auto& c : cases) {
    Book b;
    // Inserted directly because create_reminder refuses the first three of these rows.
    int64_t id = b.insert(
        "INSERT INTO service_reminders (customer_id, title, due_at, recurrence_months) VALUES (?1, "
        "'Service', ?2, ?3)",
        b.ann, std::string(c.due), c.months);
    // The dispatcher checks the customers area guard, so someone must be signed in before the
    // call.
    b.app.sign_in_as(b.owner, "owner");
    EXPECT_TRUE(b.app.call("set_reminder_status", {{"id", id}, {"status", "done"}}).ok) << c.due;
    EXPECT_EQ(b.status(id), "done") << c.due;
    auto next = rows_after(b, id);
    // Asserts the exact count first, so that next[0] exists in the branch below.
    ASSERT_EQ(next.size(), c.successor_due ? 1u : 0u) << c.due;
    if (c.successor_due) {
      EXPECT_EQ(next[0].due_at, *c.successor_due);
    }
  }
}

// The due day is checked before the successor's year, so 9999-12-01 is refused as a date and never
// reaches the repeat arithmetic. That arithmetic works on year and month: 2999-12 plus 1 is
// 3000-01, too late, while 2998-12 plus 12 is 2999-12 and 2026-02 plus 1200 is 2126-02, both
// allowed. A repeat of 0 has no successor to check.
TEST(ReminderStore, ADueDayIsARealDateAndARepeatKeepsItsFirstSuccessorWithinTheStoredYears) {
  const std::string not_a_date = "Enter a real date (YYYY-MM-DD).";
  const std::string too_late = "The next reminder would fall after 2999.";
  struct Case {
    const char* due;
    std::optional<int64_t> months;
    std::string refused;  // empty: stored
  } cases[] = {
      {"2026-13-01", std::nullopt, not_a_date},
      {"2026-1-1", std::nullopt, not_a_date},
      {"", std::nullopt, not_a_date},
      {"9999-12-01", 12, not_a_date},
      {"2999-06-01", 12, too_late},
      {"2999-12-31", 1, too_late},
      {"2999-06-01", 6, ""},
      {"2998-12-31", 12, ""},
      {"2999-12-31", 0, ""},
      {"2026-02-28", 1200, ""},
  };
  for (const auto& c : cases) {
    Book b;
    b.app.sign_in_as(b.owner, "owner");
    // A valid row for the edit to aim at; its due day shows later whether a refused edit wrote
    // anything.
    int64_t kept = b.add("2025-03-15", 6);
    // An absent repeat is sent as an explicit null.
    json input = {{"customer_id", b.ann},
                  {"title", "Service"},
                  {"due_at", c.due},
                  {"recurrence_months", c.months ? json(*c.months) : json(nullptr)}};
    auto made = b.app.call("create_reminder", {{"input", input}});
    // The same input goes to create and edit, as both run the same checks before touching the
    // database.
    auto edited = b.app.call("update_reminder", {{"id", kept}, {"input", input}});
    EXPECT_EQ(made.ok, c.refused.empty()) << c.due;
    EXPECT_EQ(edited.ok, c.refused.empty()) << c.due;
    if (c.refused.empty()) continue;
    EXPECT_EQ(made.error(), c.refused) << c.due;
    EXPECT_EQ(edited.error(), c.refused) << c.due;
    // Only the row made above may exist: the refused create inserted nothing.
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM service_reminders"), 1) << c.due;
    EXPECT_EQ(b.texts("SELECT due_at FROM service_reminders"), std::vector<std::string>{"2025-03-15"}) << c.due;
  }
}

// Only "done" looks the row up first and so fails on an unknown id; for other statuses the UPDATE
// simply matches no row. "closed" is refused by the table's CHECK constraint, not by C++ code.
TEST(ReminderStatus, RefusalsAndMissingIds) {
  Book b;
  int64_t id = b.add("2025-03-15", 6);
  struct Case {
    int64_t id;
    const char* status;
    std::optional<std::string> error;
  } cases[] = {
      {9999, "done", kNoRows},
      {9999, "dismissed", std::nullopt},
      {9999, "open", std::nullopt},
      {id, "closed", "database error: CHECK constraint failed: status IN ('open', 'done', 'dismissed')"},
  };
  for (const auto& c : cases) {
    try {
      reminders::set_reminder_status(*b.app.db, c.id, c.status);
      // Reached when nothing was thrown, so a case that expects an error fails here.
      EXPECT_FALSE(c.error) << c.status;
    } catch (const AppError& e) {
      // An unexpected error fails as well, because its text is compared with none.
      EXPECT_EQ(std::optional<std::string>(e.display()), c.error) << c.status;
    }
    // No case may leave a trace on the existing reminder, not even those that succeed on an
    // unknown id.
    EXPECT_EQ(b.status(id), "open");
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM service_reminders"), 1);
  }
}

TEST(ReminderStore, AnEditKeepsCustomerItemAndStatus) {
  Book b;
  int64_t id = b.add("2025-03-15", 6, "Service", b.ann, b.bike);
  // Dismissed first, so that a kept status can be told from the default "open".
  reminders::set_reminder_status(*b.app.db, id, "dismissed");
  // Sends Bob and no item, which the update must ignore, and no note and no repeat, which it must
  // store as empty.
  reminders::update_reminder(*b.app.db, id, NewReminder{b.bob, std::nullopt, "Tyres", std::nullopt, "2025-04-01", {}});
  // Finding the reminder in Ann's list already shows that it did not move to Bob.
  auto list = reminders::list_customer_reminders(*b.app.db, b.ann);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].customer_name, "Ann Archer");
  EXPECT_EQ(list[0].asset_name, "Road bike");
  EXPECT_EQ(list[0].status, "dismissed");
  EXPECT_EQ(list[0].title, "Tyres");
  EXPECT_FALSE(list[0].note);
  EXPECT_EQ(list[0].due_at, "2025-04-01");
  EXPECT_FALSE(list[0].recurrence_months);
  // 9999 names no customer here and no item on the next line; each insert fails in the database.
  EXPECT_THROW(b.add("2025-01-01", {}, "t", 9999), AppError);
  EXPECT_THROW(b.add("2025-01-01", {}, "t", b.ann, 9999), AppError);
}

// Tries both sides of each limit: -1 and 0, 1200 and 1201.
TEST(ReminderStore, ARepeatOutsideZeroToACenturyIsRefusedOnCreateAndEdit) {
  const std::string refused = "Repeat must be between 0 and 1200 months.";
  struct Case {
    int64_t months;
    bool allowed;
  } cases[] = {{-1, false}, {0, true}, {1, true}, {1200, true}, {1201, false}, {1000000000, false}};
  for (const auto& c : cases) {
    Book b;
    b.app.sign_in_as(b.owner, "owner");
    json input = {
        {"customer_id", b.ann}, {"title", "Service"}, {"due_at", "2025-03-15"}, {"recurrence_months", c.months}};
    // Its repeat of 6 is not among the cases, so a refused edit that wrote anyway would show.
    int64_t kept = b.add("2025-03-15", 6);
    EXPECT_EQ(b.app.call("update_reminder", {{"id", kept}, {"input", input}}).ok, c.allowed) << c.months;
    auto made = b.app.call("create_reminder", {{"input", input}});
    EXPECT_EQ(made.ok, c.allowed) << c.months;
    if (!c.allowed) {
      EXPECT_EQ(made.error(), refused);
      EXPECT_EQ(b.count("SELECT COUNT(*) FROM service_reminders"), 1) << c.months;
      // Reads a single value, which works because the count above has shown there is one row.
      EXPECT_EQ(b.count("SELECT recurrence_months FROM service_reminders"), 6) << c.months;
      continue;
    }
    // Whatever repeat was stored, the reminder can be marked done.
    int64_t id = made.value.get<int64_t>();
    // With 1200 months the successor falls on 2125-03-15, still far within the stored years.
    EXPECT_TRUE(b.app.call("set_reminder_status", {{"id", id}, {"status", "done"}}).ok) << c.months;
    EXPECT_EQ(b.status(id), "done") << c.months;
  }
}

// Status sorts as text, so dismissed comes before done and done before open. Within each status
// the later due day is added first, so the order of insertion cannot pass for the order by due
// day.
TEST(ReminderLists, CustomerListByStatusTextThenDueDay) {
  Book b;
  b.add("2025-05-01", {}, "open late");
  b.add("2025-01-01", {}, "open early");
  reminders::set_reminder_status(*b.app.db, b.add("2025-04-01", {}, "done late"), "done");
  reminders::set_reminder_status(*b.app.db, b.add("2025-02-01", {}, "done early"), "done");
  reminders::set_reminder_status(*b.app.db, b.add("2025-03-01", {}, "dismissed"), "dismissed");
  // This deleted reminder and Bob's below have the earliest due day, yet neither may appear in
  // Ann's list.
  reminders::delete_reminder(*b.app.db, b.add("2024-01-01", {}, "deleted"));
  b.add("2024-01-01", {}, "Bob's", b.bob);
  std::vector<std::string> got;
  for (const auto& r : reminders::list_customer_reminders(*b.app.db, b.ann)) got.push_back(r.title);
  EXPECT_EQ(got, (std::vector<std::string>{"dismissed", "done early", "done late", "open early", "open late"}));
}

// Reminder i is due i - 1 days after 2025-01-01, so r1 falls on that day and r200, the last within
// the limit, on 2025-07-19. r201 to r250 are cut off.
TEST(ReminderLists, OpenListIsTheTwoHundredEarliestLiveOpenOnes) {
  Book b;
  // 250 open reminders due on 250 days from 2025-01-01, made latest first.
  b.exec(
      "WITH RECURSIVE n(i) AS (SELECT 250 UNION ALL SELECT i - 1 FROM n WHERE i > 1) "
      "INSERT INTO service_reminders (customer_id, title, due_at) "
      "SELECT 1, 'r' || i, date('2025-01-01', '+' || (i - 1) || ' days') FROM n");
  // Due before all the others, so this one and the deleted one would head the list if they were
  // not filtered out.
  reminders::set_reminder_status(*b.app.db, b.add("2024-01-01", {}, "done"), "done");
  reminders::delete_reminder(*b.app.db, b.add("2024-01-02", {}, "deleted"));
  auto open = reminders::list_open_reminders(*b.app.db);
  ASSERT_EQ(open.size(), 200u);
  EXPECT_EQ(open.front().title, "r1");
  EXPECT_EQ(open.front().due_at, "2025-01-01");
  EXPECT_EQ(open.back().title, "r200");
  // Text comparison is enough, as "YYYY-MM-DD" days sort in calendar order. The days all differ,
  // so the order must be strict.
  for (size_t i = 1; i < open.size(); ++i) EXPECT_LT(open[i - 1].due_at, open[i].due_at);
}

// The local calendar day in the current zone, shifted by whole days, with the
// standard library's calendar arithmetic.
std::string local_day(int shift) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // tm counts years from 1900 and months from 0, which is why 1900 and 1 are added below.
  localtime_r(&now, &tm);
  using namespace std::chrono;
  // Going through sys_days lets the shift carry over month and year ends; 7 days after 28 December
  // lands on 4 January.
  sys_days day = sys_days(year{tm.tm_year + 1900} / month(static_cast<unsigned>(tm.tm_mon + 1)) /
                          std::chrono::day(static_cast<unsigned>(tm.tm_mday))) +
                 days(shift);
  year_month_day ymd(day);
  char buf[16];
  // Zero-padded like the module's own day text, since the two are compared as strings.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

TEST(ReminderLocalDay, OverdueAndDueCountFollowTheLocalDayInFarApartZones) {
  // Between them these zones are a calendar day away from UTC at every hour,
  // so a count taken by the UTC day fails in at least one of them.
  bool some_zone_differs_from_utc = false;
  // Kiritimati is 14 hours ahead of UTC and so on the next day from 10:00 UTC on; Honolulu is 10
  // hours behind and on the previous day until 10:00 UTC.
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles", "Pacific/Honolulu"}) {
    testing::EnvGuard env;
    env.set("TZ", zone);
    // Makes the C library take up the changed TZ, which localtime_r is not bound to reread by
    // itself.
    tzset();
    Book b;
    // Retried once should the day turn while the checks run.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A second attempt uses the same database, so the first one's rows must go, or they would be
      // counted too.
      b.exec("DELETE FROM service_reminders");
      // Taken before the rows are made and compared again after the reads, to notice a day that
      // turned in between.
      const std::string today = local_day(0);
      struct Case {
        int shift;
        const char* status;
        bool deleted;
        bool overdue;
        // True for live open reminders due within seven days, the seventh included: the shifts
        // -30, -1, 0 and 7 count, 8 does not, which makes four.
        bool counted;
      } cases[] = {
          {-30, "open", false, true, true},      {-1, "open", false, true, true},  {0, "open", false, false, true},
          {7, "open", false, false, true},       {8, "open", false, false, false}, {-1, "done", false, true, false},
          {-1, "dismissed", false, true, false}, {-1, "open", true, true, false},
      };
      int64_t want_count = 0;
      for (const auto& c : cases) {
        // The title carries the shift and status, so a failure message tells which case it was.
        int64_t id = b.add(local_day(c.shift), {}, std::to_string(c.shift) + " " + c.status);
        if (std::string(c.status) != "open") reminders::set_reminder_status(*b.app.db, id, c.status);
        if (c.deleted) reminders::delete_reminder(*b.app.db, id);
        // Adds 1 for true and 0 for false.
        want_count += c.counted;
      }
      const int64_t count = reminders::reminders_due_count(*b.app.db);
      auto all = reminders::list_customer_reminders(*b.app.db, b.ann);
      // The day turned while the rows were made or read, so these results are dropped and the loop
      // tries again.
      if (local_day(0) != today) continue;
      EXPECT_EQ(count, want_count) << zone << ", local day " << today;
      for (const auto& r : all) {
        // Status plays no part: the done and dismissed reminders due yesterday must be overdue as
        // well. The deleted one is not in this list.
        bool want_overdue = r.due_at < today;
        EXPECT_EQ(r.overdue, want_overdue) << zone << ": " << r.title << " due " << r.due_at << ", today " << today;
      }
      auto open = reminders::list_open_reminders(*b.app.db);
      ASSERT_FALSE(open.empty());
      // The list is sorted by due day, so the front is 30 days past and the back 8 days ahead.
      EXPECT_TRUE(open.front().overdue) << zone;
      EXPECT_FALSE(open.back().overdue) << zone;
      break;
    }
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
    // Must run while this zone is still set, because local_day follows the process's time zone.
    some_zone_differs_from_utc = some_zone_differs_from_utc || local_day(0) != buf;
  }
  // The last guard has gone out of scope by now, so the C library must read TZ once more.
  tzset();
  EXPECT_TRUE(some_zone_differs_from_utc);
}

TEST(ReminderCommands, PassArgumentsThroughAndAnswerRecords) {
  Book b;
  b.app.sign_in_as(b.owner, "owner");
  int64_t id = b.app
                   .ok("create_reminder", {{"input",
                                            {{"customer_id", b.ann},
                                             {"asset_id", b.bike},
                                             {"title", "Service"},
                                             {"due_at", "2000-01-01"},
                                             {"recurrence_months", 6}}}})
                   .get<int64_t>();
  // Compares the whole record, so a renamed, missing or extra field fails. The note was left out
  // of the input and comes back as null. A due day in 2000 keeps overdue true whatever the clock
  // says.
  EXPECT_EQ(b.app.ok("list_open_reminders"),
            json::parse(R"([{"id":)" + std::to_string(id) + R"(,"customer_id":)" + std::to_string(b.ann) +
                        R"(,"customer_name":"Ann Archer","asset_name":"Road bike","title":"Service","note":null,)"
                        R"("due_at":"2000-01-01","status":"open","overdue":true,"recurrence_months":6}])"));
  // The count has no lower bound, so a reminder many years overdue is included.
  EXPECT_EQ(b.app.ok("reminders_due_count").get<int64_t>(), 1);

  // Names Bob and no item to show that the edit changes the due day but not whose reminder it is.
  json edit = {{"customer_id", b.bob},
               {"asset_id", nullptr},
               {"title", "Service"},
               {"due_at", "2000-02-01"},
               {"recurrence_months", 6}};
  EXPECT_TRUE(b.app.ok("update_reminder", {{"id", id}, {"input", edit}}).is_null());
  EXPECT_EQ(b.app.ok("list_customer_reminders", {{"customerId", b.ann}}).size(), 1u);
  EXPECT_TRUE(b.app.ok("list_customer_reminders", {{"customerId", b.bob}}).empty());

  EXPECT_EQ(b.app.err("set_reminder_status", {{"id", 9999}, {"status", "done"}}), kNoRows);
  // Both commands get the same arguments; delete_reminder takes only the id and passes over the
  // extra "input". An unknown id is no error for either.
  for (const char* name : {"update_reminder", "delete_reminder"}) {
    json args = {{"id", 9999}, {"input", edit}};
    EXPECT_TRUE(b.app.ok(name, args).is_null()) << name;
  }
  EXPECT_TRUE(b.app.ok("set_reminder_status", {{"id", id}, {"status", "done"}}).is_null());
  json open = b.app.ok("list_open_reminders");
  ASSERT_EQ(open.size(), 1u);
  // Six months after the edited due day 2000-02-01; counting from the original 2000-01-01 would
  // have given 2000-07-01.
  EXPECT_EQ(open[0]["due_at"], "2000-08-01");
  EXPECT_EQ(open[0]["customer_id"], b.ann);

  // Deletes the done original only. Its successor is a row of its own and remains as the one
  // reminder in Ann's list.
  EXPECT_TRUE(b.app.ok("delete_reminder", {{"id", id}}).is_null());
  EXPECT_EQ(b.app.ok("list_customer_reminders", {{"customerId", b.ann}}).size(), 1u);
}

}  // namespace
}  // namespace tavrel

// Service reminders. The local calendar day is taken once per operation from
// the process's time zone and bound into the statement, so `overdue` and the
// due count agree with the day the screens show; the seven days ahead and a
// successor's due day come from the database's own date arithmetic.
#include "diary/reminders.h"

#include <chrono>

#include "core/error.h"
#include "core/local_time.h"
#include "core/text.h"

namespace tavrel::reminders {

namespace {

std::string local_today() { return local_time_text("%Y-%m-%d"); }

// ?1 is the local day; the rest of the statement binds from ?2.
constexpr std::string_view kSelect =
    "SELECT sr.id AS id, sr.customer_id AS customer_id, c.name AS customer_name, a.name AS asset_name, "
    "sr.title AS title, sr.note AS note, sr.due_at AS due_at, sr.due_at < ?1 AS overdue, sr.status AS status, "
    "sr.recurrence_months AS recurrence_months "
    "FROM service_reminders sr LEFT JOIN customers c ON c.id = sr.customer_id "
    "LEFT JOIN assets a ON a.id = sr.asset_id WHERE sr.deleted_at IS NULL ";

std::string select(std::string_view rest) { return std::string(kSelect).append(rest); }

struct Previous {
  std::string status;
  std::optional<int64_t> recurrence_months;
};
TAVREL_RECORD(Previous, REQ(status), OPT(recurrence_months))

// A repeat beyond a century would give the successor a day past the
// calendar's end, and the reminder could then never be marked done.
// A due day must be a real date, and a repeat must give its first successor
// a day within the years a stored date may have.
void check_repeat(const NewReminder& input) {
  if (input.recurrence_months && (*input.recurrence_months < 0 || *input.recurrence_months > kMaxRecurrenceMonths))
    throw AppError::message(std::string(kRepeatOutOfRange));
  text::check(input.due_at, text::date());
  if (input.recurrence_months.value_or(0) >= 1) {
    using namespace std::chrono;
    const year_month due{year{std::stoi(input.due_at.substr(0, 4))},
                         month{static_cast<unsigned>(std::stoi(input.due_at.substr(5, 2)))}};
    if (static_cast<int>((due + months{*input.recurrence_months}).year()) > text::kLastYear)
      throw AppError::message(std::string(kNextTooLate));
  }
}

}  // namespace

int64_t create_reminder(DbState& db, const NewReminder& input) {
  check_repeat(input);
  return db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "INSERT INTO service_reminders (customer_id, asset_id, title, note, due_at, recurrence_months) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              input.customer_id, input.asset_id, input.title, input.note, input.due_at, input.recurrence_months);
    return c.last_insert_rowid();
  });
}

void update_reminder(DbState& db, int64_t id, const NewReminder& input) {
  check_repeat(input);
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "UPDATE service_reminders SET title = ?2, note = ?3, due_at = ?4, recurrence_months = ?5, "
              "updated_at = datetime('now') WHERE id = ?1",
              id, input.title, input.note, input.due_at, input.recurrence_months);
  });
}

void set_reminder_status(DbState& db, int64_t id, const std::string& status) {
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      std::optional<Previous> before;
      if (status == "done") {
        // Deleted or not: marking done works on the row as it stands.
        before = sql::one<Previous>(c, "SELECT status, recurrence_months FROM service_reminders WHERE id = ?1", id);
        if (!before) throw AppError::no_rows();
      }
      sql::exec(c, "UPDATE service_reminders SET status = ?2, updated_at = datetime('now') WHERE id = ?1", id, status);
      if (before && before->status != "done" && before->recurrence_months.value_or(0) >= 1) {
        // The series ends where no successor day within the stored years
        // follows: at the end of the calendar, or on a due day stored
        // before due days were checked that is not a date.
        sql::exec(c,
                  "INSERT INTO service_reminders (customer_id, asset_id, title, note, due_at, recurrence_months) "
                  "SELECT customer_id, asset_id, title, note, next_due, recurrence_months FROM ("
                  "SELECT *, date(due_at, '+' || ?2 || ' months') AS next_due FROM service_reminders WHERE id = ?1) "
                  "WHERE next_due IS NOT NULL AND next_due <= ?3",
                  id, *before->recurrence_months, std::to_string(text::kLastYear) + "-12-31");
      }
    });
  });
}

void delete_reminder(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE service_reminders SET deleted_at = datetime('now') WHERE id = ?1", id);
  });
}

std::vector<Reminder> list_customer_reminders(DbState& db, int64_t customer_id) {
  const std::string today = local_today();
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<Reminder>(c, select("AND sr.customer_id = ?2 ORDER BY sr.status, sr.due_at, sr.id"), today,
                                  customer_id);
  });
}

std::vector<Reminder> list_open_reminders(DbState& db) {
  const std::string today = local_today();
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<Reminder>(c, select("AND sr.status = 'open' ORDER BY sr.due_at, sr.id LIMIT ?2"), today,
                                  kOpenListLimit);
  });
}

int64_t reminders_due_count(DbState& db) {
  const std::string today = local_today();
  return db.with_conn([&](sql::Connection& c) {
    return sql::one<int64_t>(c,
                             "SELECT COUNT(*) FROM service_reminders WHERE status = 'open' AND deleted_at IS NULL "
                             "AND due_at <= date(?1, '+7 days')",
                             today)
        .value();
  });
}

}  // namespace tavrel::reminders

// The appointment diary. Every read is the one select below, so the list, the
// single read and the overlap check name the same columns under the
// Appointment record's keys; customer and employee names are joined without
// regard to their soft deletion.
#include "diary/scheduling.h"

namespace tavrel::scheduling {

namespace {

// Both joins are LEFT joins, so a booking without a customer or employee still comes back, with a
// null name. The text ends in a space so that a clause can follow directly. It filters nothing
// itself: each reader adds its own a.deleted_at test, with the alias because customers has a
// deleted_at too.
constexpr std::string_view kSelect =
    "SELECT a.id AS id, a.customer_id AS customer_id, c.name AS customer_name, a.ticket_id AS ticket_id, "
    "a.employee_id AS employee_id, e.name AS employee_name, a.title AS title, a.notes AS notes, "
    "a.start_at AS start_at, a.end_at AS end_at, a.status AS status "
    "FROM appointments a LEFT JOIN customers c ON c.id = a.customer_id "
    "LEFT JOIN employees e ON e.id = a.employee_id ";

std::string select(std::string_view rest) { return std::string(kSelect).append(rest); }

}  // namespace

// Only an absent status becomes "booked"; one that is present goes to the table unchanged. The new
// id is read inside the same callback because last_insert_rowid belongs to the connection and a
// later insert there would replace it.
int64_t create_appointment(DbState& db, const NewAppointment& input) {
  return db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "INSERT INTO appointments (customer_id, ticket_id, employee_id, title, notes, start_at, end_at, status) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
              input.customer_id, input.ticket_id, input.employee_id, input.title, input.notes, input.start_at,
              input.end_at, input.status.value_or("booked"));
    return c.last_insert_rowid();
  });
}

// Each listed column is overwritten, so an empty optional in the input clears the stored customer,
// employee or notes rather than keeping it.
void update_appointment(DbState& db, int64_t id, const NewAppointment& input) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "UPDATE appointments SET customer_id = ?2, employee_id = ?3, title = ?4, notes = ?5, start_at = ?6, "
              "end_at = ?7, updated_at = datetime('now') WHERE id = ?1",
              id, input.customer_id, input.employee_id, input.title, input.notes, input.start_at, input.end_at);
  });
}

// The update time comes from SQLite's clock in UTC, while start_at and end_at are local wall-clock
// text, so the two must not be compared.
void set_appointment_status(DbState& db, int64_t id, const std::string& status) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE appointments SET status = ?2, updated_at = datetime('now') WHERE id = ?1", id, status);
  });
}

void delete_appointment(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE appointments SET deleted_at = datetime('now') WHERE id = ?1", id);
  });
}

std::optional<Appointment> get_appointment(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) { return read_appointment(c, id); });
}

std::optional<Appointment> read_appointment(sql::Connection& c, int64_t id) {
  return sql::one<Appointment>(c, select("WHERE a.id = ?1 AND a.deleted_at IS NULL"), id);
}

// The link and the status change in one statement, whatever the booking's previous status. A
// result of 0 means that no row has the id.
int mark_arrived(sql::Connection& c, int64_t id, int64_t ticket_id) {
  return sql::exec(c,
                   "UPDATE appointments SET ticket_id = ?2, status = 'arrived', updated_at = datetime('now')\n"
                   " WHERE id = ?1",
                   id, ticket_id);
}

int mark_reminder_sent(sql::Connection& c, int64_t id) {
  return sql::exec(c, "UPDATE appointments SET reminder_sent = 1 WHERE id = ?1", id);
}

// Zero-padded text sorts in time order, which is what makes the comparisons valid. The id settles
// equal starts, so the order is stable.
std::vector<Appointment> list_appointments(DbState& db, const std::string& from, const std::string& to) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<Appointment>(
        c, select("WHERE a.deleted_at IS NULL AND a.start_at >= ?1 AND a.start_at < ?2 ORDER BY a.start_at, a.id"),
        from, to);
  });
}

std::vector<Appointment> appointment_conflicts(DbState& db, int64_t employee_id, const std::string& start,
                                               const std::string& end, std::optional<int64_t> exclude_id) {
  return db.with_conn([&](sql::Connection& c) {
    // Comparing a.id with NULL would drop every row, so a missing exclusion is sent as -1. For a
    // 10:00 to 11:00 booking and a request from 11:00 to 12:00, 10:00 < 12:00 holds but 11:00 >
    // 11:00 does not, so there is no conflict.
    return sql::collect<Appointment>(c,
                                     select("WHERE a.deleted_at IS NULL AND a.status <> 'cancelled' "
                                            "AND a.employee_id = ?1 AND a.id <> ?2 "
                                            "AND a.start_at < ?4 AND a.end_at > ?3 ORDER BY a.start_at, a.id"),
                                     employee_id, exclude_id.value_or(-1), start, end);
  });
}

}  // namespace tavrel::scheduling

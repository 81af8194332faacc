// The appointment diary: bookings of local wall-clock time ("YYYY-MM-DD HH:MM",
// stored as received and compared as text), their edits, status and soft
// deletion, the week listing and the advisory overlap check for one employee.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db_state.h"
#include "core/sql.h"
#include "diary/diary_records.h"

namespace tavrel::scheduling {

// Inserts the input as given, with the status "booked" when it has none. A
// status outside the six values or a customer, ticket or employee id naming
// no row fails as a database error and stores nothing.
int64_t create_appointment(DbState& db, const NewAppointment& input);
// Sets customer, employee, title, notes, start, end and the update time; the
// input's ticket and status are ignored. A missing id changes nothing; a
// deleted booking is updated all the same.
void update_appointment(DbState& db, int64_t id, const NewAppointment& input);
// Stores the status as sent (the table admits the six values only).
void set_appointment_status(DbState& db, int64_t id, const std::string& status);
// Soft delete: stamps deleted_at with now (again on a deleted booking).
void delete_appointment(DbState& db, int64_t id);
// None when no row has that id or it is deleted.
std::optional<Appointment> get_appointment(DbState& db, int64_t id);
// The same read on a connection the caller has locked.
std::optional<Appointment> read_appointment(sql::Connection& c, int64_t id);
// The booking's customer has come in for the repair `ticket_id`: links the
// ticket and sets the status "arrived". Runs on a connection the caller has
// locked, inside the caller's transaction; returns the changed rows.
int mark_arrived(sql::Connection& c, int64_t id, int64_t ticket_id);
// Marks the booking's reminder as sent (on a locked connection); returns the changed rows.
int mark_reminder_sent(sql::Connection& c, int64_t id);
// Live bookings with from <= start_at < to, by start.
std::vector<Appointment> list_appointments(DbState& db, const std::string& from, const std::string& to);
// Live, not cancelled bookings of the employee other than `exclude_id` that
// overlap [start, end) (touching ends do not), by start.
std::vector<Appointment> appointment_conflicts(DbState& db, int64_t employee_id, const std::string& start,
                                               const std::string& end, std::optional<int64_t> exclude_id);

}  // namespace tavrel::scheduling

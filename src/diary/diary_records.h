// Records of the appointment diary and service reminders at the command
// boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// Argument `input` of create_appointment and update_appointment.
struct NewAppointment {
  // On an update of a reminder the customer is ignored, but here the whole input goes to
  // scheduling for both create and update.
  std::optional<int64_t> customer_id;
  std::optional<int64_t> ticket_id;
  std::optional<int64_t> employee_id;
  std::string title;
  std::optional<std::string> notes;
  std::string start_at;
  std::string end_at;
  std::optional<std::string> status;  // AppointmentStatus; none is stored as "booked"
};
// The order of the fields is also the order in which a reader looks for missing ones. Reading with
// from_value does not apply the date_time rule: the record test reads a start_at of "s" that way.
TAVREL_RECORD(NewAppointment, OPT(customer_id), OPT(ticket_id), OPT(employee_id), REQ(title).short_text("Title"),
              OPT(notes).long_text("Notes"), REQ(start_at).date_time(), REQ(end_at).date_time(), OPT(status))

// Argument `input` of create_reminder and update_reminder.
struct NewReminder {
  // Used only when the reminder is created; update_reminder leaves the stored customer and item
  // alone.
  std::optional<int64_t> customer_id;
  std::optional<int64_t> asset_id;
  std::string title;
  std::optional<std::string> note;
  // A "YYYY-MM-DD" day. The fixed width matters, because the queries compare and sort due days as
  // text.
  std::string due_at;
  std::optional<int64_t> recurrence_months;  // only 1 and above repeat
};
// The reminders module checks the due day again itself, so direct C++ callers meet the same rule.
TAVREL_RECORD(NewReminder, OPT(customer_id), OPT(asset_id), REQ(title).short_text("Title"), OPT(note).long_text("Note"),
              REQ(due_at).date(), OPT(recurrence_months))

struct Appointment {
  int64_t id = 0;
  std::optional<int64_t> customer_id;
  std::optional<std::string> customer_name;
  std::optional<int64_t> ticket_id;
  std::optional<int64_t> employee_id;
  std::optional<std::string> employee_name;
  std::string title;
  std::optional<std::string> notes;
  std::string start_at;
  std::string end_at;
  std::string status;  // AppointmentStatus
};
TAVREL_RECORD(Appointment, REQ(id), OPT(customer_id), OPT(customer_name), OPT(ticket_id), OPT(employee_id),
              OPT(employee_name), REQ(title), OPT(notes), REQ(start_at), REQ(end_at), REQ(status))

struct Reminder {
  int64_t id = 0;
  std::optional<int64_t> customer_id;
  // Comes from a LEFT JOIN, so it is none for a reminder without a customer.
  std::optional<std::string> customer_name;
  std::optional<std::string> asset_name;
  std::string title;
  std::optional<std::string> note;
  std::string due_at;
  std::string status;  // ReminderStatus
  // Worked out by each query from the due day alone and never stored; a done reminder with a past
  // due day is overdue too.
  bool overdue = false;
  std::optional<int64_t> recurrence_months;
};
// The names must match the column aliases of the reminders SELECT, which lists overdue before
// status, unlike this record.
TAVREL_RECORD(Reminder, REQ(id), OPT(customer_id), OPT(customer_name), OPT(asset_name), REQ(title), OPT(note),
              REQ(due_at), REQ(status), REQ(overdue), OPT(recurrence_months))

}  // namespace tavrel

// Service reminders: a customer or item due for a follow-up on a calendar day
// ("YYYY-MM-DD"), open until marked done or dismissed; a recurring one
// schedules its successor when marked done. Overdue and due-soon are judged
// against the local calendar day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "diary/diary_records.h"

namespace tavrel::reminders {

// Most rows the open list answers.
inline constexpr int64_t kOpenListLimit = 200;

// The longest repeat, and the refusal of one outside 0 to that.
inline constexpr int64_t kMaxRecurrenceMonths = 1200;
inline constexpr std::string_view kRepeatOutOfRange = "Repeat must be between 0 and 1200 months.";
// The refusal of a real due day whose repeat would give it a successor after
// the last year a stored date may have.
inline constexpr std::string_view kNextTooLate = "The next reminder would fall after 2999.";

// Inserts the input as given, status 'open'. A repeat outside 0 to
// kMaxRecurrenceMonths is kRepeatOutOfRange; a due day that is not a real
// date is text::kNotADate, and a repeat whose first successor would fall after
// the last year a date may have is kNextTooLate; a customer or item id naming no row
// fails as a database error.
int64_t create_reminder(DbState& db, const NewReminder& input);
// Sets title, note, due day, recurrence and the update time; the input's
// customer and item are ignored, the status kept. The repeat is checked as
// create_reminder checks it. A missing id changes nothing.
void update_reminder(DbState& db, int64_t id, const NewReminder& input);
// Stores the status as sent (the table admits open, done and dismissed).
// "done" on a reminder that was not done and repeats every N >= 1 months
// also inserts its open successor due N months after the old due day, by the
// database's own month arithmetic, in the same transaction: when the
// successor cannot be stored the status stays as it was. A successor day
// after the last year a date may have (or none, for a due day that is not a
// date) ends the series: the reminder is done without one. "done" on an id that
// names no reminder fails with "Query returned no rows"; other statuses on a
// missing id change nothing.
void set_reminder_status(DbState& db, int64_t id, const std::string& status);
// Soft delete: stamps deleted_at with now.
void delete_reminder(DbState& db, int64_t id);
// The customer's live reminders of every status, by status text then due day.
std::vector<Reminder> list_customer_reminders(DbState& db, int64_t customer_id);
// Live open reminders of all customers by due day, at most kOpenListLimit.
std::vector<Reminder> list_open_reminders(DbState& db);
// Live open reminders due on or before the local day seven days ahead,
// overdue ones included.
int64_t reminders_due_count(DbState& db);

}  // namespace tavrel::reminders

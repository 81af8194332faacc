// The appointment and reminder records at the command boundary: their
// declared fields, the first error each reader reports and defaults.
#include <gtest/gtest.h>

#include "diary/diary_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// Initialising this constant is what runs the check, so it needs no TEST of its own; nothing reads
// the value, hence maybe_unused. Each entry gives a field's name, its type and whether it is
// required, in the order the record declares them.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"NewAppointment",
     {"customer_id int opt", "ticket_id int opt", "employee_id int opt", "title text req", "notes text opt",
      "start_at text req", "end_at text req", "status text opt"}},
    {"NewReminder",
     {"customer_id int opt", "asset_id int opt", "title text req", "note text opt", "due_at text req",
      "recurrence_months int opt"}},
    {"Appointment",
     {"id int req", "customer_id int opt", "customer_name text opt", "ticket_id int opt", "employee_id int opt",
      "employee_name text opt", "title text req", "notes text opt", "start_at text req", "end_at text req",
      "status text req"}},
    {"Reminder",
     {"id int req", "customer_id int opt", "customer_name text opt", "asset_name text opt", "title text req",
      "note text opt", "due_at text req", "status text req", "overdue bool req", "recurrence_months int opt"}},
});

// An empty object lacks three required fields of NewAppointment, yet only title, the first
// declared, is named. Missing optional fields are not reported.
TEST(DiaryRecords, ReadersReportTheFirstFault) {
  testing::expect_read_results({
      {"NewAppointment", "{}", "missing field `title`"},
      {"NewAppointment", R"({"title":"t","start_at":"s"})", "missing field `end_at`"},
      {"NewReminder", R"({"title":"t"})", "missing field `due_at`"},
  });
}

TEST(DiaryRecords, ShortArraysAndMissingKeysGiveNoneOrDefaults) {
  // The key here is "note" while the record's field is "notes", so it counts as an unknown key: it
  // is passed over without an error and notes stays none.
  auto appt = rec::from_value<NewAppointment>(json::parse(R"({"title":"t","start_at":"s","end_at":"e",)"
                                                          R"("note":"n","status":""})"));
  // An empty status is kept as a present, empty string and is not turned into none.
  EXPECT_FALSE(appt.notes);
  ASSERT_TRUE(appt.status);
  EXPECT_EQ(*appt.status, "");

  // A repeat of 0 likewise stays a stored 0, distinct from no repeat, though neither makes a
  // successor.
  auto rem = rec::from_value<NewReminder>(json::parse(R"({"title":"t","due_at":"2026-01-01","recurrence_months":0})"));
  ASSERT_TRUE(rem.recurrence_months);
  EXPECT_EQ(*rem.recurrence_months, 0);
}

}  // namespace
}  // namespace tavrel

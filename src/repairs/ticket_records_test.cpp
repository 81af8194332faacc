// The repair records at the command boundary: their declared fields and the
// first error each reader reports.
#include <gtest/gtest.h>

#include "repairs/ticket_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// Hands the expected fields of the records to expect_fields while the program's static objects are
// initialised; the variable exists only to make that call, hence maybe_unused. Each string gives a
// field's name, its kind and whether it is required, in declared order, so a field that is added,
// moved or made optional in ticket_records.h needs the same change here. The test below then
// covers how JSON values are read into two of these records, NewTicket and TicketEdit.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"NewTicket",
     {"customer_id int req", "asset_id int opt", "reported_fault text opt", "priority text opt",
      "assigned_employee_id int opt", "promised_at text opt", "created_by int opt"}},
    {"TicketEdit",
     {"reported_fault text opt", "diagnosis text opt", "priority text req", "assigned_employee_id int opt",
      "promised_at text opt"}},
    {"TicketStatus",
     {"key text req", "label text req", "is_initial bool req", "is_ready bool req", "is_terminal bool req",
      "color text req"}},
    {"TicketSummary",
     {"id int req", "number int req", "customer_id int req", "customer_name text req", "asset_name text opt",
      "status_key text req", "status_label text req", "status_color text req", "priority text req",
      "promised_at text opt", "assigned_name text opt", "created_at text req"}},
    {"TicketEvent",
     {"kind text req", "from_status text opt", "to_status text opt", "note text opt", "employee_name text opt",
      "created_at text req"}},
    {"TicketView",
     {"id int req",
      "number int req",
      "status_key text req",
      "status_label text req",
      "status_color text req",
      "priority text req",
      "reported_fault text opt",
      "diagnosis text opt",
      "promised_at text opt",
      "created_at text req",
      "closed_at text opt",
      "customer_id int req",
      "customer_name text req",
      "customer_phone text opt",
      "customer_email text opt",
      "asset_id int opt",
      "asset_name text opt",
      "asset_type_label text opt",
      "asset_fields json opt",
      "assigned_employee_id int opt",
      "assigned_name text opt",
      "events [TicketEvent] req"}},
    {"DashboardCounts", {"open int req", "ready int req"}},
    {"Signature",
     {"id int req", "ticket_id int req", "kind text req", "signer_name text req", "terms text req", "image text req",
      "signed_at text req"}},
    {"Attachment", {"id int req", "data text req", "caption text opt", "created_at text req"}},
});

// Each row names a record, the JSON to read and the expected outcome, "ok" or the error text. An
// absent optional field is no fault: {"diagnosis":"x"} also lacks reported_fault, but the error
// names priority. Numbers are not converted, so 12.0 is refused for an integer although it is
// whole. An array is measured against the field count, which is why [1] is reported against the 7
// fields of NewTicket.
TEST(TicketRecords, ReadersReportTheFirstFault) {
  testing::expect_read_results({
      // required fields, in declared order; null is a type error, not none
      {"NewTicket", "{}", "missing field `customer_id`"},
      {"NewTicket", R"({"customer_id":1,"priority":null,"asset_id":null})", "ok"},
      {"NewTicket", R"({"customer_id":12.0})", "invalid type: floating point `12.0`, expected i64"},
      {"NewTicket", R"({"customer_id":"12"})", "invalid type: string \"12\", expected i64"},
      {"NewTicket", "[1]", "invalid length 1, expected struct NewTicket with 7 elements"},
      {"TicketEdit", R"({"diagnosis":"x"})", "missing field `priority`"},
      {"TicketEdit", R"({"priority":null})", "invalid type: null, expected a string"},
  });
}

}  // namespace
}  // namespace tavrel

// Records of repair tickets with statuses and timeline, signatures and
// attachments at the command boundary. Texts are carried as sent (readers do
// not trim); value-set fields (see core/value_sets.h) are plain texts the
// readers do not check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// Argument `input` of create_ticket.
struct NewTicket {
  int64_t customer_id = 0;
  std::optional<int64_t> asset_id;
  std::optional<std::string> reported_fault;
  std::optional<std::string> priority;  // TicketPriority; none is stored as "normal"
  std::optional<int64_t> assigned_employee_id;
  std::optional<std::string> promised_at;  // "YYYY-MM-DD"; empty is none
  std::optional<int64_t> created_by;
};
TAVREL_RECORD(NewTicket, REQ(customer_id), OPT(asset_id), OPT(reported_fault).long_text("Reported fault"),
              OPT(priority), OPT(assigned_employee_id), OPT(promised_at).date(), OPT(created_by))

// Argument `edit` of update_ticket; every field is written, none clears.
struct TicketEdit {
  std::optional<std::string> reported_fault;
  std::optional<std::string> diagnosis;
  std::string priority;  // TicketPriority
  std::optional<int64_t> assigned_employee_id;
  std::optional<std::string> promised_at;
};
TAVREL_RECORD(TicketEdit, OPT(reported_fault).long_text("Reported fault"), OPT(diagnosis).long_text("Diagnosis"),
              REQ(priority), OPT(assigned_employee_id), OPT(promised_at).date())

struct TicketStatus {
  std::string key;
  std::string label;
  bool is_initial = false;
  bool is_ready = false;
  bool is_terminal = false;
  std::string color;  // StatusColor
};
TAVREL_RECORD(TicketStatus, REQ(key), REQ(label), REQ(is_initial), REQ(is_ready), REQ(is_terminal), REQ(color))

struct TicketSummary {
  int64_t id = 0;
  int64_t number = 0;
  int64_t customer_id = 0;
  std::string customer_name;
  std::optional<std::string> asset_name;
  std::string status_key;
  std::string status_label;
  std::string status_color;  // StatusColor
  std::string priority;      // TicketPriority
  std::optional<std::string> promised_at;
  std::optional<std::string> assigned_name;
  std::string created_at;
};
TAVREL_RECORD(TicketSummary, REQ(id), REQ(number), REQ(customer_id), REQ(customer_name), OPT(asset_name),
              REQ(status_key), REQ(status_label), REQ(status_color), REQ(priority), OPT(promised_at),
              OPT(assigned_name), REQ(created_at))

// One entry of a ticket's timeline.
struct TicketEvent {
  std::string kind;  // TicketEventKind
  std::optional<std::string> from_status;
  std::optional<std::string> to_status;
  std::optional<std::string> note;
  std::optional<std::string> employee_name;
  std::string created_at;
};
TAVREL_RECORD(TicketEvent, REQ(kind), OPT(from_status), OPT(to_status), OPT(note), OPT(employee_name), REQ(created_at))

// Result of get_ticket: the ticket with its customer, item, assignee and timeline.
struct TicketView {
  int64_t id = 0;
  int64_t number = 0;
  std::string status_key;
  std::string status_label;
  std::string status_color;  // StatusColor
  std::string priority;      // TicketPriority
  std::optional<std::string> reported_fault;
  std::optional<std::string> diagnosis;
  std::optional<std::string> promised_at;
  std::string created_at;
  std::optional<std::string> closed_at;
  int64_t customer_id = 0;
  std::string customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_email;
  std::optional<int64_t> asset_id;
  std::optional<std::string> asset_name;
  std::optional<std::string> asset_type_label;
  nlohmann::ordered_json asset_fields;  // the item's stored values in their order; null without an item or valid JSON
  std::optional<int64_t> assigned_employee_id;
  std::optional<std::string> assigned_name;
  std::vector<TicketEvent> events;  // by created_at, then event id
};
TAVREL_RECORD(TicketView, REQ(id), REQ(number), REQ(status_key), REQ(status_label), REQ(status_color), REQ(priority),
              OPT(reported_fault), OPT(diagnosis), OPT(promised_at), REQ(created_at), OPT(closed_at), REQ(customer_id),
              REQ(customer_name), OPT(customer_phone), OPT(customer_email), OPT(asset_id), OPT(asset_name),
              OPT(asset_type_label), OPT(asset_fields), OPT(assigned_employee_id), OPT(assigned_name), REQ(events))

// Result of dashboard_counts: live tickets not in a terminal status, and in a ready one.
struct DashboardCounts {
  int64_t open = 0;
  int64_t ready = 0;
};
TAVREL_RECORD(DashboardCounts, REQ(open), REQ(ready))

struct Signature {
  int64_t id = 0;
  int64_t ticket_id = 0;
  std::string kind;  // SignatureKind
  std::string signer_name;
  std::string terms;
  std::string image;  // data URL
  std::string signed_at;
};
TAVREL_RECORD(Signature, REQ(id), REQ(ticket_id), REQ(kind), REQ(signer_name), REQ(terms), REQ(image), REQ(signed_at))

struct Attachment {
  int64_t id = 0;
  std::string data;  // data URL
  std::optional<std::string> caption;
  std::string created_at;
};
TAVREL_RECORD(Attachment, REQ(id), REQ(data), OPT(caption), REQ(created_at))

}  // namespace tavrel

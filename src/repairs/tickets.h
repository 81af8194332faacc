// Repair tickets: creation with a sequential number, the status workflow,
// edits, notes on the timeline, soft deletion, and the reads behind the
// repairs lists, the repair screen and the dashboard.
//
// Every operation takes the connection lock for its whole run. Soft-deleted
// tickets are left out of every read; customers, items and employees are
// joined whatever their own state, so a repair keeps the names it was made with.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "repairs/ticket_records.h"

namespace tavrel::tickets {

// The most rows the repairs list answers.
inline constexpr int64_t kListLimit = 300;

// New ticket's row id. In one transaction: the next number of the ticket
// series, the first initial status ("no initial status configured" when there
// is none), the ticket (no priority means "normal") and its 'created' event
// by `created_by`. A refused creation (bad priority, unknown customer, item or
// employee) leaves no ticket, no event and no step of the counter.
int64_t create_ticket(DbState& db, const NewTicket& input);
// The same writes on the caller's locked connection inside the caller's
// transaction (a repair made from another record together with its link).
int64_t insert_ticket(sql::Connection& c, const NewTicket& input);

// Moves the ticket (soft-deleted ones too) to `status_key` and records a
// 'status' event by `employee_id`, in one transaction. The same key again
// writes nothing. Unknown ticket or key: "Query returned no rows", nothing
// written. A terminal status sets closed_at to now, any other clears it.
void set_ticket_status(DbState& db, int64_t ticket_id, const std::string& status_key,
                       std::optional<int64_t> employee_id);

// Replaces the five details of a live ticket (a none clears its column); no
// event, updated_at kept. False when no live ticket has that id.
bool update_ticket(DbState& db, int64_t id, const TicketEdit& edit);

// A 'note' event with the text as given; the ticket may be soft-deleted.
void add_ticket_note(DbState& db, int64_t ticket_id, const std::string& note, std::optional<int64_t> employee_id);

// Soft delete (a repeated delete moves the time). False when no ticket has that id.
bool delete_ticket(DbState& db, int64_t id);

// Live tickets, newest first (ties by id), at most kListLimit. Filter: none,
// "" or "all" keeps all, "active" the non-terminal statuses, any other text
// that exact status key. The search is trimmed of white space; when something
// is left it matches customer name, item name, reported fault or the number
// as text by substring (LIKE).
std::vector<TicketSummary> list_tickets(DbState& db, const std::optional<std::string>& filter,
                                        const std::optional<std::string>& search);

// The customer's live tickets, highest number first, closed ones included.
std::vector<TicketSummary> list_customer_tickets(DbState& db, int64_t customer_id);

// The live ticket with its timeline (by time, then id); none when there is no
// such ticket or it is soft-deleted. Other failures are errors.
std::optional<TicketView> get_ticket(DbState& db, int64_t id);

// Every status in workflow order.
std::vector<TicketStatus> list_ticket_statuses(DbState& db);

// Live tickets in a non-terminal status, and in a ready status, read under one lock hold.
DashboardCounts dashboard_counts(DbState& db);

// True when the status with that key exists and is flagged ready; never fails.
bool status_is_ready(DbState& db, const std::string& status_key);

}  // namespace tavrel::tickets

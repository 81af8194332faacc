// Purchase orders: the orders the shop places with its suppliers, with their
// lines, numbers and totals; editing while an order is a draft; the status
// operations; and receiving goods against the lines into stock.
//
// Every operation holds the connection lock for its whole run; the writes of
// one call are one transaction, so an order is stored whole or not at all and
// a receipt books all of its lines or none.
//
// Statuses: a new order is a draft; only a draft may be edited, and moved to
// 'ordered' by hand. 'received' comes only from receiving, 'cancelled' only
// from cancelling. Deleted orders are soft-deleted and leave every read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "inventory/inventory_records.h"

namespace tavrel::purchasing {

// The most rows the order list answers.
inline constexpr int64_t kListLimit = 300;
// An order counts as fully received once at most this much is outstanding.
inline constexpr double kReceivedTolerance = 0.0001;

inline constexpr std::string_view kLineNeedsQty = "Every order line needs a quantity greater than zero.";
inline constexpr std::string_view kNegativeCost = "Unit cost can't be negative.";
inline constexpr std::string_view kOnlyDraftsEditable = "Only draft purchase orders can be edited.";
inline constexpr std::string_view kStatusChangeRefused = "That status change isn't allowed.";
inline constexpr std::string_view kCancelReceived =
    "A received purchase order can't be cancelled - its stock is already booked in.";
inline constexpr std::string_view kDeleteReceived =
    "A received purchase order can't be deleted \xE2\x80\x94 its stock is already booked in.";
inline constexpr std::string_view kNothingToReceive = "Nothing left to receive on this order.";
inline constexpr std::string_view kCancelledNotReceivable = "A cancelled order can't be received.";
inline constexpr std::string_view kWholeItemsOnly = "Received quantities must be whole numbers.";

// Refuses more lines than core/money.h allows ("This purchase order has too
// many lines (at most 1,000)."), then checks the lines in order, the
// quantity before the cost of each: a
// quantity that is not a finite number above 0 is kLineNeedsQty, a cost that
// is not finite or below 0 kNegativeCost. Then the bounds of core/money.h:
// each line's quantity, unit cost and amount, and the order's total. An
// empty list passes.
void validate_po_lines(const std::vector<NewPOItem>& items);

// New order's id: a draft with the next purchase-order number, the record's
// supplier, employee, note and expected date, total = the sum of qty ×
// unit_cost rounded once, and its lines in list order. The lines are checked
// first (validate_po_lines); a refused or failed order uses up no number.
int64_t create_purchase_order(DbState& db, const NewPO& po);

// Replaces supplier, note, expected date, total and lines of a draft that has
// received nothing ("Only draft purchase orders can be edited." otherwise);
// number, employee and status stay. The lines are checked first. An unknown
// or deleted order: "Query returned no rows".
void update_purchase_order(DbState& db, int64_t id, const NewPO& po);

// Moves a draft to 'ordered'; any other change is kStatusChangeRefused. An
// unknown or deleted order: "Query returned no rows".
void set_purchase_order_status(DbState& db, int64_t id, const std::string& status);

// Cancels a live order; a cancelled one stays as it is, a received one is
// kCancelReceived. Stock already booked in stays. An unknown or deleted
// order: "Query returned no rows".
void cancel_purchase_order(DbState& db, int64_t id);

// Soft delete (again moves the time); a received order is kDeleteReceived.
// An unknown order: "Query returned no rows".
void delete_purchase_order(DbState& db, int64_t id);

// The live order with its supplier's name, phone and e-mail (a deleted
// supplier's too) and its lines by sort order, each with its line total to
// the cent; none when there is no live order with that id.
std::optional<PurchaseOrderDetail> get_purchase_order(DbState& db, int64_t id);

// Live orders, highest number first, at most kListLimit, each with its
// supplier's name and line count. A status (not absent, "" or "all") keeps
// the orders in exactly that status.
std::vector<PurchaseOrderSummary> list_purchase_orders(DbState& db, const std::optional<std::string>& status);

// Each line of the order with something outstanding, as (line id, qty −
// received) by line id; whatever the order's status or deletion.
std::vector<ReceiveLine> outstanding_lines(DbState& db, int64_t po_id);

// Books the quantities into stock against the order's lines, in one
// transaction. Each request is capped at what its line still has outstanding
// (a line named twice by what the first left); requests of 0 or less are
// skipped unread. A line's product gets the quantity into stock with a
// 'receive' ledger row by `employee_id` when it tracks stock, and the line's
// unit cost as its cost when that is above 0. Afterwards the order is
// 'received' (received_at kept from the first time) once at most
// kReceivedTolerance is outstanding, else a draft becomes 'ordered'.
// Goods arrive as whole items: a request that is not a whole number is
// kWholeItemsOnly, unless it is exactly what its line has outstanding (a line
// ordered in parts of an item before, which "all remaining" completes).
// Refusals: kCancelledNotReceivable; kWholeItemsOnly; an unknown or deleted
// order, or a line of another order with a positive quantity, "Query
// returned no rows". A refusal books none of the lines.
void receive_lines(DbState& db, int64_t po_id, const std::vector<ReceiveLine>& lines,
                   std::optional<int64_t> employee_id);

}  // namespace tavrel::purchasing

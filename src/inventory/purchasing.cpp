// Purchase orders and receiving: reads and writes.
//
// Invariants: an order's number, header and lines are written together; a
// line's qty_received only grows, and never past its qty; every quantity
// booked into a tracked product's stock has its 'receive' ledger row. Each
// status check and the write it guards run under one hold of the lock.
#include "inventory/purchasing.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/money.h"
#include "core/value_sets.h"
#include "db/db.h"
#include "inventory/inventory.h"

namespace tavrel::purchasing {

namespace status = values::purchase_order_status;

namespace {

// One line as receiving reads it, with its product's tracking flag (none for
// a free-text line).
struct ReceivingLine {
  std::optional<int64_t> product_id;
  double qty = 0;
  double qty_received = 0;
  double unit_cost = 0;
  // Comes through a LEFT JOIN, so it is absent when the line has no product. Receiving treats
  // absent as not tracked.
  std::optional<bool> track_stock;
};
// The field names are those of the column aliases in the query of receive_lines; keep the two in
// step when either changes.
TAVREL_RECORD(ReceivingLine, OPT(product_id), REQ(qty), REQ(qty_received), REQ(unit_cost), OPT(track_stock))

// The order's total: the unrounded line amounts added in list order, rounded once.
double order_total(const std::vector<NewPOItem>& items) {
  double sum = 0;
  for (const auto& i : items) sum += i.qty * i.unit_cost;
  // Rounding once keeps fractions of a cent from being lost line by line: three lines of 1 at
  // 0.333 add up to 0.999 and give 1.00, where rounding each first would give 0.99.
  return round2(sum);
}

// Expects to run inside the caller's transaction, after the header exists and any old lines are
// gone, because it numbers positions from 0 on each call.
void insert_lines(sql::Connection& c, int64_t po_id, const std::vector<NewPOItem>& items) {
  sql::Stmt s(c,
              "INSERT INTO purchase_order_items (po_id, product_id, description, qty, unit_cost, sort_order)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  int64_t position = 0;
  for (const auto& i : items) {
    s.bind_all(po_id, i.product_id, i.description, i.qty, i.unit_cost, position++);
    s.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    s.reset();
  }
}

// The status of the live order; "Query returned no rows" when there is none.
std::string live_status(sql::Connection& c, int64_t id) {
  // A soft-deleted order is answered like an unknown one, so the operations that start here cannot
  // touch it.
  auto s = sql::one<std::string>(c, "SELECT status FROM purchase_orders WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!s) throw AppError::no_rows();
  return *s;
}

}  // namespace

void validate_po_lines(const std::vector<NewPOItem>& items) {
  check_line_count("purchase order", items.size());
  for (const auto& i : items) {
    // The finite check is needed because infinity is greater than 0 and would pass the comparison
    // alone. A quantity of 0 is refused, while a cost of 0 is accepted below.
    if (!(std::isfinite(i.qty) && i.qty > 0)) throw AppError::message(std::string(kLineNeedsQty));
    if (!(std::isfinite(i.unit_cost) && i.unit_cost >= 0)) throw AppError::message(std::string(kNegativeCost));
  }
  for (const auto& i : items) {
    check_figure("Quantity", i.qty);
    check_figure("Unit cost", i.unit_cost);
    check_figure("Line total", i.qty * i.unit_cost);
  }
  // Checked separately because lines that each pass can still add up to too much.
  check_figure("Total", order_total(items));
}

int64_t create_purchase_order(DbState& db, const NewPO& po) {
  // Runs before the lock is taken, so a bad order never holds up the database.
  validate_po_lines(po.items);
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      // Drawn inside the transaction, so a failure further down rolls the number back together
      // with the order.
      int64_t number = db::next_number(c, db::Series::PurchaseOrder);
      sql::exec(c,
                "INSERT INTO purchase_orders (number, supplier_id, employee_id, status, total, note, expected_at)\n"
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                number, po.supplier_id, po.employee_id, status::draft, order_total(po.items), po.note, po.expected_at);
      // Must be read before the lines are inserted, since each of those inserts changes the last
      // row id.
      int64_t id = c.last_insert_rowid();
      insert_lines(c, id, po.items);
      return id;
    });
  });
}

void update_purchase_order(DbState& db, int64_t id, const NewPO& po) {
  validate_po_lines(po.items);
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      // Replacing the lines of an order that has received goods would lose
      // what was booked against them.
      if (live_status(c, id) != status::draft ||
          sql::one<bool>(c, "SELECT 1 FROM purchase_order_items WHERE po_id = ?1 AND qty_received > 0 LIMIT 1", id))
        throw AppError::message(std::string(kOnlyDraftsEditable));
      // Runs after the check in the same transaction. Number, employee and status are left out of
      // the SET list, so an edit keeps them even though the record passed in carries an employee.
      sql::exec(c,
                "UPDATE purchase_orders\n"
                "   SET supplier_id = ?2, total = ?3, note = ?4, expected_at = ?5, updated_at = datetime('now')\n"
                " WHERE id = ?1",
                id, po.supplier_id, order_total(po.items), po.note, po.expected_at);
      // Lines are replaced, not matched up with the old ones, so line ids read before an edit
      // should not be used after it.
      sql::exec(c, "DELETE FROM purchase_order_items WHERE po_id = ?1", id);
      insert_lines(c, id, po.items);
    });
  });
}

void set_purchase_order_status(DbState& db, int64_t id, const std::string& to) {
  db.with_conn([&](sql::Connection& c) {
    // Draft to ordered is the one pair let through; even ordered to ordered is refused. The status
    // is read first, so an unknown order is reported as missing whatever target was asked for.
    if (live_status(c, id) != status::draft || to != status::ordered)
      throw AppError::message(std::string(kStatusChangeRefused));
    sql::exec(c, "UPDATE purchase_orders SET status = ?2, updated_at = datetime('now') WHERE id = ?1", id, to);
  });
}

void cancel_purchase_order(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    const std::string now = live_status(c, id);
    // Returns without writing, so cancelling twice leaves the update time alone.
    if (now == status::cancelled) return;
    if (now == status::received) throw AppError::message(std::string(kCancelReceived));
    // Reached from draft or ordered. An ordered one may already have part of its goods in stock,
    // and nothing here takes them out again.
    sql::exec(c, "UPDATE purchase_orders SET status = ?2, updated_at = datetime('now') WHERE id = ?1", id,
              status::cancelled);
  });
}

void delete_purchase_order(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    // Reads the status without the deleted_at condition of live_status, so an order that is
    // already deleted is found and gets a new deletion time instead of an error.
    auto now = sql::one<std::string>(c, "SELECT status FROM purchase_orders WHERE id = ?1", id);
    if (!now) throw AppError::no_rows();
    if (*now == status::received) throw AppError::message(std::string(kDeleteReceived));
    sql::exec(c, "UPDATE purchase_orders SET deleted_at = datetime('now') WHERE id = ?1", id);
  });
}

std::optional<PurchaseOrderDetail> get_purchase_order(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) -> std::optional<PurchaseOrderDetail> {
    // The LEFT JOIN keeps an order without a supplier, and its lack of a condition on the
    // supplier's own deletion keeps the name visible on old orders.
    auto po = sql::one<PurchaseOrderDetail>(
        c,
        "SELECT o.id AS id, o.number AS number, o.supplier_id AS supplier_id, s.name AS supplier_name,\n"
        "       s.phone AS supplier_phone, s.email AS supplier_email, o.status AS status, o.total AS total,\n"
        "       o.note AS note, o.expected_at AS expected_at, o.received_at AS received_at,\n"
        "       o.created_at AS created_at\n"
        "  FROM purchase_orders o\n"
        "  LEFT JOIN suppliers s ON s.id = o.supplier_id\n"
        " WHERE o.id = ?1 AND o.deleted_at IS NULL",
        id);
    if (!po) return std::nullopt;
    // line_total is read unrounded and rounded here, to the cent as the core rounds.
    po->items = sql::collect<PurchaseOrderItem>(c,
                                                "SELECT id, product_id, description, qty, unit_cost, qty_received,\n"
                                                "       qty * unit_cost AS line_total\n"
                                                "  FROM purchase_order_items\n"
                                                " WHERE po_id = ?1 ORDER BY sort_order, id",
                                                id);
    // Each line is rounded by itself, while the order's total was rounded once over the sum, so
    // the two need not agree: three lines of 0.333 show 0.33 each beside a total of 1.00.
    for (auto& line : po->items) line.line_total = round2(line.line_total);
    return po;
  });
}

std::vector<PurchaseOrderSummary> list_purchase_orders(DbState& db, const std::optional<std::string>& wanted) {
  // Lines are counted in a subquery rather than a join, so an order without lines still appears,
  // with a count of 0, and no order is repeated.
  static constexpr std::string_view kSummary =
      "SELECT o.id AS id, o.number AS number, s.name AS supplier_name, o.status AS status, o.total AS total,\n"
      "       (SELECT COUNT(*) FROM purchase_order_items i WHERE i.po_id = o.id) AS item_count,\n"
      "       o.created_at AS created_at, o.expected_at AS expected_at\n"
      "  FROM purchase_orders o\n"
      "  LEFT JOIN suppliers s ON s.id = o.supplier_id\n"
      " WHERE o.deleted_at IS NULL\n";
  static const std::string kAll = fmt::format("{} ORDER BY o.number DESC LIMIT 300", kSummary);
  static const std::string kOne = fmt::format("{}   AND o.status = ?1\n ORDER BY o.number DESC LIMIT 300", kSummary);
  // The limit is written out in both statements; this stops the build if the constant changes
  // without them.
  static_assert(kListLimit == 300);
  // A status that no order has is still a filter and gives an empty list, not an error.
  const bool filtered = wanted && !wanted->empty() && *wanted != "all";
  return db.with_conn([&](sql::Connection& c) {
    return filtered ? sql::collect<PurchaseOrderSummary>(c, kOne, *wanted)
                    : sql::collect<PurchaseOrderSummary>(c, kAll);
  });
}

std::vector<ReceiveLine> outstanding_lines(DbState& db, int64_t po_id) {
  return db.with_conn([&](sql::Connection& c) {
    // The result has the shape receive_lines takes, so it can be passed on to receive everything
    // left. The difference is the one receive_lines computes itself, which is how a remainder such
    // as 1.5 passes its whole-number check.
    return sql::collect<ReceiveLine>(c,
                                     "SELECT id AS item_id, qty - qty_received AS qty FROM purchase_order_items\n"
                                     " WHERE po_id = ?1 AND qty > qty_received ORDER BY id",
                                     po_id);
  });
}

void receive_lines(DbState& db, int64_t po_id, const std::vector<ReceiveLine>& lines,
                   std::optional<int64_t> employee_id) {
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      // Read before anything is booked and kept for the end, where a draft is told apart from an
      // order already placed. An order in status received is not refused.
      const std::string was = live_status(c, po_id);
      if (was == status::cancelled) throw AppError::message(std::string(kCancelledNotReceivable));
      // The statements of a line, prepared once for all the lines of the call.
      sql::Stmt read_line(c,
                          "SELECT i.product_id AS product_id, i.qty AS qty, i.qty_received AS qty_received,\n"
                          "       i.unit_cost AS unit_cost, p.track_stock AS track_stock\n"
                          "  FROM purchase_order_items i\n"
                          "  LEFT JOIN products p ON p.id = i.product_id\n"
                          " WHERE i.id = ?1 AND i.po_id = ?2");
      const sql::RowReader<ReceivingLine> reader(read_line);
      sql::Stmt set_cost(c, "UPDATE products SET cost = ?2, updated_at = datetime('now') WHERE id = ?1");
      sql::Stmt add_received(c, "UPDATE purchase_order_items SET qty_received = qty_received + ?2 WHERE id = ?1");
      // Works on the same connection, so its stock moves belong to this transaction and are undone
      // if a later line is refused.
      inventory::StockMover stock(c);
      for (const auto& want : lines) {
        // Written as a negation so that NaN is skipped too, since each comparison with NaN is
        // false.
        if (!(want.qty > 0)) continue;
        read_line.reset();
        // Binding the order as well makes a line of another order look missing, so goods cannot be
        // booked against the wrong one.
        read_line.bind_all(want.item_id, po_id);
        if (!read_line.step()) throw AppError::no_rows();
        const ReceivingLine line = reader.read(read_line);
        // The values have been read into the record, so the read can be closed before the same row
        // is updated below.
        read_line.reset();
        // Never below 0, so a line that somehow holds more than it ordered counts as having
        // nothing open.
        const double open = std::max(line.qty - line.qty_received, 0.0);
        // For a line of 2.5 with 1 received, 1.5 is open: asking for 1.5 passes as the exact
        // remainder, 0.5 is refused, and 3 passes as a whole number and is cut to 1.5 below.
        if (want.qty != std::floor(want.qty) && want.qty != open) throw AppError::message(std::string(kWholeItemsOnly));
        const double take = std::min(want.qty, open);
        // Nothing is open on this line, so neither the stock nor the product's cost is touched.
        if (!(take > 0)) continue;
        // A free-text line has no product to update, but its received quantity still grows below.
        if (line.product_id) {
          if (line.track_stock.value_or(false))
            stock.move({*line.product_id, take, values::stock_reason::receive, "purchase_order", po_id, std::nullopt,
                        employee_id, true});
          // Applies to untracked products as well. A cost of 0 is skipped so that a free item does
          // not wipe out the product's known cost.
          if (line.unit_cost > 0) {
            set_cost.reset();
            set_cost.bind_all(*line.product_id, line.unit_cost).run();
          }
        }
        // Written before the next request is read, so a line named twice is capped correctly: with
        // 5 ordered and requests of 3 and 4, the first takes 3 and the second the remaining 2.
        add_received.reset();
        add_received.bind_all(want.item_id, take).run();
      }
      // Counts the whole order, not just the lines of this call. SUM over no rows is NULL, which
      // COALESCE turns into 0.
      const double remaining =
          sql::one<double>(c, "SELECT COALESCE(SUM(qty - qty_received), 0) FROM purchase_order_items WHERE po_id = ?1",
                           po_id)
              .value_or(0);
      // Compared with a small tolerance because quantities are doubles, and subtracting fractions
      // can leave a tiny remainder.
      if (remaining <= kReceivedTolerance)
        sql::exec(c,
                  "UPDATE purchase_orders\n"
                  "   SET status = ?2, received_at = COALESCE(received_at, datetime('now')),\n"
                  "       updated_at = datetime('now')\n"
                  " WHERE id = ?1",
                  po_id, status::received);
      else if (was == status::draft)
        sql::exec(c, "UPDATE purchase_orders SET status = ?2, updated_at = datetime('now') WHERE id = ?1", po_id,
                  status::ordered);
    });
  });
}

}  // namespace tavrel::purchasing

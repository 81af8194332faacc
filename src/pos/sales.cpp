// Sales. Money figures are rounded to the cent at the step that computes
// them; quantities and unit prices are stored as entered. Every write of a
// sale or a void happens inside one transaction under the connection lock,
// so the number, the stock and the ledger never show half a sale.
#include "pos/sales.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/error.h"
#include "db/db.h"
#include "core/money.h"
#include "core/value_sets.h"
#include "inventory/inventory.h"
#include "pos/payments.h"
#include "settings/settings.h"

namespace tavrel::sales {

namespace {

// One stock movement of a sale, as its ledger row has it.
struct SaleMovement {
  int64_t product_id = 0;
  double delta = 0;
};
TAVREL_RECORD(SaleMovement, REQ(product_id), REQ(delta))

// The sale's checks and writes, inside the caller's transaction on its
// locked connection. create_sale commits what this writes; check_sale takes
// it back, so a check refuses exactly what the sale itself would refuse, the
// database's own refusals and the stock left by earlier lines included.
int64_t write_sale(sql::Connection& c, const NewSale& sale, bool tax_after_discount, bool prevent_oversell) {
  if (sale.items.empty()) throw AppError::message("a sale needs at least one item");
  for (const auto& it : sale.items)
    if (it.unit_price < 0 || !(it.qty > 0))
      throw AppError::message("line prices can't be negative and quantities must be greater than zero");
  const OrderFigures f = checked_order_figures("sale", sale.items, sale.discount, sale.tax_rate, tax_after_discount);
  for (const auto& p : sale.payments) check_payment_amount(round2(p.amount));
  // A card tender the till took through the card service names its
  // checkout session: the sale records that session, once.
  std::vector<std::string_view> sessions;
  for (const auto& p : sale.payments) {
    if (!p.session_id) continue;
    if (p.method != values::payment_method::card)
      throw AppError::message("Only a card tender can name a card payment.");
    if (std::find(sessions.begin(), sessions.end(), *p.session_id) != sessions.end())
      throw AppError::message("This card payment is named by two tenders of the sale.");
    sessions.push_back(*p.session_id);
    payments::check_sale_session(c, *p.session_id, static_cast<int64_t>(std::llround(round2(p.amount) * 100)));
  }
  int64_t number = db::next_number(c, db::Series::Sale);
  sql::exec(c, sql::keep,
            "INSERT INTO sales (number, customer_id, ticket_id, employee_id, status, subtotal, discount, tax,\n"
            "                   total, note)\n"
            "VALUES (?1, ?2, ?3, ?4, 'completed', ?5, ?6, ?7, ?8, ?9)",
            number, sale.customer_id, sale.ticket_id, sale.employee_id, f.subtotal, f.discount, f.tax, f.total,
            sale.note);
  int64_t id = c.last_insert_rowid();
  double cost_of_goods = 0;
  // Kept on the connection: the engine builds the triggers on sale_items
  // into the statement each time it is prepared.
  sql::Stmt insert_line(c, sql::keep,
                        "INSERT INTO sale_items (sale_id, product_id, description, kind, qty, unit_price, taxable,\n"
                        "                        line_total, unit_cost)\n"
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (size_t i = 0; i < sale.items.size(); ++i) {
    const auto& it = sale.items[i];
    // By id alone: an archived product still sells and still answers its
    // cost. An id that names no product fails at the line's insert.
    std::optional<inventory::ProductStock> product;
    if (it.product_id) product = inventory::product_stock(c, *it.product_id);
    std::optional<double> unit_cost;
    if (product) unit_cost = product->cost;
    // The reports take a line's cost of goods as quantity times this cost,
    // and the sale's as the sum of its lines': each within the bound.
    if (unit_cost) {
      check_figure("Cost of goods", it.qty * *unit_cost);
      cost_of_goods += it.qty * *unit_cost;
      check_figure("Cost of goods", cost_of_goods);
    }
    insert_line.reset();
    insert_line
        .bind_all(id, it.product_id, it.description, it.kind, it.qty, it.unit_price, it.taxable, f.line_totals[i],
                  unit_cost)
        .run();
    // The stock read above already counts the earlier lines of this sale.
    if (!product || !product->track_stock) continue;
    if (prevent_oversell && it.qty > product->stock_qty)
      throw AppError::message(fmt::format("Not enough stock for \"{}\": {} on hand, {} requested.", it.description,
                                          settings::number_text(product->stock_qty), settings::number_text(it.qty)));
    inventory::move_stock(c, {.product_id = *it.product_id,
                              .delta = -it.qty,
                              .reason = values::stock_reason::sale,
                              .ref_type = "sale",
                              .ref_id = id,
                              .note = std::nullopt,
                              .employee_id = sale.employee_id});
  }
  for (const auto& p : sale.payments)
    sql::exec(c, sql::keep, "INSERT INTO payments (sale_id, method, amount) VALUES (?1, ?2, ?3)", id, p.method,
              round2(p.amount));
  for (const auto& session : sessions) payments::record_session(c, session, payments::RecordedBy{id, std::nullopt});
  return id;
}

}  // namespace

double sale_total(const NewSale& sale, bool tax_after_discount) {
  return order_figures(sale.items, sale.discount, sale.tax_rate, tax_after_discount).total;
}

int64_t create_sale(DbState& db, const NewSale& sale, bool tax_after_discount, bool prevent_oversell) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] { return write_sale(c, sale, tax_after_discount, prevent_oversell); });
  });
}

void check_sale(DbState& db, const NewSale& sale, bool tax_after_discount, bool prevent_oversell) {
  db.with_conn([&](sql::Connection& c) {
    sql::Transaction tx(c);
    write_sale(c, sale, tax_after_discount, prevent_oversell);
    // Taken back here rather than by the guard, so a failed rollback is an error, never a pass.
    c.exec("ROLLBACK");
  });
}

std::optional<SaleDetail> get_sale(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) -> std::optional<SaleDetail> {
    auto d = sql::one<SaleDetail>(c,
                                  "SELECT s.id, s.number, s.customer_id, cu.name AS customer_name, s.ticket_id,\n"
                                  "       e.name AS employee_name, s.status, s.subtotal, s.discount, s.tax,\n"
                                  "       s.total, s.note, s.created_at\n"
                                  "  FROM sales s\n"
                                  "  LEFT JOIN customers cu ON cu.id = s.customer_id\n"
                                  "  LEFT JOIN employees e ON e.id = s.employee_id\n"
                                  " WHERE s.id = ?1 AND s.deleted_at IS NULL",
                                  id);
    if (!d) return std::nullopt;
    d->items = sql::collect<SaleItem>(c,
                                      "SELECT description, kind, qty, unit_price, line_total\n"
                                      "  FROM sale_items WHERE sale_id = ?1 ORDER BY id",
                                      id);
    d->payments =
        sql::collect<SalePayment>(c, "SELECT method, amount FROM payments WHERE sale_id = ?1 ORDER BY id", id);
    return d;
  });
}

std::vector<SaleSummary> list_sales(DbState& db, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<SaleSummary>(
        c,
        "SELECT s.id, s.number, cu.name AS customer_name, s.total, s.status,\n"
        "       (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id) AS item_count,\n"
        "       s.created_at\n"
        "  FROM sales s\n"
        "  LEFT JOIN customers cu ON cu.id = s.customer_id\n"
        " WHERE s.deleted_at IS NULL\n"
        " ORDER BY s.created_at DESC, s.id DESC\n"
        " LIMIT ?1",
        limit);
  });
}

SalesToday sales_today(DbState& db) {
  // The local day's bounds are worked out once, in UTC, so the creation
  // index gives the range and no sale's time is converted: from local
  // midnight today up to (not including) local midnight tomorrow, which
  // makes a 23- or 25-hour day on the days the clocks change. The unary +
  // keeps the planner off the status index, which would visit every
  // completed sale.
  return db.with_conn([&](sql::Connection& c) {
    return sql::one<SalesToday>(c,
                                "SELECT COALESCE(SUM(total), 0.0) AS total, COUNT(*) AS count\n"
                                "  FROM sales\n"
                                " WHERE created_at >= datetime('now', 'localtime', 'start of day', 'utc')\n"
                                "   AND created_at < datetime('now', 'localtime', 'start of day', '+1 day', 'utc')\n"
                                "   AND +status = 'completed' AND deleted_at IS NULL")
        .value();
  });
}

void void_sale(DbState& db, int64_t id, std::optional<int64_t> employee_id) {
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      // The void's statements are kept on the connection: the report's
      // triggers on sales make the update's preparing cost more than its run.
      auto status = sql::one<std::string>(c, sql::keep, "SELECT status FROM sales WHERE id = ?1", id);
      if (!status) throw AppError::no_rows();
      if (*status != "completed") throw AppError::message("only completed sales can be voided");
      sql::exec(c, sql::keep, "UPDATE sales SET status = 'void' WHERE id = ?1", id);
      // What the sale's own movements took, whatever the products track
      // now: a product tracked since the sale gets back nothing it never
      // gave, one untracked since gets back all it gave. Found through the
      // products of the sale's lines, so the ledger's product index serves
      // the read.
      auto taken = sql::collect<SaleMovement>(c, sql::keep,
                                              "SELECT product_id, delta FROM stock_ledger\n"
                                              " WHERE product_id IN (SELECT product_id FROM sale_items\n"
                                              "                       WHERE sale_id = ?1)\n"
                                              "   AND ref_type = 'sale' AND ref_id = ?1 AND reason = 'sale'\n"
                                              " ORDER BY id",
                                              id);
      inventory::StockMover mover(c);
      for (const auto& m : taken)
        mover.move({.product_id = m.product_id,
                    .delta = -m.delta,
                    .reason = values::stock_reason::refund,
                    .ref_type = "sale",
                    .ref_id = id,
                    .note = std::nullopt,
                    .employee_id = employee_id});
    });
  });
}

}  // namespace tavrel::sales

// Test fixture of the stock and purchasing tests: a shop with an owner
// signed in, a technician, and helpers to make products and read rows back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "inventory/inventory.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel::testing {

inline const std::string kNoRows = "database error: Query returned no rows";

// A tracked part at 3.50 cost and 9.99 price, with no stock.
inline ProductInput product_input(const std::string& name, std::optional<std::string> sku = std::nullopt,
                                  std::optional<std::string> barcode = std::nullopt) {
  ProductInput p;
  p.name = name;
  p.kind = "part";
  p.cost = 3.5;
  p.price = 9.99;
  p.taxable = true;
  p.track_stock = true;
  p.sku = std::move(sku);
  p.barcode = std::move(barcode);
  return p;
}

// What the operation answers: "ok", or the text of its error.
inline std::string refusal(const std::function<void()>& op) {
  try {
    op();
  } catch (const AppError& e) {
    return e.display();
  }
  return "ok";
}

struct StockShop : ShopFixture {
  StockShop() { app.sign_in_as(owner, "owner"); }

  DbState& db() { return *app.db; }

  // A product; tracked with `stock` on hand unless said otherwise.
  int64_t product(const std::string& name, double stock = 0, bool track = true) {
    ProductInput p = product_input(name);
    p.track_stock = track;
    p.stock_qty = stock;
    return inventory::create_product(db(), p);
  }

  double real(const std::string& sql_text) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt s(c, sql_text);
      if (!s.step()) throw AppError::no_rows();
      return s.real(0);
    });
  }
  std::optional<std::string> text(const std::string& sql_text) {
    return app.db->with_conn([&](sql::Connection& c) -> std::optional<std::string> {
      sql::Stmt s(c, sql_text);
      if (!s.step()) throw AppError::no_rows();
      return s.opt_text(0);
    });
  }
  double stock(int64_t product_id) {
    return real("SELECT stock_qty FROM products WHERE id = " + std::to_string(product_id));
  }
  // The product's ledger rows as "delta reason ref_type/ref_id note employee", oldest first.
  std::vector<std::string> ledger(int64_t product_id) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt s(c,
                  "SELECT delta, reason, ref_type, ref_id, note, employee_id FROM stock_ledger WHERE product_id = ?1 "
                  "ORDER BY id");
      s.bind(1, product_id);
      std::vector<std::string> out;
      auto or_null = [&](int col) { return s.is_null(col) ? std::string("null") : s.text(col); };
      while (s.step()) {
        std::string delta = json(s.real(0)).dump();
        out.push_back(delta + " " + s.text(1) + " " + or_null(2) + "/" + or_null(3) + " " + or_null(4) + " " +
                      or_null(5));
      }
      return out;
    });
  }
  // Every insert into `table` fails from now on (a temporary trigger on this
  // connection); `when` narrows it to some rows.
  void fail_inserts_into(const std::string& table, const std::string& when = "1") {
    exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " WHEN " + when +
         " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  void fail_updates_of(const std::string& table, const std::string& when = "1") {
    exec("CREATE TEMP TRIGGER fail_update_" + table + " BEFORE UPDATE ON " + table + " WHEN " + when +
         " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
};

}  // namespace tavrel::testing

// A shop for the report, search and import tests: rows written straight into
// the tables with the times and states each case needs, and the local time
// zone fixed for the test's lifetime.
#pragma once

#include <optional>
#include <string>

#include "staff/employees.h"
#include "support/env_guard.h"
#include "support/shop.h"

namespace tavrel::testing {

struct ReportShop : AppFixture {
  ScopedTz zone;
  int64_t owner = 0;
  // Sales and tickets draw from this one counter, so no number repeats across the two kinds. In a
  // shop without sales the tickets are 1001, 1002 and so on in order of creation, which the search
  // tests rely on in labels such as "#1001".
  int64_t next_number = 1001;

  // The sign follows the POSIX TZ form, so TVL-3 is three hours ahead of UTC and TVL+10 ten hours
  // behind. The owner is created and signed in here, so a test can run commands at once and has to
  // sign in again only to act as someone else.
  explicit ReportShop(const char* tz = "TVL-3") : zone(tz) {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    app.sign_in_as(owner, "owner");
  }

  int64_t employee(const std::string& name) {
    return employees::create_employee(*app.db, NewEmployee{name, "cashier", std::nullopt});
  }
  int64_t customer(const std::string& name, std::optional<std::string> phone = std::nullopt,
                   std::optional<std::string> email = std::nullopt, bool deleted = false) {
    return insert(
        "INSERT INTO customers (name, phone, email, deleted_at) VALUES (?1, ?2, ?3, "
        "CASE WHEN ?4 THEN datetime('now') END)",
        name, phone, email, deleted);
  }
  // The total is bound to ?4 and stored as the subtotal too, so tax and discount are kept as given
  // and change neither. Without `deleted` the CASE has no branch to take and leaves deleted_at
  // NULL, which makes the row live.
  int64_t sale(const std::string& utc, double total, double tax = 0, double discount = 0,
               const std::string& status = "completed", std::optional<int64_t> employee = std::nullopt,
               bool deleted = false) {
    return insert(
        "INSERT INTO sales (number, employee_id, status, subtotal, discount, tax, total, created_at, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?4, ?7, CASE WHEN ?8 THEN datetime('now') END)",
        next_number++, employee, status, total, discount, tax, utc, deleted);
  }
  // The unit price is derived from the line total: 50 for a qty of 2 stores 25. A qty of zero
  // would make SQLite's division give NULL. The sale's own total is the caller's to choose and
  // need not match its lines.
  void line(int64_t sale_id, std::optional<int64_t> product, const std::string& description, double qty,
            double line_total, std::optional<double> unit_cost = std::nullopt) {
    insert(
        "INSERT INTO sale_items (sale_id, product_id, description, qty, unit_price, line_total, unit_cost) "
        "VALUES (?1, ?2, ?3, ?4, ?5 / ?4, ?5, ?6)",
        sale_id, product, description, qty, line_total, unit_cost);
  }
  int64_t product(const std::string& name, double cost = 0, double price = 0, double stock = 0, double reorder = 0,
                  bool track = true, bool archived = false, std::optional<std::string> sku = std::nullopt,
                  std::optional<std::string> barcode = std::nullopt) {
    return insert(
        "INSERT INTO products (name, cost, price, stock_qty, reorder_level, track_stock, sku, barcode, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, CASE WHEN ?9 THEN datetime('now') END)",
        name, cost, price, stock, reorder, track, sku, barcode, archived);
  }
  // Status and closing time are independent here: a "completed" ticket has no closed_at unless the
  // caller passes one. A deleted ticket still uses up a number.
  int64_t ticket(int64_t customer_id, const std::string& created_utc, const std::string& status = "intake",
                 std::optional<std::string> closed_utc = std::nullopt, bool deleted = false,
                 std::optional<std::string> fault = std::nullopt) {
    return insert(
        "INSERT INTO tickets (number, customer_id, status_key, reported_fault, created_at, closed_at, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, CASE WHEN ?7 THEN datetime('now') END)",
        next_number++, customer_id, status, fault, created_utc, closed_utc, deleted);
  }
};

}  // namespace tavrel::testing

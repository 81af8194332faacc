// The shop the documents tests work in: an owner, a technician, two
// customers, one product, with shorthand for documents, lines, bare SQL and
// writes made to fail part-way.
#pragma once

#include <string>
#include <vector>

#include "documents/documents.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel::testing {

inline const std::string kNoRows = "database error: Query returned no rows";

// A document line (or, as line<TemplateItem>, a template line).
template <class Line = NewDocumentItem>
Line line(std::string description, double qty, double price, bool taxable = true, std::string kind = "custom") {
  Line it;
  it.description = std::move(description);
  it.kind = std::move(kind);
  it.qty = qty;
  it.unit_price = price;
  it.taxable = taxable;
  return it;
}

inline NewDocument document(std::string kind, std::vector<NewDocumentItem> items = {}, double discount = 0,
                            double tax_rate = 0) {
  NewDocument d;
  d.kind = std::move(kind);
  d.items = std::move(items);
  d.discount = discount;
  d.tax_rate = tax_rate;
  return d;
}

struct DocumentShop : ShopFixture {
  int64_t product = 0;

  DocumentShop() { product = insert("INSERT INTO products (name, price) VALUES ('Screen', 89)"); }

  int64_t counter(const std::string& name) { return count("SELECT value FROM counters WHERE name = '" + name + "'"); }
  // Every database write below, for each table, as one text (for "nothing changed" checks).
  std::string dump(const std::string& table) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt s(c, "SELECT * FROM " + table + " ORDER BY id");
      std::string out;
      while (s.step()) {
        for (int i = 0; i < s.columns(); ++i) out += s.text(i) + "|";
        out += "\n";
      }
      return out;
    });
  }

  int64_t create(const NewDocument& d, bool after_discount = false) {
    return documents::create_document(*app.db, d, after_discount);
  }
  DocumentDetail get(int64_t id) {
    auto d = documents::get_document(*app.db, id);
    EXPECT_TRUE(d) << "document " << id;
    return d.value_or(DocumentDetail{});
  }
  // The message of a failing call, "ok" when it succeeds.
  template <class F>
  static std::string outcome(F&& f) {
    try {
      f();
      return "ok";
    } catch (const AppError& e) {
      return e.display();
    }
  }
  std::string pay(int64_t id, double amount, const std::string& method = "cash") {
    return outcome([&] { documents::record_document_payment(*app.db, id, method, amount); });
  }

  // Inserts into `table` fail once `table` holds `rows_before` rows matching
  // `where` (a fixed condition on NEW), until stop_failing.
  void fail_insert_after(const std::string& table, int rows_before, const std::string& where = "1") {
    exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " WHEN (SELECT COUNT(*) FROM " + table +
         " WHERE " + where + ") >= " + std::to_string(rows_before) +
         " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  void stop_failing(const std::string& table) { exec("DROP TRIGGER temp.fail_" + table); }
};

}  // namespace tavrel::testing

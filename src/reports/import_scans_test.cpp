// The import's look-ups on a shop that already holds thousands of rows: no
// statement that an import runs reads a whole table, so an import's time
// grows with its own rows and not with the rows already there (and, as each
// row's tests also see the earlier rows of the file, not with the square of
// its own).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/import.h"
#include "sqlite3.h"
#include "support/support.h"

namespace tavrel {
namespace {

constexpr std::string_view kCountNotes = "SELECT count(*) FROM (SELECT 1 FROM search_notes LIMIT ?1)";

// While it lives, every statement that finishes on the connection adds the
// rows it stepped through in full scans; those that scanned keep their text.
class FullScans {
 public:
  explicit FullScans(sql::Connection& c) : h_(c.handle()) {
    sqlite3_trace_v2(h_, SQLITE_TRACE_PROFILE, &FullScans::on_finish, this);
  }
  ~FullScans() { sqlite3_trace_v2(h_, 0, nullptr, nullptr); }
  FullScans(const FullScans&) = delete;
  FullScans& operator=(const FullScans&) = delete;

  int statements = 0;
  std::vector<std::string> scanning;

 private:
  static int on_finish(unsigned, void* self, void* stmt, void*) {
    auto* f = static_cast<FullScans*>(self);
    auto* st = static_cast<sqlite3_stmt*>(stmt);
    ++f->statements;
    // The count of the search index's notes reads at most db::kNotesIndexedAt
    // of them, whatever the shop holds.
    const std::string_view text = sqlite3_sql(st);
    if (text == kCountNotes) return 0;
    if (int steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1); steps > 0)
      f->scanning.push_back(std::to_string(steps) + " rows: " + std::string(text));
    return 0;
  }
  sqlite3* h_;
};

// 3,000 customers (the first with 3,000 items), suppliers and products, 20
// item types, some of each deleted; `analysed`: with the statistics that a
// periodic optimize leaves, which let the planner weigh the tables as they
// are (a scan of the first customer's items, say).
struct FullShop {
  testing::TestApp app;
  explicit FullShop(bool analysed) {
    app.db->with_conn([&](sql::Connection& c) {
      in_transaction(c, [&] {
        for (int i = 1; i <= 3000; ++i) {
          const std::string n = std::to_string(i);
          const std::optional<std::string> gone =
              i % 10 == 0 ? std::optional<std::string>("2024-01-01 00:00:00") : std::nullopt;
          sql::exec(c, "INSERT INTO customers (name, phone, email, deleted_at) VALUES (?1, ?2, ?3, ?4)",
                    "Customer " + n, "+44 7700 " + n, "c" + n + "@shop.example", gone);
          sql::exec(c, "INSERT INTO suppliers (name, deleted_at) VALUES (?1, ?2)", "Supplier " + n, gone);
          sql::exec(c, "INSERT INTO products (sku, barcode, name, deleted_at) VALUES (?1, ?2, ?3, ?4)", "SKU-" + n,
                    "40" + n, "Product " + n, gone);
          sql::exec(c, "INSERT INTO assets (customer_id, name, fields) VALUES (1, ?1, ?2)", "Phone " + n,
                    "{\"serial\":\"S" + n + "\"}");
          if (i <= 20) sql::exec(c, "INSERT INTO asset_types (key, label) VALUES (?1, ?2)", "type_" + n, "Type " + n);
        }
      });
      if (analysed) c.exec("ANALYZE");
    });
  }
};

ProductRow product(std::string name, std::optional<std::string> sku, std::optional<std::string> barcode) {
  ProductRow r;
  r.name = std::move(name);
  r.sku = std::move(sku);
  r.barcode = std::move(barcode);
  r.stock_qty = 2;
  return r;
}
AssetRow asset(std::optional<std::string> email, std::optional<std::string> phone, std::optional<std::string> name,
               std::string item, std::optional<std::string> type, std::optional<std::string> serial) {
  AssetRow r;
  r.customer_email = std::move(email);
  r.customer_phone = std::move(phone);
  r.customer_name = std::move(name);
  r.name = std::move(item);
  r.asset_type = std::move(type);
  r.serial = std::move(serial);
  return r;
}

void expect_no_full_scans(bool analysed) {
  FullShop shop(analysed);
  DbState& db = *shop.app.db;
  struct Case {
    std::string kind;
    std::function<ImportResult()> run;
    int64_t imported, skipped;
  };
  const std::vector<Case> cases = {
      {"customers",
       [&] {
         return import::import_customers(
             db, {{"customer 7", std::nullopt, std::nullopt, {}, {}},       // the name alone: a duplicate
                  {"CUSTOMER 8", "447700 8", std::nullopt, {}, {}},         // the phone's digits: a duplicate
                  {"Customer 9", std::nullopt, "C9@SHOP.EXAMPLE", {}, {}},  // the e-mail: a duplicate
                  {"Customer 9", "0000", std::nullopt, {}, {}},             // another phone: new
                  {"Newcomer", "555 0100", "new@shop.example", {}, {}},     // new
                  {"newcomer", "(555) 0100", std::nullopt, {}, {}},         // repeats the row above
                  {"  ", std::nullopt, std::nullopt, {}, {}}});             // no name
       },
       2, 5},
      {"suppliers",
       [&] {
         return import::import_suppliers(
             db, {{"supplier 12", {}, {}, {}}, {"Wholesale", {}, {}, {}}, {"WHOLESALE", {}, {}, {}}});
       },
       1, 2},
      {"products",
       [&] {
         return import::import_products(
             db, {product("Again", "SKU-15", std::nullopt),           // the exact SKU: a duplicate
                  product("Clash", "sku-16", std::nullopt),           // the SKU as another's, ignoring case
                  product("Clash", "NEW-1", "4017"),                  // the barcode as another's
                  product("Clash", "NEW-2", "sku-18"),                // the barcode as another's SKU
                  product("product 19", std::nullopt, std::nullopt),  // the name: a duplicate
                  product("Fresh", "NEW-3", "99001"),                 // new
                  product("fresh", std::nullopt, "99002"),            // the name of the row above
                  product("Other", "NEW-4", "new-3")});               // the barcode as the SKU above
       },
       1, 7},
      {"assets",
       [&] {
         return import::import_assets(
             db, {asset("C1@shop.example", std::nullopt, std::nullopt, "phone 5", std::nullopt, "S5"),    // a duplicate
                  asset(std::nullopt, "+44 7700 2", std::nullopt, "Tablet", "TYPE 3", "T1"),              // by phone
                  asset(std::nullopt, std::nullopt, "customer 4", "Laptop", "type_4", std::nullopt),      // by name
                  asset(std::nullopt, std::nullopt, "Customer 4", "laptop", std::nullopt, std::nullopt),  // repeat
                  asset("nobody@shop.example", std::nullopt, "Nobody", "Watch", std::nullopt, std::nullopt),
                  asset(std::nullopt, std::nullopt, "Customer 30", "Watch", std::nullopt, std::nullopt)});  // deleted
       },
       2, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    ImportResult r;
    int statements = 0;
    std::vector<std::string> scanning;
    {
      // The trace is set under the lock, outside the import's own hold of it.
      std::unique_ptr<FullScans> scans;
      db.with_conn([&](sql::Connection& c) { scans = std::make_unique<FullScans>(c); });
      r = k.run();
      db.with_conn([&](sql::Connection&) {
        statements = scans->statements;
        scanning = scans->scanning;
        scans.reset();
      });
    }
    EXPECT_EQ(r.imported, k.imported);
    EXPECT_EQ(r.skipped, k.skipped);
    EXPECT_GT(statements, 3);
    EXPECT_EQ(scanning, std::vector<std::string>{});
  }
}

TEST(ImportLookups, NoStatementOfAnImportScansAWholeTable) {
  {
    SCOPED_TRACE("without statistics");
    expect_no_full_scans(false);
  }
  SCOPED_TRACE("with statistics");
  expect_no_full_scans(true);
}

}  // namespace
}  // namespace tavrel

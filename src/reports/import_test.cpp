// The CSV import through its commands: the skip rules of each kind as tables
// of cases, what an inserted row stores, the message cap, the audit entry,
// and a failure halfway through a file leaving nothing of it.
#include "reports/import.h"

#include <gtest/gtest.h>

#include "customers/customers.h"
#include "inventory/inventory.h"
#include "inventory/suppliers.h"
#include "reports/reports_fixture.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::ReportShop;

// The dash of the messages as its UTF-8 bytes, so that the expected texts do not depend on how the
// source file is encoded.
const std::string kDash = "\xE2\x80\x94";

// Adds to the report shop what the import tests share. `run` goes through the named command rather
// than the C++ function, so the decoding of the rows, the sign-in check and the audit entry are
// part of what is tested.
struct ImportShop : ReportShop {
  json run(const std::string& command, const json& rows) { return app.ok(command, {{"rows", rows}}); }
  // The inner optional stands for SQL NULL and the outer one for a missing row: value() throws
  // when no row has the id, so a wrong id cannot pass for a NULL column.
  std::optional<std::string> text(const std::string& q, int64_t id) {
    return app.db->with_conn(
        [&](sql::Connection& c) { return sql::one<std::optional<std::string>>(c, q, id).value(); });
  }
  double real(const std::string& q, int64_t id) {
    return app.db->with_conn([&](sql::Connection& c) { return sql::one<double>(c, q, id).value(); });
  }
  // Gives 0 for an empty table. The tests read it right after an import, when the highest id is
  // that of the row stored last. The table name is joined into the text because SQL cannot bind an
  // identifier.
  int64_t last_id(const std::string& table) { return count("SELECT coalesce(max(id), 0) FROM " + table); }
};

// The counts and messages of one import.
struct Tally {
  int64_t imported, skipped;
  std::vector<std::string> errors;
};
// Compares the whole list of messages, so a missing, extra or reordered one fails. `name` is
// printed with a failure to tell which case of a table it came from.
void expect_tally(const json& got, const Tally& want, const std::string& name) {
  EXPECT_EQ(got["imported"], want.imported) << name;
  EXPECT_EQ(got["skipped"], want.skipped) << name;
  EXPECT_EQ(got["errors"], json(want.errors)) << name;
}

// A customer put into the shop before the import runs, for the rows to be compared with.
struct Existing {
  std::string name;
  std::optional<std::string> phone, email;
  bool deleted = false;
};

TEST(ImportCustomers, SkipRules) {
  struct Case {
    std::string name;
    std::vector<Existing> existing;
    json rows;
    Tally want;
  };
  // In the first case both phones come down to 5550100, and the second row meets the first inside
  // the same transaction. In the folding case the stored name starts with a capital accented
  // letter: the row with the small one differs and is new, while the row that differs only in its
  // ASCII letters repeats it, hence one imported and one skipped. The silent duplicates leave the
  // message list empty; blank names fill it.
  const std::vector<Case> cases = {
      {"a later row repeating an earlier one by name and phone digits",
       {},
       json::array({{{"name", "Ann Lee"}, {"phone", "555-0100"}}, {{"name", "ann lee"}, {"phone", "(555) 0100"}}}),
       {1, 1, {}}},
      {"same name, another phone, no e-mail: a new customer",
       {{"Ann", "111", std::nullopt}},
       json::array({{{"name", "Ann"}, {"phone", "222"}}}),
       {1, 0, {}}},
      {"same name without phone or e-mail: a duplicate",
       {{"Ann", "111", std::nullopt}},
       json::array({{{"name", "ANN"}}, {{"name", "ann"}, {"phone", "  "}, {"email", ""}}}),
       {0, 2, {}}},
      {"a phone without digits counts as none",
       {{"Ann", "111", std::nullopt}},
       json::array({{{"name", "Ann"}, {"phone", "n/a"}}}),
       {0, 1, {}}},
      {"stored phone punctuation is ignored",
       {{"Ann", "+44 (20) 7946.0000", std::nullopt}},
       json::array({{{"name", "Ann"}, {"phone", "4420-79460000"}}}),
       {0, 1, {}}},
      {"e-mail ignoring case, trimmed",
       {{"Ann", std::nullopt, "A@Example.com"}},
       json::array({{{"name", "Ann"}, {"phone", "999"}, {"email", " a@example.COM "}}}),
       {0, 1, {}}},
      {"a deleted customer is no duplicate",
       {{"Ann", std::nullopt, std::nullopt, true}},
       json::array({{{"name", "Ann"}}}),
       {1, 0, {}}},
      {"only ASCII letters fold",
       {{"\xC3\x89mile", std::nullopt, std::nullopt}},
       json::array({{{"name", "\xC3\xA9mile"}}, {{"name", "\xC3\x89MILE"}}}),
       {1, 1, {}}},
      {"blank names are skipped with their row numbers",
       {},
       json::array({{{"name", "Bo"}}, {{"name", "  "}}, {{"name", ""}, {"phone", "1"}}}),
       {1, 2, {"Row 2: missing a name " + kDash + " skipped.", "Row 3: missing a name " + kDash + " skipped."}}},
  };
  for (const auto& c : cases) {
    // A new shop for each case, so rows imported by one case cannot turn up as duplicates in the
    // next.
    ImportShop s;
    for (const auto& e : c.existing) s.customer(e.name, e.phone, e.email, e.deleted);
    expect_tally(s.run("import_customers", c.rows), c.want, c.name);
  }
}

TEST(ImportCustomers, StoresTrimmedTextsAndBlankAsNull) {
  ImportShop s;
  // One row shows both halves of the rule: texts with blanks around them are stored trimmed, and
  // the e-mail of two spaces and the empty notes are stored as NULL rather than as empty texts.
  s.run("import_customers",
        json::array(
            {{{"name", "  Bob  "}, {"phone", " 0123 "}, {"email", "  "}, {"address", " 1 Road "}, {"notes", ""}}}));
  int64_t id = s.last_id("customers");
  EXPECT_EQ(s.text("SELECT name FROM customers WHERE id = ?1", id), "Bob");
  EXPECT_EQ(s.text("SELECT phone FROM customers WHERE id = ?1", id), "0123");
  EXPECT_EQ(s.text("SELECT email FROM customers WHERE id = ?1", id), std::nullopt);
  EXPECT_EQ(s.text("SELECT address FROM customers WHERE id = ?1", id), "1 Road");
  EXPECT_EQ(s.text("SELECT notes FROM customers WHERE id = ?1", id), std::nullopt);
}

TEST(ImportSuppliers, SkipRulesAndStoredTexts) {
  ImportShop s;
  s.insert("INSERT INTO suppliers (name) VALUES ('Parts Co')");
  // The same name as rows 2 and 3 below, but deleted, so it must not count as a duplicate.
  s.insert("INSERT INTO suppliers (name, deleted_at) VALUES ('Old Co', datetime('now'))");
  // Row 1 repeats the stored supplier in capitals. Row 2 is new, since its namesake is deleted.
  // Row 3 repeats row 2, and row 4 holds a tab alone, which trims to nothing. That makes one
  // imported and three skipped, with a message for row 4 only.
  auto r = s.run("import_suppliers", json::array({{{"name", "PARTS CO"}},
                                                  {{"name", " Old Co "}, {"phone", " 1 "}, {"email", " "}},
                                                  {{"name", "old co"}},
                                                  {{"name", "\t"}}}));
  expect_tally(r, {1, 3, {"Row 4: missing a name " + kDash + " skipped."}}, "suppliers");
  // Row 2 is the one row that went in, so the highest id is its supplier.
  int64_t id = s.last_id("suppliers");
  EXPECT_EQ(s.text("SELECT name FROM suppliers WHERE id = ?1", id), "Old Co");
  EXPECT_EQ(s.text("SELECT phone FROM suppliers WHERE id = ?1", id), "1");
  EXPECT_EQ(s.text("SELECT email FROM suppliers WHERE id = ?1", id), std::nullopt);
}

TEST(ImportProducts, SkipRules) {
  struct Case {
    std::string name;
    json row;
    Tally want;
  };
  // The number is 1 because each case imports a single row. The name is that of the product
  // holding the code, not that of the row.
  const std::string clash = "Row 1: SKU/barcode already used by \"Cable\" " + kDash + " skipped.";
  // The first two cases mark the border between a silent duplicate and a clash: " AB-1 " is
  // trimmed and equals the stored SKU, while "ab-1" equals it only when case is ignored. SKUs and
  // barcodes share one set of codes, so either is refused when it is in use as the other. In the
  // last case the SKU would be a duplicate, but the blank name is tested first and gives the
  // message.
  const std::vector<Case> cases = {
      {"the same SKU exactly: a duplicate", {{"name", "Other"}, {"sku", " AB-1 "}}, {0, 1, {}}},
      {"the SKU in other letters: a code clash", {{"name", "Other"}, {"sku", "ab-1"}}, {0, 1, {clash}}},
      {"the barcode as a SKU: a code clash", {{"name", "Other"}, {"sku", "4006"}}, {0, 1, {clash}}},
      {"a barcode clashing with a SKU", {{"name", "Other"}, {"barcode", "ab-1"}}, {0, 1, {clash}}},
      {"no SKU, the same name: a duplicate", {{"name", "CABLE"}, {"barcode", "new"}}, {0, 1, {}}},
      {"a SKU given: the same name is no duplicate", {{"name", "Cable"}, {"sku", "CB-2"}}, {1, 0, {}}},
      {"codes of archived products are free", {{"name", "Relay"}, {"sku", "RL-1"}, {"barcode", "9000"}}, {1, 0, {}}},
      {"a blank name", {{"name", " "}, {"sku", "AB-1"}}, {0, 1, {"Row 1: missing a name " + kDash + " skipped."}}},
  };
  for (const auto& c : cases) {
    ImportShop s;
    // Cable is live and holds both codes the clash cases use; Relay is archived, so its codes and
    // its name are free again.
    s.product("Cable", 1, 2, 0, 0, true, false, std::string("AB-1"), std::string("4006"));
    s.product("Relay", 1, 2, 0, 0, true, true, std::string("RL-1"), std::string("9000"));
    expect_tally(s.run("import_products", json::array({c.row})), c.want, c.name);
  }
}

TEST(ImportProducts, KindNumbersStockTrackingAndOpeningBalance) {
  struct Case {
    std::string name;
    json row;
    std::string kind;
    bool track;
    double stock, price, cost, reorder;
    // None means that no ledger row is expected, which is the case for an untracked product and
    // for a tracked one with a quantity of 0.
    std::optional<double> ledger;  // the opening-balance row's delta
  };
  // The service keeps its quantity of 5 but is not tracked and gets no ledger row. A reorder level
  // of 0 alone turns tracking on, still without a ledger row, as there is no quantity to enter.
  // Stock of -2 passes unchanged into product and ledger, while negative prices and levels become
  // 0. " Service " and "PART" show that the kind is trimmed and folded, and "gadget" that an
  // unknown one becomes a product.
  const std::vector<Case> cases = {
      {"a service with stock", {{"kind", " Service "}, {"stock_qty", 5}}, "service", false, 5, 0, 0, 0, std::nullopt},
      {"no stock and no reorder level", {{"price", 9.5}, {"cost", 4}}, "product", false, 0, 9.5, 4, 0, std::nullopt},
      {"a reorder level of 0 alone", {{"reorder_level", 0}}, "product", true, 0, 0, 0, 0, std::nullopt},
      {"negative stock", {{"stock_qty", -2}, {"kind", "PART"}}, "part", true, -2, 0, 0, 0, -2.0},
      {"opening stock", {{"stock_qty", 12.5}, {"reorder_level", 3}}, "product", true, 12.5, 0, 0, 3, 12.5},
      {"negative prices and levels become 0",
       {{"price", -5}, {"cost", -1}, {"reorder_level", -3}, {"kind", "gadget"}},
       "product",
       true,
       0,
       0,
       0,
       0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    ImportShop s;
    json row = c.row;
    // The name is added here because the cases leave it out; without it the command would refuse
    // the rows while decoding them.
    row["name"] = "Thing";
    expect_tally(s.run("import_products", json::array({row})), {1, 0, {}}, c.name);
    int64_t id = s.last_id("products");
    EXPECT_EQ(s.text("SELECT kind FROM products WHERE id = ?1", id), c.kind) << c.name;
    EXPECT_EQ(s.count("SELECT track_stock FROM products WHERE id = ?1", id), c.track ? 1 : 0) << c.name;
    EXPECT_EQ(s.count("SELECT taxable FROM products WHERE id = ?1", id), 1) << c.name;
    EXPECT_DOUBLE_EQ(s.real("SELECT stock_qty FROM products WHERE id = ?1", id), c.stock) << c.name;
    EXPECT_DOUBLE_EQ(s.real("SELECT price FROM products WHERE id = ?1", id), c.price) << c.name;
    EXPECT_DOUBLE_EQ(s.real("SELECT cost FROM products WHERE id = ?1", id), c.cost) << c.name;
    EXPECT_DOUBLE_EQ(s.real("SELECT reorder_level FROM products WHERE id = ?1", id), c.reorder) << c.name;
    EXPECT_EQ(s.count("SELECT count(*) FROM stock_ledger WHERE product_id = ?1", id), c.ledger ? 1 : 0) << c.name;
    // The checks below read the ledger row, and reading its delta would throw where there is none.
    if (!c.ledger) continue;
    EXPECT_DOUBLE_EQ(s.real("SELECT delta FROM stock_ledger WHERE product_id = ?1", id), *c.ledger) << c.name;
    // The opening row belongs to no employee and refers to no other record, so these three columns
    // must be NULL. Reason and note are spelled out here rather than taken from the constant, so a
    // changed text fails the test.
    EXPECT_EQ(s.count("SELECT count(*) FROM stock_ledger WHERE product_id = ?1 AND reason = 'adjust' AND "
                      "note = 'Imported opening balance' AND employee_id IS NULL AND ref_type IS NULL AND "
                      "ref_id IS NULL",
                      id),
              1)
        << c.name;
  }
}

// An imported customer, supplier and product are the rows the areas' own
// create stores for the same values: every column but the id and the times,
// and the product's opening ledger row but its note (the import names its own).
TEST(ImportCommands, RowsAreTheAreasOwnCreates) {
  ImportShop s;
  s.run("import_customers", json::array({{{"name", " Ann "}, {"phone", "0123"}, {"address", "1 Road"}}}));
  s.run("import_suppliers", json::array({{{"name", "Parts Co"}, {"email", "p@co.test"}, {"notes", "net 30"}}}));
  s.run("import_products", json::array({{{"name", "Cable"},
                                         {"sku", " CAB-1 "},
                                         {"barcode", "501"},
                                         {"description", "USB-C"},
                                         {"kind", "part"},
                                         {"cost", 1.25},
                                         {"price", 4.5},
                                         {"stock_qty", 12},
                                         {"reorder_level", 3}}}));
  // Read before the creates below add rows of their own, after which the highest ids would no
  // longer be those of the import.
  const int64_t customer = s.last_id("customers"), supplier = s.last_id("suppliers"), product = s.last_id("products");
  // Holds the values the import should have arrived at, with " Ann " already trimmed and the
  // missing texts as none.
  const int64_t own_customer =
      customers::create_customer(*s.app.db, CustomerInput{"Ann", "0123", std::nullopt, "1 Road", std::nullopt});
  const int64_t own_supplier =
      inventory::create_supplier(*s.app.db, SupplierInput{"Parts Co", std::nullopt, "p@co.test", "net 30"});
  // Archives the imported product so that the next create can use the same SKU and barcode, which
  // a live product would still hold.
  s.app.db->with_conn([&](sql::Connection& c) { c.exec("UPDATE products SET deleted_at = datetime('now')"); });
  // Sets by hand what the import works out: the trimmed SKU, taxable on, and stock tracking on
  // because the row gave a quantity of 12.
  ProductInput p;
  p.sku = "CAB-1";
  p.barcode = "501";
  p.name = "Cable";
  p.description = "USB-C";
  p.kind = "part";
  p.cost = 1.25;
  p.price = 4.5;
  p.taxable = true;
  p.track_stock = true;
  p.stock_qty = 12;
  p.reorder_level = 3;
  const int64_t own_product = inventory::create_product(*s.app.db, p);
  // Takes the archive mark off again. The product comparison below does not read deleted_at, so
  // the detour leaves no trace in it.
  s.app.db->with_conn([&](sql::Connection& c) { c.exec("UPDATE products SET deleted_at = NULL"); });

  // Each query packs a row into one JSON text, so a single comparison covers the listed columns,
  // and a NULL shows as null instead of making the whole text NULL. The ledger query groups its
  // rows, so a second ledger row would show up as well.
  const std::pair<const char*, std::pair<int64_t, int64_t>> rows[] = {
      {"SELECT json_array(name, phone, email, address, notes, deleted_at) FROM customers WHERE id = ?1",
       {customer, own_customer}},
      {"SELECT json_array(name, phone, email, notes, deleted_at) FROM suppliers WHERE id = ?1",
       {supplier, own_supplier}},
      {"SELECT json_array(sku, barcode, name, description, kind, cost, price, taxable, track_stock, stock_qty, "
       "reorder_level, supplier_id, category) FROM products WHERE id = ?1",
       {product, own_product}},
      {"SELECT json_group_array(json_array(delta, reason, ref_type, ref_id, employee_id)) FROM stock_ledger "
       "WHERE product_id = ?1",
       {product, own_product}},
  };
  for (const auto& [query, ids] : rows) EXPECT_EQ(s.text(query, ids.first), s.text(query, ids.second)) << query;
  // The note is left out of the comparison above because the two are meant to differ; both texts
  // are checked here.
  EXPECT_EQ(s.text("SELECT note FROM stock_ledger WHERE product_id = ?1", product), "Imported opening balance");
  EXPECT_EQ(s.text("SELECT note FROM stock_ledger WHERE product_id = ?1", own_product), "Opening balance");
}

TEST(ImportAssets, SkipRules) {
  struct Case {
    std::string name;
    json row;
    Tally want;
  };
  // Without a serial, an item repeats one of the same name that has no serial either, so "iphone
  // 12" is a duplicate, while the serial "S9" makes a separate item. The message quotes the
  // trimmed customer name of the row, and empty quotes when the row gave only an e-mail. The phone
  // 5550100 does not find Ann's 555-0100, as owners are looked up by the phone as written.
  const std::vector<Case> cases = {
      {"matched by e-mail only, repeating an item without serial",
       {{"customer_email", " ANN@example.com "}, {"name", "iphone 12"}},
       {0, 1, {}}},
      {"an e-mail matching nobody",
       {{"customer_email", "x@y"}, {"name", "Phone"}},
       {0, 1, {"Row 1: no matching customer for \"\" " + kDash + " skipped."}}},
      {"the row's customer name in the message",
       {{"customer_phone", "5550100"}, {"customer_name", "  Zed  "}, {"name", "Phone"}},
       {0, 1, {"Row 1: no matching customer for \"Zed\" " + kDash + " skipped."}}},
      {"the same name with another serial",
       {{"customer_name", "ann"}, {"name", "iPhone 12"}, {"serial", "S9"}},
       {1, 0, {}}},
      {"a deleted customer is never matched",
       {{"customer_name", "Gone"}, {"name", "Watch"}},
       {0, 1, {"Row 1: no matching customer for \"Gone\" " + kDash + " skipped."}}},
      {"a blank device name",
       {{"customer_name", "Ann"}, {"name", "  "}},
       {0, 1, {"Row 1: missing a device name " + kDash + " skipped."}}},
  };
  for (const auto& c : cases) {
    ImportShop s;
    int64_t ann = s.customer("Ann", std::string("555-0100"), std::string("ann@example.com"));
    s.customer("Gone", std::nullopt, std::nullopt, true);
    // The stored item has fields but no serial among them, which the duplicate test must read as
    // an empty serial.
    s.insert("INSERT INTO assets (customer_id, name, fields) VALUES (?1, 'iPhone 12', '{\"brand\":\"Apple\"}')", ann);
    expect_tally(s.run("import_assets", json::array({c.row})), c.want, c.name);
  }
}

TEST(ImportAssets, CustomerOrderTypeAndFields) {
  ImportShop s;
  int64_t ann = s.customer("Ann", std::string("555-0100"), std::string("ann@example.com"));
  int64_t bob = s.customer("Bob", std::string("777"));
  // Its key and its label differ, so rows 1 and 2 below can reach it by one each. It is inactive,
  // which must not keep it from being matched.
  int64_t phone_type = s.insert("INSERT INTO asset_types (key, label, active) VALUES ('phone', 'Mobile phone', 0)");
  auto r = s.run("import_assets", json::array({
                                      // e-mail first: Ann, though the name is Bob's
                                      {{"customer_email", "ann@example.com"},
                                       {"customer_name", "Bob"},
                                       {"name", " Pixel "},
                                       {"asset_type", "PHONE"},
                                       {"serial", " S1 "},
                                       {"brand", "Goo"},
                                       {"model", " "}},
                                      // the phone as text: "777" finds Bob
                                      {{"customer_phone", "777"}, {"name", "Tablet"}, {"asset_type", "mobile PHONE"}},
                                      // a type text matching nothing: no type, no message
                                      {{"customer_name", "BOB"}, {"name", "Drone"}, {"asset_type", "aircraft"}},
                                      // the phone is not normalised: no match
                                      {{"customer_phone", "5550100"}, {"name", "Radio"}},
                                  }));
  expect_tally(r, {3, 1, {"Row 4: no matching customer for \"\" " + kDash + " skipped."}}, "assets");
  struct Stored {
    int64_t customer_id;
    std::optional<int64_t> asset_type_id;
    std::string name, fields;
  };
  // The order by id is the order of insertion, so the entries stand for rows 1 to 3 of the file;
  // row 4 was skipped.
  auto rows = s.app.db->with_conn([](sql::Connection& c) {
    std::vector<Stored> out;
    sql::Stmt q(c, "SELECT customer_id, asset_type_id, name, fields FROM assets ORDER BY id");
    while (q.step()) out.push_back({q.int64(0), q.opt_int64(1), q.text(2), q.text(3)});
    return out;
  });
  // Stops the test on a wrong count, since the lines below index the list.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].customer_id, ann);
  EXPECT_EQ(rows[0].asset_type_id, phone_type);
  EXPECT_EQ(rows[0].name, "Pixel");
  // Parsed before comparing, so the order of the keys does not matter. The blank model must be
  // absent, not stored as an empty text.
  EXPECT_EQ(json::parse(rows[0].fields), json({{"serial", "S1"}, {"brand", "Goo"}}));
  EXPECT_EQ(rows[1].customer_id, bob);
  EXPECT_EQ(rows[1].asset_type_id, phone_type);
  // Compares the raw text, to show that an item without details stores an empty object and not
  // null or NULL.
  EXPECT_EQ(rows[1].fields, "{}");
  EXPECT_EQ(rows[2].customer_id, bob);
  EXPECT_FALSE(rows[2].asset_type_id);
  // The imported serial is found by the next file's duplicate test.
  expect_tally(s.run("import_assets", json::array({{{"customer_name", "ann"}, {"name", "pixel"}, {"serial", "S1"}}})),
               {0, 1, {}}, "again");
}

TEST(ImportCommands, MessagesAreCappedWhileEveryRowCounts) {
  ImportShop s;
  json rows = json::array();
  // More rows than kMaxMessages, so that the cap and the count come apart.
  for (int i = 0; i < 120; ++i) rows.push_back({{"name", ""}});
  auto r = s.run("import_customers", rows);
  EXPECT_EQ(r["imported"], 0);
  EXPECT_EQ(r["skipped"], 120);
  // The assertion also guards the reading of entries 0 and 49 below.
  ASSERT_EQ(r["errors"].size(), 50u);
  EXPECT_EQ(r["errors"][0], "Row 1: missing a name " + kDash + " skipped.");
  // The messages kept are the first ones: the last of them belongs to row 50 and not to row 120.
  EXPECT_EQ(r["errors"][49], "Row 50: missing a name " + kDash + " skipped.");
  auto audit = s.app.ok("list_audit", {{"limit", 1}})[0];
  EXPECT_EQ(audit["action"], "import_customers");
  EXPECT_EQ(audit["entity"], "customers");
  EXPECT_TRUE(audit["entity_id"].is_null());
  // The entry carries the full count of 120, not the number of messages kept.
  EXPECT_EQ(audit["detail"], "0 imported, 120 skipped");
}

TEST(ImportCommands, AuditEntryOfEachKind) {
  struct Case {
    std::string command, entity;
    json rows;
    std::string detail;
  };
  // The customers case holds a silent duplicate and the products case a blank name; both count as
  // skipped in the detail. The assets case sends an empty list, which still leaves an entry, with
  // two zeros.
  const std::vector<Case> cases = {
      {"import_customers", "customers", json::array({{{"name", "A"}}, {{"name", "a"}}}), "1 imported, 1 skipped"},
      {"import_suppliers", "suppliers", json::array({{{"name", "S"}}}), "1 imported, 0 skipped"},
      {"import_products", "products", json::array({{{"name", "P"}}, {{"name", ""}}}), "1 imported, 1 skipped"},
      {"import_assets", "assets", json::array(), "0 imported, 0 skipped"},
  };
  for (const auto& c : cases) {
    ImportShop s;
    s.run(c.command, c.rows);
    auto audit = s.app.ok("list_audit", {{"limit", 5}});
    // One entry for a whole file, not one per row: the limit of 5 leaves room for extra entries to
    // be seen.
    ASSERT_EQ(audit.size(), 1u) << c.command;
    EXPECT_EQ(audit[0]["action"], c.command);
    EXPECT_EQ(audit[0]["entity"], c.entity);
    EXPECT_EQ(audit[0]["detail"], c.detail);
  }
}

TEST(ImportCommands, ImportingTheSameFileTwiceSkipsEveryNamedRow) {
  ImportShop s;
  // The rows take the different ways to a duplicate on the second run: Ann by her phone, Bob by
  // his e-mail and Cy by the name alone. The blank row is skipped on both runs, and as duplicates
  // are silent, its message is the only one each time.
  json rows = json::array(
      {{{"name", "Ann"}, {"phone", "1"}}, {{"name", "Bob"}, {"email", "b@x"}}, {{"name", "Cy"}}, {{"name", " "}}});
  expect_tally(s.run("import_customers", rows), {3, 1, {"Row 4: missing a name " + kDash + " skipped."}}, "first");
  expect_tally(s.run("import_customers", rows), {0, 4, {"Row 4: missing a name " + kDash + " skipped."}}, "second");
}

TEST(ImportCommands, RefusalsStoreNothing) {
  ImportShop s;
  int64_t manager = employees::create_employee(*s.app.db, NewEmployee{"Max", "manager", std::nullopt});
  // The same kind of rows that an owner could import, so the refusal can only come from the role.
  s.app.sign_in_as(manager, "manager");
  EXPECT_EQ(s.app.err("import_customers", {{"rows", json::array({{{"name", "Ann"}}})}}),
            "This action requires an Owner sign-in.");
  // Back to the owner, so that the next refusal comes from the decoding and not from the sign-in.
  s.app.sign_in_as(s.owner, "owner");
  // A row without a name fails the decoding of the whole list.
  EXPECT_EQ(s.app.err("import_customers", {{"rows", json::array({{{"name", "Ann"}}, {{"phone", "1"}}})}}),
            "invalid args `rows` for command `import_customers`: missing field `name`");
  // Ann stood in a valid first row of the refused list, so a count of 0 shows that the rows are
  // decoded before the import starts.
  EXPECT_EQ(s.count("SELECT count(*) FROM customers"), 0);
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log"), 0);
}

// A statement failing on row 30 rolls back rows 1 to 29, and no audit entry
// is written.
TEST(ImportCommands, AFailureHalfwayLeavesNothingOfTheFile) {
  // `table` is where the fault is planted, which need not be the table the command is named after;
  // `row` builds the row for a number from 1 to 40.
  struct Case {
    std::string command, table;
    std::function<json(int)> row;
  };
  const std::vector<Case> cases = {
      {"import_customers", "customers",
       [](int i) {
         return json{{"name", "Row " + std::to_string(i)}};
       }},
      {"import_suppliers", "suppliers",
       [](int i) {
         return json{{"name", "Row " + std::to_string(i)}};
       }},
      // The opening balance of row 30 fails after its product was inserted.
      {"import_products", "stock_ledger",
       [](int i) {
         // The quantity equals the row number. It is never 0, so each product gets a ledger row,
         // and its delta tells the trigger which row it belongs to.
         return json{{"name", "Row " + std::to_string(i)}, {"stock_qty", i}};
       }},
      {"import_assets", "assets",
       [](int i) {
         return json{{"customer_name", "Ann"}, {"name", "Row " + std::to_string(i)}};
       }},
  };
  for (const auto& c : cases) {
    ImportShop s;
    // The owner that the asset rows look for by name. The other kinds do not need her, but she is
    // why the customers table does not start empty.
    s.customer("Ann");
    // A ledger row has no name to test, so row 30 is recognised by its delta of 30.
    const std::string guard = c.table == "stock_ledger" ? "NEW.delta = 30" : "NEW.name = 'Row 30'";
    // ABORT undoes only the statement that failed and leaves the transaction open, so the removal
    // of rows 1 to 29 has to come from the import's own rollback.
    s.insert("CREATE TRIGGER fail_row_30 BEFORE INSERT ON " + c.table + " WHEN " + guard +
             " BEGIN SELECT RAISE(ABORT, 'disk gave up'); END");
    // Compared with the count after the failure, because Ann is there already and a plain 0 would
    // be wrong.
    const int64_t customers = s.count("SELECT count(*) FROM customers");
    json rows = json::array();
    // Ten rows follow the failing one, so the fault falls inside the file and not at its end.
    for (int i = 1; i <= 40; ++i) rows.push_back(c.row(i));
    EXPECT_EQ(s.app.err(c.command, {{"rows", rows}}), "database error: disk gave up") << c.command;
    EXPECT_EQ(s.count("SELECT count(*) FROM customers"), customers) << c.command;
    // Covers the other tables for every command. For the products import this includes the product
    // of row 30, which was inserted before its ledger row failed.
    for (const char* table : {"suppliers", "products", "stock_ledger", "assets", "audit_log"})
      EXPECT_EQ(s.count(std::string("SELECT count(*) FROM ") + table), 0) << c.command << " " << table;
    // The connection is usable afterwards: the same file without the fault goes in whole.
    s.insert("DROP TRIGGER fail_row_30");
    // A row left over from the failed run would now be skipped as a duplicate, so 40 imported
    // confirms the rollback a second time.
    EXPECT_EQ(s.run(c.command, rows)["imported"], 40) << c.command;
  }
}

}  // namespace
}  // namespace tavrel

// The catalogue, the stock ledger and the suppliers: code uniqueness and
// trimming, opening balances, edits that never touch stock, low stock, the
// list with its filters, manual adjustments with their ledger rows, the
// suppliers, and the commands around them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inventory/inventory.h"
#include "inventory/inventory_fixture.h"
#include "inventory/suppliers.h"
#include "staff/audit.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::kNoRows;
using testing::product_input;
using testing::refusal;
using testing::StockShop;

// Keeps the order of the list, so one comparison of names checks both which products came back and
// how they were sorted.
std::vector<std::string> names(const std::vector<Product>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.name);
  return out;
}

// ------------------------------------------------------------------ codes

TEST(ProductCodes, AreTrimmedAndUniqueWithoutCaseAmongLiveProducts) {
  StockShop s;
  // The barcode is written as two literals because a hex escape takes in every hex digit that
  // follows it: joined, "\xA0" would swallow the digits of 5012345. The bytes C2 A0 are a no-break
  // space in UTF-8, so trimming has to cover more than ASCII blanks.
  int64_t screen = inventory::create_product(s.db(), product_input("Screen", "  ab-1 \t",
                                                                   "\xC2\xA0"
                                                                   "5012345\n"));
  auto stored = inventory::get_product(s.db(), screen);
  ASSERT_TRUE(stored);
  // Trimming keeps the letter case as typed; case is ignored in the comparison with other codes,
  // not in what is stored.
  EXPECT_EQ(stored->sku, "ab-1");
  EXPECT_EQ(stored->barcode, "5012345");

  // One attempted creation: the codes sent, and either the exact refusal or "ok" when nothing was
  // thrown.
  struct Case {
    const char* what;
    std::optional<std::string> sku, barcode;
    std::string answer;
  };
  // The cases share one database, so their order matters: products created by the last two stay
  // live, and the one with "ab-2" is needed further down as the other owner of a code. SKUs and
  // barcodes form one pool here, since a code may not repeat in the other column either.
  const std::vector<Case> cases = {
      {"the SKU in other letter case, trimmed in the message", " AB-1 ", std::nullopt,
       "That SKU (AB-1) is already used by \"Screen\"."},
      {"a barcode equal to another product's SKU", std::nullopt, "Ab-1",
       "That barcode (Ab-1) is already used by \"Screen\"."},
      {"a SKU equal to another product's barcode", "5012345", std::nullopt,
       "That SKU (5012345) is already used by \"Screen\"."},
      {"both colliding: the SKU is reported", "5012345", "ab-1", "That SKU (5012345) is already used by \"Screen\"."},
      {"blank codes are none and never collide", "   ", "\t", "ok"},
      {"fresh codes", "ab-2", "5012346", "ok"},
  };
  for (const auto& c : cases) {
    // Every attempt uses the name "Other" while the refusals quote "Screen", so the message is
    // shown to name the owner of the code and not the product being saved.
    std::string answer = refusal([&] { inventory::create_product(s.db(), product_input("Other", c.sku, c.barcode)); });
    EXPECT_EQ(answer, c.answer) << c.what;
  }
  // Nothing of the refused ones was written; the blank one stored nulls.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM products"), 3);
  // The product with fresh codes is also named "Other", so the NULL conditions are what single out
  // the blank one. Storing NULL instead of an empty text is what lets several products go without
  // a code.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM products WHERE name = 'Other' AND sku IS NULL AND barcode IS NULL"), 1);

  // Saving a product with its own codes passes; taking another's is refused.
  EXPECT_EQ(refusal([&] { inventory::update_product(s.db(), screen, product_input("Screen v2", "AB-1", "5012345")); }),
            "ok");
  // The edit sent "AB-1" where "ab-1" was stored. It passes because a product is not compared with
  // itself, and the new name proves that the write took place.
  EXPECT_EQ(inventory::get_product(s.db(), screen)->name, "Screen v2");
  // "ab-2" is the other product's SKU, sent here as a barcode: edits make the same check across
  // both columns as creation does.
  EXPECT_EQ(refusal([&] { inventory::update_product(s.db(), screen, product_input("Screen", std::nullopt, "ab-2")); }),
            "That barcode (ab-2) is already used by \"Other\".");
}

// Uniqueness is a rule checked when a product is written, not a constraint on the stored rows. A
// unique index over live codes would make the restore in this test fail.
TEST(ProductCodes, ArchivedProductsFreeTheirCodesAndARestoreIsNotChecked) {
  StockShop s;
  int64_t old_one = inventory::create_product(s.db(), product_input("Old cable", "CAB"));
  inventory::set_product_archived(s.db(), old_one, true);
  int64_t new_one = inventory::create_product(s.db(), product_input("New cable", "cab"));
  inventory::set_product_archived(s.db(), old_one, false);
  // Two live rows now share the code, one stored as "CAB" and one as "cab"; NOCASE is needed to
  // count both.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM products WHERE deleted_at IS NULL AND sku = 'CAB' COLLATE NOCASE"), 2);
  // With two live products on the code, a third is refused naming one of them.
  EXPECT_NE(refusal([&] { inventory::create_product(s.db(), product_input("Third", "Cab")); }), "ok");
  EXPECT_TRUE(inventory::get_product(s.db(), new_one));
}

// ------------------------------------------------------------------ creation and edits

TEST(ProductCreation, TrackedNonZeroStockGetsItsOpeningBalanceRow) {
  StockShop s;
  // A product to create and the ledger rows it should have. The text of a row gives the quantity,
  // the reason, a pair of reference fields, the note and the employee, with "null" for an absent
  // value.
  struct Case {
    bool track;
    double stock;
    std::vector<std::string> ledger;
  };
  // The condition for an opening row is tracked and not zero, rather than above zero: -2 gets a
  // row of -2.0, while 0 gets none.
  const std::vector<Case> cases = {
      {true, 5, {"5.0 adjust null/null Opening balance null"}},
      {true, 0, {}},
      {false, 5, {}},
      {true, -2, {"-2.0 adjust null/null Opening balance null"}},
  };
  for (const auto& c : cases) {
    int64_t id = s.product("Item", c.stock, c.track);
    // The stock figure is stored in every case, so an untracked product can hold 5 with no ledger
    // row to explain it.
    EXPECT_EQ(s.stock(id), c.stock);
    EXPECT_EQ(s.ledger(id), c.ledger) << "track " << c.track << " stock " << c.stock;
  }
}

TEST(ProductCreation, AFailedOpeningBalanceLeavesNoProduct) {
  StockShop s;
  // The stock has to be non-zero for this to bite: with 0 no ledger row would be attempted and the
  // creation would succeed.
  s.fail_inserts_into("stock_ledger");
  EXPECT_EQ(refusal([&] { s.product("Battery", 4); }), "database error: injected failure");
  // The product row must be undone along with the failed ledger row. Otherwise its stock of 4
  // would stand without an opening balance behind it.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM products"), 0);
}

TEST(ProductCreation, RefusesWhatTheTableRefuses) {
  StockShop s;
  ProductInput bad_kind = product_input("Gadget");
  bad_kind.kind = "gizmo";
  // rfind with position 0 works as a "starts with" test. The rest of the message is left open
  // because it depends on how SQLite describes the constraint.
  EXPECT_EQ(refusal([&] { inventory::create_product(s.db(), bad_kind); }).rfind("database error: CHECK", 0), 0u);
  ProductInput no_supplier = product_input("Gadget");
  // No supplier has been created in this shop, so the id refers to nothing and the refusal depends
  // on foreign keys being enforced on the connection.
  no_supplier.supplier_id = 99;
  EXPECT_EQ(refusal([&] { inventory::create_product(s.db(), no_supplier); }),
            "database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM products"), 0);
}

TEST(ProductEdits, WriteEverythingButTheStock) {
  StockShop s;
  // The edit below needs a real supplier, because the supplier id is checked as a foreign key.
  int64_t supplier =
      inventory::create_supplier(s.db(), SupplierInput{"Parts Ltd", std::nullopt, std::nullopt, std::nullopt});
  int64_t id = s.product("Screen", 7);
  // Back-dated because SQLite's default timestamps have whole seconds: a creation and an edit in
  // the same second would look alike.
  s.exec("UPDATE products SET updated_at = '2000-01-01 00:00:00'");
  ProductInput edit = product_input("Screen XL", " S-1 ");
  edit.kind = "service";
  // The input record carries a stock quantity, but an edit ignores it. The expected record below
  // still has the 7 from creation, not 99, so stock cannot change without a ledger row.
  edit.stock_qty = 99;
  edit.reorder_level = 3;
  edit.track_stock = false;
  edit.supplier_id = supplier;
  edit.category = "  Screens ";
  inventory::update_product(s.db(), id, edit);
  auto p = inventory::get_product(s.db(), id);
  ASSERT_TRUE(p);
  // Comparing the records as JSON covers every field in one assertion. It also shows that the SKU
  // and category are trimmed on edit and that the supplier's name is filled in from its id.
  EXPECT_EQ(rec::to_json(*p),
            rec::to_json(Product{id, "S-1", std::nullopt, "Screen XL", std::nullopt, "service", 3.5, 9.99, true, false,
                                 7, 3, supplier, "Parts Ltd", false, false, "Screens"}));
  EXPECT_NE(s.text("SELECT updated_at FROM products"), "2000-01-01 00:00:00");
  EXPECT_EQ(s.ledger(id).size(), 1u);  // only the opening balance
  // An unknown id changes nothing and is no error.
  EXPECT_EQ(refusal([&] { inventory::update_product(s.db(), 999, product_input("Ghost")); }), "ok");
  // An update that matches no row must not turn into an insert.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM products WHERE name = 'Ghost'"), 0);
}

// ------------------------------------------------------------------ low stock and the list

TEST(LowStock, TrackedWithALevelAboveZeroAndStockAtOrBelowIt) {
  StockShop s;
  // The stock settings of one product and whether it should count as low.
  struct Case {
    const char* name;
    bool track;
    double stock, level;
    bool low;
  };
  // Low means tracked, a level above 0, and stock no higher than the level. With level 2, a stock
  // of 2 or -1 is low and 2.5 is not; a level of 0 turns the warning off even at stock 0.
  const std::vector<Case> cases = {
      {"no level", true, 0, 0, false}, {"at the level", true, 2, 2, true}, {"below", true, -1, 2, true},
      {"above", true, 2.5, 2, false},  {"untracked", false, 0, 2, false},
  };
  for (const auto& c : cases) {
    ProductInput p = product_input(c.name);
    p.track_stock = c.track;
    p.stock_qty = c.stock;
    p.reorder_level = c.level;
    int64_t id = inventory::create_product(s.db(), p);
    // The flag on a single product, the count and the filtered list are three separate answers to
    // one question. All three are checked against the same products so that they cannot drift
    // apart.
    EXPECT_EQ(inventory::get_product(s.db(), id)->low_stock, c.low) << c.name;
  }
  // Two of the five cases are marked low: "at the level" and "below".
  EXPECT_EQ(inventory::low_stock_count(s.db()), 2);
  EXPECT_EQ(names(inventory::list_products(s.db(), std::nullopt, true, false, std::nullopt)),
            (std::vector<std::string>{"at the level", "below"}));
  // Archived products are not counted.
  inventory::set_product_archived(s.db(), s.count("SELECT id FROM products WHERE name = 'below'"), true);
  EXPECT_EQ(inventory::low_stock_count(s.db()), 1);
}

TEST(ProductList, FiltersBySearchCategoryAndArchiveInByteOrderOfNames) {
  StockShop s;
  // Sets the category after the helper has built the input, since product_input is given just the
  // name and the codes.
  auto make = [&](const std::string& name, std::optional<std::string> sku, std::optional<std::string> barcode,
                  std::optional<std::string> category) {
    ProductInput p = product_input(name, std::move(sku), std::move(barcode));
    p.category = std::move(category);
    return inventory::create_product(s.db(), p);
  };
  make("iPhone screen", "IPS-12", "400100", "Screens");
  make("Battery pack", "BAT_1", std::nullopt, "batteries");
  make("adapter", std::nullopt, "400200", "Batteries");
  // The percent sign in the name is plain text, and the blank category is there to show that it
  // ends up as no category at all.
  int64_t gone = make("Zip tie 50%", std::nullopt, std::nullopt, "  ");
  inventory::set_product_archived(s.db(), gone, true);

  using L = std::vector<std::string>;
  // One call of the list. The archived field is the "include archived" flag, so true adds archived
  // products to the live ones instead of selecting them alone.
  struct Case {
    const char* what;
    std::optional<std::string> query, category;
    bool archived;
    L want;
  };
  // Names sort by byte value, so capitals come before small letters: "Zip tie 50%" stands ahead of
  // "adapter". The query is matched anywhere in the name, SKU or barcode, and % and _ keep their
  // LIKE meaning. Search ignores case but the category does not: "Batteries" and "batteries" are
  // two categories with one product each.
  const std::vector<Case> cases = {
      {"nothing given: live products, capitals first",
       std::nullopt,
       std::nullopt,
       false,
       {"Battery pack", "adapter", "iPhone screen"}},
      {"empty texts are no filter", "", "", false, {"Battery pack", "adapter", "iPhone screen"}},
      {"a lone % matches all, archived included on request",
       "%",
       std::nullopt,
       true,
       {"Battery pack", "Zip tie 50%", "adapter", "iPhone screen"}},
      {"name without case", "SCREEN", std::nullopt, false, {"iPhone screen"}},
      {"SKU", "ips-", std::nullopt, false, {"iPhone screen"}},
      {"barcode", "4002", std::nullopt, false, {"adapter"}},
      {"_ is a wildcard", "BAT_", std::nullopt, false, {"Battery pack"}},
      {"the query is not trimmed", " screen", std::nullopt, false, {"iPhone screen"}},
      {"category matches with its case", std::nullopt, "Batteries", false, {"adapter"}},
      {"category and search together", "a", "batteries", false, {"Battery pack"}},
      {"archived only with the flag", "Zip", std::nullopt, false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(inventory::list_products(s.db(), c.query, false, c.archived, c.category)), c.want) << c.what;

  // With archived products included, index 1 is "Zip tie 50%", between "Battery pack" and
  // "adapter" in byte order.
  auto all = inventory::list_products(s.db(), std::nullopt, false, true, std::nullopt);
  EXPECT_TRUE(all[1].archived);
  EXPECT_FALSE(all[1].category);  // a blank category is stored as none
  // A lookup by id leaves archived products out, even though the list can show them on request.
  EXPECT_FALSE(inventory::get_product(s.db(), gone));
  // Categories that differ in letter case stay separate and sort by bytes as well. The blank one
  // adds no empty entry.
  EXPECT_EQ(inventory::list_product_categories(s.db()), (L{"Batteries", "Screens", "batteries"}));
}

TEST(ProductList, AnswersAtMost500) {
  StockShop s;
  // Plain SQL inserts one row more than the limit. The four-digit padding makes byte order equal
  // to number order, so the product to be cut off is known: P0501.
  s.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501)\n"
      "INSERT INTO products (name) SELECT printf('P%04d', i) FROM n");
  auto list = inventory::list_products(s.db(), std::nullopt, false, false, std::nullopt);
  // Must stop the test on failure, since back() on an empty list is undefined.
  ASSERT_EQ(list.size(), 500u);
  // Ending on P0500 shows that the limit is applied after sorting.
  EXPECT_EQ(list.back().name, "P0500");
}

// ------------------------------------------------------------------ adjustments

TEST(StockAdjustments, MoveStockWithOneLedgerRowEach) {
  StockShop s;
  int64_t id = s.product("Screen", 3);
  s.exec("UPDATE products SET updated_at = '2000-01-01 00:00:00'");
  // A zero change is a way to read the stock: it answers the current 3 and writes neither a ledger
  // row nor a new update time.
  EXPECT_EQ(inventory::adjust_stock(s.db(), id, 0, "adjust", std::nullopt, s.tech), 3);
  EXPECT_EQ(s.text("SELECT updated_at FROM products"), "2000-01-01 00:00:00");
  // Stock may go below zero: 3 - 5 is stored as -2, not refused or cut to 0.
  EXPECT_EQ(inventory::adjust_stock(s.db(), id, -5, "adjust", "dropped", s.tech), -2);
  EXPECT_NE(s.text("SELECT updated_at FROM products"), "2000-01-01 00:00:00");
  // -2 + 2.5 is 0.5, a value that doubles hold exactly, so plain equality is enough here. The
  // empty reason is accepted and stored as sent.
  EXPECT_EQ(inventory::adjust_stock(s.db(), id, 2.5, "", std::nullopt, std::nullopt), 0.5);
  // Three rows for four steps, because the zero change left none. The two spaces after 2.5 are the
  // empty reason, and the missing note and employee read as null.
  EXPECT_EQ(s.ledger(id), (std::vector<std::string>{"3.0 adjust null/null Opening balance null",
                                                    "-5.0 adjust null/null dropped " + std::to_string(s.tech),
                                                    "2.5  null/null null null"}));

  // Archived and untracked products move too.
  int64_t labour = s.product("Labour", 0, false);
  inventory::set_product_archived(s.db(), labour, true);
  EXPECT_EQ(inventory::adjust_stock(s.db(), labour, 4, "stocktake", std::nullopt, std::nullopt), 4);
}

TEST(StockAdjustments, AFailureMovesNothing) {
  StockShop s;
  int64_t id = s.product("Screen", 3);
  // The product exists, but employee 999 does not, so it is the ledger row that is refused.
  EXPECT_EQ(refusal([&] { inventory::adjust_stock(s.db(), id, 1, "adjust", std::nullopt, 999); }),
            "database error: FOREIGN KEY constraint failed");
  // Here the product is the unknown one. The foreign key is what reports it, because an update
  // that matches no row is not an error in SQLite.
  EXPECT_EQ(refusal([&] { inventory::adjust_stock(s.db(), 999, 1, "adjust", std::nullopt, std::nullopt); }),
            "database error: FOREIGN KEY constraint failed");
  // A zero change inserts no ledger row, so no foreign key can object. The missing product shows
  // up when its stock is read, which gives a different message.
  EXPECT_EQ(refusal([&] { inventory::adjust_stock(s.db(), 999, 0, "adjust", std::nullopt, std::nullopt); }), kNoRows);
  // The ledger row fails after the stock was raised: the raise is undone with it.
  s.fail_inserts_into("stock_ledger");
  EXPECT_EQ(refusal([&] { inventory::adjust_stock(s.db(), id, 1, "adjust", std::nullopt, std::nullopt); }),
            "database error: injected failure");
  // Stands for all the refused calls above: the stock is still the opening 3, and the ledger holds
  // just the opening row.
  EXPECT_EQ(s.stock(id), 3);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger"), 1);
}

// ------------------------------------------------------------------ suppliers

TEST(Suppliers, StoredAsSentListedByNameAndStillNamedAfterDeletion) {
  StockShop s;
  // The empty phone is kept as an empty text, distinct from an absent one. Product codes differ in
  // this: blank ones become NULL.
  int64_t acme = inventory::create_supplier(s.db(), SupplierInput{"acme", "", std::nullopt, "net 30"});
  int64_t zed =
      inventory::create_supplier(s.db(), SupplierInput{"Zed Parts", std::nullopt, "z@example.com", std::nullopt});
  // Zed comes first because capital Z sorts before small a in byte order.
  EXPECT_EQ(rec::to_json(inventory::list_suppliers(s.db())),
            rec::to_json(std::vector<Supplier>{{zed, "Zed Parts", std::nullopt, "z@example.com", std::nullopt},
                                               {acme, "acme", "", std::nullopt, "net 30"}}));

  ProductInput p = product_input("Hinge");
  p.supplier_id = zed;
  int64_t hinge = inventory::create_product(s.db(), p);
  // The row is marked, not removed: the supplier leaves the list, but the product still points at
  // it and can show its name.
  inventory::delete_supplier(s.db(), zed);
  EXPECT_EQ(inventory::list_suppliers(s.db()).size(), 1u);
  EXPECT_EQ(inventory::get_product(s.db(), hinge)->supplier_name, "Zed Parts");

  // A deleted supplier can still be edited, and the product shows the new name because it is
  // looked up on each read, not copied into the product.
  inventory::update_supplier(s.db(), zed, SupplierInput{"Zed Parts Ltd", "555", std::nullopt, std::nullopt});
  EXPECT_EQ(inventory::get_product(s.db(), hinge)->supplier_name, "Zed Parts Ltd");
  // Editing or deleting an unknown supplier passes silently. The count of 2 below proves that no
  // row was added and that the deleted supplier is still stored.
  inventory::update_supplier(s.db(), 999, SupplierInput{"Nobody", std::nullopt, std::nullopt, std::nullopt});
  inventory::delete_supplier(s.db(), 999);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM suppliers"), 2);
}

// ------------------------------------------------------------------ commands

TEST(InventoryCommands, StockMovesCarryTheSignedInEmployee) {
  StockShop s;
  int64_t id = s.product("Screen");
  s.app.sign_in_as(s.tech, "technician");
  // The request names the owner as the employee, but the ledger must show the technician: the
  // command takes the employee from the session and not from the caller.
  EXPECT_EQ(s.app.ok("adjust_stock", {{"productId", id}, {"delta", 2}, {"reason", "receive"}, {"employeeId", s.owner}}),
            2.0);
  // A single row also shows that the helper created the product without stock, as an opening
  // balance would have come first.
  EXPECT_EQ(s.ledger(id), (std::vector<std::string>{"2.0 receive null/null null " + std::to_string(s.tech)}));
}

TEST(InventoryCommands, ArchivingAndRestoringAreAudited) {
  StockShop s;
  int64_t id = s.product("Screen");
  s.app.ok("set_product_archived", {{"id", id}, {"archived", true}});
  // Repeating the call on an archived product is no error and is audited again, which is why three
  // entries are expected below.
  s.app.ok("set_product_archived", {{"id", id}, {"archived", true}});
  EXPECT_TRUE(s.app.ok("get_product", {{"id", id}}).is_null());
  s.app.ok("set_product_archived", {{"id", id}, {"archived", false}});
  // The newest entry comes first, so index 0 is the restore and index 2 the first archiving.
  auto entries = audit::list_audit(s.db(), 10);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].action, "restore_product");
  EXPECT_EQ(entries[1].action, "archive_product");
  EXPECT_EQ(entries[2].entity, "product");
  EXPECT_EQ(entries[2].entity_id, std::to_string(id));
  EXPECT_EQ(entries[2].detail, "");
  // A refused call writes no entry.
  s.app.sign_in_as(s.tech, "technician", {{"inventory", false}});
  EXPECT_EQ(s.app.err("set_product_archived", {{"id", id}, {"archived", true}}), "You don't have access to inventory.");
  EXPECT_EQ(audit::list_audit(s.db(), 10).size(), 3u);
}

TEST(InventoryCommands, ListProductsTakesMissingAndNullKeysAsNoFilter) {
  StockShop s;
  s.product("Screen");
  int64_t gone = s.product("Old screen");
  s.app.ok("set_product_archived", {{"id", gone}, {"archived", true}});
  // No arguments at all: the filters have defaults, and archived products are hidden by default.
  EXPECT_EQ(s.app.ok("list_products").size(), 1u);
  // A key sent as null must behave like a missing one instead of failing as the wrong type.
  auto nulls =
      s.app.ok("list_products",
               {{"query", nullptr}, {"lowStockOnly", nullptr}, {"includeArchived", nullptr}, {"category", nullptr}});
  EXPECT_EQ(nulls.size(), 1u);
  auto all = s.app.ok("list_products", {{"includeArchived", true}});
  ASSERT_EQ(all.size(), 2u);
  // Both names begin with a capital, and O sorts before S.
  EXPECT_EQ(all[0]["name"], "Old screen");
  EXPECT_EQ(all[0]["archived"], true);
}

}  // namespace
}  // namespace tavrel

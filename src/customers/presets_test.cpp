// Seeding the item-type catalogue from a trade preset at first run.
#include "customers/presets.h"
#include "support/support.h"

namespace tavrel::testing {

namespace {
// The tests seed presets into a new app's database and compare what the tables then hold.
// catalogue reads types and fields with its own SQL, so the checks don't depend on the list
// functions of the catalogue code. Each field is flattened to one string, which lets a whole type
// be compared in a single expectation.
struct TypeRow {
  std::string key, label;
  int64_t sort;
  std::vector<std::string> fields;  // "key:type:sort"
};
std::vector<TypeRow> catalogue(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    std::vector<TypeRow> out;
    sql::Stmt t(c, "SELECT id, key, label, sort_order FROM asset_types ORDER BY sort_order, id");
    while (t.step()) {
      TypeRow r{t.text(1), t.text(2), t.int64(3), {}};
      // A field without choices reads "make:text:0"; one with choices has their stored JSON added,
      // as in "movement:select:3:[...]". COALESCE turns NULL into empty text, which leaves that
      // last part out.
      sql::Stmt f(c,
                  "SELECT key, field_type, sort_order, COALESCE(options, '') FROM custom_field_defs "
                  "WHERE asset_type_id = ?1 ORDER BY sort_order");
      f.bind(1, t.int64(0));
      while (f.step())
        r.fields.push_back(f.text(0) + ":" + f.text(1) + ":" + std::to_string(f.int64(2)) +
                           (f.text(3).empty() ? "" : ":" + f.text(3)));
      out.push_back(r);
    }
    return out;
  });
}
}  // namespace

TEST(Presets, ComputerSeedsTwoTypesWithOrderedFields) {
  TestApp t;
  presets::seed_trade_preset(*t.db, "computer");
  auto types = catalogue(*t.db);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].label, "Laptop / Desktop");
  EXPECT_EQ(types[0].sort, 0);
  EXPECT_EQ(types[1].label, "Phone / Tablet");
  EXPECT_EQ(types[1].sort, 1);
  EXPECT_EQ(types[1].fields, (std::vector<std::string>{"make:text:0", "model:text:1", "imei:text:2",
                                                       "passcode:sensitive:3", "condition:text:4"}));
}

TEST(Presets, UnknownOrMiscasedTradesSeedTheGenericItem) {
  for (const char* trade : {"Watch", "", "bakery", "generic"}) {
    // A new app for each trade, since seeding does nothing once the catalogue has a type.
    TestApp t;
    presets::seed_trade_preset(*t.db, trade);
    auto types = catalogue(*t.db);
    ASSERT_EQ(types.size(), 1u) << trade;
    EXPECT_EQ(types[0].key, "item");
    EXPECT_EQ(types[0].fields.size(), 4u);
  }
}

TEST(Presets, SelectOptionsAreStoredAsCompactJsonAndSeedingOnlyFillsAnEmptyCatalogue) {
  TestApp t;
  presets::seed_trade_preset(*t.db, "watch");
  presets::seed_trade_preset(*t.db, "computer");  // catalogue no longer empty: nothing changes
  auto types = catalogue(*t.db);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].fields.back(), R"(movement:select:3:["Quartz","Automatic","Manual"])");
}

TEST(Presets, AFailedInsertLeavesTheCatalogueEmptyForTheNextTry) {
  TestApp t;
  // The first type and its fields go in; the second type's insert fails.
  t.db->with_conn([](sql::Connection& c) {
    // By the time "phone" is inserted, "laptop" and its five fields are already written, so an
    // empty catalogue afterwards can only come from a rollback.
    c.exec(
        "CREATE TEMP TRIGGER fail_second BEFORE INSERT ON asset_types WHEN NEW.key = 'phone' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  try {
    presets::seed_trade_preset(*t.db, "computer");
    // Records a failure without throwing, so the checks below still run.
    ADD_FAILURE() << "seeding succeeded";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "database error: disk full");
  }
  EXPECT_TRUE(catalogue(*t.db).empty());
  t.db->with_conn([](sql::Connection& c) {
    // Fields are counted apart because catalogue reaches them through their type and would not
    // show orphaned ones.
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM custom_field_defs"), 0);
    c.exec("DROP TRIGGER fail_second");
  });
  // The retry works only because nothing was left behind: a single leftover type would make the
  // seeding return at once.
  presets::seed_trade_preset(*t.db, "computer");
  EXPECT_EQ(catalogue(*t.db).size(), 2u);
}

TEST(Presets, CommandIsOpenAtFirstRunOnly) {
  TestApp t;
  EXPECT_TRUE(t.ok("seed_trade_preset", {{"preset", "footwear"}}).is_null());
  EXPECT_EQ(catalogue(*t.db).at(0).label, "Shoes / Boots");
  // The first employee can be created without a sign-in. From then on seeding needs an owner, and
  // as nobody has signed in the next call is refused, although it would have found a filled
  // catalogue and changed nothing.
  t.ok("create_employee", {{"input", {{"name", "Ana"}, {"role", "owner"}}}});
  EXPECT_EQ(t.err("seed_trade_preset", {{"preset", "watch"}}), "This action requires an Owner sign-in.");
}

}  // namespace tavrel::testing

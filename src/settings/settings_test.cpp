// The settings store, the shop settings and their commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "support/support.h"
#include "support/test_app_internals.h"

namespace tavrel {
namespace {

using testing::TestApp;
using json = nlohmann::json;

// Exercises the settings store at the level of single keys, of the ShopSettings record and of the
// commands over it. stored and store run one read or write on the fixture's connection, so a test
// can compare the text a save left in the table with the record a load makes of it. Tests of
// failure first rename the table, add a trigger or use a bad value, then check both the error and
// what is still stored. The rest cover the audit list's limit and reading the record from JSON.
std::optional<std::string> stored(TestApp& a, std::string_view key) {
  return a.db->with_conn([&](sql::Connection& c) { return settings::get_setting(c, key); });
}
// Drops the count that set_setting returns, but lets its exception through, which the
// unreadable-table test relies on.
void store(TestApp& a, std::string_view key, std::string_view value) {
  a.db->with_conn([&](sql::Connection& c) { settings::set_setting(c, key, value); });
}

TEST(SettingsStore, ReadWriteReplaceAndCaseSensitiveKeys) {
  TestApp a;
  // A key that was never written reads as nullopt, while one written as "" reads as an empty
  // string; callers can tell the two apart.
  EXPECT_EQ(stored(a, "x.never"), std::nullopt);
  store(a, "x.empty", "");
  EXPECT_EQ(stored(a, "x.empty"), std::optional<std::string>(""));
  store(a, "x.key", "one");
  a.db->with_conn([](sql::Connection& c) { c.exec("UPDATE settings SET updated_at = '2000-01-01 00:00:00'"); });
  EXPECT_EQ(a.db->with_conn([](sql::Connection& c) { return settings::set_setting(c, "x.key", "two"); }), 1);
  // If keys were compared without regard to case, this write would replace "two" and the next
  // check would fail.
  store(a, "X.KEY", "upper");
  EXPECT_EQ(stored(a, "x.key"), std::optional<std::string>("two"));
  EXPECT_EQ(stored(a, "X.KEY"), std::optional<std::string>("upper"));
  a.db->with_conn([](sql::Connection& c) {
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM settings WHERE key = 'x.key'"), 1);
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM settings WHERE key = 'x.key' AND updated_at > '2000-01-01'"), 1);
  });
}

TEST(SettingsStore, UnreadableTableReadsAsNotSetAndWritesFail) {
  TestApp a;
  // After the rename, statements that name the settings table fail while the connection itself
  // stays open.
  a.db->with_conn([](sql::Connection& c) { c.exec("ALTER TABLE settings RENAME TO settings_gone"); });
  EXPECT_EQ(stored(a, "shop.name"), std::nullopt);
  // A failed read is treated like an unset key, so loading gives a complete default record; only
  // the write below reports the broken table.
  EXPECT_EQ(settings::get_settings(*a.db), ShopSettings{});
  EXPECT_THROW(store(a, "shop.name", "x"), AppError);
}

TEST(ShopSettings, NewDatabaseGivesTheDefaultsThroughTheCommand) {
  TestApp a;
  auto v = a.ok("get_settings");
  EXPECT_EQ(v["shop_name"], "My Tavrel");
  EXPECT_EQ(v["expedited_fee_mode"], "off");
  EXPECT_EQ(v["expedited_fee_label"], "Expedited service");
  EXPECT_EQ(v["expedited_fee_taxable"], true);
  EXPECT_EQ(v["setup_complete"], false);
  // Reals are written in their real form.
  auto raw = commands::dispatch_command(a.services, "get_settings", json::object());
  ASSERT_TRUE(raw && raw->ok);
  // The raw text is searched because parsed JSON numbers compare 0 and 0.0 as equal, which would
  // hide a change of form.
  EXPECT_NE(raw->json.find("\"tax_rate\":0.0,"), std::string::npos) << raw->json;
  EXPECT_NE(raw->json.find("\"expedited_fee_amount\":0.0,"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this demands shop_name as
  // the first key.
  EXPECT_EQ(raw->json.rfind("{\"shop_name\":", 0), 0u);

  auto b = a.ok("app_bootstrap");
  EXPECT_EQ(b["settings"], v);
  EXPECT_EQ(b["employee_count"], 0);
  // The version is written out here, so this line has to follow a change of the program's version.
  EXPECT_EQ(b["app_version"], "0.1.11");
}

// Each field of the record is stored under exactly one settings key: a field
// added without a key, or a key left behind by a removed field, fails here.
TEST(ShopSettings, EveryFieldHasItsOwnSettingsKey) {
  // Kept in table order, because the final comparison with the record's own field list also fails
  // when the order differs.
  std::vector<std::string> fields;
  std::set<std::string_view> keys;
  for (const auto& k : settings::shop_setting_keys()) {
    fields.emplace_back(k.field);
    EXPECT_TRUE(keys.insert(k.key).second) << k.key << " is used twice";
    // The setup flag is the one key allowed outside the "shop." prefix.
    EXPECT_TRUE(k.key.starts_with("shop.") || k.key == "app.setup_complete") << k.key;
  }
  EXPECT_EQ(fields, rec::field_keys<ShopSettings>());
}

TEST(ShopSettings, EveryFieldRoundTripsThroughSaveAndLoad) {
  TestApp a;
  // A field that save or load skipped would come back with its default, so a value here proves
  // something only while it differs from that default. The taxable flag is false for this reason,
  // its default being true.
  ShopSettings s;
  s.shop_name = "Fix-It ‘Shop’";
  s.country = "NZ";
  s.currency = "NZD";
  s.currency_symbol = "NZ$";
  s.tax_label = "GST";
  s.tax_rate = 0.15;
  s.locale = "en-NZ";
  s.trade_preset = "watches";
  s.item_noun = "watch";
  s.item_noun_plural = "watches";
  s.setup_complete = true;
  s.logo = "data:image/png;base64,AAAA";
  s.address = "1 Main St\nTown";
  s.phone = "+64 1";
  s.email = "a@b.nz";
  s.website = "https://x.nz";
  s.tax_id = "123-456";
  s.expedited_fee_mode = "percent";
  s.expedited_fee_amount = 17.5;
  s.expedited_fee_label = "Rush";
  s.expedited_fee_taxable = false;
  s.tax_after_discount = true;
  s.prevent_oversell = true;
  settings::save_settings(*a.db, s);
  EXPECT_EQ(settings::get_settings(*a.db), s);
  // These two settings also have readers of their own, which must agree with the full load.
  EXPECT_TRUE(settings::tax_after_discount(*a.db));
  EXPECT_TRUE(settings::prevent_oversell(*a.db));
  EXPECT_EQ(stored(a, "shop.name"), std::optional<std::string>("Fix-It ‘Shop’"));
  EXPECT_EQ(stored(a, "app.setup_complete"), std::optional<std::string>("true"));
  // Numbers are stored as plain decimal text and flags as the words true and false; the parsing
  // test below depends on the same forms.
  EXPECT_EQ(stored(a, "shop.tax_rate"), std::optional<std::string>("0.15"));
  EXPECT_EQ(stored(a, "shop.expedited_fee_amount"), std::optional<std::string>("17.5"));
  EXPECT_EQ(stored(a, "shop.expedited_fee_taxable"), std::optional<std::string>("false"));

  // A later save with setup_complete false writes it back.
  s.setup_complete = false;
  // Zero has to overwrite the stored 17.5 with "0"; a save that skipped zero values would leave
  // the old fee in force.
  s.expedited_fee_amount = 0;
  settings::save_settings(*a.db, s);
  EXPECT_EQ(stored(a, "app.setup_complete"), std::optional<std::string>("false"));
  EXPECT_EQ(stored(a, "shop.expedited_fee_amount"), std::optional<std::string>("0"));
  EXPECT_EQ(settings::get_settings(*a.db), s);
}

TEST(ShopSettings, StoredTextsParseOrKeepTheirDefaults) {
  // Both results are checked for each row, whichever key it stores, so the column for the other
  // field holds that field's default: 0 for the rate, true for taxable.
  struct Case {
    const char* key;
    const char* text;
    double tax_rate;
    bool taxable;
  };
  // A number must use the whole text, so " 0.2" and "20%" leave the rate at 0, and "0x10" is not
  // read as hexadecimal 16. A flag has no such fallback: text other than exactly "true" gives
  // false, even though the default is true.
  const Case cases[] = {
      {"shop.tax_rate", "0.2", 0.2, true},
      {"shop.tax_rate", "1e-1", 0.1, true},
      {"shop.tax_rate", " 0.2", 0, true},
      {"shop.tax_rate", "20%", 0, true},
      {"shop.tax_rate", "", 0, true},
      {"shop.tax_rate", "+.5", 0.5, true},
      {"shop.tax_rate", "5.", 5, true},
      {"shop.tax_rate", ".", 0, true},
      {"shop.tax_rate", "1e", 0, true},
      {"shop.tax_rate", "0x10", 0, true},
      {"shop.expedited_fee_taxable", "TRUE", 0, false},
      {"shop.expedited_fee_taxable", "1", 0, false},
      {"shop.expedited_fee_taxable", "yes", 0, false},
      {"shop.expedited_fee_taxable", "true", 0, true},
  };
  TestApp a;
  for (const Case& k : cases) {
    // Without this, a key stored by an earlier case would still be there when a later case loads
    // the record.
    a.db->with_conn([](sql::Connection& c) { c.exec("DELETE FROM settings"); });
    store(a, k.key, k.text);
    ShopSettings s = settings::get_settings(*a.db);
    EXPECT_DOUBLE_EQ(s.tax_rate, k.tax_rate) << k.key << "=" << k.text;
    EXPECT_EQ(s.expedited_fee_taxable, k.taxable) << k.key << "=" << k.text;
  }
  // Empty text is a real value for a text field and replaces "My Tavrel", whereas the empty tax
  // rate above kept its default.
  store(a, "shop.name", "");
  EXPECT_EQ(settings::get_settings(*a.db).shop_name, "");
  EXPECT_FALSE(settings::prevent_oversell(*a.db));
}

TEST(ShopSettings, NumberTextAndParsing) {
  // Checked in both directions. No exponent is written, so 1e21 takes 22 digits, and 0.1 + 0.2
  // needs 17 significant digits to read back as the same double.
  const std::pair<double, const char*> texts[] = {
      {0, "0"},
      {0.2, "0.2"},
      {17.5, "17.5"},
      {5, "5"},
      {-3.25, "-3.25"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (auto [v, t] : texts) {
    EXPECT_EQ(settings::number_text(v), t);
    EXPECT_EQ(settings::parse_number(t), std::optional<double>(v)) << t;
  }
  EXPECT_TRUE(std::isinf(*settings::parse_number("-Infinity")));
  // NaN is not equal to itself, so it can't be checked by comparison as the other values are.
  EXPECT_TRUE(std::isnan(*settings::parse_number("NaN")));
  // The C library's strtod accepts this form, but the settings parser must not.
  EXPECT_EQ(settings::parse_number("nan(1)"), std::nullopt);
  // Out of range: too large is infinity, too small is zero, with or without an exponent.
  const double inf = std::numeric_limits<double>::infinity();
  // The digits and the exponent count together: "0.001e-400" is 1e-403, too small for a double,
  // while "0.00001e1000" is 1e995, too large despite its small leading part.
  const std::pair<std::string, double> extremes[] = {
      {"1e999", inf},
      {"1e-999", 0.0},
      {"-1e999", -inf},
      {"1" + std::string(400, '0'), inf},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"0.001e-400", 0.0},
      {"1000e-1000", 0.0},
      {"0.00001e1000", inf},
  };
  for (const auto& [t, v] : extremes) EXPECT_EQ(settings::parse_number(t), std::optional<double>(v)) << t;
}

TEST(ShopSettings, AFailedSaveWritesNoKeyAtAll) {
  TestApp a;
  store(a, "shop.name", "Before");
  // Writes of the tenth key fail; the nine before it must be undone.
  a.db->with_conn([](sql::Connection& c) {
    // ABORT undoes only the statement that failed. Keys written earlier in the same save go away
    // only if save_settings runs them all in one transaction and rolls it back.
    c.exec(
        "CREATE TRIGGER no_noun_plural BEFORE INSERT ON settings WHEN NEW.key = 'shop.item_noun_plural' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  });
  ShopSettings s;
  s.shop_name = "After";
  s.tax_rate = 0.3;
  try {
    settings::save_settings(*a.db, s);
    FAIL() << "save succeeded";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "database error: disk full");
  }
  // An existing key must return to its old value, and a key first written by the failed save must
  // be absent again.
  EXPECT_EQ(stored(a, "shop.name"), std::optional<std::string>("Before"));
  EXPECT_EQ(stored(a, "shop.tax_rate"), std::nullopt);
  // The connection is usable afterwards.
  store(a, "shop.phone", "1");
}

TEST(SaveSettingsCommand, FirstRunThenOwnerOnly) {
  TestApp a;
  // Leaves out the fields that have defaults, such as the expedited fee ones, and gives the tax
  // rate as an integer, which a real field accepts.
  json s = {{"shop_name", "Shop"},    {"country", "US"},           {"currency", "USD"},
            {"currency_symbol", "$"}, {"tax_label", "Tax"},        {"tax_rate", 0},
            {"locale", "en-US"},      {"trade_preset", "generic"}, {"setup_complete", true}};
  // With no employees in the database, the save is accepted without a sign-in.
  EXPECT_EQ(a.ok("save_settings", {{"settings", s}}), nullptr);
  EXPECT_EQ(a.ok("get_settings")["shop_name"], "Shop");
  EXPECT_EQ(a.ok("get_settings")["expedited_fee_taxable"], true);
  a.db->with_conn([](sql::Connection& c) {
    // Exactly one audit row is expected, and its employee is NULL because nobody was signed in.
    EXPECT_EQ(sql::query_int(c,
                             "SELECT COUNT(*) FROM audit_log WHERE action = 'update_settings' AND entity = 'settings'"
                             " AND employee_id IS NULL AND entity_id IS NULL AND detail = ''"),
              1);
    // The rows get ids 1 and 2 in this order, which the sign-ins below use. Once employees exist,
    // the first-run allowance ends and a save without a sign-in is refused.
    c.exec("INSERT INTO employees (name, role) VALUES ('Boss', 'owner'), ('Max', 'manager')");
  });
  EXPECT_EQ(a.err("save_settings", {{"settings", s}}), "This action requires an Owner sign-in.");
  a.sign_in_as(2, "manager");
  EXPECT_EQ(a.err("save_settings", {{"settings", s}}), "This action requires an Owner sign-in.");
  a.sign_in_as(1, "owner");
  s["shop_name"] = "Owned";
  a.ok("save_settings", {{"settings", s}});
  EXPECT_EQ(a.ok("app_bootstrap")["settings"]["shop_name"], "Owned");
  EXPECT_EQ(a.ok("app_bootstrap")["employee_count"], 2);
  // Reading errors of the argument.
  s.erase("setup_complete");
  // The owner is still signed in, so this error comes from reading the argument and not from the
  // role check.
  EXPECT_EQ(a.err("save_settings", {{"settings", s}}),
            "invalid args `settings` for command `save_settings`: missing field `setup_complete`");
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST(ListAuditCommand, DefaultsTo300NewestFirstAndTakesALimit) {
  testing::TestApp a;
  a.db->with_conn([](sql::Connection& c) {
    c.exec("INSERT INTO employees (name, role) VALUES ('Boss', 'owner')");
    // One transaction lets SQLite commit once instead of 305 times.
    in_transaction(c, [&] {
      // Five rows more than the default limit, so 300 results show that the limit was applied.
      for (int i = 1; i <= 305; ++i)
        sql::Stmt(c, "INSERT INTO audit_log (action, detail) VALUES ('probe', ?1)").bind(1, std::to_string(i)).run();
    });
  });
  EXPECT_EQ(a.err("list_audit"), "This action requires an Owner sign-in.");
  a.sign_in_as(1, "owner");
  auto all = a.ok("list_audit");
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all[0]["detail"], "305");
  // An explicit null counts as no limit given and yields the default 300.
  EXPECT_EQ(a.ok("list_audit", {{"limit", nullptr}}).size(), 300u);
  auto two = a.ok("list_audit", {{"limit", 2}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1]["detail"], "304");
  EXPECT_NE(a.err("list_audit", {{"limit", "ten"}}).find("invalid args `limit` for command `list_audit`"),
            std::string::npos);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

using json = nlohmann::json;

// A record that reads successfully with its other fields left to their defaults; the cases below
// each remove, change or rearrange something in it.
json required_only() {
  return {{"shop_name", "S"},       {"country", "GB"},           {"currency", "GBP"},
          {"currency_symbol", "£"}, {"tax_label", "VAT"},        {"tax_rate", 0.2},
          {"locale", "en-GB"},      {"trade_preset", "generic"}, {"setup_complete", true}};
}

// Returns "read" on success so that good and bad inputs fit in one table. Exceptions other than
// ReadError pass through and fail the test.
std::string read_error(const json& v) {
  try {
    rec::from_value<ShopSettings>(v);
    return "read";
  } catch (const rec::ReadError& e) {
    return e.text;
  }
}

TEST(ShopSettingsRecord, RequiredKeysDefaultsAndArrayForm) {
  ShopSettings s = rec::from_value<ShopSettings>(required_only());
  // The trade preset is not set here because "generic" is already its default.
  ShopSettings expect;
  expect.shop_name = "S";
  expect.country = "GB";
  expect.currency = "GBP";
  expect.currency_symbol = "£";
  expect.tax_label = "VAT";
  expect.tax_rate = 0.2;
  expect.locale = "en-GB";
  expect.setup_complete = true;
  EXPECT_EQ(s, expect);

  json no_setup = required_only();
  no_setup.erase("setup_complete");
  json no_country_locale = required_only();
  // With two keys missing, only the earlier field, country, is named in the error.
  no_country_locale.erase("country");
  no_country_locale.erase("locale");
  json null_logo = required_only();
  // A default covers an absent key only; null under a key that is present is still a type error.
  null_logo["logo"] = nullptr;
  json two_wrong = required_only();
  two_wrong["tax_rate"] = "0.2";
  two_wrong["country"] = 1;
  // In array form the position selects the field, and setup_complete is the eleventh. Stopping
  // there is enough, since the fields after it have defaults.
  json eleven = json::array({"S", "GB", "GBP", "£", "VAT", 0.2, "en-GB", "generic", "", "", true});
  // Nine values leave the tenth field to its default, but the eleventh has none, so the error
  // gives that field's position counted from zero: 10.
  json nine = json::array({"S", "GB", "GBP", "£", "VAT", 0.2, "en-GB", "generic", ""});
  json too_long = eleven;
  // Thirteen more values make 24 for a record of 23 fields. The first twelve suit their fields, so
  // only the surplus one can cause the error.
  for (json extra : {json(""), json(""), json(""), json(""), json(""), json(""), json("off"), json(0), json(""),
                     json(true), json(false), json(false), json("one too many")})
    too_long.push_back(extra);
  const std::pair<json, std::string> cases[] = {
      {no_setup, "missing field `setup_complete`"},
      {no_country_locale, "missing field `country`"},
      {null_logo, "invalid type: null, expected a string"},
      {two_wrong, "invalid type: integer `1`, expected a string"},
      {eleven, "read"},
      {nine, "invalid length 10, expected struct ShopSettings with 23 elements"},
      {too_long, "invalid length 24, expected fewer elements in array"},
      {json("x"), "invalid type: string \"x\", expected struct ShopSettings"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(read_error(v), text) << v.dump();
  // Both forms must give the same record, not merely be accepted.
  EXPECT_EQ(rec::from_value<ShopSettings>(eleven), expect);
}

TEST(ShopSettings, ARateOrFeeNoSaleCouldTakeIsRefusedAndNothingIsStored) {
  TestApp a;
  // Each row breaks one limit and keeps the other value valid, so the error text shows which check
  // refused it. NaN has its own row because it is neither below 0 nor above 1, and a plain range
  // test would let it pass.
  struct Case {
    double tax_rate, fee;
    std::string error;
  } cases[] = {
      {-0.01, 0, "Tax rate must be between 0% and 100%."},
      {1.5, 0, "Tax rate must be between 0% and 100%."},
      {std::nan(""), 0, "Tax rate must be between 0% and 100%."},
      {0.2, 1e13, "Expedited fee must be between -1,000,000,000,000 and 1,000,000,000,000."},
      {0.2, INFINITY, "Expedited fee must be between -1,000,000,000,000 and 1,000,000,000,000."},
  };
  for (const auto& k : cases) {
    ShopSettings s;
    s.shop_name = "Refused";
    s.tax_rate = k.tax_rate;
    s.expedited_fee_amount = k.fee;
    try {
      settings::save_settings(*a.db, s);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "saved a tax rate of " << k.tax_rate << " and a fee of " << k.fee;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), k.error);
    }
    // The database is shared by all the cases and never held a shop name, so a single leaked write
    // would show here.
    EXPECT_EQ(stored(a, "shop.name"), std::nullopt);
  }
  ShopSettings whole;
  // A rate of 1 is 100%, and the upper limit itself is allowed.
  whole.tax_rate = 1;
  settings::save_settings(*a.db, whole);
  EXPECT_EQ(stored(a, "shop.tax_rate"), std::optional<std::string>("1"));
}

}  // namespace
}  // namespace tavrel

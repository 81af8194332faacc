// Stored texts and dates: every text a command stores has a length limit and
// every date it stores is a real calendar date. A text over its limit, or a
// date that is not one, is refused with the sentence naming the field before
// anything is written; a text exactly at its limit passes. The table of
// commands is walked, so a text added later without a limit fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "repairs/tickets.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// Texts no command keeps as given: what a command searches, filters or reads
// by, passwords (kept only as hashes), backup passphrases and paths, and the
// recipient of a test message, which is sent and not kept.
const std::set<std::string> kNotStored = {
    "list_tickets /filter",
    "list_tickets /search",
    "list_customers /query",
    "list_products /query",
    "list_products /category",
    "list_purchase_orders /status",
    "list_documents /kind",
    "list_documents /status",
    "list_attachments /entityType",
    "line_item_suggestions /query",
    "search /query",
    "list_appointments /from",
    "list_appointments /to",
    "appointment_conflicts /startAt",
    "appointment_conflicts /endAt",
    "sign_in_employee /password",
    "set_employee_password /password",
    "create_employee /input/password",
    "backup_database /passphrase",
    "restore_database /path",
    "restore_database /passphrase",
    "send_test_notification /recipient",
    "send_test_notification /channel",
    // update_document keeps the document's kind; a trade preset's name picks built-in item types.
    "update_document /doc/kind",
    "seed_trade_preset /preset",
};
// Pictures, which have their size limits of their own.
const std::set<std::string> kPictures = {
    "add_attachment /data",
    "add_signature /image",
    "set_employee_avatar /avatar",
    "save_settings /settings/logo",
};

std::string spot_name(const std::string& command, const commands::TextSpot& s) { return command + " " + s.path; }

struct Shop : testing::AppFixture {
  int64_t owner = 0;
  Shop() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    int64_t customer = insert("INSERT INTO customers (name) VALUES ('Ann Archer')");
    tickets::create_ticket(*app.db, NewTicket{customer, {}, {}, {}, {}, {}, owner});
    // Row 1 of what the sample arguments name, so that a text they carry reaches a row.
    exec(
        "INSERT INTO products (name, price, stock_qty, track_stock) VALUES ('Cable', 2, 4, 1);"
        "INSERT INTO documents (kind, number, status, subtotal, total) VALUES ('invoice', 1, 'draft', 100, 100);"
        "INSERT INTO appointments (title, start_at, end_at) VALUES ('Visit', '2026-02-04 10:00', '2026-02-04 11:00');"
        "INSERT INTO service_reminders (customer_id, title, due_at) VALUES (1, 'Service', '2026-02-04');");
    app.sign_in_as(owner, "owner");
  }
  int64_t changes() { return count("SELECT total_changes()"); }
};

// Calls the command with the text at the spot: answers the error ("" when it
// was accepted) and whether anything was written.
struct Tried {
  std::string error;
  bool wrote = false;
};
Tried attempt(Shop& s, const std::string& command, const commands::Command& cmd, const commands::TextSpot& spot,
              const std::string& text) {
  json args = cmd.sample_args();
  spot.put(args, text);
  const std::string before = s.contents();
  auto a = s.app.call(command, args);
  return {a.ok ? "" : a.error(), s.contents() != before};
}

TEST(StoredTexts, EveryTextACommandStoresIsRefusedOverItsLimitWithNothingWritten) {
  Shop s;
  std::vector<std::string> unlimited;
  size_t limited = 0, dates = 0;
  for (const auto& [name, cmd] : commands::table().all()) {
    for (const auto& spot : cmd.text_spots()) {
      const std::string where = spot_name(name, spot);
      SCOPED_TRACE(where);
      if (kNotStored.contains(where) || kPictures.contains(where) || spot.checked_by_command) continue;
      if (spot.limit.form != text::Form::Text) {
        for (const char* bad : {"2026-13-01", "2026-1-1", "122026-02-04", "9999-12-01", "2026-02-30 10:00"}) {
          Tried t = attempt(s, name, cmd, spot, bad);
          EXPECT_EQ(t.error, "Enter a real date (YYYY-MM-DD).") << bad;
          EXPECT_FALSE(t.wrote) << bad;
        }
        ++dates;
        continue;
      }
      if (spot.limit.max_chars == 0) {
        // A text without a declared limit must be one the command checks
        // against a fixed set of values, so a long one is refused too.
        Tried t = attempt(s, name, cmd, spot, std::string(text::kLongLimit + 1, 'x'));
        if (t.error.empty() || t.wrote) unlimited.push_back(where);
        continue;
      }
      const size_t limit = spot.limit.max_chars;
      Tried over = attempt(s, name, cmd, spot, std::string(limit + 1, 'x'));
      EXPECT_EQ(over.error, std::string(spot.limit.label) + " is too long (at most " +
                                (limit == 200 ? "200" : "10,000") + " characters).");
      EXPECT_FALSE(over.wrote);
      // Characters are counted, not bytes: the limit in two-byte letters passes.
      std::string at_limit;
      for (size_t i = 0; i < limit; ++i) at_limit += "\xC3\xA9";
      EXPECT_EQ(attempt(s, name, cmd, spot, at_limit).error.find("is too long"), std::string::npos);
      ++limited;
    }
  }
  EXPECT_EQ(unlimited, std::vector<std::string>{}) << "texts stored without a limit";
  EXPECT_GT(limited, 60u);
  EXPECT_GT(dates, 8u);
}

TEST(StoredTexts, TheListsOfTextsLeftOutNameTextsTheCommandsTake) {
  // A name in the lists above that no command takes any more would hide nothing.
  std::set<std::string> seen;
  for (const auto& [name, cmd] : commands::table().all())
    for (const auto& spot : cmd.text_spots()) seen.insert(spot_name(name, spot));
  for (const auto& list : {kNotStored, kPictures})
    for (const auto& where : list) EXPECT_TRUE(seen.contains(where)) << where;
}

TEST(StoredTexts, LongestNamesAndNotesAreStoredWhole) {
  Shop s;
  const std::string name(200, 'n'), notes(10000, 'o');
  auto id = s.app.ok("create_customer", {{"input", {{"name", name}, {"notes", notes}}}});
  EXPECT_EQ(s.text("SELECT name FROM customers WHERE id = ?1", id.get<int64_t>()), name);
  EXPECT_EQ(s.text("SELECT notes FROM customers WHERE id = ?1", id.get<int64_t>()), notes);
  EXPECT_EQ(s.app.err("create_customer", {{"input", {{"name", std::string(200000, 'n')}}}}),
            "Name is too long (at most 200 characters).");
}

TEST(StoredTexts, ACustomFieldValueOrChoiceOverItsLimitIsRefusedNamedByItsLabel) {
  Shop s;
  int64_t type = s.insert("INSERT INTO asset_types (key, label) VALUES ('phone', 'Phone')");
  s.exec("INSERT INTO custom_field_defs (asset_type_id, key, label, field_type) VALUES (?1, 'imei', 'IMEI', 'text')",
         type);
  const int64_t before = s.changes();
  auto item = [&](const std::string& key, size_t n) {
    return json{
        {"input",
         {{"customer_id", 1}, {"asset_type_id", type}, {"name", "Pixel"}, {"fields", {{key, std::string(n, '1')}}}}}};
  };
  EXPECT_EQ(s.app.err("create_asset", item("imei", 10001)), "IMEI is too long (at most 10,000 characters).");
  EXPECT_EQ(s.app.err("create_asset", item("colour", 10001)), "colour is too long (at most 10,000 characters).");
  EXPECT_EQ(s.app.err("add_asset_field", {{"assetTypeId", type},
                                          {"label", "Colour"},
                                          {"fieldType", "select"},
                                          {"options", {"Red", std::string(201, 'r')}},
                                          {"required", false}}),
            "Choice is too long (at most 200 characters).");
  EXPECT_EQ(s.changes(), before);
  EXPECT_TRUE(s.app.call("create_asset", item("imei", 10000)).ok);
}

TEST(StoredTexts, AnEventOfTheMessageTemplatesIsANameToo) {
  Shop s;
  const json one = {{"sms", "Ready"}, {"email_subject", "Ready"}, {"email_body", "Ready"}};
  EXPECT_EQ(s.app.err("save_notify_templates", {{"templates", {{std::string(201, 'e'), one}}}}),
            "Event is too long (at most 200 characters).");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM settings WHERE key = 'notify.templates'"), 0);
  EXPECT_TRUE(s.app.call("save_notify_templates", {{"templates", {{std::string(200, 'e'), one}}}}).ok);
}

TEST(StoredTexts, AnImportedRowWithATextOverItsLimitIsSkippedWithItsRowNamed) {
  struct Case {
    const char* command;
    json row;
    std::string error;
    const char* table;
  };
  const std::vector<Case> cases = {
      {"import_customers",
       {{"name", std::string(201, 'n')}},
       "Row 1: Name is too long (at most 200 characters)",
       "customers"},
      {"import_customers",
       {{"name", "Ann"}, {"notes", std::string(10001, 'o')}},
       "Row 1: Notes is too long (at most 10,000 characters)",
       "customers"},
      {"import_suppliers",
       {{"name", "Parts Co"}, {"phone", std::string(201, '5')}},
       "Row 1: Phone is too long (at most 200 characters)",
       "suppliers"},
      {"import_products",
       {{"name", "Cable"}, {"description", std::string(10001, 'd')}},
       "Row 1: Description is too long (at most 10,000 characters)",
       "products"},
      {"import_assets",
       {{"customer_name", "Ann Archer"}, {"name", "Pixel"}, {"serial", std::string(201, 's')}},
       "Row 1: Serial is too long (at most 200 characters)",
       "assets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump().substr(0, 80));
    Shop s;
    const std::string table = c.table;
    const int64_t rows_before = s.count("SELECT COUNT(*) FROM " + table);
    json good = {{"name", "Good"}};
    if (c.row.contains("customer_name")) good["customer_name"] = c.row["customer_name"];
    auto r = s.app.ok(c.command, {{"rows", {c.row, good}}});
    EXPECT_EQ(r["skipped"], 1);
    EXPECT_EQ(r["imported"], 1);
    EXPECT_EQ(r["errors"], json::array({c.error + " \xE2\x80\x94 skipped."}));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM " + table), rows_before + 1);
  }
}

}  // namespace
}  // namespace tavrel

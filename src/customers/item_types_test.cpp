// Item types and custom fields: key making, the guards that keep a usable
// catalogue, field checks in their order, the lists, and the owner commands.
#include "customers/item_types.h"

#include "customers/assets.h"
#include "customers/customers.h"
#include "support/shop.h"

namespace tavrel::testing {

namespace {

// The tests run catalogue operations against a shop fixture's database, either by calling the
// functions directly or by sending the matching commands, and then read the result back through
// the lists or with plain SQL. Direct calls skip the sign-in check and the trimming that belong to
// the commands, so the last test covers those. Guards are checked by their exact text: the helper
// here turns a thrown AppError into its display string and gives "(no refusal)" when the operation
// returns. Any other exception passes through and fails the test. Later steps in a test often
// depend on the types, positions and activity left by earlier ones.
std::string refusal(const std::function<void()>& op) {
  try {
    op();
  } catch (const AppError& e) {
    return e.display();
  }
  return "(no refusal)";
}

AssetTypeAdmin type_of(const std::vector<AssetTypeAdmin>& list, int64_t id) {
  for (const auto& t : list)
    if (t.id == id) return t;
  throw std::runtime_error("no type " + std::to_string(id));
}

}  // namespace

TEST(ItemTypeKeys, SlugRules) {
  // Some labels are split into two literals because a \x escape takes in every hex digit that
  // follows: "\x89" written straight before "cran" would read the "c" as part of the number. The
  // Kelvin sign row shows that lower-casing comes before the ASCII filter, otherwise the sign
  // would be dropped and leave "elvin". In "i_stanbul" the combining dot is the non-ASCII run that
  // becomes "_".
  struct Case {
    const char* label;
    const char* key;
  } cases[] = {
      {"Phone / Tablet", "phone_tablet"},
      {"  Laptop\t", "laptop"},
      {"Caf\xC3\xA9", "caf"},  // accented letters go
      {"\xC3\x89"
       "cran LCD",
       "cran_lcd"},                      // a leading run leaves no "_"
      {"__Serial__No.__", "serial_no"},  // "_" itself is another character
      {"IMEI 2", "imei_2"},
      {"\xE2\x80\x83Size\xE3\x80\x80", "size"},  // Unicode white space trimmed (EM SPACE, IDEOGRAPHIC SPACE)
      {"\xE2\x84\xAA"
       "ELVIN",
       "kelvin"},                        // the Kelvin sign lower-cases to k
      {"\xC4\xB0stanbul", "i_stanbul"},  // capital I with dot: i and a combining dot
      {"!!!", "type"},
      {"\xE6\x99\x82\xE8\xA8\x88", "type"},  // no ASCII letter at all
      {"", "type"},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::slugify_key(c.label), c.key) << c.label;
}

TEST(ItemTypeKeys, ClashesCountOnAcrossActiveAndInactiveTypes) {
  AppFixture f;
  int64_t a = assets::create_asset_type(*f.app.db, "Phone / Tablet");
  assets::create_asset_type(*f.app.db, "Other");
  // The first type is switched off before the clashing ones are made, so "phone_tablet" stays
  // taken by an inactive type and the next two labels with the same slug get "_2" and "_3".
  assets::set_asset_type_active(*f.app.db, a, false);
  assets::create_asset_type(*f.app.db, " Phone-Tablet ");
  assets::create_asset_type(*f.app.db, "phone tablet");
  assets::create_asset_type(*f.app.db, "?");
  assets::create_asset_type(*f.app.db, "&");
  std::vector<std::string> got;
  // The owner's list is read because it includes the inactive type; its order here is the order of
  // creation, since new types go to the end.
  for (const auto& ty : assets::list_asset_types_admin(*f.app.db)) got.push_back(ty.key + "=" + ty.label);
  EXPECT_EQ(got, (std::vector<std::string>{"phone_tablet=Phone / Tablet", "other=Other", "phone_tablet_2=Phone-Tablet",
                                           "phone_tablet_3=phone tablet", "type=?", "type_2=&"}));
  // Field keys are unique within their type only.
  int64_t b = assets::create_asset_type(*f.app.db, "Bike");
  // Both types get the same three labels. "Serial no." and "Serial-No" both give "serial_no", so
  // the second becomes "serial_no_2", and "..." falls back to "type". The second type gets the
  // same keys as the first, which shows that the clash search stays inside one type.
  for (int64_t ty : {a, b}) {
    assets::add_asset_field(*f.app.db, ty, "Serial no.", "text", std::nullopt, false);
    assets::add_asset_field(*f.app.db, ty, "Serial-No", "text", std::nullopt, false);
    assets::add_asset_field(*f.app.db, ty, "...", "text", std::nullopt, false);
  }
  for (int64_t ty : {a, b}) {
    std::vector<std::string> keys;
    // The range expression is evaluated before the loop variable is declared, so f.app there still
    // means the fixture, while f in the body is the field.
    for (const auto& f : type_of(assets::list_asset_types_admin(*f.app.db), ty).fields) keys.push_back(f.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"serial_no", "serial_no_2", "type"}));
  }
}

TEST(ItemTypeGuards, ActivationAndDeletion) {
  AppFixture f;
  int64_t a = assets::create_asset_type(*f.app.db, "A");
  // With a single type, both guards apply at once: it is the last active type and the last type of
  // all, and each operation answers with its own message.
  EXPECT_EQ(refusal([&] { assets::set_asset_type_active(*f.app.db, a, false); }), assets::kNeedActiveType);
  EXPECT_EQ(refusal([&] { assets::delete_asset_type(*f.app.db, a); }), assets::kNeedType);
  // The delete guard counts types, not active types; an unknown id passes it and changes nothing.
  EXPECT_EQ(refusal([&] { assets::delete_asset_type(*f.app.db, 999); }), assets::kNeedType);
  int64_t b = assets::create_asset_type(*f.app.db, "B");
  assets::set_asset_type_active(*f.app.db, a, false);
  assets::set_asset_type_active(*f.app.db, a, false);  // already inactive, another active: no change, no error
  // The first type is inactive by now, so B is the last active one and has to stay on, although
  // two types exist.
  EXPECT_EQ(refusal([&] { assets::set_asset_type_active(*f.app.db, b, false); }), assets::kNeedActiveType);
  // An unknown id is no error for either operation: there is no row to change, and with two types
  // in the table the delete guard lets the call through.
  assets::set_asset_type_active(*f.app.db, 999, true);
  assets::delete_asset_type(*f.app.db, 999);
  EXPECT_EQ(assets::list_asset_types_admin(*f.app.db).size(), 2u);

  // A type used by a deleted item only is still in use.
  int64_t cust = customers::create_customer(*f.app.db, CustomerInput{"Ann", {}, {}, {}, {}});
  int64_t item = assets::create_asset(*f.app.db, AssetInput{cust, b, "Bike", nullptr});
  // The item is marked deleted directly in the table, so its row and its reference to the type
  // remain. That is what the usage count and the delete guard go by.
  f.exec("UPDATE assets SET deleted_at = datetime('now') WHERE id = " + std::to_string(item));
  EXPECT_EQ(refusal([&] { assets::delete_asset_type(*f.app.db, b); }),
            "This item type is used by 1 item(s), so it can't be deleted. Deactivate it instead to hide it from new "
            "repairs while keeping history.");
  EXPECT_EQ(type_of(assets::list_asset_types_admin(*f.app.db), b).in_use, 1);

  // Deleting the only active type is allowed while an inactive one remains; its fields go with it.
  f.exec("DELETE FROM assets");
  assets::add_asset_field(*f.app.db, b, "Frame", "text", std::nullopt, false);
  // B is the last active type, but the inactive first one still counts for the delete guard, so
  // two types become one.
  assets::delete_asset_type(*f.app.db, b);
  EXPECT_EQ(assets::list_asset_types_admin(*f.app.db).size(), 1u);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM custom_field_defs"), 0);
}

TEST(ItemTypeGuards, ADeletionFailingInItsCascadeKeepsTheTypeAndItsFields) {
  AppFixture f;
  // A second type is needed, or the deletion would be refused by the last-type guard before it
  // reached the trigger.
  assets::create_asset_type(*f.app.db, "Keep");
  int64_t b = assets::create_asset_type(*f.app.db, "Doomed");
  assets::add_asset_field(*f.app.db, b, "One", "text", std::nullopt, false);
  assets::add_asset_field(*f.app.db, b, "Two", "text", std::nullopt, false);
  // The trigger lets the field "one" go and aborts on "two", so the deletion can fail after part
  // of its work. Finding both fields afterwards shows that the partial work was undone. The text
  // given to RAISE comes back behind the "database error: " prefix.
  f.exec(
      "CREATE TEMP TRIGGER fail_second BEFORE DELETE ON custom_field_defs WHEN OLD.key = 'two' "
      "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  EXPECT_EQ(refusal([&] { assets::delete_asset_type(*f.app.db, b); }), "database error: disk on fire");
  EXPECT_EQ(type_of(assets::list_asset_types_admin(*f.app.db), b).fields.size(), 2u);
}

TEST(ItemTypeFields, ChecksInOrderAndStoredOptions) {
  AppFixture f;
  int64_t ty = assets::create_asset_type(*f.app.db, "Watch");
  using json = nlohmann::json;
  // The first row is wrong in two ways, a blank label and an unknown type, and expects the label
  // message, which fixes the order of the checks. "Text" is refused because field types are
  // matched by case. For "select", a missing value, an empty array, an object and a plain string
  // are all refused, while an array may hold elements of mixed kinds. Object keys come back sorted
  // because nlohmann::json keeps them in key order. Options given for a "text" field are dropped.
  struct Case {
    const char* label;
    const char* type;
    std::optional<json> options;
    std::string want;  // the refusal, or the stored options as read back
  } cases[] = {
      {" \t", "Unknown", std::nullopt, std::string(assets::kFieldNameEmpty)},
      {"Kind", "Text", std::nullopt, "Unknown field type 'Text'."},
      {"Kind", "select", std::nullopt, std::string(assets::kNeedChoice)},
      {"Kind", "select", json::array(), std::string(assets::kNeedChoice)},
      {"Kind", "select", json{{"a", 1}}, std::string(assets::kNeedChoice)},
      {"Kind", "select", json("Quartz"), std::string(assets::kNeedChoice)},
      {"Kind", "select", json::parse(R"(["Quartz", 2, {"b": 1.0, "a": null}])"), R"(["Quartz",2,{"a":null,"b":1.0}])"},
      {"Kind", "text", json::array({"ignored"}), "null"},
      {"Kind", "sensitive", std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      int64_t id = assets::add_asset_field(*f.app.db, ty, c.label, c.type, c.options, true);
      // A new field goes to the end, so the last one in the list has to be the one just added;
      // comparing ids confirms it before its options are read.
      auto fields = type_of(assets::list_asset_types_admin(*f.app.db), ty).fields;
      EXPECT_EQ(fields.back().id, id);
      got = rec::to_json(fields.back().options);
      // The stored text is compact, as the settings screen and the presets write it.
      EXPECT_EQ(f.text("SELECT COALESCE(options, 'null') FROM custom_field_defs WHERE id = ?1", id), got);
    } catch (const AppError& e) {
      // A refusal lands in the same variable as stored options would, so a row that is wrongly
      // accepted or wrongly refused shows up as a mismatch in the one comparison below.
      got = e.display();
    }
    EXPECT_EQ(got, c.want) << c.label << " / " << c.type;
  }
  // The update makes the same checks before it writes.
  EXPECT_EQ(refusal([&] { assets::update_asset_field(*f.app.db, 1, "", "text", std::nullopt, false); }),
            assets::kFieldNameEmpty);
}

TEST(ItemTypeFields, EditKeepsKeyAndPlaceAndItemsKeepTheirValues) {
  AppFixture f;
  int64_t ty = assets::create_asset_type(*f.app.db, "Watch");
  int64_t movement =
      assets::add_asset_field(*f.app.db, ty, "Movement", "select", nlohmann::json::array({"Quartz"}), false);
  assets::add_asset_field(*f.app.db, ty, "Strap", "text", std::nullopt, false);
  // Label, field type and required flag all change in one edit. The choices passed along are
  // dropped because the new type is "text", and the key stays "movement" although the label
  // becomes "Calibre".
  assets::update_asset_field(*f.app.db, movement, "  Calibre ", "text", nlohmann::json::array({"x"}), true);
  // Editing an unknown id neither throws nor adds a field, which the count of two confirms.
  assets::update_asset_field(*f.app.db, 999, "Ghost", "text", std::nullopt, false);
  auto fields = type_of(assets::list_asset_types_admin(*f.app.db), ty).fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(rec::to_json(fields[0]),
            R"({"id":)" + std::to_string(movement) +
                R"(,"key":"movement","label":"Calibre","field_type":"text","options":null,"required":true})");
  int64_t cust = customers::create_customer(*f.app.db, CustomerInput{"Ann", {}, {}, {}, {}});
  // The value is stored under the key "movement", not under the current label, so it is the key
  // that ties items to a definition.
  int64_t item = assets::create_asset(*f.app.db, AssetInput{cust, ty, "Seiko", {{"movement", "Quartz"}}});
  assets::delete_asset_field(*f.app.db, movement);
  EXPECT_EQ(assets::get_asset(*f.app.db, item)->fields, (nlohmann::json{{"movement", "Quartz"}}));
  // New fields go to the end, after the highest position in use.
  assets::add_asset_field(*f.app.db, ty, "Case", "text", std::nullopt, false);
  // Movement had position 0 and Strap 1. With Movement deleted the highest position in use is
  // still 1, so Case gets 2; counting the remaining fields would have given 1, the same place as
  // Strap.
  EXPECT_EQ(f.count("SELECT sort_order FROM custom_field_defs WHERE key = 'case'"), 2);
}

TEST(ItemTypeFields, ARemovedSensitiveFieldKeepsItsKeyAndLastLabelApart) {
  AppFixture f;
  int64_t ty = assets::create_asset_type(*f.app.db, "Phone");
  int64_t pin = assets::add_asset_field(*f.app.db, ty, "PIN", "sensitive", std::nullopt, false);
  // The rename before the removal makes key and label differ, so the test can tell that the
  // removed definition keeps the original key "pin" with the latest label "Passcode".
  assets::update_asset_field(*f.app.db, pin, "Passcode", "sensitive", std::nullopt, false);
  int64_t colour = assets::add_asset_field(*f.app.db, ty, "Colour", "text", std::nullopt, false);
  int64_t cust = customers::create_customer(*f.app.db, CustomerInput{"Ann", {}, {}, {}, {}});
  int64_t item = assets::create_asset(*f.app.db, AssetInput{cust, ty, "Pixel", {{"pin", "4321"}, {"colour", "Red"}}});
  assets::delete_asset_field(*f.app.db, pin);
  // A plain field is deleted next to the sensitive one to show the difference: this row leaves the
  // table, while the sensitive row stays and moves to the removed list.
  assets::delete_asset_field(*f.app.db, colour);

  // The sensitive one is no longer offered for entry nor in the owner's list, but stays known
  // under its last label; the other is gone. The item keeps both values.
  auto types = assets::list_asset_types(*f.app.db, true);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(rec::to_json(types[0].fields), "[]");
  EXPECT_EQ(rec::to_json(types[0].removed_fields),
            R"([{"key":"pin","label":"Passcode","field_type":"sensitive","options":null,"required":false}])");
  EXPECT_TRUE(type_of(assets::list_asset_types_admin(*f.app.db), ty).fields.empty());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM custom_field_defs WHERE key = 'colour'"), 0);
  EXPECT_EQ(assets::get_asset(*f.app.db, item)->fields.dump(), R"({"pin":"4321","colour":"Red"})");

  // A removed definition can't be changed back into a plain one, and a new field of the same
  // name gets a key of its own, so the old values never show through it.
  assets::update_asset_field(*f.app.db, pin, "PIN", "text", std::nullopt, false);
  EXPECT_EQ(assets::list_asset_types(*f.app.db)[0].removed_fields.at(0).field_type, "sensitive");
  assets::add_asset_field(*f.app.db, ty, "PIN", "text", std::nullopt, false);
  auto again = assets::list_asset_types(*f.app.db)[0];
  ASSERT_EQ(again.fields.size(), 1u);
  // The removed definition still holds "pin", so the new plain field gets "pin_2" and finds no
  // value in the old item.
  EXPECT_EQ(again.fields[0].key, "pin_2");
  EXPECT_EQ(again.removed_fields.size(), 1u);

  // The command answers the same lists.
  auto listed = f.app.ok("list_asset_types", {{"includeInactive", true}});
  EXPECT_EQ(listed[0]["removed_fields"][0]["label"], "Passcode");
}

TEST(ItemTypeLists, OrderActivityAndUnreadableOptions) {
  AppFixture f;
  // The types are created against the alphabet, so the tie between Zed and Able at position 5 can
  // be settled by label and not by age. Mid keeps its lower position and comes first wherever
  // inactive types are listed.
  int64_t z = assets::create_asset_type(*f.app.db, "Zed");
  int64_t a = assets::create_asset_type(*f.app.db, "Able");
  int64_t m = assets::create_asset_type(*f.app.db, "Mid");
  // Equal positions fall back to the label.
  f.exec("UPDATE asset_types SET sort_order = 5 WHERE id IN (" + std::to_string(z) + ", " + std::to_string(a) + ")");
  assets::set_asset_type_active(*f.app.db, m, false);
  assets::add_asset_field(*f.app.db, a, "Pick", "select", nlohmann::json::array({"x"}), false);
  // This cuts the stored JSON short. It needs no WHERE because the catalogue holds a single
  // definition.
  f.exec("UPDATE custom_field_defs SET options = '[\"x\",' ");
  // A generic lambda, because the two list functions return different element types that share a
  // label member.
  auto labels = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& ty : list) out.push_back(ty.label);
    return out;
  };
  EXPECT_EQ(labels(assets::list_asset_types(*f.app.db)), (std::vector<std::string>{"Able", "Zed"}));
  EXPECT_EQ(labels(assets::list_asset_types(*f.app.db, true)), (std::vector<std::string>{"Mid", "Able", "Zed"}));
  EXPECT_EQ(labels(assets::list_asset_types_admin(*f.app.db)), (std::vector<std::string>{"Mid", "Able", "Zed"}));
  auto active = assets::list_asset_types(*f.app.db);
  // Options that can't be parsed read as null, and the field and its type are still listed, so one
  // damaged row doesn't make the whole list fail.
  EXPECT_EQ(rec::to_json(active[0].fields),
            R"([{"key":"pick","label":"Pick","field_type":"select","options":null,"required":false}])");
}

TEST(ItemTypeCommands, OwnerOnlyWithTheCommandsOwnTrim) {
  AppFixture f;
  // Seeding works without a sign-in here because no employee exists yet.
  f.app.ok("seed_trade_preset", {{"preset", "watch"}});
  // Anyone reads the active list, signed in or not; inactive types on request.
  auto list = f.app.ok("list_asset_types");
  ASSERT_EQ(list.size(), 1u);
  int64_t watch = list[0]["id"].get<int64_t>();
  EXPECT_EQ(list[0]["fields"][3], json::parse(R"({"key":"movement","label":"Movement","field_type":"select",
                                                   "options":["Quartz","Automatic","Manual"],"required":false})"));
  // The label is blank as well, but the answer is the sign-in message: the owner check comes
  // before the label is looked at.
  EXPECT_EQ(f.app.err("rename_asset_type", {{"id", watch}, {"label", " "}}), "This action requires an Owner sign-in.");

  f.app.sign_in_as(1, "owner");
  // The blank label is refused by the command itself, since the rename function stores what it is
  // given. An EM SPACE counts as blank, so the trim is the Unicode one.
  EXPECT_EQ(f.app.err("rename_asset_type", {{"id", watch}, {"label", "\xE2\x80\x83 "}}), assets::kTypeNameEmpty);
  EXPECT_TRUE(f.app.ok("rename_asset_type", {{"id", watch}, {"label", "  Clock  "}}).is_null());
  EXPECT_EQ(f.app.err("create_asset_type", {{"label", ""}}), assets::kTypeNameEmpty);
  int64_t bike = f.app.ok("create_asset_type", {{"label", "Bike"}}).get<int64_t>();
  // Bike was created first, so another active type exists and the guard lets Watch be switched
  // off.
  EXPECT_TRUE(f.app.ok("set_asset_type_active", {{"id", watch}, {"active", false}}).is_null());
  EXPECT_EQ(f.app.ok("list_asset_types", {{"includeInactive", true}}).size(), 2u);
  // A null flag counts as not given: the answer holds Bike alone.
  EXPECT_EQ(f.app.ok("list_asset_types", {{"includeInactive", nullptr}}).size(), 1u);

  EXPECT_EQ(f.app.err("add_asset_field",
                      {{"assetTypeId", bike}, {"label", "Gears"}, {"fieldType", "select"}, {"required", false}}),
            assets::kNeedChoice);
  // Choices sent for a "number" field don't cause a refusal. The edit that follows turns the field
  // into a "select" and has to bring its own choices.
  int64_t gears = f.app
                      .ok("add_asset_field", {{"assetTypeId", bike},
                                              {"label", "Gears"},
                                              {"fieldType", "number"},
                                              {"options", {1, 2}},
                                              {"required", true}})
                      .get<int64_t>();
  EXPECT_TRUE(f.app
                  .ok("update_asset_field", {{"id", gears},
                                             {"label", "Speeds"},
                                             {"fieldType", "select"},
                                             {"options", {"1x", "2x"}},
                                             {"required", false}})
                  .is_null());
  auto admin = f.app.ok("list_asset_types_admin");
  // The key is still "watch" after the rename to "Clock", and the field further down likewise
  // keeps "gears" under the label "Speeds".
  EXPECT_EQ(admin[0]["key"], "watch");
  EXPECT_EQ(admin[0]["label"], "Clock");
  EXPECT_EQ(admin[0]["active"], false);
  EXPECT_EQ(admin[1]["fields"], json::parse(R"([{"id":)" + std::to_string(gears) +
                                            R"(,"key":"gears","label":"Speeds","field_type":"select",
                                               "options":["1x","2x"],"required":false}])"));
  EXPECT_TRUE(f.app.ok("delete_asset_field", {{"id", gears}}).is_null());
  // The label and field type are valid, so the call passes the checks and fails at the insert,
  // where the database refuses the reference to a type that doesn't exist.
  EXPECT_EQ(
      f.app.err("add_asset_field", {{"assetTypeId", 999}, {"label", "X"}, {"fieldType", "text"}, {"required", false}}),
      "database error: FOREIGN KEY constraint failed");
  EXPECT_TRUE(f.app.ok("delete_asset_type", {{"id", bike}}).is_null());
  // Watch is inactive and has no items, but after Bike is gone it is the last type left, so it
  // can't be deleted.
  EXPECT_EQ(f.app.err("delete_asset_type", {{"id", watch}}), assets::kNeedType);
}

}  // namespace tavrel::testing

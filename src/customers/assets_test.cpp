// Customers' items: stored field values as given, read back as JSON with the
// type's current label; unreadable values read as null.
#include "customers/assets.h"

#include "customers/customers.h"
#include "customers/item_types.h"
#include "staff/employees.h"
#include "support/shop.h"
#include "support/test_app_internals.h"

namespace tavrel::testing {

// Every stored text goes through the parser and is written back with rec::to_json, so one string
// comparison covers key order, number form and the null that stands for unreadable text.
TEST(AssetStoredJson, ReadsValuesAndNeverFails) {
  struct Case {
    const char* stored;
    const char* read;  // as written back at the boundary
  } cases[] = {
      {R"({"b":1,"a":"x"})", R"({"b":1,"a":"x"})"},        // keys in the stored order
      {R"({"n":2.0,"m":1e2})", R"({"n":2.0,"m":100.0})"},  // reals keep ".0"
      {R"({"k":1,"k":2})", R"({"k":2})"},                  // a repeated key keeps its last value
      {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},      // in the place it was first met
      {R"([{"k":"a","k":"b"}])", R"([{"k":"b"}])"},
      {"[1,2]", "[1,2]"},
      {"\"text\"", "\"text\""},
      {"{\"a\":", "null"},
      {"not json", "null"},
      {"", "null"},
  };
  // All cases share one non-fatal expectation, so the stored text is added to the message to tell
  // which one failed; the rest still run.
  for (const auto& c : cases)
    EXPECT_EQ(rec::to_json(assets::parse_stored_json(std::string(c.stored))), c.read) << c.stored;
  // A missing text returns before the parser is called, while the cases above all reach it.
  EXPECT_TRUE(assets::parse_stored_json(std::nullopt).is_null());
  // Nesting deeper than stored text may go reads as null rather than exhausting the stack.
  EXPECT_TRUE(assets::parse_stored_json(std::string(200, '[') + std::string(200, ']')).is_null());
}

TEST(Assets, CreateReadAndList) {
  AppFixture f;
  int64_t ann = customers::create_customer(*f.app.db, CustomerInput{"Ann", {}, {}, {}, {}});
  int64_t bob = customers::create_customer(*f.app.db, CustomerInput{"Bob", {}, {}, {}, {}});
  int64_t laptop = assets::create_asset_type(*f.app.db, "Laptop");
  // No definition on this type matches these keys, so stored_fields appends them in the order
  // nlohmann::json iterates them, which is sorted: "extra" comes before "serial" in the list
  // below.
  int64_t a = assets::create_asset(*f.app.db, AssetInput{ann, laptop, "mac", {{"serial", "S1"}, {"extra", 3.5}}});
  // Covers two nulls at once: null fields are stored as "{}", and without a type the LEFT JOIN
  // still gives the row, with a null label.
  int64_t b = assets::create_asset(*f.app.db, AssetInput{ann, std::nullopt, "Bike", nullptr});
  // Only objects are laid out by the type's fields; an array is stored unchanged even though this
  // item has a type.
  int64_t c = assets::create_asset(*f.app.db, AssetInput{ann, laptop, "Alpha", nlohmann::json::array({1, "two"})});
  // By name this item would head the list, so a read that let deleted items through would show at
  // once.
  int64_t gone = assets::create_asset(*f.app.db, AssetInput{ann, laptop, "Aardvark", nlohmann::json::object()});
  assets::create_asset(*f.app.db, AssetInput{bob, laptop, "Other", nullptr});
  f.exec("UPDATE assets SET deleted_at = datetime('now') WHERE id = " + std::to_string(gone));
  // Renamed after the items were stored: the label is joined in at each read, so items created
  // under "Laptop" must now show "Notebook".
  assets::rename_asset_type(*f.app.db, laptop, "Notebook");

  auto list = assets::list_customer_assets(*f.app.db, ann);
  std::string want =
      std::string("[") +
      // Capital letters first: "Alpha", "Bike", "mac".
      R"({"id":)" + std::to_string(c) + R"(,"customer_id":)" + std::to_string(ann) + R"(,"asset_type_id":)" +
      std::to_string(laptop) + R"(,"asset_type_label":"Notebook","name":"Alpha","fields":[1,"two"]},)" + R"({"id":)" +
      std::to_string(b) + R"(,"customer_id":)" + std::to_string(ann) +
      R"(,"asset_type_id":null,"asset_type_label":null,"name":"Bike","fields":{}},)" + R"({"id":)" + std::to_string(a) +
      R"(,"customer_id":)" + std::to_string(ann) + R"(,"asset_type_id":)" + std::to_string(laptop) +
      R"(,"asset_type_label":"Notebook","name":"mac","fields":{"extra":3.5,"serial":"S1"}})" + "]";
  EXPECT_EQ(rec::to_json(list), want);
  // Looks at the column itself, because the list shows only the parsed value: a NULL column would
  // read back as null, not as an empty object.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM assets WHERE fields = '{}' AND name = 'Bike'"), 1);

  // A deleted item and an id without a row give the same empty result, so callers cannot tell the
  // two apart.
  EXPECT_FALSE(assets::get_asset(*f.app.db, gone));
  EXPECT_FALSE(assets::get_asset(*f.app.db, 999));
  // Broken text costs only the field values: the row is still found, which the dereference on the
  // next line relies on.
  f.exec("UPDATE assets SET fields = '{oops' WHERE id = " + std::to_string(a));
  EXPECT_TRUE(assets::get_asset(*f.app.db, a)->fields.is_null());
}

// Goes through the commands because their arguments arrive as nlohmann::json, which sorts keys.
// The expected order can therefore come only from the type's field definitions, not from the
// sender.
TEST(AssetCommands, FieldsKeepTheOrderOfTheTypeWhereverTheyAreRead) {
  AppFixture f;
  // A real employee: a new ticket names whoever is signed in as its creator.
  f.app.sign_in_as(employees::create_employee(*f.app.db, NewEmployee{"Olive", "owner", std::nullopt}), "owner");
  int64_t ann = f.app.ok("create_customer", {{"input", {{"name", "Ann"}}}}).get<int64_t>();
  int64_t tablet = f.app.ok("create_asset_type", {{"label", "Tablet"}}).get<int64_t>();
  // Added in an order that is not alphabetical, so sorted output cannot pass by chance: sorting
  // would put bought_on first, while the definitions put serial_no first.
  for (const char* label : {"Serial no", "Passcode", "Condition", "Bought on"})
    f.app.ok(
        "add_asset_field",
        {{"assetTypeId", tablet}, {"label", label}, {"fieldType", "text"}, {"options", nullptr}, {"required", false}});
  // The type has no field "colour". Sorted, it stands between bought_on and condition;
  // stored_fields moves it behind the four defined keys.
  int64_t item = f.app
                     .ok("create_asset", {{"input",
                                           {{"customer_id", ann},
                                            {"asset_type_id", tablet},
                                            {"name", "iPad"},
                                            {"fields",
                                             {{"bought_on", "2024-05-01"},
                                              {"colour", "Blue"},
                                              {"condition", "Scratched"},
                                              {"passcode", "1234"},
                                              {"serial_no", "S1"}}}}}})
                     .get<int64_t>();
  // Linked to the item so that get_ticket, which shows the same values under "asset_fields", can
  // be held to the same order.
  int64_t ticket = f.app.ok("create_ticket", {{"input", {{"customer_id", ann}, {"asset_id", item}}}}).get<int64_t>();
  // The answers as sent to the page, before any parser could sort them.
  auto answer = [&](std::string_view name, const json& args) {
    auto out = commands::dispatch_command(f.app.services, name, args);
    // Not ASSERT, which needs a function returning void; on a missing answer the lambda returns an
    // empty text and the expectations below fail.
    EXPECT_TRUE(out && out->ok) << name;
    return out ? out->json : std::string();
  };
  // Gives the rest of the answer from the key's value on, not the value alone, hence starts_with
  // below. The opening quote is part of the search, so "fields" does not match inside
  // "asset_fields".
  auto fields_of = [&](const std::string& answer_text, std::string_view key) {
    size_t at = answer_text.find("\"" + std::string(key) + "\":");
    // The 3 covers the two quotes and the colon: for "fields" it skips 6 + 3 = 9 characters.
    return at == std::string::npos ? std::string() : answer_text.substr(at + key.size() + 3);
  };
  const std::string in_type_order =
      R"({"serial_no":"S1","passcode":"1234","condition":"Scratched","bought_on":"2024-05-01","colour":"Blue"})";
  EXPECT_TRUE(fields_of(answer("get_asset", {{"id", item}}), "fields").starts_with(in_type_order));
  EXPECT_TRUE(fields_of(answer("list_customer_assets", {{"customerId", ann}}), "fields").starts_with(in_type_order));
  EXPECT_TRUE(fields_of(answer("get_ticket", {{"id", ticket}}), "asset_fields").starts_with(in_type_order));

  // Values stored in another order (an item written before) come back in theirs.
  f.exec("UPDATE assets SET fields = '{\"z\":1,\"a\":{\"y\":2,\"b\":3}}' WHERE id = " + std::to_string(item));
  // The nested object keeps its order too, y before b; sorting would turn both levels round.
  EXPECT_TRUE(
      fields_of(answer("get_ticket", {{"id", ticket}}), "asset_fields").starts_with(R"({"z":1,"a":{"y":2,"b":3}})"));
  EXPECT_TRUE(fields_of(answer("get_asset", {{"id", item}}), "fields").starts_with(R"({"z":1,"a":{"y":2,"b":3}})"));
}

TEST(AssetCommands, ReferencesAreCheckedByTheDatabaseAndReadFailuresAreErrors) {
  AppFixture f;
  // The delete_customer call below needs the delete action on customers, so this role must hold
  // it.
  f.app.sign_in_as(1, "technician");
  int64_t ann = f.app.ok("create_customer", {{"input", {{"name", "Ann"}}}}).get<int64_t>();
  EXPECT_EQ(f.app.err("create_asset", {{"input", {{"customer_id", 999}, {"name", "X"}}}}),
            "database error: FOREIGN KEY constraint failed");
  // The customer exists this time, so the reference that fails is the type's.
  EXPECT_EQ(f.app.err("create_asset", {{"input", {{"customer_id", ann}, {"asset_type_id", 999}, {"name", "X"}}}}),
            "database error: FOREIGN KEY constraint failed");
  // A deleted customer still takes items: the row is there.
  f.app.ok("delete_customer", {{"id", ann}});
  int64_t id =
      f.app.ok("create_asset", {{"input", {{"customer_id", ann}, {"name", "X"}, {"fields", nullptr}}}}).get<int64_t>();
  EXPECT_EQ(f.app.ok("get_asset", {{"id", id}})["fields"], json::object());
  EXPECT_EQ(f.app.ok("list_customer_assets", {{"customerId", ann}}).size(), 1u);
  // The item just created has the highest id, so the next one has no row; that answers null, not
  // an error.
  EXPECT_TRUE(f.app.ok("get_asset", {{"id", id + 1}}).is_null());
  // The item has no type, yet its read must fail: SQLite prepares the whole statement, joined
  // table included. The failure must not pass for a missing item's null.
  f.exec("ALTER TABLE asset_types RENAME TO asset_types_elsewhere");
  EXPECT_EQ(f.app.err("get_asset", {{"id", id}}), "database error: no such table: asset_types");
}

}  // namespace tavrel::testing

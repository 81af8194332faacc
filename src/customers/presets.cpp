// Built-in item types and detail fields per trade, seeded into an empty catalogue at first run.
#include "customers/presets.h"

#include <vector>

namespace tavrel::presets {

namespace {

// Turns a trade name into rows of the item-type catalogue. The tables are constant data: table_for
// picks one by name, and seed_trade_preset writes its types and their fields in table order, which
// becomes their sort order. Everything happens in one transaction that first checks that the
// catalogue is empty, so a second call changes nothing. The text is stored as written here,
// including the JSON of the choices, without passing through the checks made for the owner's
// edits.
struct PresetField {
  const char* key;
  const char* label;
  const char* field_type;
  const char* options;  // JSON text, or nullptr
};

// Keys are written by hand and not made from the label: "Serial / ID" has the key "identifier",
// where a slug would be "serial_id". They have to be distinct within their type, since item values
// are stored under them.
struct PresetAssetType {
  const char* key;
  const char* label;
  std::vector<PresetField> fields;
};

using PresetTable = std::vector<PresetAssetType>;

// Names are compared exactly and by case, so "Watch" gets the generic table. The tables are
// function-local statics: all of them are built on the first call, whatever the trade, and live
// until the program ends, which keeps the returned reference valid.
const PresetTable& table_for(std::string_view trade) {
  static const PresetTable generic = {{"item",
                                       "Item",
                                       {{"brand", "Brand", "text", nullptr},
                                        {"model", "Model", "text", nullptr},
                                        {"identifier", "Serial / ID", "text", nullptr},
                                        {"condition", "Condition on intake", "text", nullptr}}}};
  // The choices go into the database as they stand, so they have to be valid JSON and in the
  // compact form, without spaces, that the owner's edits store.
  static const PresetTable watch = {{"watch",
                                     "Watch / Clock",
                                     {{"brand", "Brand", "text", nullptr},
                                      {"model", "Model", "text", nullptr},
                                      {"serial_number", "Serial number", "text", nullptr},
                                      {"movement", "Movement", "select", R"(["Quartz","Automatic","Manual"])"}}}};
  static const PresetTable appliance = {{"appliance",
                                         "Appliance",
                                         {{"brand", "Brand", "text", nullptr},
                                          {"model", "Model", "text", nullptr},
                                          {"kind", "Type", "text", nullptr},
                                          {"serial_number", "Serial number", "text", nullptr}}}};
  static const PresetTable motorcycle = {{"motorcycle",
                                          "Motorcycle / Vehicle",
                                          {{"make", "Make", "text", nullptr},
                                           {"model", "Model", "text", nullptr},
                                           {"year", "Year", "number", nullptr},
                                           {"plate", "License plate", "text", nullptr},
                                           {"vin", "VIN", "text", nullptr},
                                           {"odometer", "Odometer", "number", nullptr}}}};
  static const PresetTable footwear = {
      {"footwear",
       "Shoes / Boots",
       {{"brand", "Brand", "text", nullptr},
        {"kind", "Type", "select", R"(["Shoes","Boots","Sandals","Heels","Sneakers"])"},
        {"color", "Color", "text", nullptr},
        {"size", "Size", "text", nullptr},
        {"material", "Material", "text", nullptr}}}};
  // The one trade with two types. Both may use "passcode" because field keys need to be unique
  // only within a type; "sensitive" is the field type whose stored values are masked.
  static const PresetTable computer = {{"laptop",
                                        "Laptop / Desktop",
                                        {{"make", "Make", "text", nullptr},
                                         {"model", "Model", "text", nullptr},
                                         {"serial_number", "Serial number", "text", nullptr},
                                         {"passcode", "Password / PIN", "sensitive", nullptr},
                                         {"condition", "Condition on intake", "text", nullptr}}},
                                       {"phone",
                                        "Phone / Tablet",
                                        {{"make", "Make", "text", nullptr},
                                         {"model", "Model", "text", nullptr},
                                         {"imei", "IMEI / Serial", "text", nullptr},
                                         {"passcode", "Passcode", "sensitive", nullptr},
                                         {"condition", "Condition on intake", "text", nullptr}}}};
  if (trade == "watch") return watch;
  if (trade == "computer") return computer;
  if (trade == "footwear") return footwear;
  if (trade == "appliance") return appliance;
  if (trade == "motorcycle") return motorcycle;
  return generic;
}

}  // namespace

void seed_trade_preset(DbState& db, std::string_view trade) {
  db.with_conn([&](sql::Connection& c) {
    // The count and the inserts share one transaction: the catalogue is
    // either left empty or filled with the whole table.
    in_transaction(c, [&] {
      // The count has no filter, so an inactive type is enough to stop the seeding. The return
      // leaves only the inner lambda, and the transaction ends with nothing written.
      if (sql::one<int64_t>(c, "SELECT COUNT(*) FROM asset_types").value() > 0) return;
      const PresetTable& types = table_for(trade);
      int64_t type_pos = 0;
      for (const auto& t : types) {
        sql::exec(c, "INSERT INTO asset_types (key, label, sort_order) VALUES (?1, ?2, ?3)", t.key, t.label,
                  type_pos++);
        // Has to be read before the fields go in, because each successful insert on the connection
        // replaces the last row id.
        int64_t type_id = c.last_insert_rowid();
        // Starts again at 0 for each type, as field positions are counted within their type.
        int64_t field_pos = 0;
        for (const auto& f : t.fields) {
          // Stays empty for a null pointer, so the column becomes NULL. Building a string_view
          // straight from a null pointer would be undefined behaviour.
          std::optional<std::string_view> options;
          if (f.options) options = f.options;
          sql::exec(c,
                    "INSERT INTO custom_field_defs (asset_type_id, key, label, field_type, options, required, "
                    "sort_order) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
                    type_id, f.key, f.label, f.field_type, options, field_pos++);
        }
      }
    });
  });
}

}  // namespace tavrel::presets

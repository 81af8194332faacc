// Customers' items, each read with its type's current label.
#include "customers/assets.h"

#include <algorithm>

#include "core/json_out.h"
#include "core/text.h"

namespace tavrel::assets {

namespace {

// An item as read: the Asset record's columns, the field values still as stored text.
struct AssetRow {
  int64_t id = 0;
  int64_t customer_id = 0;
  std::optional<int64_t> asset_type_id;
  std::optional<std::string> asset_type_label;
  std::string name;
  std::optional<std::string> fields;
};
TAVREL_RECORD(AssetRow, REQ(id), REQ(customer_id), OPT(asset_type_id), OPT(asset_type_label), REQ(name), OPT(fields))

constexpr std::string_view kSelect =
    "SELECT a.id AS id, a.customer_id AS customer_id, a.asset_type_id AS asset_type_id, "
    "t.label AS asset_type_label, a.name AS name, a.fields AS fields "
    "FROM assets a LEFT JOIN asset_types t ON t.id = a.asset_type_id ";

std::string select(std::string_view rest) { return std::string(kSelect).append(rest); }

Asset asset_from_row(AssetRow r) {
  return Asset{r.id,
               r.customer_id,
               r.asset_type_id,
               std::move(r.asset_type_label),
               std::move(r.name),
               parse_stored_json(r.fields)};
}

}  // namespace

nlohmann::ordered_json parse_stored_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  nlohmann::ordered_json v = rec::parse_bounded_ordered(*text);
  if (v.is_discarded()) return nullptr;
  return v;
}

namespace {

// The text stored for an item's values. An object is laid out in the order
// of its type's fields, the order the screens show and fill them in (the
// order they were sent in is gone once the arguments are parsed), then any
// other keys; every other value is stored as it is.
struct FieldDef {
  std::string key;
  std::string label;
};
TAVREL_RECORD(FieldDef, REQ(key), REQ(label))

// Refuses a text value over the limit of stored notes, named by its field's
// label (by its key where the item's type has no such field).
void check_value_lengths(const nlohmann::json& fields, const std::vector<FieldDef>& defs) {
  if (!fields.is_object()) return;
  for (const auto& [key, value] : fields.items()) {
    if (!value.is_string()) continue;
    auto def = std::find_if(defs.begin(), defs.end(), [&](const FieldDef& d) { return d.key == key; });
    text::check(value.get_ref<const std::string&>(), text::long_text(def != defs.end() ? def->label : key));
  }
}

std::string stored_fields(sql::Connection& c, const AssetInput& input) {
  if (input.fields.is_null()) return "{}";
  std::vector<FieldDef> defs;
  if (input.asset_type_id)
    defs = sql::collect<FieldDef>(
        c, "SELECT key, label FROM custom_field_defs WHERE asset_type_id = ?1 ORDER BY sort_order, id",
        *input.asset_type_id);
  check_value_lengths(input.fields, defs);
  std::string out;
  if (!input.fields.is_object() || !input.asset_type_id) {
    jsonout::put_value(out, input.fields);
    return out;
  }
  nlohmann::ordered_json laid_out = nlohmann::ordered_json::object();
  for (const auto& d : defs)
    if (auto it = input.fields.find(d.key); it != input.fields.end()) laid_out[d.key] = *it;
  for (const auto& [key, value] : input.fields.items())
    if (!laid_out.contains(key)) laid_out[key] = value;
  jsonout::put_value(out, laid_out);
  return out;
}

}  // namespace

int64_t create_asset(DbState& db, const AssetInput& input) {
  return db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "INSERT INTO assets (customer_id, asset_type_id, name, fields) VALUES (?1, ?2, ?3, ?4)",
              input.customer_id, input.asset_type_id, input.name, stored_fields(c, input));
    return c.last_insert_rowid();
  });
}

std::optional<Asset> get_asset(DbState& db, int64_t id) {
  auto row = db.with_conn([&](sql::Connection& c) {
    return sql::one<AssetRow>(c, select("WHERE a.id = ?1 AND a.deleted_at IS NULL"), id);
  });
  if (!row) return std::nullopt;
  return asset_from_row(std::move(*row));
}

std::vector<Asset> list_customer_assets(DbState& db, int64_t customer_id) {
  auto rows = db.with_conn([&](sql::Connection& c) {
    return sql::collect<AssetRow>(c, select("WHERE a.customer_id = ?1 AND a.deleted_at IS NULL ORDER BY a.name, a.id"),
                                  customer_id);
  });
  std::vector<Asset> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(asset_from_row(std::move(r)));
  return out;
}

}  // namespace tavrel::assets

// Customers' items, each read with its type's current label.
#include "customers/assets.h"

#include "core/json_out.h"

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

// A repeated key in stored text is kept by the reader under a marker; the
// last occurrence wins, as it does for the records read from stored text.
void fold_repeated_keys(nlohmann::json& v) {
  if (v.is_array()) {
    for (auto& e : v) fold_repeated_keys(e);
    return;
  }
  if (!v.is_object()) return;
  std::vector<std::string> marked;
  for (auto& [k, e] : v.items()) {
    fold_repeated_keys(e);
    if (std::string_view(k).starts_with(rec::kDupPrefix)) marked.push_back(k);
  }
  for (const auto& k : marked) {
    v[k.substr(rec::kDupPrefix.size())] = std::move(v[k]);
    v.erase(k);
  }
}

constexpr std::string_view kSelect =
    "SELECT a.id AS id, a.customer_id AS customer_id, a.asset_type_id AS asset_type_id, "
    "t.label AS asset_type_label, a.name AS name, a.fields AS fields "
    "FROM assets a LEFT JOIN asset_types t ON t.id = a.asset_type_id ";

std::string select(std::string_view rest) { return std::string(kSelect).append(rest); }

Asset asset_from_row(AssetRow r) {
  return Asset{r.id,           r.customer_id, r.asset_type_id, std::move(r.asset_type_label), std::move(r.name),
               parse_stored_json(r.fields)};
}

}  // namespace

nlohmann::json parse_stored_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  try {
    nlohmann::json v = rec::parse_text(*text);
    fold_repeated_keys(v);
    return v;
  } catch (const rec::ReadError&) {
    return nullptr;
  }
}

int64_t create_asset(DbState& db, const AssetInput& input) {
  std::string fields = "{}";
  if (!input.fields.is_null()) {
    fields.clear();
    jsonout::put_value(fields, input.fields);
  }
  return db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "INSERT INTO assets (customer_id, asset_type_id, name, fields) VALUES (?1, ?2, ?3, ?4)",
              input.customer_id, input.asset_type_id, input.name, fields);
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
    return sql::collect<AssetRow>(
        c, select("WHERE a.customer_id = ?1 AND a.deleted_at IS NULL ORDER BY a.name, a.id"),
        customer_id);
  });
  std::vector<Asset> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(asset_from_row(std::move(r)));
  return out;
}

}  // namespace tavrel::assets

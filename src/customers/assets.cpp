// Customers' items, each read with its type's current label.
#include "customers/assets.h"

#include "core/json_out.h"
#include "core/record.h"

namespace tavrel::assets {

namespace {

// Folds the repeated-key markers of the stored-text reader into their keys
// (the later value wins, as it would in the text).
void fold_repeated_keys(nlohmann::json& v) {
  if (v.is_array()) {
    for (auto& e : v) fold_repeated_keys(e);
    return;
  }
  if (!v.is_object()) return;
  std::vector<std::string> marked;
  for (auto& [k, e] : v.items()) {
    fold_repeated_keys(e);
    if (k.starts_with(rec::kDupPrefix)) marked.push_back(k);
  }
  for (const auto& k : marked) {
    v[k.substr(rec::kDupPrefix.size())] = std::move(v[k]);
    v.erase(k);
  }
}

constexpr std::string_view kSelect =
    "SELECT a.id, a.customer_id, a.asset_type_id, t.label, a.name, a.fields "
    "FROM assets a LEFT JOIN asset_types t ON t.id = a.asset_type_id ";

Asset asset_from_row(const sql::Stmt& s) {
  return Asset{s.int64(0), s.int64(1), s.opt_int64(2), s.opt_text(3), s.text(4), parse_stored_json(s.text(5))};
}

}  // namespace

nlohmann::json parse_stored_json(std::string_view text) {
  try {
    nlohmann::json v = rec::parse_text(text);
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
    sql::Stmt s(c, "INSERT INTO assets (customer_id, asset_type_id, name, fields) VALUES (?1, ?2, ?3, ?4)");
    s.bind_all(input.customer_id, input.asset_type_id, input.name, fields).run();
    return c.last_insert_rowid();
  });
}

std::optional<Asset> get_asset(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) -> std::optional<Asset> {
    sql::Stmt s(c, std::string(kSelect) + "WHERE a.id = ?1 AND a.deleted_at IS NULL");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return asset_from_row(s);
  });
}

std::vector<Asset> list_customer_assets(DbState& db, int64_t customer_id) {
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, std::string(kSelect) + "WHERE a.customer_id = ?1 AND a.deleted_at IS NULL ORDER BY a.name, a.id");
    s.bind(1, customer_id);
    std::vector<Asset> out;
    while (s.step()) out.push_back(asset_from_row(s));
    return out;
  });
}

}  // namespace tavrel::assets

// The item-type catalogue. Each operation runs under one hold of the
// connection lock, so a guard's count, a key probe and the write after it see
// no other writer; the tables' uniqueness constraints stay the last guard.
#include "customers/item_types.h"

#include <fmt/format.h>

#include <map>

#include "core/json_out.h"
#include "core/text.h"
#include "core/value_sets.h"
#include "customers/assets.h"

namespace tavrel::assets {

namespace {

// One UTF-8 encoded character: its code point and its length in bytes.
// Input comes from parsed JSON or the database, so it is valid UTF-8.
struct Char {
  char32_t cp;
  size_t len;
};
Char decode(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) return {b, 1};
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

std::string_view checked_label(std::string_view label, std::string_view refusal) {
  std::string_view t = text::trim_white_space(label);
  if (t.empty()) throw AppError::message(std::string(refusal));
  return t;
}

// The stored options of a definition: the compact text of a non-empty array
// for "select", none for every other type. Refusals in the order users meet them.
std::optional<std::string> checked_options(std::string_view field_type, const std::optional<nlohmann::json>& options) {
  if (!values::contains(values::field_type::all, field_type))
    throw AppError::message(fmt::format("Unknown field type '{}'.", field_type));
  if (field_type != values::field_type::select) return std::nullopt;
  if (!options || !options->is_array() || options->empty()) throw AppError::message(std::string(kNeedChoice));
  std::string text;
  jsonout::put_value(text, *options);
  return text;
}

// `base`, or base_2, base_3 ... : the first for which `taken` finds no row.
template <class Taken>
std::string unique_key(const std::string& base, Taken taken) {
  if (!taken(base)) return base;
  for (int64_t n = 2;; ++n) {
    std::string k = base + "_" + std::to_string(n);
    if (!taken(k)) return k;
  }
}

int64_t count(sql::Connection& c, std::string_view sql_text, int64_t id) {
  return sql::one<int64_t>(c, sql_text, id).value();
}

struct TypeRow {
  int64_t id = 0;
  std::string key;
  std::string label;
  bool active = false;
};
TAVREL_RECORD(TypeRow, REQ(id), REQ(key), REQ(label), REQ(active))

// A definition as read, with its type and its options still as stored text.
struct FieldRow {
  int64_t asset_type_id = 0;
  int64_t id = 0;
  std::string key;
  std::string label;
  std::string field_type;
  std::optional<std::string> options;
  bool required = false;
  bool removed = false;
};
TAVREL_RECORD(FieldRow, REQ(asset_type_id), REQ(id), REQ(key), REQ(label), REQ(field_type), OPT(options), REQ(required),
              REQ(removed))

struct UseRow {
  int64_t asset_type_id = 0;
  int64_t in_use = 0;
};
TAVREL_RECORD(UseRow, REQ(asset_type_id), REQ(in_use))

std::vector<TypeRow> read_types(sql::Connection& c, bool include_inactive) {
  return sql::collect<TypeRow>(c,
                               "SELECT id, key, label, active FROM asset_types WHERE ?1 OR active = 1 "
                               "ORDER BY sort_order, label, id",
                               include_inactive);
}

// The definitions of every type, grouped by type, each group in field order:
// the live ones, and apart those marked removed.
struct TypeFields {
  std::vector<AssetFieldAdmin> live;
  std::vector<AssetFieldAdmin> removed;
};
std::map<int64_t, TypeFields> read_fields(sql::Connection& c) {
  std::map<int64_t, TypeFields> out;
  for (auto& f : sql::collect<FieldRow>(c,
                                        "SELECT asset_type_id, id, key, label, field_type, options, required, removed "
                                        "FROM custom_field_defs ORDER BY asset_type_id, sort_order, id")) {
    auto& group = f.removed ? out[f.asset_type_id].removed : out[f.asset_type_id].live;
    group.push_back(AssetFieldAdmin{f.id, std::move(f.key), std::move(f.label), std::move(f.field_type),
                                    nlohmann::json(parse_stored_json(f.options)), f.required});
  }
  return out;
}

std::vector<AssetField> plain_fields(std::vector<AssetFieldAdmin>& fields) {
  std::vector<AssetField> out;
  out.reserve(fields.size());
  for (auto& f : fields)
    out.push_back(
        AssetField{std::move(f.key), std::move(f.label), std::move(f.field_type), std::move(f.options), f.required});
  return out;
}

}  // namespace

std::string slugify_key(std::string_view label) {
  std::string_view t = text::trim_white_space(label);
  std::string out;
  bool gap = false;  // a run of other characters waits to become one "_"
  auto keep = [&](char ch) {
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += ch;
  };
  for (size_t i = 0; i < t.size();) {
    Char ch = decode(t, i);
    i += ch.len;
    // Lower case by the Unicode mappings; the only characters outside ASCII
    // whose lower case holds an ASCII letter are the capital I with dot
    // above ("i" and a combining dot) and the Kelvin sign ("k").
    if (ch.cp >= 'A' && ch.cp <= 'Z') {
      keep(static_cast<char>(ch.cp - 'A' + 'a'));
    } else if ((ch.cp >= 'a' && ch.cp <= 'z') || (ch.cp >= '0' && ch.cp <= '9')) {
      keep(static_cast<char>(ch.cp));
    } else if (ch.cp == 0x0130) {
      keep('i');
      gap = true;
    } else if (ch.cp == 0x212A) {
      keep('k');
    } else {
      gap = true;
    }
  }
  return out.empty() ? "type" : out;
}

std::vector<AssetType> list_asset_types(DbState& db, bool include_inactive) {
  return db.with_conn([&](sql::Connection& c) {
    auto types = read_types(c, include_inactive);
    auto fields = read_fields(c);
    std::vector<AssetType> out;
    out.reserve(types.size());
    for (auto& t : types) {
      auto& own = fields[t.id];
      out.push_back(
          AssetType{t.id, std::move(t.key), std::move(t.label), plain_fields(own.live), plain_fields(own.removed)});
    }
    return out;
  });
}

std::vector<AssetTypeAdmin> list_asset_types_admin(DbState& db) {
  return db.with_conn([&](sql::Connection& c) {
    auto types = read_types(c, true);
    auto fields = read_fields(c);
    // Items of each type, deleted ones included, in one pass over the items.
    std::map<int64_t, int64_t> in_use;
    for (const auto& u : sql::collect<UseRow>(c,
                                              "SELECT asset_type_id, COUNT(*) AS in_use FROM assets "
                                              "WHERE asset_type_id IS NOT NULL GROUP BY asset_type_id"))
      in_use[u.asset_type_id] = u.in_use;
    std::vector<AssetTypeAdmin> out;
    out.reserve(types.size());
    for (auto& t : types)
      out.push_back(AssetTypeAdmin{t.id, std::move(t.key), std::move(t.label), t.active, in_use[t.id],
                                   std::move(fields[t.id].live)});
    return out;
  });
}

int64_t create_asset_type(DbState& db, std::string_view label) {
  const std::string trimmed(checked_label(label, kTypeNameEmpty));
  const std::string base = slugify_key(trimmed);
  return db.with_conn([&](sql::Connection& c) {
    std::string key = unique_key(base, [&](const std::string& k) {
      return sql::one<int64_t>(c, "SELECT id FROM asset_types WHERE key = ?1", k).has_value();
    });
    sql::exec(c,
              "INSERT INTO asset_types (key, label, sort_order, active) "
              "VALUES (?1, ?2, (SELECT COALESCE(MAX(sort_order) + 1, 0) FROM asset_types), 1)",
              key, trimmed);
    return c.last_insert_rowid();
  });
}

void rename_asset_type(DbState& db, int64_t id, std::string_view label) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE asset_types SET label = ?2 WHERE id = ?1", id, label);  // an unknown id changes nothing
  });
}

void set_asset_type_active(DbState& db, int64_t id, bool active) {
  db.with_conn([&](sql::Connection& c) {
    if (!active && count(c, "SELECT COUNT(*) FROM asset_types WHERE active = 1 AND id <> ?1", id) == 0)
      throw AppError::message(std::string(kNeedActiveType));
    sql::exec(c, "UPDATE asset_types SET active = ?2 WHERE id = ?1", id, active);
  });
}

void delete_asset_type(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    int64_t used = count(c, "SELECT COUNT(*) FROM assets WHERE asset_type_id = ?1", id);
    if (used > 0)
      throw AppError::message(fmt::format(
          "This item type is used by {} item(s), so it can't be deleted. Deactivate it instead to hide it from new "
          "repairs while keeping history.",
          used));
    if (sql::one<int64_t>(c, "SELECT COUNT(*) FROM asset_types").value() <= 1)
      throw AppError::message(std::string(kNeedType));
    // One statement: the definitions' cascade is part of it, so all goes or nothing does.
    sql::exec(c, "DELETE FROM asset_types WHERE id = ?1", id);
  });
}

int64_t add_asset_field(DbState& db, int64_t asset_type_id, std::string_view label, std::string_view field_type,
                        const std::optional<nlohmann::json>& options, bool required) {
  const std::string trimmed(checked_label(label, kFieldNameEmpty));
  const auto stored = checked_options(field_type, options);
  const std::string base = slugify_key(trimmed);
  return db.with_conn([&](sql::Connection& c) {
    std::string key = unique_key(base, [&](const std::string& k) {
      return sql::one<int64_t>(c, "SELECT id FROM custom_field_defs WHERE asset_type_id = ?1 AND key = ?2",
                               asset_type_id, k)
          .has_value();
    });
    sql::exec(c,
              "INSERT INTO custom_field_defs (asset_type_id, key, label, field_type, options, required, sort_order) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
              "(SELECT COALESCE(MAX(sort_order) + 1, 0) FROM custom_field_defs WHERE asset_type_id = ?1))",
              asset_type_id, key, trimmed, field_type, stored, required);
    return c.last_insert_rowid();
  });
}

void update_asset_field(DbState& db, int64_t id, std::string_view label, std::string_view field_type,
                        const std::optional<nlohmann::json>& options, bool required) {
  const std::string trimmed(checked_label(label, kFieldNameEmpty));
  const auto stored = checked_options(field_type, options);
  db.with_conn([&](sql::Connection& c) {
    // An unknown id changes nothing, nor does a removed definition (its values would show unmasked).
    sql::exec(c,
              "UPDATE custom_field_defs SET label = ?2, field_type = ?3, options = ?4, required = ?5 "
              "WHERE id = ?1 AND removed = 0",
              id, trimmed, field_type, stored, required);
  });
}

void delete_asset_field(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    // A sensitive definition stays, marked removed, so the values items hold stay masked; any
    // other goes, and its values show under their key. An unknown id changes nothing.
    sql::exec(c, "UPDATE custom_field_defs SET removed = 1 WHERE id = ?1 AND field_type = ?2", id,
              values::field_type::sensitive);
    sql::exec(c, "DELETE FROM custom_field_defs WHERE id = ?1 AND field_type <> ?2", id, values::field_type::sensitive);
  });
}

}  // namespace tavrel::assets

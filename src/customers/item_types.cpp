// The item-type catalogue. Each operation runs under one hold of the
// connection lock, so a guard's count, a key probe and the write after it see
// no other writer; the tables' uniqueness constraints stay the last guard.
#include "customers/item_types.h"

#include <fmt/format.h>

#include <map>

#include "core/json_out.h"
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

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view checked_label(std::string_view label, std::string_view refusal) {
  std::string_view t = trim_unicode(label);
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
  sql::Stmt s(c, sql_text);
  s.bind(1, id);
  s.step();
  return s.int64(0);
}

struct TypeRow {
  int64_t id;
  std::string key, label;
  bool active;
};

// Types in list order, with field definitions grouped by type in theirs.
std::vector<TypeRow> read_types(sql::Connection& c, bool include_inactive) {
  sql::Stmt s(c,
              "SELECT id, key, label, active FROM asset_types WHERE ?1 OR active = 1 "
              "ORDER BY sort_order, label, id");
  s.bind(1, include_inactive);
  std::vector<TypeRow> out;
  while (s.step()) out.push_back({s.int64(0), s.text(1), s.text(2), s.boolean(3)});
  return out;
}

std::map<int64_t, std::vector<AssetFieldAdmin>> read_fields(sql::Connection& c) {
  sql::Stmt s(c,
              "SELECT asset_type_id, id, key, label, field_type, options, required FROM custom_field_defs "
              "ORDER BY asset_type_id, sort_order, id");
  std::map<int64_t, std::vector<AssetFieldAdmin>> out;
  while (s.step()) {
    auto options = s.opt_text(5);
    out[s.int64(0)].push_back(AssetFieldAdmin{s.int64(1), s.text(2), s.text(3), s.text(4),
                                              options ? parse_stored_json(*options) : nlohmann::json(),
                                              s.boolean(6)});
  }
  return out;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    Char ch = decode(text, begin);
    if (!is_white_space(ch.cp)) break;
    begin += ch.len;
  }
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    Char ch = decode(text, i);
    i += ch.len;
    if (!is_white_space(ch.cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string slugify_key(std::string_view label) {
  std::string_view t = trim_unicode(label);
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
      AssetType a{t.id, std::move(t.key), std::move(t.label), {}};
      for (auto& f : fields[t.id])
        a.fields.push_back(
            AssetField{std::move(f.key), std::move(f.label), std::move(f.field_type), std::move(f.options), f.required});
      out.push_back(std::move(a));
    }
    return out;
  });
}

std::vector<AssetTypeAdmin> list_asset_types_admin(DbState& db) {
  return db.with_conn([&](sql::Connection& c) {
    auto types = read_types(c, true);
    auto fields = read_fields(c);
    std::map<int64_t, int64_t> in_use;
    sql::Stmt u(c, "SELECT asset_type_id, COUNT(*) FROM assets WHERE asset_type_id IS NOT NULL GROUP BY asset_type_id");
    while (u.step()) in_use[u.int64(0)] = u.int64(1);
    std::vector<AssetTypeAdmin> out;
    out.reserve(types.size());
    for (auto& t : types)
      out.push_back(AssetTypeAdmin{t.id, std::move(t.key), std::move(t.label), t.active, in_use[t.id],
                                   std::move(fields[t.id])});
    return out;
  });
}

int64_t create_asset_type(DbState& db, std::string_view label) {
  const std::string trimmed(checked_label(label, kTypeNameEmpty));
  const std::string base = slugify_key(trimmed);
  return db.with_conn([&](sql::Connection& c) {
    std::string key = unique_key(base, [&](const std::string& k) {
      sql::Stmt s(c, "SELECT 1 FROM asset_types WHERE key = ?1");
      s.bind(1, k);
      return s.step();
    });
    sql::Stmt s(c,
                "INSERT INTO asset_types (key, label, sort_order, active) "
                "VALUES (?1, ?2, (SELECT COALESCE(MAX(sort_order) + 1, 0) FROM asset_types), 1)");
    s.bind_all(key, trimmed).run();
    return c.last_insert_rowid();
  });
}

void rename_asset_type(DbState& db, int64_t id, std::string_view label) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "UPDATE asset_types SET label = ?2 WHERE id = ?1");
    s.bind_all(id, label).run();  // an unknown id changes nothing
  });
}

void set_asset_type_active(DbState& db, int64_t id, bool active) {
  db.with_conn([&](sql::Connection& c) {
    if (!active && count(c, "SELECT COUNT(*) FROM asset_types WHERE active = 1 AND id <> ?1", id) == 0)
      throw AppError::message(std::string(kNeedActiveType));
    sql::Stmt s(c, "UPDATE asset_types SET active = ?2 WHERE id = ?1");
    s.bind_all(id, active).run();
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
    if (sql::query_int(c, "SELECT COUNT(*) FROM asset_types") <= 1) throw AppError::message(std::string(kNeedType));
    // One statement: the definitions' cascade is part of it, so all goes or nothing does.
    sql::Stmt s(c, "DELETE FROM asset_types WHERE id = ?1");
    s.bind(1, id).run();
  });
}

int64_t add_asset_field(DbState& db, int64_t asset_type_id, std::string_view label, std::string_view field_type,
                        const std::optional<nlohmann::json>& options, bool required) {
  const std::string trimmed(checked_label(label, kFieldNameEmpty));
  const auto stored = checked_options(field_type, options);
  const std::string base = slugify_key(trimmed);
  return db.with_conn([&](sql::Connection& c) {
    std::string key = unique_key(base, [&](const std::string& k) {
      sql::Stmt s(c, "SELECT 1 FROM custom_field_defs WHERE asset_type_id = ?1 AND key = ?2");
      s.bind_all(asset_type_id, k);
      return s.step();
    });
    sql::Stmt s(c,
                "INSERT INTO custom_field_defs (asset_type_id, key, label, field_type, options, required, sort_order) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                "(SELECT COALESCE(MAX(sort_order) + 1, 0) FROM custom_field_defs WHERE asset_type_id = ?1))");
    s.bind_all(asset_type_id, key, trimmed, field_type, stored, required).run();
    return c.last_insert_rowid();
  });
}

void update_asset_field(DbState& db, int64_t id, std::string_view label, std::string_view field_type,
                        const std::optional<nlohmann::json>& options, bool required) {
  const std::string trimmed(checked_label(label, kFieldNameEmpty));
  const auto stored = checked_options(field_type, options);
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "UPDATE custom_field_defs SET label = ?2, field_type = ?3, options = ?4, required = ?5 WHERE id = ?1");
    s.bind_all(id, trimmed, field_type, stored, required).run();  // an unknown id changes nothing
  });
}

void delete_asset_field(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "DELETE FROM custom_field_defs WHERE id = ?1");
    s.bind(1, id).run();
  });
}

}  // namespace tavrel::assets

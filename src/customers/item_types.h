// The catalogue of item types and their custom field definitions: the active
// list the new-repair dialog offers, the owner's list with usage counts, and
// the owner's edits with the guards that keep at least one type usable.
// Keys are made once from the label and never change afterwards.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "customers/customer_records.h"

namespace tavrel::assets {

inline constexpr std::string_view kTypeNameEmpty = "Item type name can't be empty.";
inline constexpr std::string_view kFieldNameEmpty = "Field name can't be empty.";
inline constexpr std::string_view kNeedActiveType = "You need at least one active item type.";
inline constexpr std::string_view kNeedType = "You need at least one item type.";
inline constexpr std::string_view kNeedChoice = "A dropdown field needs at least one choice.";

// Key from a label: trimmed of Unicode white space and lower-cased, ASCII letters and digits kept,
// every run of other characters one "_", no "_" at either end; "type" when
// nothing is left.
std::string slugify_key(std::string_view label);

// Types by sort position, then label, each with its fields by position and,
// apart, its removed sensitive definitions (for masking stored values only).
// Active types only unless asked for all (screens that show stored items need
// the definitions of an inactive type too).
std::vector<AssetType> list_asset_types(DbState& db, bool include_inactive = false);
// Every type in the same order, with field ids (removed definitions left out)
// and the number of items of the type (deleted items included).
std::vector<AssetTypeAdmin> list_asset_types_admin(DbState& db);

// New active type at the end, with the trimmed label and a key unique among
// all types ("_2", "_3" ... on a clash).
int64_t create_asset_type(DbState& db, std::string_view label);
// Sets the label only (the caller trims and refuses a blank one).
void rename_asset_type(DbState& db, int64_t id, std::string_view label);
// Deactivating is refused while no other type is active; activating never is.
void set_asset_type_active(DbState& db, int64_t id, bool active);
// Refused while any item (deleted ones included) has the type, then while it
// is the only type; its field definitions go with it.
void delete_asset_type(DbState& db, int64_t id);

// New definition at the end of the type's fields, with a key unique within
// the type. Checks in order: label not blank, a known field type, and for
// "select" a non-empty JSON array of choices (stored compact; other types
// store no options). An unknown type id fails on the table's reference.
int64_t add_asset_field(DbState& db, int64_t asset_type_id, std::string_view label, std::string_view field_type,
                        const std::optional<nlohmann::json>& options, bool required);
// The same checks; sets label, field type, options and the required flag.
// The key, the type and the position stay. A removed definition is not changed.
void update_asset_field(DbState& db, int64_t id, std::string_view label, std::string_view field_type,
                        const std::optional<nlohmann::json>& options, bool required);
// Items keep values stored under the deleted field's key. A sensitive
// definition is kept, marked removed, with its key and last label, so those
// values stay masked; its key is never given to a new field of the type.
void delete_asset_field(DbState& db, int64_t id);

}  // namespace tavrel::assets

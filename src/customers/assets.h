// Customers' items (assets): create one, read one, list a customer's items.
// Each item keeps its custom field values as one stored JSON value; the core
// never checks them against the item type's field definitions.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db_state.h"
#include "customers/customer_records.h"

namespace tavrel::assets {

// A JSON value kept as text in a column (item fields, select options), read
// back with each object's keys in the stored order: a repeated key keeps its
// last value, nesting is limited like every stored text, and no text or text
// that does not parse reads as null, never as an error. The same reader as
// the item fields shown on a ticket.
nlohmann::ordered_json parse_stored_json(const std::optional<std::string>& text);

// Inserts the item; null fields are stored as "{}", any other value as its
// compact JSON text, an object's keys in the order of the type's fields and
// then the others. An unknown customer or type id fails on the table's
// references (database error).
int64_t create_asset(DbState& db, const AssetInput& input);
// The item unless there is no such row or it is deleted; any other failure of
// the read is the database error.
std::optional<Asset> get_asset(DbState& db, int64_t id);
// The customer's items that are not deleted, by name.
std::vector<Asset> list_customer_assets(DbState& db, int64_t customer_id);

}  // namespace tavrel::assets

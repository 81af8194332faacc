// Built-in item types and detail fields per trade, seeded into an empty catalogue at first run.
#pragma once

#include <string_view>

#include "core/db_state.h"

namespace tavrel::presets {

// Fills `asset_types` and `custom_field_defs` with the trade's types when the
// catalogue is empty; does nothing otherwise. Unknown trades seed "generic".
// One transaction: a failing insert leaves the catalogue empty.
void seed_trade_preset(DbState& db, std::string_view trade);

}  // namespace tavrel::presets

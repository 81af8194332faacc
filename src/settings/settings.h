// The settings store (one text value per dotted key) and the shop settings
// built from its shop. keys over the built-in defaults.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/db_state.h"
#include "settings/settings_records.h"
#include "core/sql.h"

namespace tavrel::settings {

// The stored value of `key`, or none. Never fails: an unreadable store reads
// as "not set". Runs on the caller's locked connection.
std::optional<std::string> get_setting(sql::Connection& c, std::string_view key);
// Stores `value` under `key` (insert or replace); returns the changed rows.
int set_setting(sql::Connection& c, std::string_view key, std::string_view value);

// The settings key under which one ShopSettings field is stored.
struct ShopSettingKey {
  std::string_view field;  // the field's key in the record
  std::string_view key;    // the settings key
};
// Every field's key, in the record's declared order.
std::span<const ShopSettingKey> shop_setting_keys();

// ShopSettings from the store over the defaults; never fails. Caller holds the lock.
ShopSettings load_settings(sql::Connection& c);
// Takes the lock and loads.
ShopSettings get_settings(DbState& db);
// Writes every field in one transaction: all keys or none. A logo over
// pictures::kProfileLimitMb is refused before anything is written.
void save_settings(DbState& db, const ShopSettings& s);

// The two sale rules, each read alone under its own hold of the lock.
bool tax_after_discount(DbState& db);
bool prevent_oversell(DbState& db);

std::string default_expedited_fee_mode();
std::string default_expedited_fee_label();

// A whole-text decimal number ("+1.5", ".5", "5.", "1e-1", "inf", "nan");
// anything else (spaces included) is none.
std::optional<double> parse_number(std::string_view text);
// True only for the exact text "true".
bool parse_flag(std::string_view text);
// Shortest text that reads back as the same number, never in exponent form.
std::string number_text(double v);

}  // namespace tavrel::settings

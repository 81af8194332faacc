// The shop settings and the bootstrap record of the first screen.
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"

namespace tavrel {

// The shop's profile and trading rules, stored key by key in the settings
// store; the initial values are the built-in defaults.
struct ShopSettings {
  std::string shop_name = "My Tavrel";
  std::string country = "US";
  std::string currency = "USD";
  std::string currency_symbol = "$";
  std::string tax_label = "Sales Tax";
  double tax_rate = 0;  // a fraction: 0.2 is 20 %
  std::string locale = "en-US";
  std::string trade_preset = "generic";
  std::string item_noun;
  std::string item_noun_plural;
  bool setup_complete = false;
  std::string logo;
  std::string address;
  std::string phone;
  std::string email;
  std::string website;
  std::string tax_id;
  std::string expedited_fee_mode = "off";
  double expedited_fee_amount = 0;  // money for "flat", a percentage for "percent"
  std::string expedited_fee_label = "Expedited service";
  bool expedited_fee_taxable = true;
  bool tax_after_discount = false;
  bool prevent_oversell = false;

  bool operator==(const ShopSettings&) const = default;
};
TAVREL_RECORD(ShopSettings, REQ(shop_name).short_text("Shop name"), REQ(country).short_text("Country"),
              REQ(currency).short_text("Currency"), REQ(currency_symbol).short_text("Currency symbol"),
              REQ(tax_label).short_text("Tax label"), REQ(tax_rate), REQ(locale).short_text("Locale"),
              REQ(trade_preset).short_text("Trade"), DEF(item_noun).short_text("Item name"),
              DEF(item_noun_plural).short_text("Item name (plural)"), REQ(setup_complete), DEF(logo),
              DEF(address).short_text("Address"), DEF(phone).short_text("Phone"), DEF(email).short_text("Email"),
              DEF(website).short_text("Website"), DEF(tax_id).short_text("Tax / business no."),
              DEF(expedited_fee_mode).short_text("Fee type"), DEF(expedited_fee_amount),
              DEF(expedited_fee_label).short_text("Fee label"), DEF(expedited_fee_taxable), DEF(tax_after_discount),
              DEF(prevent_oversell))

// What the front end's first call receives.
struct AppBootstrap {
  ShopSettings settings;
  int64_t employee_count = 0;
  std::string app_version;
};
TAVREL_RECORD(AppBootstrap, REQ(settings), REQ(employee_count), REQ(app_version))

}  // namespace tavrel

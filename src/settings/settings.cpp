// The settings store and the shop settings.
#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

namespace tavrel::settings {

namespace {

using Member = std::variant<std::string ShopSettings::*, double ShopSettings::*, bool ShopSettings::*>;
struct Key {
  const char* key;
  Member member;
};

// Every field with its settings key, in declared order (the order of
// loading and saving).
const std::array<Key, 23> kKeys = {{
    {"shop.name", &ShopSettings::shop_name},
    {"shop.country", &ShopSettings::country},
    {"shop.currency", &ShopSettings::currency},
    {"shop.currency_symbol", &ShopSettings::currency_symbol},
    {"shop.tax_label", &ShopSettings::tax_label},
    {"shop.tax_rate", &ShopSettings::tax_rate},
    {"shop.locale", &ShopSettings::locale},
    {"shop.trade_preset", &ShopSettings::trade_preset},
    {"shop.item_noun", &ShopSettings::item_noun},
    {"shop.item_noun_plural", &ShopSettings::item_noun_plural},
    {"app.setup_complete", &ShopSettings::setup_complete},
    {"shop.logo", &ShopSettings::logo},
    {"shop.address", &ShopSettings::address},
    {"shop.phone", &ShopSettings::phone},
    {"shop.email", &ShopSettings::email},
    {"shop.website", &ShopSettings::website},
    {"shop.tax_id", &ShopSettings::tax_id},
    {"shop.expedited_fee_mode", &ShopSettings::expedited_fee_mode},
    {"shop.expedited_fee_amount", &ShopSettings::expedited_fee_amount},
    {"shop.expedited_fee_label", &ShopSettings::expedited_fee_label},
    {"shop.expedited_fee_taxable", &ShopSettings::expedited_fee_taxable},
    {"shop.tax_after_discount", &ShopSettings::tax_after_discount},
    {"shop.prevent_oversell", &ShopSettings::prevent_oversell},
}};

bool flag_setting(DbState& db, std::string_view key) {
  return db.with_conn([&](sql::Connection& c) {
    auto v = get_setting(c, key);
    return v && parse_flag(*v);
  });
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::string> get_setting(sql::Connection& c, std::string_view key) {
  try {
    return sql::query_opt_text(c, "SELECT value FROM settings WHERE key = ?1", key);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

int set_setting(sql::Connection& c, std::string_view key, std::string_view value) {
  sql::Stmt s(c,
              "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))\n"
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  s.bind(1, key).bind(2, value);
  return s.run();
}

ShopSettings load_settings(sql::Connection& c) {
  ShopSettings s;
  for (const Key& k : kKeys) {
    auto v = get_setting(c, k.key);
    if (!v) continue;
    std::visit(
        [&](auto member) {
          using M = std::remove_cvref_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<M, std::string>) {
            s.*member = *v;
          } else if constexpr (std::is_same_v<M, double>) {
            if (auto n = parse_number(*v)) s.*member = *n;
          } else {
            s.*member = parse_flag(*v);
          }
        },
        k.member);
  }
  return s;
}

ShopSettings get_settings(DbState& db) {
  return db.with_conn([](sql::Connection& c) { return load_settings(c); });
}

void save_settings(DbState& db, const ShopSettings& s) {
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      for (const Key& k : kKeys) {
        std::string text = std::visit(
            [&](auto member) -> std::string {
              using M = std::remove_cvref_t<decltype(s.*member)>;
              if constexpr (std::is_same_v<M, std::string>)
                return s.*member;
              else if constexpr (std::is_same_v<M, double>)
                return number_text(s.*member);
              else
                return s.*member ? "true" : "false";
            },
            k.member);
        set_setting(c, k.key, text);
      }
    });
  });
}

bool tax_after_discount(DbState& db) { return flag_setting(db, "shop.tax_after_discount"); }
bool prevent_oversell(DbState& db) { return flag_setting(db, "shop.prevent_oversell"); }

std::string default_expedited_fee_mode() { return "off"; }
std::string default_expedited_fee_label() { return "Expedited service"; }

std::optional<double> parse_number(std::string_view text) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (equals_nocase(t, "inf") || equals_nocase(t, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_nocase(t, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] with at least one digit, then an optional exponent.
  size_t i = 0, digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool exp_negative = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    size_t exp_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small reads as 0, too large as infinity: the power of ten of the
    // leading non-zero digit, plus the exponent, tells which.
    long long power = 0;
    size_t point = t.find('.');
    size_t mantissa_end = t.find_first_of("eE");
    if (mantissa_end == std::string_view::npos) mantissa_end = t.size();
    if (point == std::string_view::npos || point > mantissa_end) point = mantissa_end;
    size_t lead = t.find_first_not_of("0.", 0);
    if (lead >= mantissa_end) {
      v = 0.0;
    } else {
      power = lead < point ? static_cast<long long>(point - lead) - 1 : -static_cast<long long>(lead - point);
      if (mantissa_end < t.size()) {
        std::string_view e = t.substr(mantissa_end + 1);
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
        long long exp = 0;
        for (char ch : e) exp = std::min<long long>(exp * 10 + (ch - '0'), 100000);
        power += exp_negative ? -exp : exp;
      }
      v = power < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

bool parse_flag(std::string_view text) { return text == "true"; }

std::string number_text(double v) {
  // Fixed notation with no precision given is the shortest text that reads
  // back as the same number.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace tavrel::settings

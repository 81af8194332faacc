// The settings store and the shop settings.
#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "core/money.h"
#include "core/pictures.h"

namespace tavrel::settings {

namespace {

// The settings key of every ShopSettings field, by the field's key. Loading
// and saving walk the record's field list (its declared order) and store each
// field under its key here.
constexpr ShopSettingKey kKeys[] = {
    {"shop_name", "shop.name"},
    {"country", "shop.country"},
    {"currency", "shop.currency"},
    {"currency_symbol", "shop.currency_symbol"},
    {"tax_label", "shop.tax_label"},
    {"tax_rate", "shop.tax_rate"},
    {"locale", "shop.locale"},
    {"trade_preset", "shop.trade_preset"},
    {"item_noun", "shop.item_noun"},
    {"item_noun_plural", "shop.item_noun_plural"},
    {"setup_complete", "app.setup_complete"},
    {"logo", "shop.logo"},
    {"address", "shop.address"},
    {"phone", "shop.phone"},
    {"email", "shop.email"},
    {"website", "shop.website"},
    {"tax_id", "shop.tax_id"},
    {"expedited_fee_mode", "shop.expedited_fee_mode"},
    {"expedited_fee_amount", "shop.expedited_fee_amount"},
    {"expedited_fee_label", "shop.expedited_fee_label"},
    {"expedited_fee_taxable", "shop.expedited_fee_taxable"},
    {"tax_after_discount", "shop.tax_after_discount"},
    {"prevent_oversell", "shop.prevent_oversell"},
};

// Adding a field to ShopSettings needs a matching entry in kKeys. Without it the throw below stops
// both loading and saving, because each of them walks all the fields.
std::string_view key_of(std::string_view field) {
  for (const auto& k : kKeys)
    if (k.field == field) return k.key;
  throw AppError::message("the shop setting " + std::string(field) + " has no settings key");
}

// Calls `visit(settings key, member)` for every field, in declared order.
template <class S, class F>
void each_field(S& s, F&& visit) {
  // The fold over the comma operator runs the visits from left to right, which gives the declared
  // order. S may be const or not, so saving gets read-only members and loading gets writable ones
  // from the same walk.
  std::apply([&](const auto&... f) { (visit(key_of(f.key), s.*(f.ptr)), ...); }, rec::describe<ShopSettings>().fields);
}

// A key that is not stored reads as false, which matches the ShopSettings defaults of the two
// flags read through here. A flag whose default is true would need different handling.
bool flag_setting(DbState& db, std::string_view key) {
  return db.with_conn([&](sql::Connection& c) {
    auto v = get_setting(c, key);
    return v && parse_flag(*v);
  });
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::string> get_setting(sql::Connection& c, std::string_view key) {
  try {
    // There are two levels of optional: the outer one is empty when there is no row, the inner one
    // when the row's value is NULL. value_or folds both into "not set".
    return sql::one<std::optional<std::string>>(c, sql::keep, "SELECT value FROM settings WHERE key = ?1", key)
        .value_or(std::nullopt);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// `excluded` is the row the INSERT tried to add, so an existing key takes the new value and the
// new time. updated_at moves even when the value stays the same.
int set_setting(sql::Connection& c, std::string_view key, std::string_view value) {
  return sql::exec(c,
                   "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))\n"
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                   key, value);
}

std::span<const ShopSettingKey> shop_setting_keys() { return kKeys; }

ShopSettings load_settings(sql::Connection& c) {
  ShopSettings s;
  // Starts from the built-in defaults and overwrites only the members that have a usable stored
  // value.
  each_field(s, [&](std::string_view key, auto& member) {
    auto v = get_setting(c, key);
    if (!v) return;
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (std::is_same_v<M, std::string>) {
      // An empty stored text is still a value: a shop name saved as "" loads as "" and not as the
      // default name.
      member = *v;
    } else if constexpr (std::is_same_v<M, double>) {
      // A text that is not a number leaves the default standing.
      if (auto n = parse_number(*v)) member = *n;
    } else {
      // A new kind of member stops the build here. The last branch of save_settings relies on
      // this, as it treats whatever is neither text nor number as a flag.
      static_assert(std::is_same_v<M, bool>, "shop settings are texts, numbers and flags");
      // Once a row exists the default no longer counts: expedited_fee_taxable starts as true, but
      // a stored "1" turns it to false.
      member = parse_flag(*v);
    }
  });
  return s;
}

ShopSettings get_settings(DbState& db) {
  return db.with_conn([](sql::Connection& c) { return load_settings(c); });
}

void save_settings(DbState& db, const ShopSettings& s) {
  // The checks run before the lock is taken, so a refused record neither holds up other users of
  // the connection nor opens a transaction.
  pictures::check_size(s.logo, pictures::kProfileLimitMb);
  // Every sale and document takes these: a rate over 100 % would make each of them fail.
  check_tax_rate(s.tax_rate);
  check_figure("Expedited fee", s.expedited_fee_amount);
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      // Each field is written, changed or not, so the caller must pass a complete record: a member
      // left at its initial value overwrites what was stored.
      each_field(s, [&](std::string_view key, const auto& member) {
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::string>)
          set_setting(c, key, member);
        else if constexpr (std::is_same_v<M, double>)
          set_setting(c, key, number_text(member));
        else
          set_setting(c, key, member ? "true" : "false");
      });
    });
  });
}

// The key literals here and in the next function repeat entries of kKeys, so a renamed key must be
// changed in both places.
bool tax_after_discount(DbState& db) { return flag_setting(db, "shop.tax_after_discount"); }
bool prevent_oversell(DbState& db) { return flag_setting(db, "shop.prevent_oversell"); }

std::string default_expedited_fee_mode() { return "off"; }
std::string default_expedited_fee_label() { return "Expedited service"; }

// Checks the form by hand first, then lets std::from_chars compute the value, and settles results
// outside the range of double separately.
std::optional<double> parse_number(std::string_view text) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    // The sign is taken off because std::from_chars does not accept a leading '+', and is put back
    // at the end. Only one is removed, so "--1" finds no digit and is refused.
    t.remove_prefix(1);
  }
  if (equals_nocase(t, "inf") || equals_nocase(t, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // The sign is dropped here, so "-nan" reads like "nan".
  if (equals_nocase(t, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] with at least one digit, then an optional exponent.
  size_t i = 0, digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // Refuses "", "+" and ".", while "5." and ".5" have one digit each and pass.
  if (digits == 0) return std::nullopt;
  bool exp_negative = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    size_t exp_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
  }
  // Leftover characters refuse the whole text: for "1.5 " the scan stops at 3 of 4.
  if (i != t.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // On this error from_chars leaves v unchanged, so the result has to be worked out from the text.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small reads as 0, too large as infinity: the power of ten of the
    // leading non-zero digit, plus the exponent, tells which.
    long long power = 0;
    size_t point = t.find('.');
    size_t mantissa_end = t.find_first_of("eE");
    if (mantissa_end == std::string_view::npos) mantissa_end = t.size();
    // Without a decimal point, the point is taken to stand right after the last mantissa digit.
    if (point == std::string_view::npos || point > mantissa_end) point = mantissa_end;
    size_t lead = t.find_first_not_of("0.", 0);
    // No non-zero digit before the exponent. `lead` is then at the exponent mark or npos, and both
    // satisfy this test.
    if (lead >= mantissa_end) {
      v = 0.0;
    } else {
      // For "1e400" lead is 0 and point is 1, giving 0, and the exponent makes it 400: infinity.
      // For "0.001e-400" lead is 4 and point is 1, giving -3, then -403: zero.
      power = lead < point ? static_cast<long long>(point - lead) - 1 : -static_cast<long long>(lead - point);
      if (mantissa_end < t.size()) {
        std::string_view e = t.substr(mantissa_end + 1);
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
        long long exp = 0;
        // The cap is applied at each digit, so a very long exponent cannot overflow `exp`.
        for (char ch : e) exp = std::min<long long>(exp * 10 + (ch - '0'), 100000);
        power += exp_negative ? -exp : exp;
      }
      v = power < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  // The sign also applies to the special results: "-1e400" gives minus infinity and "-0" gives
  // negative zero.
  return negative ? -v : v;
}

bool parse_flag(std::string_view text) { return text == "true"; }

std::string number_text(double v) {
  // Fixed notation with no precision given is the shortest text that reads
  // back as the same number.
  char buf[400];
  // The longest finite doubles need fewer than 330 characters in this form (about 309 digits for
  // the largest, some 325 places for the smallest), so the buffer holds them and r.ec is not
  // tested.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // std::to_chars writes no terminating zero, so the length must come from r.ptr.
  return std::string(buf, r.ptr);
}

}  // namespace tavrel::settings

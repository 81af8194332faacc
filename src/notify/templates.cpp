// Notification settings and message templates: reading and storing them in
// the settings store, the built-in texts, the placeholder renderer and the
// shop name that messages use.
#include "notify/notify.h"
#include "settings/settings.h"

namespace tavrel::notify {

// Settings text comes in through this one read and goes out through set_setting as JSON. The
// loaders catch a std::exception and answer with defaults, while the savers let it reach their
// caller. Rendering works on the text and variables it is given and touches no store.
std::optional<std::string> read_setting(sql::Connection& c, std::string_view key) {
  return settings::get_setting(c, key);
}

// A caller gets a default-constructed config instead of an exception when the read or the parsing
// throws.
NotifyConfig load_config(DbState& db) {
  try {
    return db.with_conn([](sql::Connection& c) {
      NotifyConfig config = config::load_notify_config(read_setting(c, config::kNotifyConfigKey));
      // The country comes from the general settings and overwrites whatever the notification
      // record held.
      config.country = settings::load_settings(c).country;
      return config;
    });
  } catch (const std::exception&) {
    return NotifyConfig{};
  }
}

// Without templates, only the configuration is written and the stored templates stay as they are.
void save_config(DbState& db, const NotifyConfig& incoming, const std::optional<EventTemplates>& templates) {
  db.with_conn([&](sql::Connection& c) {
    NotifyConfig next = incoming;
    // The settings screen never sees the stored secrets, so a blank one means "keep".
    if (next.smtp_pass.empty() || next.twilio_token.empty()) {
      NotifyConfig stored = config::load_notify_config(read_setting(c, config::kNotifyConfigKey));
      // Each secret is decided on its own: a blank password sent with a new token keeps the old
      // password and stores the new token.
      if (next.smtp_pass.empty()) next.smtp_pass = stored.smtp_pass;
      if (next.twilio_token.empty()) next.twilio_token = stored.twilio_token;
    }
    // One transaction, so the configuration and the templates change together or not at all.
    in_transaction(c, [&] {
      settings::set_setting(c, config::kNotifyConfigKey, rec::to_json(next));
      if (templates) settings::set_setting(c, config::kNotifyTemplatesKey, rec::to_json(*templates));
    });
  });
}

EventTemplate template_entry(std::string sms, std::string subject, std::string body) {
  return EventTemplate{std::move(sms), std::move(subject), std::move(body)};
}

// The keys are looked up by exact text, "reminder" by reminder_template, and a placeholder is
// filled only if a variable has the same name.
EventTemplates default_templates() {
  EventTemplates t;
  t["received"] = template_entry(
      "Hi {customer}, we've booked in your {device} as repair #{ticket} at {shop}. We'll keep you posted.",
      "We've received your {device} \u2014 {shop}",
      "Hi {customer},\n\nWe've booked in your {device} as repair #{ticket}. We'll update you as it progresses.\n\n"
      "Thanks,\n{shop}");
  t["ready"] = template_entry(
      "Hi {customer}, good news \u2014 your {device} (repair #{ticket}) is ready for pickup at {shop}. Thanks!",
      "Your {device} is ready for pickup \u2014 {shop}",
      "Hi {customer},\n\nGood news \u2014 your {device} (repair #{ticket}) is ready for pickup at {shop}.\n\n"
      "Thanks for choosing us!\n{shop}");
  t["reminder"] = template_entry(
      "Reminder from {shop}: you have an appointment coming up. See you soon, {customer}!",
      "Appointment reminder \u2014 {shop}",
      "Hi {customer},\n\nThis is a friendly reminder of your upcoming appointment at {shop}.\n\nSee you soon!\n{shop}");
  return t;
}

// A failed read leaves `stored` empty, so it takes the same path as templates that were never
// saved.
EventTemplates load_templates(DbState& db) {
  std::optional<std::string> stored;
  try {
    stored = db.with_conn([](sql::Connection& c) { return read_setting(c, config::kNotifyTemplatesKey); });
  } catch (const std::exception&) {
  }
  return config::load_notify_templates(stored, default_templates());
}

void save_templates(DbState& db, const EventTemplates& templates) {
  db.with_conn(
      [&](sql::Connection& c) { settings::set_setting(c, config::kNotifyTemplatesKey, rec::to_json(templates)); });
}

std::optional<EventTemplate> reminder_template(const EventTemplates& templates) {
  auto it = templates.find("reminder");
  if (it == templates.end()) return std::nullopt;
  return it->second;
}

// One pass per variable. An inserted value isn't searched again for its own name, so a value
// containing its own placeholder can't loop. Placeholders without a variable stay in the text.
std::string render_template(std::string_view text, const Variables& vars) {
  std::string out(text);
  for (const auto& [name, value] : vars) {
    const std::string needle = "{" + name + "}";
    std::string next;
    size_t from = 0;
    for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, from)) {
      // With "Hi {shop}!" and shop = "us", the match is at 3: "Hi " is copied, "us" added, and
      // `from` becomes 9, leaving "!" for the tail.
      next.append(out, from, at - from);
      next += value;
      from = at + needle.size();
    }
    // Without a match `from` is still 0, so this copies the whole text.
    next.append(out, from, std::string::npos);
    out = std::move(next);
  }
  return out;
}

namespace {
// The key comes from the shop settings' own table; the literal serves only when no entry has that
// field.
std::string_view shop_name_key() {
  for (const auto& k : settings::shop_setting_keys())
    if (k.field == "shop_name") return k.key;
  return "shop.name";
}

// A missing value and a failed read both give the fallback, so a message can still be written.
std::string stored_shop_name(DbState& db, std::string_view fallback) {
  try {
    auto v = db.with_conn([](sql::Connection& c) { return read_setting(c, shop_name_key()); });
    return v ? *v : std::string(fallback);
  } catch (const std::exception&) {
    return std::string(fallback);
  }
}
}  // namespace

// The fallback has to read well inside a sentence, as in "ready for pickup at our shop".
std::string shop_name(DbState& db) { return stored_shop_name(db, "our shop"); }
std::string test_shop_name(DbState& db) { return stored_shop_name(db, "your shop"); }

}  // namespace tavrel::notify

// The settings records at the command boundary: the shop settings and the
// bootstrap record, the configuration records with their declared fields, the
// first error each reader reports, what the writers emit, the configuration
// loaders' fallbacks, and the views that never carry the secrets.
#include <gtest/gtest.h>

#include "settings/config_records.h"
#include "settings/settings_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// Being a namespace-scope constant, this runs during static initialization, before the tests. Each
// string gives a field's key, its type and whether it is required (req) or has a default (def), in
// the order of the TAVREL_RECORD list. NotifyConfig::country is missing on purpose: it is not in
// that list, so it is neither read nor written.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"ShopSettings",
     {"shop_name text req",
      "country text req",
      "currency text req",
      "currency_symbol text req",
      "tax_label text req",
      "tax_rate real req",
      "locale text req",
      "trade_preset text req",
      "item_noun text def",
      "item_noun_plural text def",
      "setup_complete bool req",
      "logo text def",
      "address text def",
      "phone text def",
      "email text def",
      "website text def",
      "tax_id text def",
      "expedited_fee_mode text def",
      "expedited_fee_amount real def",
      "expedited_fee_label text def",
      "expedited_fee_taxable bool def",
      "tax_after_discount bool def",
      "prevent_oversell bool def"}},
    {"AppBootstrap", {"settings ShopSettings req", "employee_count int req", "app_version text req"}},
    {"NotifyConfig",
     {"email_enabled bool def", "email_from text def", "smtp_host text def", "smtp_port u16 def", "smtp_user text def",
      "smtp_pass text def", "smtp_starttls bool def", "sms_enabled bool def", "twilio_sid text def",
      "twilio_token text def", "sms_from text def", "auto_notify_ready bool def", "auto_notify_received bool def",
      "auto_notify_appointment bool def"}},
    {"NotifyConfigView",
     {"email_enabled bool req", "email_from text req", "smtp_host text req", "smtp_port u16 req", "smtp_user text req",
      "smtp_pass text req", "smtp_pass_set bool req", "smtp_starttls bool req", "sms_enabled bool req",
      "twilio_sid text req", "twilio_token text req", "twilio_token_set bool req", "sms_from text req",
      "auto_notify_ready bool req", "auto_notify_received bool req", "auto_notify_appointment bool req"}},
    {"EventTemplate", {"sms text req", "email_subject text req", "email_body text req"}},
    {"PaymentConfig", {"enabled bool def", "secret_key text def"}},
    {"PaymentConfigView", {"enabled bool req", "secret_key text req", "secret_key_set bool req"}},
    {"SignatureTerms", {"intake text req", "pickup text req"}},
    {"NotifyChannels", {"email_enabled bool req", "sms_enabled bool req"}},
});

TEST(SettingsRecords, ReadersReportTheFirstFault) {
  // Each row is a record name, an input and the expected result. Arrays are read by position: []
  // suits NotifyConfig because its fields all have defaults, while SignatureTerms requires both of
  // its own. Fifteen elements are one more than NotifyConfig has. The port must fit 16 bits, so
  // 70000 is over the limit of 65535. A null is a wrong type, not a missing key, so it does not
  // select the default.
  testing::expect_read_results({
      // configuration records
      {"NotifyConfig", "{}", "ok"},
      {"NotifyConfig", "[]", "ok"},
      {"NotifyConfig", "[false,\"a\",\"b\",1,\"u\",\"p\",false,false,\"s\",\"t\",\"f\",false,false,false,false]",
       "invalid length 15, expected fewer elements in array"},
      {"NotifyConfig", R"({"smtp_port":"587"})", "invalid type: string \"587\", expected u16"},
      {"NotifyConfig", R"({"smtp_port":70000})", "invalid value: integer `70000`, expected u16"},
      {"NotifyConfig", R"({"smtp_port":-1})", "invalid value: integer `-1`, expected u16"},
      {"NotifyConfig", R"({"smtp_port":0})", "ok"},
      {"NotifyConfig", R"({"smtp_host":null})", "invalid type: null, expected a string"},
      {"NotifyConfig", "5", "invalid type: integer `5`, expected struct NotifyConfig"},
      {"PaymentConfig", R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {"PaymentConfig", R"([true,"k",1])", "invalid length 3, expected fewer elements in array"},
      {"SignatureTerms", "[]", "invalid length 0, expected struct SignatureTerms with 2 elements"},
      {"SignatureTerms", R"(["a"])", "invalid length 1, expected struct SignatureTerms with 2 elements"},
      {"SignatureTerms", R"({"intake":"a"})", "missing field `pickup`"},
      {"SignatureTerms", "null", "invalid type: null, expected struct SignatureTerms"},
      {"EventTemplate", R"({"sms":"a","email_subject":"b"})", "missing field `email_body`"},
  });
}

TEST(SettingsRecords, WritersEmitEveryKeyWithNullsAndNumberForms) {
  // Fields that hold their defaults are written too, in declared order, and `country` does not
  // appear.
  EXPECT_EQ(rec::to_json(NotifyConfig{}),
            R"({"email_enabled":false,"email_from":"","smtp_host":"","smtp_port":0,"smtp_user":"","smtp_pass":"",)"
            R"("smtp_starttls":false,"sms_enabled":false,"twilio_sid":"","twilio_token":"","sms_from":"",)"
            R"("auto_notify_ready":false,"auto_notify_received":false,"auto_notify_appointment":false})");
  // In the raw string the \n is a backslash and an n: the writer must escape the line break and
  // the quotes.
  EXPECT_EQ(rec::to_json(SignatureTerms{"a \"b\"", "c\nd"}), R"({"intake":"a \"b\"","pickup":"c\nd"})");
}

// ------------------------------------------------------------ configuration loaders

TEST(SettingsRecords, NotifyAndPaymentConfigFallBackToDefaults) {
  // The full text of a default record, used below to compare all the fields at once.
  const std::string defaults = rec::to_json(NotifyConfig{});
  // Each case gives a stored text and the two values expected from it. Unknown keys such as
  // old_key are skipped, and a short array fills the first fields, so its fourth element is the
  // port. Several faulty texts also hold a good "email_enabled":true, yet false is expected,
  // because one fault discards the whole record.
  struct Case {
    std::optional<std::string> stored;
    bool email_enabled;
    uint16_t port;
  } cases[] = {
      {std::nullopt, false, 0},
      {"not json at all", false, 0},
      {R"({"email_enabled":true})", true, 0},
      {R"({"email_enabled":true,"smtp_port":2525,"old_key":[1,{"x":2}]})", true, 2525},
      {R"([true,"a","h",2525])", true, 2525},
      {R"({"email_enabled":true} x)", false, 0},          // trailing characters
      {R"({"email_enabled":"yes"})", false, 0},           // wrong type
      {R"({"smtp_port":1,"smtp_port":2})", false, 0},     // repeated key
      {" \n{\"email_enabled\":true}\r\n\t", true, 0},     // surrounding blanks
      {R"({"email_enabled":true /* note */})", false, 0}  // comments are not JSON
  };
  for (const auto& c : cases) {
    auto cfg = config::load_notify_config(c.stored);
    EXPECT_EQ(cfg.email_enabled, c.email_enabled) << c.stored.value_or("(none)");
    // For the repeated smtp_port this expects 0, so neither the first value nor the second may be
    // kept.
    EXPECT_EQ(cfg.smtp_port, c.port) << c.stored.value_or("(none)");
  }
  // The loop above looks at two fields only. This makes sure that the other fields fall back as
  // well.
  EXPECT_EQ(rec::to_json(config::load_notify_config("{")), defaults);
  EXPECT_EQ(config::notify_channels(config::load_notify_config("garbage")).email_enabled, false);

  EXPECT_FALSE(config::load_payment_config(std::nullopt).enabled);
  auto pay = config::load_payment_config(R"({"enabled":true,"secret_key":"sk_x"})");
  EXPECT_TRUE(pay.enabled);
  EXPECT_EQ(pay.secret_key, "sk_x");
  // `enabled` is valid and comes first, but the number given as the key makes the record
  // unreadable, so the flag must not survive.
  auto bad = config::load_payment_config(R"({"enabled":true,"secret_key":5})");
  EXPECT_FALSE(bad.enabled);
  EXPECT_EQ(bad.secret_key, "");
}

TEST(SettingsRecords, StoredTemplatesAreLaidOverTheBuiltIns) {
  // The three strings of a template are, in order, sms, email_subject and email_body.
  const EventTemplates builtin = {{"received", {"r-sms", "r-subj", "r-body"}},
                                  {"ready", {"d-sms", "d-subj", "d-body"}},
                                  {"reminder", {"m-sms", "m-subj", "m-body"}}};
  // One entry is an object and the other an array, so both accepted forms of a template are merged
  // in one go.
  auto merged = config::load_notify_templates(R"({"ready":{"sms":"S","email_subject":"J","email_body":"B"},)"
                                              R"("custom":["c1","c2","c3"]})",
                                              builtin);
  // Three built-ins plus "custom" make four, while "ready" replaces its built-in and adds nothing.
  // ASSERT ends the test here on a wrong count, before the lookups by key below.
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged.at("received").sms, "r-sms");
  EXPECT_EQ(merged.at("reminder").email_body, "m-body");
  EXPECT_EQ(merged.at("ready").sms, "S");
  // "custom" has no built-in counterpart and must still be kept. Its third element lands in
  // email_body.
  EXPECT_EQ(merged.at("custom").email_body, "c3");

  // A repeated event key: the later entry wins.
  auto dup = config::load_notify_templates(R"({"ready":["a","b","c"],"ready":["x","y","z"]})", builtin);
  // This leniency holds for event keys only. A field repeated inside one template is a fault, as
  // the first text of the next loop shows.
  EXPECT_EQ(dup.at("ready").sms, "x");

  // Any fault, even in one entry, leaves the built-ins standing whole.
  for (const char* bad : {R"({"ready":{"sms":"a","sms":"b","email_subject":"c","email_body":"d"}})",
                          R"({"ready":{"sms":"a"},"received":["1","2","3"]})", R"(["a","b","c"])", "", "{"}) {
    // The texts are, in turn, a repeated field, a template lacking two fields beside a good one,
    // an array in place of the map, an empty text and one that is cut off. In the second, the good
    // "received" entry must be dropped too.
    auto m = config::load_notify_templates(std::string(bad), builtin);
    // The map keeps its keys sorted, so equal sets give equal text and one comparison covers all
    // the templates.
    EXPECT_EQ(rec::to_json(m), rec::to_json(builtin)) << bad;
  }
  EXPECT_EQ(rec::to_json(config::load_notify_templates(std::nullopt, builtin)), rec::to_json(builtin));

  try {
    // Called directly because load_notify_templates swallows the error, and its wording is what
    // matters here.
    config::templates_from_text("[1]");
    // Reached only when nothing was thrown, so a reader that accepts the array does not pass
    // unnoticed.
    FAIL();
  } catch (const rec::ReadError& e) {
    // Only the start is compared: it covers the message and the line number that the position
    // suffix adds, and leaves the rest of the suffix open.
    EXPECT_TRUE(e.text.starts_with("invalid type: sequence, expected a map at line 1")) << e.text;
  }
}

TEST(SettingsRecords, SignatureTermsFallBackToTheBuiltInTerms) {
  const SignatureTerms builtin{"built-in intake", "built-in pickup"};
  // The array and the object form must both win over the built-in terms.
  EXPECT_EQ(config::load_signature_terms(R"(["in","out"])", builtin).pickup, "out");
  EXPECT_EQ(config::load_signature_terms(R"({"intake":"in","pickup":"out"})", builtin).intake, "in");
  // No stored text, a text lacking `pickup`, and a JSON null, which is a text that is present but
  // is not a record.
  for (std::optional<std::string> bad : {std::optional<std::string>{}, std::optional<std::string>{R"({"intake":"in"})"},
                                         std::optional<std::string>{"null"}}) {
    auto t = config::load_signature_terms(bad, builtin);
    // For the text that holds only "intake":"in" this expects the built-in intake, so the half
    // that was read must not be mixed with the defaults.
    EXPECT_EQ(t.intake, builtin.intake);
    EXPECT_EQ(t.pickup, builtin.pickup);
  }
}

TEST(SettingsRecords, ConfigViewsNeverCarryTheSecrets) {
  NotifyConfig c;
  c.email_enabled = true;
  c.smtp_host = "smtp.example.test";
  c.smtp_port = 587;
  c.smtp_user = "shop";
  // A value that occurs nowhere else in the record, so finding it in the output can only mean that
  // the password was copied. twilio_token stays empty, so that one of the two flags is expected
  // true and the other false.
  c.smtp_pass = "hunter2";
  c.sms_enabled = true;
  c.twilio_sid = "AC1";
  c.auto_notify_ready = true;
  std::string text = rec::to_json(config::notify_config_view(c));
  // Searches the whole text, so the password would be noticed under a different key as well.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // The secret fields stay in the answer as empty strings, each followed by its flag. The exact
  // text also fixes the order of the keys.
  EXPECT_EQ(text,
            R"({"email_enabled":true,"email_from":"","smtp_host":"smtp.example.test","smtp_port":587,)"
            R"("smtp_user":"shop","smtp_pass":"","smtp_pass_set":true,"smtp_starttls":false,"sms_enabled":true,)"
            R"("twilio_sid":"AC1","twilio_token":"","twilio_token_set":false,"sms_from":"","auto_notify_ready":true,)"
            R"("auto_notify_received":false,"auto_notify_appointment":false})");
  // With a key stored, the flag is true although the key's own field is blank.
  EXPECT_EQ(rec::to_json(config::payment_config_view({true, "sk_live_1"})),
            R"({"enabled":true,"secret_key":"","secret_key_set":true})");
  // Without a key the blank field looks the same as above, and only the flag tells the two cases
  // apart.
  EXPECT_EQ(rec::to_json(config::payment_config_view({false, ""})),
            R"({"enabled":false,"secret_key":"","secret_key_set":false})");
}

}  // namespace
}  // namespace tavrel

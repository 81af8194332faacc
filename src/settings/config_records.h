// The configuration records kept as JSON text in the settings store
// (notification settings, message templates, card payments, signature terms),
// the records that report them back without their secrets, and the loaders
// that turn a stored text into a record, falling back to defaults when the
// text is missing or does not read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"

namespace tavrel {

// E-mail and SMS settings and the automatic notices (setting notify.config).
struct NotifyConfig {
  bool email_enabled = false;
  std::string email_from;
  std::string smtp_host;
  uint16_t smtp_port = 0;  // 0: the usual port of the security mode
  std::string smtp_user;
  std::string smtp_pass;  // secret
  bool smtp_starttls = false;
  bool sms_enabled = false;
  std::string twilio_sid;
  std::string twilio_token;  // secret
  std::string sms_from;
  bool auto_notify_ready = false;
  bool auto_notify_received = false;
  bool auto_notify_appointment = false;
  // Not stored with these settings: the shop's country (two letters), which
  // national SMS numbers are read in; load_config fills it in.
  std::string country;
};
TAVREL_RECORD(NotifyConfig, DEF(email_enabled), DEF(email_from).short_text("From address"),
              DEF(smtp_host).short_text("SMTP host"), DEF(smtp_port), DEF(smtp_user).short_text("Username"),
              DEF(smtp_pass).short_text("Password"), DEF(smtp_starttls), DEF(sms_enabled),
              DEF(twilio_sid).short_text("Account SID"), DEF(twilio_token).short_text("Auth token"),
              DEF(sms_from).short_text("From number"), DEF(auto_notify_ready), DEF(auto_notify_received),
              DEF(auto_notify_appointment))

// What get_notify_config answers: the stored settings with the SMTP password
// and the SMS token blanked, and beside each whether one is stored.
struct NotifyConfigView {
  bool email_enabled = false;
  std::string email_from;
  std::string smtp_host;
  uint16_t smtp_port = 0;
  std::string smtp_user;
  std::string smtp_pass;
  bool smtp_pass_set = false;
  bool smtp_starttls = false;
  bool sms_enabled = false;
  std::string twilio_sid;
  std::string twilio_token;
  bool twilio_token_set = false;
  std::string sms_from;
  bool auto_notify_ready = false;
  bool auto_notify_received = false;
  bool auto_notify_appointment = false;
};
TAVREL_RECORD(NotifyConfigView, REQ(email_enabled), REQ(email_from), REQ(smtp_host), REQ(smtp_port), REQ(smtp_user),
              REQ(smtp_pass), REQ(smtp_pass_set), REQ(smtp_starttls), REQ(sms_enabled), REQ(twilio_sid),
              REQ(twilio_token), REQ(twilio_token_set), REQ(sms_from), REQ(auto_notify_ready),
              REQ(auto_notify_received), REQ(auto_notify_appointment))

// One message template; texts may hold {customer}, {shop}, {device}, {ticket}.
struct EventTemplate {
  std::string sms;
  std::string email_subject;
  std::string email_body;
};
TAVREL_RECORD(EventTemplate, REQ(sms).long_text("SMS"), REQ(email_subject).short_text("Email subject"),
              REQ(email_body).long_text("Email body"))

// The template set (setting notify.templates): event key -> template. Any key is kept.
using EventTemplates = std::map<std::string, EventTemplate>;

// Card payments through the card-payment service (setting pay.config).
struct PaymentConfig {
  bool enabled = false;
  std::string secret_key;  // secret
};
TAVREL_RECORD(PaymentConfig, DEF(enabled), DEF(secret_key).short_text("Secret key"))

// What get_payment_config answers: the secret key blanked, and whether one is stored.
struct PaymentConfigView {
  bool enabled = false;
  std::string secret_key;
  bool secret_key_set = false;
};
TAVREL_RECORD(PaymentConfigView, REQ(enabled), REQ(secret_key), REQ(secret_key_set))

// The terms shown above the customer's signature (setting sign.terms).
struct SignatureTerms {
  std::string intake;
  std::string pickup;
};
TAVREL_RECORD(SignatureTerms, REQ(intake).long_text("Drop-off terms"), REQ(pickup).long_text("Collection terms"))

// Which notification channels are switched on, as stored.
struct NotifyChannels {
  bool email_enabled = false;
  bool sms_enabled = false;
};
TAVREL_RECORD(NotifyChannels, REQ(email_enabled), REQ(sms_enabled))

namespace config {

inline constexpr std::string_view kNotifyConfigKey = "notify.config";
inline constexpr std::string_view kNotifyTemplatesKey = "notify.templates";
inline constexpr std::string_view kPaymentConfigKey = "pay.config";
inline constexpr std::string_view kSignatureTermsKey = "sign.terms";

// Stored text (none when the setting has no row) to record. A text that does
// not read gives the defaults; missing keys take their defaults.
NotifyConfig load_notify_config(const std::optional<std::string>& stored);
PaymentConfig load_payment_config(const std::optional<std::string>& stored);
// The stored terms, or `builtin` when none is stored or the text does not read.
SignatureTerms load_signature_terms(const std::optional<std::string>& stored, const SignatureTerms& builtin);
// The built-in templates with the stored ones laid over them entry by entry;
// a stored text that does not read is ignored as a whole.
EventTemplates load_notify_templates(const std::optional<std::string>& stored, EventTemplates builtin);

// Reads the template map from stored text; throws rec::ReadError (text ends
// with the position). A repeated event key lets the later entry win.
EventTemplates templates_from_text(std::string_view text);

NotifyConfigView notify_config_view(const NotifyConfig& c);
PaymentConfigView payment_config_view(const PaymentConfig& c);
NotifyChannels notify_channels(const NotifyConfig& c);

}  // namespace config
}  // namespace tavrel

// Loaders of the configuration records from their stored text, and the
// secret-free forms that the get commands answer with.
#include "settings/config_records.h"

namespace tavrel::config {

namespace {
// The record from stored text, or none when there is no text or it does not read.
template <class T>
std::optional<T> try_read(const std::optional<std::string>& stored) {
  // A setting with no row is an ordinary case, so it ends here without an exception being raised.
  if (!stored) return std::nullopt;
  try {
    return rec::from_text<T>(*stored);
  } catch (const rec::ReadError&) {
    // Only rec::ReadError counts as a text that does not read. Another kind of exception passes
    // through to the caller.
    return std::nullopt;
  }
}
}  // namespace

NotifyConfig load_notify_config(const std::optional<std::string>& stored) {
  // The fallback swaps the whole record, not single fields: with "email_enabled":true beside
  // "smtp_port":"587" the port has the wrong type, so email_enabled comes back false as well.
  return try_read<NotifyConfig>(stored).value_or(NotifyConfig{});
}

PaymentConfig load_payment_config(const std::optional<std::string>& stored) {
  return try_read<PaymentConfig>(stored).value_or(PaymentConfig{});
}

SignatureTerms load_signature_terms(const std::optional<std::string>& stored, const SignatureTerms& builtin) {
  // Both fields are required, so a text holding only `intake` does not read, and both terms then
  // come from `builtin`.
  return try_read<SignatureTerms>(stored).value_or(builtin);
}

EventTemplates templates_from_text(std::string_view text) {
  rec::json v = rec::parse_text(text);
  try {
    EventTemplates out;
    // Errors from parse_text leave as they are. Only errors raised while filling the map get a
    // position added below, and since the whole text has been parsed by then, that position is its
    // end.
    rec::read_value(v, out);
    return out;
  } catch (rec::ReadError& e) {
    e.text += rec::position_suffix(text, text.size());
    throw;
  }
}

EventTemplates load_notify_templates(const std::optional<std::string>& stored, EventTemplates builtin) {
  if (!stored) return builtin;
  EventTemplates saved;
  try {
    // Reading into a separate map keeps `builtin` untouched if a later entry fails.
    saved = templates_from_text(*stored);
  } catch (const rec::ReadError&) {
    return builtin;
  }
  // `builtin` is this function's own copy. operator[] adds an unknown event and replaces a known
  // one with all three of its texts.
  for (auto& [event, tpl] : saved) builtin[event] = std::move(tpl);
  return builtin;
}

NotifyConfigView notify_config_view(const NotifyConfig& c) {
  NotifyConfigView v;
  v.email_enabled = c.email_enabled;
  v.email_from = c.email_from;
  v.smtp_host = c.smtp_host;
  v.smtp_port = c.smtp_port;
  v.smtp_user = c.smtp_user;
  // The password itself is not copied: v.smtp_pass keeps its empty initial value, and only this
  // flag tells that one is stored. The SMS token below is handled the same way.
  v.smtp_pass_set = !c.smtp_pass.empty();
  v.smtp_starttls = c.smtp_starttls;
  v.sms_enabled = c.sms_enabled;
  v.twilio_sid = c.twilio_sid;
  v.twilio_token_set = !c.twilio_token.empty();
  v.sms_from = c.sms_from;
  v.auto_notify_ready = c.auto_notify_ready;
  v.auto_notify_received = c.auto_notify_received;
  v.auto_notify_appointment = c.auto_notify_appointment;
  return v;
}

// The values are matched by position (enabled, secret_key, secret_key_set), so the order of the
// struct's members matters here.
PaymentConfigView payment_config_view(const PaymentConfig& c) { return {c.enabled, "", !c.secret_key.empty()}; }

NotifyChannels notify_channels(const NotifyConfig& c) { return {c.email_enabled, c.sms_enabled}; }

}  // namespace tavrel::config

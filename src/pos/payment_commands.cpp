// Card-payment commands: the owner's configuration and key test, the
// checkout links of the till and the invoices with their status polls, the
// till's cancel of a waiting checkout, the list of recent card payments,
// sending a link to the customer, and applying an invoice's paid card
// payments to it.
#include <fmt/format.h>

#include "commands/registry.h"
#include "documents/document_access.h"
#include "notify/notify.h"
#include "pos/payments.h"
#include "settings/config_records.h"
#include "settings/settings.h"
#include "staff/audit.h"

namespace tavrel::commands {

void register_payment_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard pos = guard::area("pos");

  // The secret key never leaves the core: it comes back blank, with whether one is stored.
  def_read<>(t, "get_payment_config", both, guard::owner(), {},
             [](Ctx& c) { return config::payment_config_view(payments::load_payment_config(c.db())); });

  // A blank key keeps the stored one; any other value replaces it.
  def<PaymentConfig>(t, "save_payment_config", both, guard::owner(), {"config"}, [](Ctx& c, PaymentConfig cfg) {
    if (cfg.secret_key.empty()) cfg.secret_key = payments::load_payment_config(c.db()).secret_key;
    payments::save_payment_config(c.db(), rec::to_json(cfg));
  });

  def_read<>(t, "payment_enabled", both, guard::signed_in(), {},
             [](Ctx& c) { return payments::load_payment_config(c.db()).enabled; });

  // The commands that ask the card service (or send the link) wait on it beside the command thread.
  def_read<>(t, "test_payment_key", both, guard::owner(), {}, [](Ctx& c) {
    payments::test_payment_key(payments::load_payment_config(c.db()).secret_key);
  }).waits_on_service = true;

  def<double, std::string, std::string, std::string>(
      t, "create_checkout", both, pos,
      {"amount", "currency", long_text("description", "Description"), short_text("reference", "Reference")},
      [](Ctx& c, double amount, std::string currency, std::string description, std::string reference) {
        return payments::create_checkout(c.db(), amount, currency, description, reference);
      })
      .waits_on_service = true;

  def<std::string>(t, "check_payment", both, pos, {"sessionId"}, [](Ctx& c, std::string session_id) {
    return payments::check_payment(c.db(), session_id);
  }).waits_on_service = true;

  // Closing a waiting card dialog expires its checkout; one paid meanwhile answers "paid".
  def<std::string>(t, "cancel_payment", both, pos, {"sessionId"}, [](Ctx& c, std::string session_id) {
    return payments::cancel_payment(c.db(), session_id);
  }).waits_on_service = true;

  def_read<std::optional<int64_t>>(t, "list_payments", both, pos, {"limit"}, [](Ctx& c, std::optional<int64_t> limit) {
    return payments::list_payments(c.db(), limit.value_or(100));
  });

  def<std::string, std::string, std::string>(
      t, "send_payment_link", both, pos, {"channel", "recipient", "url"},
      [](Ctx& c, std::string channel, std::string recipient, std::string url) {
        const NotifyConfig cfg = notify::load_config(c.db());
        const std::string shop = notify::shop_name(c.db());
        std::string text = fmt::format("{}: tap to pay securely \u2014 {}", shop, url);
        if (channel == "email")
          notify::send_email(cfg, recipient, fmt::format("Payment request \u2014 {}", shop), text);
        else if (channel == "sms")
          notify::send_sms(cfg, recipient, text);
        else
          throw AppError::message("unknown channel");
      })
      .waits_on_service = true;

  def<int64_t>(t, "reconcile_document_payments", both, guard::custom("area of the document's kind"), {"documentId"},
               [](Ctx& c, int64_t id) {
                 documents::require_document_area(c.db(), c.session(), id);
                 double amount = payments::reconcile_document_payments(c.db(), id);
                 if (amount > 0)
                   audit::record_action(c.db(), c.session(), "reconcile_payment", "document", id,
                                        fmt::format("{:.2f} card payment reconciled", amount));
                 return amount;
               })
      .waits_on_service = true;
}

}  // namespace tavrel::commands

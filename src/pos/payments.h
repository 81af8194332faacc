// Card payments by payment link through the card-payment service: the
// configuration, the four requests (create a checkout session, read one,
// expire one, test the key), the local ledger of sessions, and what records
// a paid session: the sale whose card tender names it, or the invoice it is
// reconciled into; a session is recorded once (its reconciled_at set). No
// database lock is held while the service is asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db_state.h"
#include "pos/sales_records.h"
#include "settings/config_records.h"

namespace tavrel::payments {

// The stored configuration, or the defaults (off, no key) when none is stored
// or its text does not read.
PaymentConfig load_payment_config(DbState& db);
// Stores the configuration text under pay.config.
void save_payment_config(DbState& db, std::string_view json_text);

// The reference of an invoice's checkout ("invoice:{id}"), and the invoice a
// reference names (none for any other text, "pos-sale" among them).
std::string invoice_reference(int64_t document_id);
std::optional<int64_t> invoice_of(std::string_view reference);

// Creates a checkout session of `amount` (major units) at the service and
// records it 'pending', for the invoice its reference names if it does.
// An invoice has one checkout that can take its money: before any request
// its pending sessions are read at the service. One paid meanwhile (or paid
// and not yet recorded) is answered with status "paid" and nothing is
// started; one still open for the same amount is answered as it is; one for
// another amount refuses "A card payment of {60.00} is already waiting for
// invoice #{1002}: ..."; a read that gets no answer refuses "A card payment
// of {} is waiting for invoice #{}, and the card service didn't answer in
// {30} seconds, so no other was started." (or "couldn't be reached", or
// "couldn't say how it stands ({its text})"). Expired ones free the invoice. Two
// clients charging one invoice at once start one checkout: the second waits
// for the first and answers its checkout. "That invoice doesn't exist." for
// a reference to no live invoice. Refuses, before any request, "Card payments aren't
// set up (Settings → Card payments).", then "Amount must be greater than
// zero.", "Amount must be between -1,000,000,000,000 and 1,000,000,000,000."
// "Amount is too small for a card payment." (under one minor unit) and
// "That isn't a currency code." (anything but three letters); then the
// service's refusal text, "Stripe did not return a checkout URL.", "The card
// service's answer was not understood." (a session id not of [A-Za-z0-9_] or
// over 255 characters, an address that is not https://, names a user or is
// over 2,048 characters; nothing stored) or the transport's text.
CheckoutLink create_checkout(DbState& db, double amount, std::string_view currency, std::string_view description,
                             std::string_view reference);
// Asks the service about a session and marks the local row: "paid",
// "canceled" or "pending". A service that doesn't answer: "The card service
// didn't answer in 30 seconds." (or "couldn't be reached.").
std::string check_payment(DbState& db, std::string_view session_id);
// Expires a session of the ledger at the service, so it can no longer be
// paid, and marks it 'canceled': answers "canceled". A service that doesn't
// answer or fails (5xx) refuses in the program's words: "The card service
// didn't answer in 30 seconds; the payment is still waiting.", "The card
// service failed (Stripe error 502); the payment is still waiting.". A session paid in the
// meantime (the service refuses to expire a session that is not open) is
// read as check_payment reads it and answers "paid", marked so; one the
// ledger already has paid (recorded or not) answers "paid" without a
// request. Refuses "That isn't a card-payment session id.", then
// kUnknownSession for one not in the ledger; a refusal (4xx) of a session
// that is still open after it is the service's text.
std::string cancel_payment(DbState& db, std::string_view session_id);
// One authenticated read of the account balance with `secret_key`.
void test_payment_key(std::string_view secret_key);
// The service's own error message in `body`, else "Stripe error {status}".
std::string stripe_error(long status, std::string_view body);

void record_checkout_session(DbState& db, std::string_view session_id, int64_t amount, std::string_view currency,
                             std::string_view description, std::string_view reference, std::string_view url);
void mark_session_paid(DbState& db, std::string_view session_id);
void mark_session_canceled(DbState& db, std::string_view session_id);

// A card tender names a session the ledger does not hold.
inline constexpr std::string_view kUnknownSession = "This card payment isn't one Tavrel started.";

// Inside the caller's transaction: refuses a sale's card tender of `cents`
// that names `session_id` unless the ledger holds the session paid, not yet
// recorded, and for exactly that amount. In this order: kUnknownSession,
// "This card payment is already recorded on sale #{number}." (or "... on
// invoice #{number}." for one reconciled into an invoice), "This card
// payment hasn't been paid yet.", "This card payment was for {12.50}, not
// {10.00}.".
void check_sale_session(sql::Connection& c, std::string_view session_id, int64_t cents);
// What records a paid session: a sale (a session started for no invoice),
// or the invoice it was started for.
struct RecordedBy {
  std::optional<int64_t> sale_id;
  std::optional<int64_t> document_id;
};
// Inside the caller's transaction: marks the session recorded (its
// reconciled_at, and the sale). Only a paid session nothing records yet,
// of that sale's kind or that invoice, is marked; otherwise "This card
// payment is already recorded.", so a session is never recorded twice.
void record_session(sql::Connection& c, std::string_view session_id, RecordedBy by);

// The newest `limit` sessions, newest first, each with the sale or the
// invoice that records it (both null while nothing does).
std::vector<CardPayment> list_payments(DbState& db, int64_t limit);
// Pending sessions, and paid sessions not yet applied, of one invoice.
std::pair<int64_t, int64_t> invoice_session_counts(DbState& db, int64_t document_id);
std::vector<std::string> pending_sessions(DbState& db, int64_t document_id);
// Records every paid, unapplied session of the invoice as a card payment
// of it and marks it applied; all or none. A session a sale already records
// is left out. Returns the sum.
double apply_paid_card_payments(DbState& db, int64_t document_id);
// Refreshes the pending sessions of the invoice at the service (their
// failures ignored), then applies the paid ones. Nothing to do: 0, no request.
double reconcile_document_payments(DbState& db, int64_t document_id);

// Connection and whole-request time-outs of every service request (tests
// shorten them).
void set_request_timeouts(long connect_ms, long total_ms);

}  // namespace tavrel::payments

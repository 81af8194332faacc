// Card payments by payment link through the card-payment service: the
// configuration, the three requests (create a checkout session, read one,
// test the key), the local ledger of sessions and its reconciliation into
// invoice payments. No database lock is held while the service is asked.
#pragma once

#include <cstdint>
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

// Creates a checkout session of `amount` (major units) at the service and
// records it 'pending'. Refuses, before any request, "Card payments aren't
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
// "canceled" or "pending".
std::string check_payment(DbState& db, std::string_view session_id);
// One authenticated read of the account balance with `secret_key`.
void test_payment_key(std::string_view secret_key);
// The service's own error message in `body`, else "Stripe error {status}".
std::string stripe_error(long status, std::string_view body);

void record_checkout_session(DbState& db, std::string_view session_id, int64_t amount, std::string_view currency,
                             std::string_view description, std::string_view reference, std::string_view url);
void mark_session_paid(DbState& db, std::string_view session_id);
void mark_session_canceled(DbState& db, std::string_view session_id);

// The newest `limit` sessions, newest first.
std::vector<CardPayment> list_payments(DbState& db, int64_t limit);
// Pending sessions, and paid sessions not yet applied, of one reference.
std::pair<int64_t, int64_t> reference_counts(DbState& db, std::string_view reference);
std::vector<std::string> pending_sessions(DbState& db, std::string_view reference);
// Records every paid, unapplied session of the reference as a card payment
// of the document and marks it applied; all or none. Returns the sum.
double apply_paid_card_payments(DbState& db, std::string_view reference, int64_t document_id);
// Refreshes the pending sessions of the reference at the service (their
// failures ignored), then applies the paid ones. Nothing to do: 0, no request.
double reconcile_document_payments(DbState& db, std::string_view reference, int64_t document_id);

// Connection and whole-request time-outs of every service request (tests
// shorten them).
void set_request_timeouts(long connect_ms, long total_ms);

}  // namespace tavrel::payments

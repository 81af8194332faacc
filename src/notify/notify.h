// Customer notifications: the outbound message queue and its sender.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db_state.h"
#include "settings/config_records.h"

namespace tavrel::notify {

// Start-up sweep: every message left 'sending' by an interrupted run becomes
// 'failed' with a note appended to its error, so it is never sent twice.
// Returns how many messages it failed.
int fail_interrupted_sends(DbState& db);

// Queues the customer's notice of a ticket event ("received", "ready", ...)
// on a channel ("sms" or "email"); sends nothing. Throws AppError when the
// notice cannot be queued.
void queue_ticket_message(DbState& db, int64_t ticket_id, std::string_view channel, std::string_view event);

// One sender run over the queued messages; returns at once when another run
// is in progress. Throws AppError on a database failure.
void flush_outbox(DbState& db);

// Sends one plain-text e-mail now through the configured mail server.
// Throws AppError with the sender's text ("email not configured", "bad
// recipient address", the server's refusal).
void send_email(const NotifyConfig& config, std::string_view to, std::string_view subject, std::string_view body);

// Sends one text message now through the SMS gateway. Throws AppError with the
// sender's text ("sms not configured", the gateway's refusal).
void send_sms(const NotifyConfig& config, std::string_view to, std::string_view body);

}  // namespace tavrel::notify

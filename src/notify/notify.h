// Customer notifications: the settings and templates, the outbound message
// queue with its sender run, the ticket notices and appointment reminders
// that fill it, and the two senders (e-mail over SMTP, SMS through the
// gateway's REST interface).
//
// Locks: every operation that touches the database takes the connection lock
// for its own statement or transaction and releases it before returning. The
// sender run is guarded by one process-wide lock that is only ever tried, so
// a second run returns at once; it takes the connection lock separately for
// the batch read, each claim and each result, never across a send. The
// senders themselves hold no lock and must not be called with one held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "core/record.h"
#include "notify/notify_records.h"
#include "settings/config_records.h"

namespace tavrel::notify {

// ------------------------------------------------------------ settings and templates

// The stored value of a settings key, or none (a database error reads as
// none). Runs on a connection the caller has locked.
std::optional<std::string> read_setting(sql::Connection& c, std::string_view key);

// The notification settings; every default when nothing readable is stored. Never fails.
NotifyConfig load_config(DbState& db);
// Stores the settings as their compact JSON text. An empty SMTP password or
// SMS token keeps the one already stored; any other value replaces it. With
// `templates`, the template set is replaced in the same transaction: both are
// stored or neither.
void save_config(DbState& db, const NotifyConfig& config,
                 const std::optional<EventTemplates>& templates = std::nullopt);

// The three built-in templates: "received", "ready" and "reminder".
EventTemplates default_templates();
EventTemplate template_entry(std::string sms, std::string subject, std::string body);
// The built-in templates with the stored entries laid over them (a stored
// set with any unreadable entry is ignored whole). Never fails.
EventTemplates load_templates(DbState& db);
// Replaces the stored set whole; event keys are not checked.
void save_templates(DbState& db, const EventTemplates& templates);
std::optional<EventTemplate> reminder_template(const EventTemplates& templates);

using Variables = std::map<std::string, std::string>;
// Every "{name}" of a variable replaced by its value; other braces stay as written.
std::string render_template(std::string_view text, const Variables& vars);

// The stored shop name as it is ("our shop" when none is stored).
std::string shop_name(DbState& db);
// The same with "your shop" as the fallback (the test message).
std::string test_shop_name(DbState& db);

// ------------------------------------------------------------ the outbox

// The rows the module reads for itself (their field lists sit in the .cpp
// files that read them: they never cross the command boundary).
struct QueuedMessage {
  int64_t id = 0;
  std::string channel;
  std::string recipient;
  std::optional<std::string> subject;
  std::string body;
};

// How many sends a message gets at most, and how many messages one run takes.
inline constexpr int64_t kMaxAttempts = 6;
inline constexpr int64_t kBatchSize = 25;

void enqueue_message(DbState& db, int64_t customer_id, std::optional<int64_t> ticket_id, std::string_view channel,
                     std::string_view recipient, const std::optional<std::string>& subject, std::string_view body);

// The queued messages with attempts left, lowest id first, at most 25.
std::vector<QueuedMessage> queued_batch(DbState& db);
// Claims a message for sending: 'queued' with attempts left becomes 'sending'
// with one more attempt. False when the row was no longer claimable (another
// sender, in this process or another, took it first).
bool claim_message(DbState& db, int64_t id);
// Records a send's outcome on a row that is still 'sending' (none = sent).
// A failure goes back to 'queued', or to 'failed' once the row has had its
// last attempt. Returns false when the row was no longer 'sending'.
bool record_send_result(DbState& db, int64_t id, const std::optional<std::string>& failure);

// Delivers one message; none on success, else the failure text.
using SendFn = std::function<std::optional<std::string>(const NotifyConfig&, const QueuedMessage&)>;
// The delivery of the sender run: by the exact channel text, "sms" or "email"
// (an absent subject sent as the empty one); any other channel fails with
// "unknown channel".
std::optional<std::string> deliver(const NotifyConfig& config, const QueuedMessage& m);

// Wakes the notification sender, which then runs the outbox at once on its
// own thread; the commands that queue a notice call it instead of sending.
// Returns at once; with no sender registered the message waits for the next run.
void wake_sender();
// Registers what wake_sender() calls (the notification worker), or clears it (null).
void set_sender_wakeup(std::function<void()> wake);

// One sender run: returns at once when another run is in progress in this
// process. Throws AppError on a database failure (rows handled so far keep
// their new state). Each failed send writes one line to standard error with
// the message's id, its channel and the failure's kind, never the rest of the
// text (a server's answer may quote the address or the message).
void flush_outbox(DbState& db);
// The same run with another delivery (tests drive the run with it); with
// `go_on`, the run ends before the next message once it answers false.
void flush_outbox_with(DbState& db, const SendFn& send, const std::function<bool()>& go_on = {});
// What a failure's text says of itself before any server's words: the part
// before the first ": " ("network error", "permanent error (550)",
// "Twilio 400"), at most 120 characters.
std::string failure_kind(std::string_view failure);

// Start-up sweep: every message left 'sending' by an interrupted run becomes
// 'failed' with a note appended to its error, so it is never sent twice.
// Returns how many messages it failed.
int fail_interrupted_sends(DbState& db);

// Newest first (highest id), at most `limit` rows; one ticket's, or all.
std::vector<MessageEntry> list_messages(DbState& db, std::optional<int64_t> ticket_id, int64_t limit);

// ------------------------------------------------------------ notices and reminders

struct TicketNotifyContext {
  int64_t customer_id = 0;
  std::string customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_email;
  std::optional<std::string> asset_name;
  int64_t ticket_number = 0;
};

struct CustomerContact {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
};

struct DueAppointment {
  int64_t id = 0;
  int64_t customer_id = 0;
};

inline constexpr std::string_view kNoPhone = "This customer has no phone number.";
inline constexpr std::string_view kNoEmail = "This customer has no email address.";
inline constexpr std::string_view kDefaultDevice = "device";

// A contact detail counts only with a character that is not white space.
bool non_blank(const std::optional<std::string>& v);

// Where an automatic notice (a ticket's, an appointment's reminder) to a
// customer goes: by SMS when SMS is on and the customer has a phone, else by
// e-mail when e-mail is on and the customer has an address, else nowhere.
struct AutomaticRoute {
  std::string_view channel;  // "sms" or "email"
  std::string recipient;     // the phone or the address, as stored
};
std::optional<AutomaticRoute> automatic_route(const NotifyConfig& config, const std::optional<std::string>& phone,
                                              const std::optional<std::string>& email);

// Queues the customer's notice of a ticket event ("received", "ready", or any
// stored template's key) on a channel ("sms" or "email"); sends nothing.
// Throws AppError with the refusal texts, or a database error.
void queue_ticket_message(DbState& db, int64_t ticket_id, std::string_view channel, std::string_view event);
// Queues the automatic notice of a ticket event by automatic_route() under
// the settings `config`; false when it finds no route (nothing queued).
// Throws as queue_ticket_message.
bool queue_automatic_notice(DbState& db, const NotifyConfig& config, int64_t ticket_id, std::string_view event);

// The ticket with its customer (required) and item (optional), deletion marks ignored.
TicketNotifyContext ticket_context(DbState& db, int64_t ticket_id);
// Bookings due a reminder: live, not yet reminded, with a customer, booked or
// confirmed, starting between local time now and a day later.
std::vector<DueAppointment> appointments_due_reminder(DbState& db);
std::optional<CustomerContact> customer_contact(DbState& db, int64_t customer_id);
void mark_reminder_sent(DbState& db, int64_t appointment_id);
// The reminder message and the booking's mark, in one transaction.
void queue_reminder_message(DbState& db, int64_t customer_id, std::string_view channel, std::string_view recipient,
                            const std::optional<std::string>& subject, std::string_view body, int64_t appointment_id);
// Queues every due reminder (when the automatic reminders and a channel are on).
void queue_appointment_reminders(DbState& db);

// The notification worker's cycle: the due reminders, then one sender run;
// each step's failure writes one line to standard error and the round goes
// on. With `go_on`, nothing more starts once it answers false.
void worker_round(DbState& db, const std::function<bool()>& go_on = {});

// ------------------------------------------------------------ senders

// Sends one plain-text e-mail now through the configured mail server.
// Throws AppError with the sender's text ("email not configured", "bad
// recipient address", the server's refusal).
void send_email(const NotifyConfig& config, std::string_view to, std::string_view subject, std::string_view body);

// Sends one text message now through the SMS gateway. Throws AppError with the
// sender's text ("sms not configured", the gateway's refusal).
void send_sms(const NotifyConfig& config, std::string_view to, std::string_view body);

// Transport time-outs. The defaults are the product's; tests shorten them.
struct Timeouts {
  std::chrono::milliseconds smtp_step{60000};
  std::chrono::milliseconds smtp_total{120000};
  std::chrono::milliseconds sms_connect{30000};
  std::chrono::milliseconds sms_total{60000};
};
Timeouts timeouts();
void set_timeouts(const Timeouts& t);

}  // namespace tavrel::notify

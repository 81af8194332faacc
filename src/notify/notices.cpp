// Ticket notices and appointment reminders: picking the template, filling its
// placeholders and putting the finished message into the outbox. Sending is
// always left to the sender run.
#include <algorithm>
#include <cctype>

#include "diary/scheduling.h"
#include "notify/notify.h"

namespace tavrel::notify {

// Turns ticket events and coming appointments into queued messages. Ticket notices, by hand or
// automatic, meet in queue_notice, which gathers template, shop name and ticket context, renders
// the text and enqueues it. Automatic ones first pick a channel with automatic_route and stop
// quietly when there is none. Reminders loop over the due appointments and store each message
// together with the mark on its booking.
TAVREL_RECORD(TicketNotifyContext, REQ(customer_id), REQ(customer_name), OPT(customer_phone), OPT(customer_email),
              OPT(asset_name), REQ(ticket_number))
TAVREL_RECORD(CustomerContact, REQ(name), OPT(phone), OPT(email))
TAVREL_RECORD(DueAppointment, REQ(id), REQ(customer_id))

bool non_blank(const std::optional<std::string>& v) {
  // The unsigned char parameter matters: isspace is undefined for negative values, which bytes of
  // non-ASCII text can be as plain char. Null, "" and "  " all count as blank.
  return v && std::any_of(v->begin(), v->end(), [](unsigned char ch) { return !std::isspace(ch); });
}

TicketNotifyContext ticket_context(DbState& db, int64_t ticket_id) {
  auto ctx = db.with_conn([&](sql::Connection& c) {
    // The left join keeps tickets without an asset, with a null asset_name; an inner join would
    // report them as missing.
    return sql::one<TicketNotifyContext>(
        c,
        "SELECT c.id AS customer_id, c.name AS customer_name, c.phone AS customer_phone, "
        "c.email AS customer_email, a.name AS asset_name, t.number AS ticket_number "
        "FROM tickets t JOIN customers c ON c.id = t.customer_id LEFT JOIN assets a ON a.id = t.asset_id "
        "WHERE t.id = ?1",
        ticket_id);
  });
  if (!ctx) throw AppError::no_rows();
  return *ctx;
}

namespace {

struct Texts {
  std::optional<std::string> subject;
  std::string body;
};

// The message texts of one channel ("email" or "sms") from a template.
Texts render_for(std::string_view channel, const EventTemplate& t, const Variables& vars) {
  // Any channel but "email" gets the SMS text, so the caller must have ruled out unknown ones.
  if (channel == "email") return {render_template(t.email_subject, vars), render_template(t.email_body, vars)};
  return {std::nullopt, render_template(t.sms, vars)};
}

}  // namespace

std::optional<AutomaticRoute> automatic_route(const NotifyConfig& config, const std::optional<std::string>& phone,
                                              const std::optional<std::string>& email) {
  // SMS goes first: with both channels on and both contacts filled, only the phone is used. A
  // blank phone falls through to e-mail.
  if (config.sms_enabled && non_blank(phone)) return AutomaticRoute{"sms", *phone};
  if (config.email_enabled && non_blank(email)) return AutomaticRoute{"email", *email};
  return std::nullopt;
}

namespace {

// Queues the notice of `event` for the ticket on `channel`, with the refusals
// of a notice sent by hand; the ticket's context is read after the settings
// and the template when the caller has not read it already.
void queue_notice(DbState& db, const NotifyConfig& cfg, int64_t ticket_id, std::optional<TicketNotifyContext> known,
                  std::string_view channel, std::string_view event) {
  // The order of the checks decides which refusal the user sees: channel off, then no template,
  // then no contact. An unknown channel passes these two and is refused further down.
  if (channel == "email" && !cfg.email_enabled)
    throw AppError::message("Email isn't set up yet (Settings \u2192 Notifications).");
  if (channel == "sms" && !cfg.sms_enabled)
    throw AppError::message("SMS isn't set up yet (Settings \u2192 Notifications).");
  const EventTemplates templates = load_templates(db);
  auto tpl = templates.find(std::string(event));
  if (tpl == templates.end()) throw AppError::message("No template for that event.");
  const std::string shop = shop_name(db);
  // Moves the caller's context out when there is one, so known must not be read after this.
  const TicketNotifyContext ctx = known ? std::move(*known) : ticket_context(db, ticket_id);

  std::string recipient;
  if (channel == "sms") {
    if (!non_blank(ctx.customer_phone)) throw AppError::message(std::string(kNoPhone));
    recipient = *ctx.customer_phone;
  } else if (channel == "email") {
    if (!non_blank(ctx.customer_email)) throw AppError::message(std::string(kNoEmail));
    recipient = *ctx.customer_email;
  } else {
    throw AppError::message("Unknown channel.");
  }

  // A ticket without an asset gets the default device text, so the placeholder is still filled.
  const Variables vars{{"customer", ctx.customer_name},
                       {"shop", shop},
                       {"device", ctx.asset_name.value_or(std::string(kDefaultDevice))},
                       {"ticket", std::to_string(ctx.ticket_number)}};
  Texts texts = render_for(channel, tpl->second, vars);
  enqueue_message(db, ctx.customer_id, ticket_id, channel, recipient, texts.subject, texts.body);
}

}  // namespace

void queue_ticket_message(DbState& db, int64_t ticket_id, std::string_view channel, std::string_view event) {
  queue_notice(db, load_config(db), ticket_id, std::nullopt, channel, event);
}

bool queue_automatic_notice(DbState& db, const NotifyConfig& cfg, int64_t ticket_id, std::string_view event) {
  // Comes before the ticket is read, so with both channels off even an unknown ticket gives false
  // and no error.
  if (!cfg.sms_enabled && !cfg.email_enabled) return false;
  const TicketNotifyContext ctx = ticket_context(db, ticket_id);
  const auto route = automatic_route(cfg, ctx.customer_phone, ctx.customer_email);
  if (!route) return false;
  // Only the channel is handed on; queue_notice takes the recipient from the same context and so
  // arrives at the same one. A missing template still throws from here.
  queue_notice(db, cfg, ticket_id, ctx, route->channel, event);
  return true;
}

std::vector<DueAppointment> appointments_due_reminder(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    // Times are compared as text in local time, both ends included: at 09:00 today the window runs
    // to 09:00 tomorrow. An appointment that has started drops out even if no reminder was queued.
    return sql::collect<DueAppointment>(
        c,
        "SELECT id, customer_id FROM appointments "
        "WHERE deleted_at IS NULL AND reminder_sent = 0 AND customer_id IS NOT NULL "
        "AND status IN ('booked', 'confirmed') "
        "AND start_at >= datetime('now', 'localtime') AND start_at <= datetime('now', 'localtime', '+1 day')");
  });
}

std::optional<CustomerContact> customer_contact(DbState& db, int64_t customer_id) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::one<CustomerContact>(c, "SELECT name, phone, email FROM customers WHERE id = ?1", customer_id);
  });
}

void mark_reminder_sent(DbState& db, int64_t appointment_id) {
  db.with_conn([&](sql::Connection& c) { scheduling::mark_reminder_sent(c, appointment_id); });
}

void queue_reminder_message(DbState& db, int64_t customer_id, std::string_view channel, std::string_view recipient,
                            const std::optional<std::string>& subject, std::string_view body, int64_t appointment_id) {
  db.with_conn([&](sql::Connection& c) {
    // One transaction for both writes: a message without the mark would be queued again next
    // round, and a mark without the message would lose the reminder.
    in_transaction(c, [&] {
      sql::exec(c,
                "INSERT INTO messages (customer_id, ticket_id, channel, recipient, subject, body) "
                "VALUES (?1, NULL, ?2, ?3, ?4, ?5)",
                customer_id, channel, recipient, subject, body);
      scheduling::mark_reminder_sent(c, appointment_id);
    });
  });
}

void queue_appointment_reminders(DbState& db) {
  const NotifyConfig cfg = load_config(db);
  // The cheap exits come first, so a shop with reminders off never queries its appointments.
  if (!cfg.auto_notify_appointment || (!cfg.sms_enabled && !cfg.email_enabled)) return;
  const std::vector<DueAppointment> due = appointments_due_reminder(db);
  if (due.empty()) return;
  const auto tpl = reminder_template(load_templates(db));
  if (!tpl) return;
  const std::string shop = shop_name(db);

  for (const DueAppointment& a : due) {
    auto contact = customer_contact(db, a.customer_id);
    if (!contact) continue;  // stays due; looked at again next round
    const auto route = automatic_route(cfg, contact->phone, contact->email);
    if (!route) {
      // Nobody to tell: the booking is marked so it is not looked at again.
      try {
        // A failed mark is swallowed so that the other appointments still get their turn; this one
        // stays due.
        mark_reminder_sent(db, a.id);
      } catch (const std::exception&) {
      }
      continue;
    }
    // Only these two placeholders have values here, unlike in ticket notices.
    const Variables vars{{"customer", contact->name}, {"shop", shop}};
    Texts texts = render_for(route->channel, *tpl, vars);
    queue_reminder_message(db, a.customer_id, route->channel, route->recipient, texts.subject, texts.body, a.id);
  }
}

}  // namespace tavrel::notify

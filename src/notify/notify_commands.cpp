// Notification commands: the settings and templates (owners), which channels
// are on, a ticket's notice sent by hand and its message log, and the test
// message sent at once outside the queue.
#include "commands/registry.h"
#include "core/text.h"
#include "notify/notify.h"

namespace tavrel::commands {

namespace {
void check_events(const EventTemplates& templates) {
  for (const auto& [event, _] : templates) text::check(event, text::short_text("Event"));
}
}  // namespace

void register_notify_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard repairs = guard::area("repairs");

  def_read<>(t, "get_notify_config", both, guard::owner(), {},
             [](Ctx& c) { return config::notify_config_view(notify::load_config(c.db())); });

  // The settings card saves its accounts and its templates in one call, so a
  // refusal of either leaves both as they were.
  def<NotifyConfig, std::optional<EventTemplates>>(
      t, "save_notify_config", both, guard::owner(), {"config", "templates"},
      [](Ctx& c, NotifyConfig cfg, std::optional<EventTemplates> templates) {
        if (templates) check_events(*templates);
        notify::save_config(c.db(), cfg, templates);
      });

  def_read<>(t, "notify_channels", both, guard::signed_in(), {},
             [](Ctx& c) { return config::notify_channels(notify::load_config(c.db())); });

  def_read<>(t, "get_notify_templates", {Svc::db}, guard::none(), {},
             [](Ctx& c) { return notify::load_templates(c.db()); });

  def<EventTemplates>(t, "save_notify_templates", both, guard::owner(), {"templates"},
                      [](Ctx& c, EventTemplates templates) {
                        check_events(templates);
                        notify::save_templates(c.db(), templates);
                      });

  def<int64_t, std::string, std::string>(t, "notify_ticket", both, repairs, {"ticketId", "channel", "event"},
                                         [](Ctx& c, int64_t ticket_id, std::string channel, std::string event) {
                                           notify::queue_ticket_message(c.db(), ticket_id, channel, event);
                                           // Sent by the background sender; the outcome shows in the message log.
                                           notify::wake_sender();
                                         });

  def_read<std::optional<int64_t>, std::optional<int64_t>>(
      t, "list_messages", both, repairs, {"ticketId", "limit"},
      [](Ctx& c, std::optional<int64_t> ticket_id, std::optional<int64_t> limit) {
        return notify::list_messages(c.db(), ticket_id, limit.value_or(100));
      });

  def_read<std::string, std::string>(t, "send_test_notification", both, guard::owner(), {"channel", "recipient"},
                                     [](Ctx& c, std::string channel, std::string recipient) {
                                       const NotifyConfig cfg = notify::load_config(c.db());
                                       const std::string shop = notify::test_shop_name(c.db());
                                       const std::string body =
                                           "Test message from " + shop + " \u2014 notifications are working.";
                                       if (channel == "sms")
                                         notify::send_sms(cfg, recipient, body);
                                       else if (channel == "email")
                                         notify::send_email(cfg, recipient, "Test \u2014 " + shop, body);
                                       else
                                         throw AppError::message("unknown channel");
                                     })
      .waits_on_service = true;
}

}  // namespace tavrel::commands

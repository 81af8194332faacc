// Attachment commands: a sign-in is all they need, and removal also the delete action.
#include "commands/registry.h"
#include "repairs/attachments.h"

namespace tavrel::commands {

// Binds three command names to the attachments functions; the handlers only pass on the database
// and their arguments, so size limits and soft deletion are enforced there.
void register_attachment_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};

  // Names, template types and lambda parameters follow one order, so change them together.
  def<std::string, int64_t, std::string, std::optional<std::string>>(
      t, "add_attachment", both, guard::signed_in(),
      {short_text("entityType", "Record type"), "entityId", "data", short_text("caption", "Caption")},
      [](Ctx& c, std::string entity_type, int64_t entity_id, std::string data, std::optional<std::string> caption) {
        // Returns the new row's id, or throws when the record's live total would pass its limit.
        return attachments::add_attachment(c.db(), entity_type, entity_id, data, caption);
      });

  def_read<std::string, int64_t>(t, "list_attachments", both, guard::signed_in(), {"entityType", "entityId"},
                                 [](Ctx& c, std::string entity_type, int64_t entity_id) {
                                   return attachments::list_attachments(c.db(), entity_type, entity_id);
                                 });

  // The row stays, stamped as deleted, and stops counting towards that limit.
  def<int64_t>(t, "delete_attachment", both, guard::action("", "delete"), {"id"},
               [](Ctx& c, int64_t id) { attachments::delete_attachment(c.db(), id); });
}

}  // namespace tavrel::commands

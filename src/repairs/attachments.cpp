// Attachments of any record, kept as data URLs.
#include "repairs/attachments.h"

namespace tavrel::attachments {

int64_t add_attachment(DbState& db, const std::string& entity_type, int64_t entity_id, const std::string& data,
                       const std::optional<std::string>& caption) {
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "INSERT INTO attachments (entity_type, entity_id, data, caption) VALUES (?1, ?2, ?3, ?4)");
    s.bind_all(entity_type, entity_id, data, caption).run();
    return c.last_insert_rowid();
  });
}

std::vector<Attachment> list_attachments(DbState& db, const std::string& entity_type, int64_t entity_id) {
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "SELECT id, data, caption, created_at FROM attachments "
                "WHERE entity_type = ?1 AND entity_id = ?2 AND deleted_at IS NULL ORDER BY id");
    s.bind_all(entity_type, entity_id);
    std::vector<Attachment> out;
    while (s.step()) out.push_back(Attachment{s.int64(0), s.text(1), s.opt_text(2), s.text(3)});
    return out;
  });
}

void delete_attachment(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "UPDATE attachments SET deleted_at = datetime('now') WHERE id = ?1");
    s.bind(1, id).run();
  });
}

}  // namespace tavrel::attachments

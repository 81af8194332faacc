// Attachments of any record, kept as data URLs.
#include "repairs/attachments.h"

#include "core/pictures.h"

namespace tavrel::attachments {

int64_t add_attachment(DbState& db, const std::string& entity_type, int64_t entity_id, const std::string& data,
                       const std::optional<std::string>& caption) {
  pictures::check_size(data, pictures::kRecordLimitMb);
  return db.with_conn([&](sql::Connection& c) {
    // The record's live attachments with this one stay within their limit;
    // data URLs are ASCII, so their length is their size.
    const int64_t held = sql::one<int64_t>(c,
                                           "SELECT COALESCE(SUM(length(data)), 0) FROM attachments "
                                           "WHERE entity_type = ?1 AND entity_id = ?2 AND deleted_at IS NULL",
                                           entity_type, entity_id)
                             .value_or(0);
    if (static_cast<size_t>(held) + data.size() > pictures::kAttachmentsPerRecordMb * pictures::kMegabyte)
      throw AppError::message(std::string(pictures::kRecordFull));
    sql::exec(c, "INSERT INTO attachments (entity_type, entity_id, data, caption) VALUES (?1, ?2, ?3, ?4)", entity_type,
              entity_id, data, caption);
    return c.last_insert_rowid();
  });
}

std::vector<Attachment> list_attachments(DbState& db, const std::string& entity_type, int64_t entity_id) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<Attachment>(c,
                                    "SELECT id, data, caption, created_at FROM attachments "
                                    "WHERE entity_type = ?1 AND entity_id = ?2 AND deleted_at IS NULL ORDER BY id",
                                    entity_type, entity_id);
  });
}

void delete_attachment(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    // Matched by id alone: again on a deleted row renews the time; an unknown id changes nothing.
    sql::exec(c, "UPDATE attachments SET deleted_at = datetime('now') WHERE id = ?1", id);
  });
}

}  // namespace tavrel::attachments

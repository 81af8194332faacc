// Photos and other files attached to any record, named by an entity type and
// an entity id, stored in the database as data URLs. Nothing ties the entity
// id to another table's row, and no value is checked but the picture's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db_state.h"
#include "repairs/ticket_records.h"

namespace tavrel::attachments {

// Inserts the row exactly as given; answers its id. A data URL over
// pictures::kRecordLimitMb is refused first, and one that would take the
// entity's live attachments past pictures::kAttachmentsPerRecordMb with
// pictures::kRecordFull.
int64_t add_attachment(DbState& db, const std::string& entity_type, int64_t entity_id, const std::string& data,
                       const std::optional<std::string>& caption);
// The live attachments of exactly that entity type and id, oldest first.
std::vector<Attachment> list_attachments(DbState& db, const std::string& entity_type, int64_t entity_id);
// Soft delete (again on a deleted row renews the time); an unknown id changes nothing.
void delete_attachment(DbState& db, int64_t id);

}  // namespace tavrel::attachments

// Job templates: named sets of lines (parts and labour of a common job) that
// the screens copy into a sale, quote or invoice. Saved as a whole with their
// lines, soft-deleted, listed by name.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/db_state.h"
#include "documents/document_records.h"

namespace tavrel::templates {

// New template's id: the template and its lines in list order, in one
// transaction. Values are stored as received (names not trimmed, the count
// of lines, quantities and prices checked only against the bounds of
// core/money.h, before anything is written: "This template has too many
// lines (at most 1,000)."); a failing line leaves nothing.
int64_t create_template(DbState& db, const NewTemplate& input);

// Replaces name, note and every line, in one transaction, after the checks of
// create_template. No check that the
// template exists: a missing id fails on its first line's reference and
// changes nothing, or without lines changes nothing at all.
void update_template(DbState& db, int64_t id, const NewTemplate& input);

// Soft delete; the lines stay. A missing id changes nothing.
void delete_template(DbState& db, int64_t id);

// The live template with its lines in their saved order; none when there is
// no such template or it is deleted.
std::optional<TemplateDetail> get_template(DbState& db, int64_t id);

// Active, live templates by name in byte order, each with its line count and
// the unrounded sum of qty x unit price over its lines.
std::vector<TemplateSummary> list_templates(DbState& db);

}  // namespace tavrel::templates

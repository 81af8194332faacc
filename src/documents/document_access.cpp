// The permission area of a document's kind.
#include "documents/document_access.h"

#include <string>

#include "documents/documents.h"

namespace tavrel::documents {

std::string_view area_of_kind(std::string_view kind) { return kind == "quote" ? "quotes" : "invoices"; }

void require_document_area(DbState& db, const SessionState& s, int64_t document_id) {
  std::string kind = document_kind(db, document_id);
  session::require_area(s, area_of_kind(kind));
}

}  // namespace tavrel::documents

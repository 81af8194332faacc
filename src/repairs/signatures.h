// Intake and collection signatures of repairs (at most one of each kind per
// repair) and the terms texts shown above them (setting sign.terms).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "repairs/ticket_records.h"
#include "settings/config_records.h"

namespace tavrel::signatures {

struct NewSignature {
  int64_t ticket_id = 0;
  std::string kind;  // SignatureKind
  std::string signer_name;
  std::string terms;
  std::string image;
};

// New signature's id. Replaces the ticket's signature of that kind in one
// transaction, so a failed replacement keeps the old one. The signer's name is
// stored without surrounding white space; the rest as given. An image over
// pictures::kRecordLimitMb is refused before anything is written.
int64_t add_signature(DbState& db, const NewSignature& s);

// The ticket's signatures, lowest id first.
std::vector<Signature> list_signatures(DbState& db, int64_t ticket_id);

// Removes the row for good; false when no signature has that id.
bool delete_signature(DbState& db, int64_t id);

// The built-in terms; {shop} stands for the business name.
SignatureTerms default_terms();

// The stored terms when both texts read, otherwise both built-in texts. Never fails.
SignatureTerms get_signature_terms(DbState& db);

// Stores the JSON text of a SignatureTerms under sign.terms, as given.
void save_signature_terms(DbState& db, std::string_view json_text);

}  // namespace tavrel::signatures

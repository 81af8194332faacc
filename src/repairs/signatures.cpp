// Signatures of repairs and their terms.
#include "repairs/signatures.h"

#include "core/pictures.h"
#include "core/text.h"
#include "settings/settings.h"

namespace tavrel::signatures {

// Each function reaches the database through with_conn, and adding does its size check and
// trimming before that, so an oversized image never opens a transaction. The terms take a separate
// path through the settings: saving stores the text unread, and reading hands whatever was stored,
// together with the built-in texts, to load_signature_terms.
int64_t add_signature(DbState& db, const NewSignature& s) {
  pictures::check_size(s.image, pictures::kRecordLimitMb);
  const std::string name(text::trim_white_space(s.signer_name));
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      // Deletes nothing on a first signature. A replacement is a new row: with intake 1 and pickup
      // 2, signing intake again gives id 3, and the list then runs 2, 3.
      sql::exec(c, "DELETE FROM signatures WHERE ticket_id = ?1 AND kind = ?2", s.ticket_id, s.kind);
      sql::exec(c, "INSERT INTO signatures (ticket_id, kind, signer_name, terms, image) VALUES (?1, ?2, ?3, ?4, ?5)",
                s.ticket_id, s.kind, name, s.terms, s.image);
      return c.last_insert_rowid();
    });
  });
}

std::vector<Signature> list_signatures(DbState& db, int64_t ticket_id) {
  return db.with_conn([&](sql::Connection& c) {
    // The columns must stay in the declared order of Signature; several neighbours are texts, so a
    // swap would go unnoticed.
    return sql::collect<Signature>(c,
                                   "SELECT id AS id, ticket_id AS ticket_id, kind AS kind,\n"
                                   "       signer_name AS signer_name, terms AS terms, image AS image,\n"
                                   "       signed_at AS signed_at\n"
                                   "  FROM signatures WHERE ticket_id = ?1 ORDER BY id",
                                   ticket_id);
  });
}

bool delete_signature(DbState& db, int64_t id) {
  return db.with_conn(
      [&](sql::Connection& c) { return sql::exec(c, "DELETE FROM signatures WHERE id = ?1", id) == 1; });
}

SignatureTerms default_terms() {
  return {
      "I authorise {shop} to carry out the repair described above. I understand that a diagnostic fee may "
      "apply, that data loss can occur during repair, and that the quoted price may change if further faults "
      "are found (I will be contacted first). Devices not collected within 60 days may be sold to recover costs.",
      "I confirm I have collected my device from {shop} and am satisfied with the repair carried out.",
  };
}

SignatureTerms get_signature_terms(DbState& db) {
  std::optional<std::string> stored;
  try {
    stored = db.with_conn([](sql::Connection& c) { return settings::get_setting(c, config::kSignatureTermsKey); });
  } catch (const AppError&) {
    stored.reset();
  }
  return config::load_signature_terms(stored, default_terms());
}

// Text that does not read as terms is accepted here and shows up later as the built-in texts.
void save_signature_terms(DbState& db, std::string_view json_text) {
  db.with_conn([&](sql::Connection& c) { settings::set_setting(c, config::kSignatureTermsKey, json_text); });
}

}  // namespace tavrel::signatures

// Signature commands: a repair's drop-off and collection signatures, and the
// terms texts shown above them.
#include "commands/registry.h"
#include "core/text.h"
#include "repairs/signatures.h"

namespace tavrel::commands {

// Enters each command in the table with the services it needs, its guard, its argument names and a
// handler that takes the arguments in that same order. The handlers check what the caller sent and
// leave storage to the signatures functions.
void register_signature_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};

  def_read<>(t, "get_signature_terms", {Svc::db}, guard::none(), {},
             [](Ctx& c) { return signatures::get_signature_terms(c.db()); });

  // The terms arrive as a record and are turned back into JSON, so the stored keys follow the
  // record's order, not the caller's.
  def<SignatureTerms>(t, "save_signature_terms", both, guard::owner(), {"terms"}, [](Ctx& c, SignatureTerms terms) {
    signatures::save_signature_terms(c.db(), rec::to_json(terms));
  });

  def<int64_t, std::string, std::string, std::string, std::string>(
      t, "add_signature", both, guard::area("repairs"),
      {"ticketId", "kind", short_text("signerName", "Name"), long_text("terms", "Terms"), "image"},
      [](Ctx& c, int64_t ticket_id, std::string kind, std::string signer_name, std::string terms, std::string image) {
        if (kind != "intake" && kind != "pickup") throw AppError::message("Unknown signature type.");
        // Trimming here only tests for emptiness; add_signature trims again for the stored value.
        if (text::trim_white_space(signer_name).empty()) throw AppError::message("A name is required.");
        if (!image.starts_with("data:image/")) throw AppError::message("No signature was drawn.");
        // The braces fill NewSignature by position, and its last four fields are all strings, so a
        // swapped pair would still compile.
        return signatures::add_signature(
            c.db(), {ticket_id, std::move(kind), std::move(signer_name), std::move(terms), std::move(image)});
      });

  def_read<int64_t>(t, "list_signatures", both, guard::area("repairs"), {"ticketId"},
                    [](Ctx& c, int64_t ticket_id) { return signatures::list_signatures(c.db(), ticket_id); });

  def<int64_t>(t, "delete_signature", both, guard::action("repairs", "delete"), {"id"},
               [](Ctx& c, int64_t id) { signatures::delete_signature(c.db(), id); });
}

}  // namespace tavrel::commands

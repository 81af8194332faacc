// Quote and invoice commands, the job-template and line-item suggestion
// commands, and the booking-to-repair command.
//
// A command on a stored document takes its permission area from the kind
// stored with it (quotes for a quote, invoices otherwise), read before the
// session is looked at; create and list take it from the kind they are sent.
#include "commands/registry.h"
#include "documents/conversions.h"
#include "documents/document_access.h"
#include "documents/documents.h"
#include "documents/suggestions.h"
#include "documents/templates.h"
#include "settings/settings.h"
#include "staff/audit.h"

namespace tavrel::commands {

namespace {

// Registers each command in the table with its name, services, guard, argument names and a handler
// that does the work through the documents, templates and suggestions modules. Where the area
// depends on a document's kind, the handler makes that check itself as its first step, then checks
// the discount or delete action and the lines, and only then writes. Commands whose needs are
// known at registration state them in the guard, and their handlers go straight to the work.
// Refusals are thrown, so a step that throws keeps the later ones from running.
void require_discount_action(Ctx& c, const NewDocument& doc) {
  if (doc.discount > 0) session::require_action(c.session(), "discount");
}

// Stops at the first bad line. A price of 0 passes but a quantity of 0 doesn't, and a document
// with no lines passes.
void check_lines(const NewDocument& doc) {
  for (const auto& it : doc.items)
    if (it.unit_price < 0 || it.qty <= 0)
      throw AppError::message("line prices can't be negative and quantities must be greater than zero");
}

}  // namespace

void register_document_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  // The area isn't known until a document's kind is, so handlers registered with this guard have
  // to call require_area or require_document_area before anything else.
  const Guard by_kind = guard::custom("area of the document's kind");

  def<NewDocument>(t, "create_document", both, by_kind, {"doc"}, [](Ctx& c, NewDocument doc) {
    // Comes before the kind is validated. "Quote" isn't "quote", so it asks for the invoices area:
    // someone without that area gets the area refusal, and others get the message about the kind.
    session::require_area(c.session(), documents::area_of_kind(doc.kind));
    require_discount_action(c, doc);
    if (doc.kind != "quote" && doc.kind != "invoice") throw AppError::message("kind must be quote or invoice");
    check_lines(doc);
    bool after_discount = settings::tax_after_discount(c.db());
    // The creator is whoever is signed in, whatever the caller sent.
    doc.employee_id = session::current_employee_id(c.session());
    return documents::create_document(c.db(), doc, after_discount);
  });

  def<int64_t, NewDocument>(t, "update_document", both, by_kind, {"id", "doc"},
                            [](Ctx& c, int64_t id, NewDocument doc) {
                              // The stored kind decides, not doc.kind, so sending a different kind
                              // can't move the check to another area.
                              documents::require_document_area(c.db(), c.session(), id);
                              require_discount_action(c, doc);
                              check_lines(doc);
                              // Read again on each update, so an edit is worked out under the
                              // shop's present tax rule and not the one in force at creation.
                              bool after_discount = settings::tax_after_discount(c.db());
                              documents::update_document(c.db(), id, doc, after_discount);
                            });

  def<int64_t>(t, "delete_document", both, by_kind, {"id"}, [](Ctx& c, int64_t id) {
    documents::require_document_area(c.db(), c.session(), id);
    session::require_action(c.session(), "delete");
    std::string kind;
    // The kind has to be read before the deletion, since a deleted document no longer gives one.
    // It serves only as the audit detail, so an error here leaves it empty and delete_document
    // decides the outcome.
    try {
      kind = documents::document_kind(c.db(), id);
    } catch (const AppError&) {
      kind.clear();
    }
    documents::delete_document(c.db(), id);
    // Runs after the deletion, so a refusal, such as for an invoice with payments, throws first
    // and leaves no entry.
    audit::record_action(c.db(), c.session(), "delete_document", "document", id, kind);
  });

  def_read<int64_t>(t, "get_document", both, by_kind, {"id"}, [](Ctx& c, int64_t id) {
    documents::require_document_area(c.db(), c.session(), id);
    return documents::get_document(c.db(), id);
  });

  def_read<std::string, std::optional<std::string>, std::optional<int64_t>>(
      t, "list_documents", both, by_kind, {"kind", "status", "ticketId"},
      [](Ctx& c, std::string kind, std::optional<std::string> status, std::optional<int64_t> ticket_id) {
        // Any kind but "quote" needs invoices here too. An unknown kind such as "receipt" isn't
        // refused; it gives an empty list.
        session::require_area(c.session(), documents::area_of_kind(kind));
        return documents::list_documents(c.db(), kind, status, ticket_id);
      });

  def<int64_t, std::string>(t, "set_document_status", both, by_kind, {"id", short_text("status", "Status")},
                            [](Ctx& c, int64_t id, std::string status) {
                              documents::require_document_area(c.db(), c.session(), id);
                              documents::set_document_status(c.db(), id, status);
                            });

  def<int64_t, std::string, double>(t, "record_document_payment", both, by_kind, {"documentId", "method", "amount"},
                                    [](Ctx& c, int64_t id, std::string method, double amount) {
                                      documents::require_document_area(c.db(), c.session(), id);
                                      documents::record_document_payment(c.db(), id, method, amount);
                                    });

  // Making a record in another area needs that area too: a repair from a
  // document, an invoice from a quote.
  def<int64_t, std::optional<int64_t>>(
      t, "document_to_ticket", both, guard::custom("area of the document's kind, then repairs"),
      {"documentId", "createdBy"}, [](Ctx& c, int64_t id, std::optional<int64_t> created_by) {
        // Needs two areas: first the one of the stored kind, then repairs. The sent createdBy goes
        // through acting_employee, by which a signed-in employee is recorded as creator whatever
        // was sent.
        documents::require_document_area(c.db(), c.session(), id);
        session::require_area(c.session(), "repairs");
        return documents::document_to_ticket(c.db(), id, acting_employee(c, created_by));
      });

  // An invoice's id gets through the area checks and is refused by the conversion itself with "not
  // a quote".
  def<int64_t>(t, "convert_quote_to_invoice", both, guard::custom("area of the document's kind, then invoices"),
               {"quoteId"}, [](Ctx& c, int64_t id) {
                 documents::require_document_area(c.db(), c.session(), id);
                 session::require_area(c.session(), "invoices");
                 return documents::convert_quote_to_invoice(c.db(), id);
               });

  // Both areas are fixed, so the guard can name them and the handler has no check of its own.
  // Unlike the document commands, the session is therefore looked at before the booking is read.
  def<int64_t, std::optional<int64_t>>(
      t, "appointment_to_ticket", both, guard::areas("appointments", "repairs"), {"appointmentId", "createdBy"},
      [](Ctx& c, int64_t id, std::optional<int64_t> created_by) {
        return documents::appointment_to_ticket(c.db(), id, acting_employee(c, created_by));
      });

  // Templates: owners write them; reading them and the suggestions needs a sign-in.
  def<NewTemplate>(t, "create_template", both, guard::owner(), {"input"},
                   [](Ctx& c, NewTemplate input) { return templates::create_template(c.db(), input); });

  def<int64_t, NewTemplate>(
      t, "update_template", both, guard::owner(), {"id", "input"},
      [](Ctx& c, int64_t id, NewTemplate input) { templates::update_template(c.db(), id, input); });

  def<int64_t>(t, "delete_template", both, guard::owner(), {"id"},
               [](Ctx& c, int64_t id) { templates::delete_template(c.db(), id); });

  def_read<int64_t>(t, "get_template", both, guard::signed_in(), {"id"},
                    [](Ctx& c, int64_t id) { return templates::get_template(c.db(), id); });

  def_read<>(t, "list_templates", both, guard::signed_in(), {},
             [](Ctx& c) { return templates::list_templates(c.db()); });

  def_read<std::string, std::optional<int64_t>>(
      t, "line_item_suggestions", both, guard::signed_in(), {"query", "limit"},
      [](Ctx& c, std::string query, std::optional<int64_t> limit) {
        // A limit that is absent or sent as null becomes 8.
        return suggestions::line_item_suggestions(c.db(), query, limit.value_or(8));
      });
}

}  // namespace tavrel::commands

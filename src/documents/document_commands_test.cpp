// The quote, invoice, template and suggestion commands through the
// dispatcher: the area taken from the stored kind before the session is
// looked at, the discount and delete actions, the command's own checks, the
// signed-in employee as creator, the audit entry, owner-only template writes.
#include <gtest/gtest.h>

#include "documents/documents_test_shop.h"
#include "settings/settings.h"
#include "staff/audit.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::document;
using testing::DocumentShop;
using testing::line;

using testing::kNoRows;
// The tests send JSON arguments to commands by name and compare the answer, either "ok" or the
// refusal's exact text, with what a caller should see. CommandShop provides one quote and one
// invoice, and as_tech replaces the session, so a test can go through several permission sets on
// the same records. Many checks depend on order: a call with two faults shows by its answer which
// check ran first. Where a refusal must change nothing, the tests compare table dumps, row counts
// or the audit list.
const std::string kNotSignedIn = "Not signed in.";
const std::string kAction = "You're not allowed to do that \xE2\x80\x94 ask an owner.";
const std::string kOwner = "This action requires an Owner sign-in.";

struct CommandShop : DocumentShop {
  int64_t quote = 0, invoice = 0;
  // The quote is created first and gets id 1, the invoice id 2, and each takes 1001 in its own
  // number series. The quote has a customer and the invoice has none; later tests need that
  // difference to get a ticket from one and a refusal from the other.
  CommandShop() {
    auto q = document("quote", {line("Screen", 1, 100)});
    q.customer_id = ann;
    quote = create(q);
    invoice = create(document("invoice", {line("Screen", 1, 100)}));
  }
  // A technician whose permissions are exactly `perms`.
  void as_tech(json perms = json::object()) { app.sign_in_as(tech, "technician", std::move(perms)); }
  // The returned value is lost here; tests that need an id or a record use app.ok instead.
  std::string answer(std::string_view name, const json& args) {
    auto a = app.call(name, args);
    return a.ok ? "ok" : a.error();
  }
};

// The record's own fields use snake_case, such as unit_price, while the command arguments around
// it use camelCase, such as ticketId.
json doc_json(const std::string& kind, double discount = 0, json items = json::array()) {
  return {{"kind", kind}, {"discount", discount}, {"items", std::move(items)}};
}
json item_json(double qty, double price) {
  return {{"description", "Labour"}, {"kind", "service"}, {"qty", qty}, {"unit_price", price}, {"taxable", true}};
}

TEST(DocumentCommands, TheStoredKindIsReadBeforeTheSessionAndDecidesTheArea) {
  CommandShop s;
  int64_t gone = s.create(document("quote"));
  documents::delete_document(*s.app.db, gone);
  const json no_invoices = {{"invoices", false}};
  // The 0 is a placeholder that the lambda below replaces with a real id.
  struct Case {
    const char* name;
    json args;
  } on_stored[] = {
      {"get_document", {{"id", 0}}},
      {"update_document", {{"id", 0}, {"doc", doc_json("quote")}}},
      {"set_document_status", {{"id", 0}, {"status", "sent"}}},
      {"record_document_payment", {{"documentId", 0}, {"method", "cash"}, {"amount", 1}}},
      {"document_to_ticket", {{"documentId", 0}}},
      {"convert_quote_to_invoice", {{"quoteId", 0}}},
      {"delete_document", {{"id", 0}}},
  };
  // Each of these calls is refused, so the same quote and invoice serve all seven commands,
  // delete_document included.
  for (auto c : on_stored) {
    auto with = [&](int64_t id) {
      json a = c.args;
      // Sets whichever id argument the command has, so one loop can drive commands that name it
      // differently.
      a[a.contains("id") ? "id" : a.contains("documentId") ? "documentId" : "quoteId"] = id;
      return a;
    };
    // With nobody signed in, a missing or deleted document still answers no rows, while an
    // existing one gets as far as the sign-in check. That difference shows the kind is read first.
    s.app.session.set(std::nullopt);
    EXPECT_EQ(s.answer(c.name, with(999)), kNoRows) << c.name;
    EXPECT_EQ(s.answer(c.name, with(gone)), kNoRows) << c.name;
    EXPECT_EQ(s.answer(c.name, with(s.invoice)), kNotSignedIn) << c.name;
    s.as_tech(no_invoices);
    EXPECT_EQ(s.answer(c.name, with(s.invoice)), "You don't have access to invoices.") << c.name;
    s.as_tech({{"quotes", false}});
    EXPECT_EQ(s.answer(c.name, with(s.quote)), "You don't have access to quotes.") << c.name;
  }
  // The kind sent to create and list decides there: "Quote" is not a quote.
  s.as_tech(no_invoices);
  EXPECT_EQ(s.answer("create_document", {{"doc", doc_json("Quote")}}), "You don't have access to invoices.");
  EXPECT_EQ(s.answer("list_documents", {{"kind", "receipt"}}), "You don't have access to invoices.");
  EXPECT_EQ(s.answer("list_documents", {{"kind", "quote"}}), "ok");
  // With the area granted, the unknown kinds part ways: create refuses the kind, list just finds
  // nothing.
  s.as_tech();
  EXPECT_EQ(s.answer("create_document", {{"doc", doc_json("Quote")}}), "kind must be quote or invoice");
  EXPECT_EQ(s.app.ok("list_documents", {{"kind", "receipt"}}), json::array());
}

TEST(DocumentCommands, DiscountActionOnlyAboveZeroThenTheLineRule) {
  CommandShop s;
  s.as_tech({{"action.discount", false}});
  const std::string lines_rule = "line prices can't be negative and quantities must be greater than zero";
  struct Case {
    double discount;
    json items;
    std::string want;
  } cases[] = {
      {0, json::array(), "ok"},
      {-1, json::array({item_json(1, 0)}), "ok"},
      {0.01, json::array(), kAction},
      {0.01, json::array({item_json(0, 1)}), kAction},  // the action before the lines
      {0, json::array({item_json(1, 5), item_json(0, 5)}), lines_rule},
      {0, json::array({item_json(-1, 5)}), lines_rule},
      {0, json::array({item_json(1, -0.01)}), lines_rule},
  };
  // Create and update must give the same answer for each case. The update works on one invoice
  // throughout, since its earlier contents don't affect these checks.
  for (const auto& c : cases) {
    EXPECT_EQ(s.answer("create_document", {{"doc", doc_json("invoice", c.discount, c.items)}}), c.want)
        << c.discount << " " << c.items.dump();
    EXPECT_EQ(s.answer("update_document", {{"id", s.invoice}, {"doc", doc_json("invoice", c.discount, c.items)}}),
              c.want)
        << c.discount << " " << c.items.dump();
  }
  // The same 0.01 goes through once the action is no longer denied, so the refusals above came
  // from the permission alone.
  s.as_tech();
  EXPECT_EQ(s.answer("create_document", {{"doc", doc_json("invoice", 0.01)}}), "ok");
}

TEST(DocumentCommands, CreateTakesTheSignedInEmployeeAndTheShopsTaxRule) {
  CommandShop s;
  ShopSettings shop = settings::get_settings(*s.app.db);
  // Turned on so that the discount lowers the taxed amount; the figures below depend on it.
  shop.tax_after_discount = true;
  settings::save_settings(*s.app.db, shop);
  s.as_tech();
  json doc = {
      {"kind", "quote"},
      {"employee_id", s.owner},
      {"discount", 10},
      {"tax_rate", 0.2},
      {"items",
       json::array(
           {item_json(2, 50),
            {{"description", "Case"}, {"kind", "product"}, {"qty", 1}, {"unit_price", 20}, {"taxable", false}}})}};
  int64_t id = s.app.ok("create_document", {{"doc", doc}}).get<int64_t>();
  EXPECT_EQ(s.count("SELECT employee_id FROM documents WHERE id = " + std::to_string(id)), s.tech);
  json got = s.app.ok("get_document", {{"id", id}});
  EXPECT_EQ(got["number"], 1002);
  // The lines are 100 taxed and 20 untaxed, 120 in all. The taxed part bears 100/120 of the
  // discount of 10, or 8.33, leaving 91.67; at 0.2 that is 18.33. The total is 120 - 10 + 18.33 =
  // 128.33. Taxing before the discount would give 20 and 130.
  EXPECT_DOUBLE_EQ(got["tax"].get<double>(), 18.33);
  EXPECT_DOUBLE_EQ(got["total"].get<double>(), 128.33);

  // Update: the stored kind stays whatever the record says.
  doc["kind"] = "invoice";
  s.app.ok("update_document", {{"id", id}, {"doc", doc}});
  EXPECT_EQ(s.app.ok("get_document", {{"id", id}})["kind"], "quote");
}

TEST(DocumentCommands, DeleteNeedsTheActionAndAuditsOnlyWhatItDeleted) {
  CommandShop s;
  s.as_tech({{"action.delete", false}});
  EXPECT_EQ(s.answer("delete_document", {{"id", s.quote}}), kAction);
  s.as_tech();
  // A recorded payment is what makes the deletion of this invoice fail below.
  ASSERT_EQ(s.pay(s.invoice, 10), "ok");
  EXPECT_EQ(s.answer("delete_document", {{"id", s.invoice}}),
            "This invoice has payments recorded and can't be deleted.");
  EXPECT_EQ(s.answer("delete_document", {{"id", s.quote}}), "ok");
  // The second try ends at the area check, because a deleted document has no kind to read.
  EXPECT_EQ(s.answer("delete_document", {{"id", s.quote}}), kNoRows);
  auto entries = audit::list_audit(*s.app.db, 10);
  // Of the four attempts, one lacked the action, one met a payment and one found nothing; only the
  // deletion that went through left an entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "delete_document");
  EXPECT_EQ(entries[0].entity, "document");
  EXPECT_EQ(entries[0].entity_id, std::to_string(s.quote));
  // The kind was read before the deletion, so it is still there for the detail.
  EXPECT_EQ(entries[0].detail, "quote");
}

TEST(DocumentCommands, PaymentsConversionsAndTicketsPassTheirRefusalsThrough) {
  CommandShop s;
  s.as_tech();
  EXPECT_EQ(s.answer("record_document_payment", {{"documentId", s.quote}, {"method", "cash"}, {"amount", 5}}),
            "payments apply to invoices only");
  const std::string before = s.dump("documents");
  // The database itself rejects this method. Only the start of the message is compared, by rfind
  // at position 0, since the rest is the database's own wording.
  EXPECT_EQ(s.answer("record_document_payment", {{"documentId", s.invoice}, {"method", "cheque"}, {"amount", 5}})
                .rfind("database error: ", 0),
            0u);
  EXPECT_EQ(s.dump("documents"), before);
  // The payment refused below is otherwise valid, so the answer can come only from the void
  // status.
  s.app.ok("set_document_status", {{"id", s.invoice}, {"status", "void"}});
  EXPECT_EQ(s.answer("record_document_payment", {{"documentId", s.invoice}, {"method", "cash"}, {"amount", 5}}),
            "invoice is void");
  EXPECT_EQ(s.answer("convert_quote_to_invoice", {{"quoteId", s.invoice}}), "not a quote");
  // Documents 1 and 2 are the fixture's, and the refused calls before this added none, so the new
  // invoice is 3.
  EXPECT_EQ(s.app.ok("convert_quote_to_invoice", {{"quoteId", s.quote}}).get<int64_t>(), 3);
  EXPECT_EQ(s.answer("document_to_ticket", {{"documentId", s.invoice}}), "document has no customer");

  // The creator is the signed-in employee whatever createdBy says.
  int64_t t = s.app.ok("document_to_ticket", {{"documentId", s.quote}, {"createdBy", s.owner}}).get<int64_t>();
  EXPECT_EQ(s.count("SELECT created_by FROM tickets WHERE id = " + std::to_string(t)), s.tech);
  // Making a ticket from a document writes nothing to the messages table.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages"), 0);
}

TEST(DocumentCommands, BookingToTicketNeedsTheDiaryAreaAndRecordsTheSignedInCreator) {
  CommandShop s;
  int64_t b = s.insert("INSERT INTO appointments (customer_id, title, start_at, end_at) VALUES (" +
                       std::to_string(s.ann) + ", 'Screen', '2025-05-06 10:00', '2025-05-06 11:00')");
  // The owner is sent as creator on purpose; the ticket must still record the technician who is
  // signed in.
  const json args = {{"appointmentId", b}, {"createdBy", s.owner}};
  EXPECT_EQ(s.answer("appointment_to_ticket", args), kNotSignedIn);
  s.as_tech({{"appointments", false}});
  EXPECT_EQ(s.answer("appointment_to_ticket", args), "You don't have access to appointments.");
  s.as_tech();
  int64_t t = s.app.ok("appointment_to_ticket", args).get<int64_t>();
  EXPECT_EQ(s.count("SELECT created_by FROM tickets WHERE id = " + std::to_string(t)), s.tech);
  // With access granted, the refusal for an unknown booking comes from the conversion and not from
  // the guard.
  EXPECT_EQ(s.answer("appointment_to_ticket", {{"appointmentId", 999}}), "appointment not found");
}

TEST(DocumentCommands, MakingARecordInAnotherAreaNeedsThatAreaToo) {
  struct Case {
    const char* name;
    const char* denied;
    json args;  // "booking" stands for the appointment's id
  };
  const std::vector<Case> cases = {
      {"convert_quote_to_invoice", "invoices", {{"quoteId", "quote"}}},
      {"document_to_ticket", "repairs", {{"documentId", "quote"}}},
      {"appointment_to_ticket", "repairs", {{"appointmentId", "booking"}}},
  };
  // A new shop for each case, so the ticket count starts at 0 and no earlier conversion can hide a
  // write.
  for (const auto& c : cases) {
    CommandShop s;
    const int64_t booking = s.insert("INSERT INTO appointments (customer_id, title, start_at, end_at) VALUES (" +
                                     std::to_string(s.ann) + ", 'Screen', '2025-05-06 10:00', '2025-05-06 11:00')");
    json args = c.args;
    // Each value is a placeholder: "quote" becomes the quote's id, anything else the booking's.
    for (auto& [key, value] : args.items()) value = value == "quote" ? s.quote : booking;
    const std::string before = s.dump("documents") + s.dump("appointments");
    // Only the area of the record to be made is denied. The source's own area stays open, so the
    // refusal has to come from the second check.
    s.as_tech({{c.denied, false}});
    EXPECT_EQ(s.answer(c.name, args), std::string("You don't have access to ") + c.denied + ".") << c.name;
    EXPECT_EQ(s.dump("documents") + s.dump("appointments"), before) << c.name;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 0) << c.name;
    // With the area the same call makes its record.
    s.as_tech();
    EXPECT_EQ(s.answer(c.name, args), "ok") << c.name;
  }
}

TEST(TemplateCommands, OwnersWriteSignedInEmployeesRead) {
  CommandShop s;
  const json input = {{"name", "Battery"}, {"items", json::array({item_json(1, 30)})}};
  // The first round has nobody signed in, the second a manager with the settings permission. Both
  // get the same owner message, so no lesser role or permission is enough.
  for (bool signed_in : {false, true}) {
    if (signed_in) s.app.sign_in_as(s.tech, "manager", {{"settings", true}});
    EXPECT_EQ(s.answer("create_template", {{"input", input}}), kOwner);
    EXPECT_EQ(s.answer("update_template", {{"id", 1}, {"input", input}}), kOwner);
    EXPECT_EQ(s.answer("delete_template", {{"id", 1}}), kOwner);
  }
  s.app.session.set(std::nullopt);
  // One set of arguments serves all three commands, each of which answers with the sign-in
  // refusal.
  for (const char* read : {"list_templates", "get_template", "line_item_suggestions"})
    EXPECT_EQ(s.answer(read, {{"id", 1}, {"query", ""}}), kNotSignedIn) << read;

  s.app.sign_in_as(s.owner, "owner");
  int64_t id = s.app.ok("create_template", {{"input", input}}).get<int64_t>();
  s.app.ok("update_template", {{"id", id}, {"input", input}});
  s.as_tech();
  EXPECT_EQ(s.app.ok("list_templates").size(), 1u);
  EXPECT_EQ(s.app.ok("get_template", {{"id", id}})["items"].size(), 1u);
  s.app.sign_in_as(s.owner, "owner");
  // Deleting a template that doesn't exist succeeds with a null result, unlike a document, which
  // answers no rows.
  EXPECT_TRUE(s.app.ok("delete_template", {{"id", 999}}).is_null());
  s.app.ok("delete_template", {{"id", id}});
  // Reading a deleted template gives null and not an error.
  EXPECT_TRUE(s.app.ok("get_template", {{"id", id}}).is_null());
}

TEST(TemplateCommands, SuggestionsTakeEightWhenNoLimitIsSent) {
  CommandShop s;
  json items = json::array();
  // 25 different descriptions, more than both 8 and 20, so the sizes below are set by the limit
  // and not by a lack of matches.
  for (int i = 0; i < 25; ++i)
    items.push_back({{"description", "Line " + std::to_string(i)},
                     {"kind", "custom"},
                     {"qty", 1},
                     {"unit_price", i},
                     {"taxable", true}});
  s.as_tech();
  s.app.ok("create_document", {{"doc", doc_json("quote", 0, items)}});
  EXPECT_EQ(s.app.ok("line_item_suggestions", {{"query", "Line"}}).size(), 8u);
  // An explicit null counts as no limit sent.
  EXPECT_EQ(s.app.ok("line_item_suggestions", {{"query", "Line"}, {"limit", nullptr}}).size(), 8u);
  EXPECT_EQ(s.app.ok("line_item_suggestions", {{"query", "Line"}, {"limit", 20}}).size(), 20u);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// A repair's invoice is found however many newer invoices the shop has made:
// the full list stops at the newest 300, the repair's own list does not.
TEST(DocumentCommands, ARepairsInvoicesAreFoundByItsTicketHoweverOld) {
  CommandShop s;
  // Inserted directly, because the test needs only a ticket id for the invoice to point at.
  int64_t ticket = s.insert("INSERT INTO tickets (number, customer_id, status_key) VALUES (7, ?1, 'intake')", s.ann);
  s.exec("UPDATE documents SET ticket_id = ?1 WHERE id = ?2", ticket, s.invoice);
  // Adds invoices 5001 to 5300 after the fixture's one, enough to fill the list of 300 and push
  // the older invoice out.
  s.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO documents (kind, number, status, subtotal, total) SELECT 'invoice', 5000 + i, 'draft', 1, 1 FROM n");
  s.app.sign_in_as(s.owner, "owner");
  auto all = s.app.ok("list_documents", {{"kind", "invoice"}});
  EXPECT_EQ(all.size(), 300u);
  // The shop now has 301 invoices, and the one missing from the full list is the repair's.
  for (const auto& d : all) EXPECT_NE(d["id"], s.invoice);

  struct Case {
    json args;
    std::vector<int64_t> ids;
  };
  // "all" filters no more than leaving the status out, "paid" excludes the draft, and a different
  // kind or the next ticket id finds nothing. The ticket filter therefore adds to the others and
  // doesn't replace them.
  const std::vector<Case> cases = {
      {{{"kind", "invoice"}, {"ticketId", ticket}}, {s.invoice}},
      {{{"kind", "invoice"}, {"ticketId", ticket}, {"status", "draft"}}, {s.invoice}},
      {{{"kind", "invoice"}, {"ticketId", ticket}, {"status", "all"}}, {s.invoice}},
      {{{"kind", "invoice"}, {"ticketId", ticket}, {"status", "paid"}}, {}},
      {{{"kind", "quote"}, {"ticketId", ticket}}, {}},
      {{{"kind", "invoice"}, {"ticketId", ticket + 1}}, {}},
  };
  // The ids are compared as a whole list, so an extra invoice would fail the case just as a
  // missing one would.
  for (const auto& c : cases) {
    std::vector<int64_t> ids;
    for (const auto& d : s.app.ok("list_documents", c.args)) ids.push_back(d["id"].get<int64_t>());
    EXPECT_EQ(ids, c.ids) << c.args.dump();
  }
}

}  // namespace
}  // namespace tavrel

// Quote to invoice, and a document or a booking to a repair ticket: what is
// copied, the refusals, and that a failure at any step leaves nothing.
#include <gtest/gtest.h>

#include "documents/conversions.h"
#include "documents/documents_test_shop.h"
#include "repairs/tickets.h"

namespace tavrel {
namespace {

using testing::document;
using testing::DocumentShop;
using testing::line;

using testing::kNoRows;

// The tests convert records in a fixture shop's database and read the result back through the
// document, ticket and SQL helpers. The fixtures build on one another: ConversionShop adds a
// detailed quote, TicketShop the ticket readers, BookingShop the appointments. Failure tests dump
// the tables, make a chosen write fail with a trigger, run the conversion and compare the dumps,
// so a partial write would show as a difference. The number counters are compared as well, since
// they start at 1000 and must not move on a failure.
struct ConversionShop : DocumentShop {
  // The lines come to 89, 60 and 0.25, with a discount of 5 and a tax rate of 0.2. Product,
  // customer, employee, note and valid_until are all set, so a test can tell a field that was
  // carried over from one that was left behind.
  int64_t quote_with_lines() {
    auto q = document(
        "quote",
        {line("Screen", 1, 89, true, "part"), line("Labour", 1.5, 40, false, "service"), line("Glue", 2, 0.125)}, 5,
        0.2);
    q.items[0].product_id = product;
    q.customer_id = ann;
    q.employee_id = tech;
    q.note = "Customer accepted by phone";
    q.valid_until = "2025-03-01";
    return create(q);
  }
  // Gives the outcome as text and drops the new invoice's id, so it suits the refusal and failure
  // tests; a test that needs the id calls the conversion itself.
  std::string convert(int64_t id) {
    return outcome([&] { documents::convert_quote_to_invoice(*app.db, id); });
  }
};

TEST(QuoteToInvoice, CopiesTheQuoteIntoTheNextDraftInvoiceAndMarksTheQuote) {
  ConversionShop s;
  // These take invoice numbers 1001 to 1004, which is why the converted invoice is expected to be
  // 1005.
  for (int i = 0; i < 4; ++i) s.create(document("invoice"));
  int64_t quote = s.quote_with_lines();
  // A status other than draft shows that the invoice starts as "draft" by itself and doesn't
  // inherit the quote's.
  documents::set_document_status(*s.app.db, quote, "sent");
  // The shop's tax setting or prices moving on changes nothing copied.
  s.exec("UPDATE products SET price = 120");
  int64_t inv = documents::convert_quote_to_invoice(*s.app.db, quote);

  auto q = s.get(quote), i = s.get(inv);
  EXPECT_EQ(q.status, "converted");
  EXPECT_EQ(q.converted_to_id, inv);
  EXPECT_EQ(i.kind, "invoice");
  EXPECT_EQ(i.number, 1005);
  EXPECT_EQ(i.status, "draft");
  EXPECT_EQ(i.customer_id, s.ann);
  EXPECT_EQ(i.note, q.note);
  // The quote had valid_until set, so an empty value here shows that it isn't carried over.
  EXPECT_FALSE(i.valid_until);
  EXPECT_FALSE(i.due_at);
  EXPECT_FALSE(i.converted_to_id);
  EXPECT_DOUBLE_EQ(i.amount_paid, 0);
  EXPECT_DOUBLE_EQ(i.subtotal, q.subtotal);
  EXPECT_DOUBLE_EQ(i.discount, q.discount);
  EXPECT_DOUBLE_EQ(i.tax, q.tax);
  EXPECT_EQ(i.tax_rate, 0.2);  // the rate its tax was worked at, as on the quote
  EXPECT_DOUBLE_EQ(i.total, q.total);
  // An ASSERT, because the loop below indexes three items and would read past the end of a shorter
  // list.
  ASSERT_EQ(i.items.size(), 3u);
  // Comparing position by position checks the order of the lines as well as their content.
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(rec::to_json(i.items[n]), rec::to_json(q.items[n])) << n;
  }
  // The quote's creator stays the invoice's employee.
  EXPECT_EQ(s.count("SELECT employee_id FROM documents WHERE id = " + std::to_string(inv)), s.tech);
  EXPECT_EQ(s.counter("invoice_number"), 1005);
}

// A quote stored while a document kept a negative discount (which counted as
// 0) becomes an invoice of the same figures with a discount of 0, so they
// add up to its total.
TEST(QuoteToInvoice, AnOldQuotesNegativeDiscountIsZeroOnItsInvoice) {
  ConversionShop s;
  int64_t quote = s.create(document("quote", {line("Labour", 1, 10)}, 0, 0.1));
  // Written straight to the column, so subtotal 10, tax 1 and total 11 stay as they were worked
  // out with no discount.
  s.exec("UPDATE documents SET discount = -5 WHERE id = ?1", quote);
  auto i = s.get(documents::convert_quote_to_invoice(*s.app.db, quote));
  EXPECT_DOUBLE_EQ(i.subtotal, 10);
  // max(-5, 0) gives 0, and 10 - 0 + 1 matches the total of 11. Copying the -5 would make the
  // figures add up to 16.
  EXPECT_DOUBLE_EQ(i.discount, 0);
  EXPECT_DOUBLE_EQ(i.tax, 1);
  EXPECT_DOUBLE_EQ(i.total, 11);
  // The conversion writes only the quote's status, pointer and update time, so its stored discount
  // stays.
  EXPECT_DOUBLE_EQ(s.get(quote).discount, -5);
}

TEST(QuoteToInvoice, ASecondConversionMakesAFurtherInvoiceAndRefusalsChangeNothing) {
  ConversionShop s;
  int64_t quote = s.quote_with_lines();
  int64_t first = documents::convert_quote_to_invoice(*s.app.db, quote);
  int64_t second = documents::convert_quote_to_invoice(*s.app.db, quote);
  EXPECT_NE(first, second);
  EXPECT_EQ(s.get(quote).converted_to_id, second);
  EXPECT_EQ(s.get(second).number, 1002);

  int64_t gone = s.quote_with_lines();
  documents::delete_document(*s.app.db, gone);
  // Taken after the deletion, so that the comparison at the end covers the refused conversions and
  // nothing else.
  const std::string docs = s.dump("documents");
  EXPECT_EQ(s.convert(first), "not a quote");
  EXPECT_EQ(s.convert(gone), kNoRows);
  EXPECT_EQ(s.convert(999), kNoRows);
  EXPECT_EQ(s.dump("documents"), docs);
}

TEST(QuoteToInvoice, AFailureHalfwayLeavesNoInvoiceNoLinesNoNumberAndTheQuoteUnchanged) {
  ConversionShop s;
  int64_t quote = s.quote_with_lines();
  const std::string docs = s.dump("documents"), items = s.dump("document_items");
  // The table already holds the quote's three lines, so the threshold starts at 3. With cut 2 it
  // is 5: two copies go in and the third fails. Each round can start from 3 again only because the
  // round before was rolled back.
  for (int cut : {0, 1, 2}) {
    // The copy of the lines fails on line `cut` (inside one INSERT ... SELECT).
    s.fail_insert_after("document_items", 3 + cut);
    EXPECT_EQ(s.convert(quote), "database error: injected failure") << cut;
    s.stop_failing("document_items");
  }
  // The mark on the quote fails after the invoice and its lines went in.
  s.exec(
      "CREATE TEMP TRIGGER fail_mark BEFORE UPDATE OF converted_to_id ON documents"
      " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  EXPECT_EQ(s.convert(quote), "database error: injected failure");
  // Has to go before the last conversion of this test, which is meant to succeed.
  s.exec("DROP TRIGGER temp.fail_mark");

  EXPECT_EQ(s.dump("documents"), docs);
  EXPECT_EQ(s.dump("document_items"), items);
  // Four failed attempts each drew a number inside their transaction and gave it back, so the
  // conversion below gets 1001.
  EXPECT_EQ(s.counter("invoice_number"), 1000);
  EXPECT_EQ(s.get(documents::convert_quote_to_invoice(*s.app.db, quote)).number, 1001);
}

// ------------------------------------------------------------------ to a repair

struct TicketShop : ConversionShop {
  // The inner optional is a NULL fault, the outer one a missing row; value() throws when there is
  // no such ticket.
  std::optional<std::string> fault(int64_t ticket) {
    return app.db->with_conn([&](sql::Connection& c) {
      return sql::one<std::optional<std::string>>(c, "SELECT reported_fault FROM tickets WHERE id = ?1", ticket)
          .value();
    });
  }
  int64_t created_by(int64_t ticket) {
    return count("SELECT created_by FROM tickets WHERE id = " + std::to_string(ticket));
  }
  std::string to_ticket(int64_t id) {
    return outcome([&] { documents::document_to_ticket(*app.db, id, tech); });
  }
};

TEST(DocumentToTicket, TheFaultIsTheNoteOrTheDocumentsNameAndEachCallMakesATicket) {
  TicketShop s;
  int64_t with_note = s.quote_with_lines();
  auto bare = document("quote");
  bare.customer_id = s.bob;
  int64_t plain_quote = s.create(bare);
  bare.kind = "invoice";
  // Quotes and invoices are numbered apart. These three take invoices 1001 to 1003, so the plain
  // invoice is 1004 while the plain quote is 1002, after the one with a note.
  for (int i = 0; i < 3; ++i) s.create(document("invoice"));
  int64_t plain_invoice = s.create(bare);

  struct Case {
    int64_t id;
    std::string fault;
    int64_t customer;
  } cases[] = {
      {with_note, "Customer accepted by phone", s.ann},
      {plain_quote, "From quote #1002", s.bob},
      {plain_invoice, "From invoice #1004", s.bob},
  };
  for (const auto& c : cases) {
    int64_t t = documents::document_to_ticket(*s.app.db, c.id, s.tech);
    EXPECT_EQ(s.fault(t), c.fault);
    EXPECT_EQ(s.created_by(t), s.tech);
    auto view = tickets::get_ticket(*s.app.db, t);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->customer_id, c.customer);
    // The conversion sets only customer, fault and creator, so priority, asset and assignee are
    // what a new ticket has by default.
    EXPECT_EQ(view->priority, "normal");
    EXPECT_FALSE(view->asset_id);
    EXPECT_FALSE(view->assigned_employee_id);
    EXPECT_EQ(s.get(c.id).ticket_id, t);
  }
  // Again: a second ticket, and the document points at it.
  int64_t again = documents::document_to_ticket(*s.app.db, with_note, s.tech);
  EXPECT_EQ(s.get(with_note).ticket_id, again);
  // Three from the table of cases and one from the repeat.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 4);
  // No status changes on the document.
  EXPECT_EQ(s.get(with_note).status, "draft");
}

TEST(DocumentToTicket, RefusalsAndFailuresLeaveNoTicketAndNoLink) {
  TicketShop s;
  int64_t nobody = s.create(document("quote"));
  int64_t quote = s.quote_with_lines();
  int64_t gone = s.quote_with_lines();
  documents::delete_document(*s.app.db, gone);
  const std::string docs = s.dump("documents");

  EXPECT_EQ(s.to_ticket(nobody), "document has no customer");
  EXPECT_EQ(s.to_ticket(gone), "document not found");
  EXPECT_EQ(s.to_ticket(999), "document not found");
  // The link fails after the ticket went in: the ticket goes too.
  s.exec(
      "CREATE TEMP TRIGGER fail_link BEFORE UPDATE OF ticket_id ON documents"
      " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  EXPECT_EQ(s.to_ticket(quote), "database error: injected failure");
  s.exec("DROP TRIGGER temp.fail_link");
  // No initial status: the ticket creator's refusal.
  s.exec("UPDATE ticket_statuses SET is_initial = 0");
  EXPECT_EQ(s.to_ticket(quote), "no initial status configured");

  EXPECT_EQ(s.dump("documents"), docs);
  // Ticket, events and number are undone together, both when the link fails after the insert and
  // when the creator itself refuses.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events"), 0);
  EXPECT_EQ(s.counter("ticket_number"), 1000);
}

struct BookingShop : TicketShop {
  // Inserted directly with tech as its employee. The spaces around the title are there to show
  // whether the fault is trimmed.
  int64_t booking(std::optional<int64_t> customer, const std::string& status = "booked") {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::exec(c,
                "INSERT INTO appointments (customer_id, employee_id, title, start_at, end_at, status)\n"
                "VALUES (?1, ?2, ' Battery swap ', '2025-05-06 10:00', '2025-05-06 11:00', ?3)",
                customer, tech, status);
      return c.last_insert_rowid();
    });
  }
  // Gives status and ticket id in one string, such as "arrived 1"; an unlinked booking has 0 in
  // place of the id.
  std::string appointment(int64_t id) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt st(c, "SELECT status, COALESCE(ticket_id, 0) FROM appointments WHERE id = ?1");
      st.bind(1, id);
      st.step();
      return st.text(0) + " " + st.text(1);
    });
  }
  // Passes the owner as creator, not the booking's employee, so creator and assignee can't be
  // mistaken for each other.
  std::string from_booking(int64_t id) {
    return outcome([&] { documents::appointment_to_ticket(*app.db, id, owner); });
  }
};

TEST(BookingToTicket, TheTitleBecomesTheFaultTheEmployeeTheAssigneeAndTheBookingArrives) {
  BookingShop s;
  int64_t b = s.booking(s.ann, "cancelled");
  int64_t t = documents::appointment_to_ticket(*s.app.db, b, s.owner);
  EXPECT_EQ(s.fault(t), " Battery swap ");
  EXPECT_EQ(s.created_by(t), s.owner);
  auto view = tickets::get_ticket(*s.app.db, t);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->customer_id, s.ann);
  EXPECT_EQ(view->assigned_employee_id, s.tech);
  EXPECT_EQ(s.appointment(b), "arrived " + std::to_string(t));
  // The repeat isn't refused: it makes another ticket and moves the booking's link to it.
  int64_t again = documents::appointment_to_ticket(*s.app.db, b, s.owner);
  EXPECT_EQ(s.appointment(b), "arrived " + std::to_string(again));
}

TEST(BookingToTicket, RefusalsAndFailuresLeaveNoTicketAndTheBookingAsItWas) {
  BookingShop s;
  int64_t nobody = s.booking(std::nullopt);
  int64_t b = s.booking(s.ann);
  int64_t gone = s.booking(s.ann);
  s.exec("UPDATE appointments SET deleted_at = datetime('now') WHERE id = " + std::to_string(gone));
  // The deletion mark is already in this dump, so any later difference comes from the calls below.
  const std::string before = s.dump("appointments");

  EXPECT_EQ(s.from_booking(nobody), "appointment has no customer");
  EXPECT_EQ(s.from_booking(gone), "appointment not found");
  EXPECT_EQ(s.from_booking(999), "appointment not found");
  s.exec(
      "CREATE TEMP TRIGGER fail_link BEFORE UPDATE OF ticket_id ON appointments"
      " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  EXPECT_EQ(s.from_booking(b), "database error: injected failure");
  s.exec("DROP TRIGGER temp.fail_link");

  EXPECT_EQ(s.dump("appointments"), before);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 0);
  EXPECT_EQ(s.counter("ticket_number"), 1000);
}

}  // namespace
}  // namespace tavrel

// The global search through its command: the blank query, the hit of each
// kind, the limit per kind and the order of kinds, matching by numbers and
// wildcards, deleted and archived rows, and hits dropped by area.
#include "reports/search.h"

#include <gtest/gtest.h>

#include "reports/reports_fixture.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::ReportShop;

// The sublabel is optional so that a JSON null, meaning no second line, stays distinct from an
// empty text.
struct Hit {
  std::string kind, label;
  std::optional<std::string> sublabel;
  std::string route, area;
};

// Keeps the order of the answer, which the tests compare position by position. The null check
// comes before the conversion because a JSON null cannot be read as a string.
std::vector<Hit> hits_of(const json& answer) {
  std::vector<Hit> out;
  for (const auto& h : answer)
    out.push_back({h["kind"], h["label"],
                   h["sublabel"].is_null() ? std::nullopt : std::optional<std::string>(h["sublabel"]), h["route"],
                   h["area"]});
  return out;
}

std::vector<std::string> kinds_of(const json& answer) {
  std::vector<std::string> out;
  for (const auto& h : answer) out.push_back(h["kind"]);
  return out;
}

struct SearchShop : ReportShop {
  // The number is the caller's and does not come from next_number, so documents leave the ticket
  // numbers undisturbed. Without a customer the search can find the document by its number alone.
  int64_t document(const std::string& kind, int64_t number, std::optional<int64_t> customer, bool deleted = false) {
    return insert(
        "INSERT INTO documents (kind, number, customer_id, deleted_at) VALUES (?1, ?2, ?3, "
        "CASE WHEN ?4 THEN datetime('now') END)",
        kind, number, customer, deleted);
  }
  // The start is bound to both start_at and end_at, so the appointment has no length. The search
  // reads only the start.
  int64_t appointment(const std::string& title, const std::string& start, std::optional<int64_t> customer,
                      std::optional<std::string> notes = std::nullopt, bool deleted = false) {
    return insert(
        "INSERT INTO appointments (title, notes, start_at, end_at, customer_id, deleted_at) VALUES "
        "(?1, ?2, ?3, ?3, ?4, CASE WHEN ?5 THEN datetime('now') END)",
        title, notes, start, customer, deleted);
  }
  // Without a limit the argument is left out altogether, so the command's own default applies; the
  // limit test below expects six hits of each kind from it.
  json search(const std::string& q, std::optional<int64_t> limit = std::nullopt) {
    json args = {{"query", q}};
    if (limit) args["limit"] = *limit;
    return app.ok("search", args);
  }
};

TEST(Search, BlankQueryAnswersEmptyWithoutReading) {
  // The blank queries run with a table dropped, so an empty answer shows that the search was never
  // started.
  SearchShop s;
  // A query that reached the database would now fail.
  s.insert("DROP TABLE appointments");
  // The last text is a no-break space in UTF-8, so blank covers more than the ASCII white space.
  for (const char* q : {"", "   ", " \t\n ", "\xC2\xA0"}) {
    EXPECT_EQ(s.search(q), json::array()) << q;
    EXPECT_EQ(s.search(q, 3), json::array()) << q;
  }
  // The control for the loop above: a query with text does reach the missing table, and the
  // failure of that last kind discards the hits of the kinds before it.
  EXPECT_EQ(s.app.err("search", {{"query", "ann"}}), "database error: no such table: appointments");
  // With nobody signed in even a blank query is refused, so the session has to be checked before
  // the shortcut for blank text.
  s.app.session.set(std::nullopt);
  EXPECT_EQ(s.app.err("search", {{"query", "  "}}), "Not signed in.");
}

TEST(Search, EachKindOfHit) {
  SearchShop s;
  int64_t ann = s.customer("Zed Ann", "555 0100");
  // A phone of spaces counts as absent, so the e-mail address takes its place in the second line.
  int64_t spaces = s.customer("Zed Blank phone", "   ", "bp@example.com");
  int64_t none = s.customer("Zed Nobody");
  int64_t t1 = s.ticket(ann, "2024-01-01 10:00:00", "intake", std::nullopt, false, "Zed cracked screen");
  // The fault is blank, so this ticket is found through its customer's name and its hit has no
  // second line.
  int64_t t2 = s.ticket(none, "2024-01-02 10:00:00", "intake", std::nullopt, false, "  ");
  s.product("Zed cable", 1, 2, 0, 0, true, false, std::string("ZC-1"));
  // The blank sku gives no second line, and the barcode is never shown in its place.
  s.product("Zed fuse", 1, 2, 0, 0, true, false, std::string(" "), std::string("zed-barcode"));
  int64_t q = s.document("quote", 7, std::nullopt);
  int64_t inv = s.document("invoice", 8, ann);
  s.appointment("Zed pickup", "2024-03-10 14:30", ann);
  // Neither the title nor a customer holds the word, so only the notes can find this appointment.
  s.appointment("Visit", "2024-03-11 09:00", std::nullopt, std::string("for Zed"));

  // Quote 7 has no customer, so only its number finds it.
  const std::vector<Hit> want = {
      {"customer", "Zed Ann", "555 0100", "/customers/" + std::to_string(ann), "customers"},
      {"customer", "Zed Blank phone", "bp@example.com", "/customers/" + std::to_string(spaces), "customers"},
      {"customer", "Zed Nobody", std::nullopt, "/customers/" + std::to_string(none), "customers"},
      {"repair", "#1002 \xC2\xB7 Zed Nobody", std::nullopt, "/tickets/" + std::to_string(t2), "repairs"},
      {"repair", "#1001 \xC2\xB7 Zed Ann", "Zed cracked screen", "/tickets/" + std::to_string(t1), "repairs"},
      {"product", "Zed cable", "ZC-1", "/inventory", "inventory"},
      {"product", "Zed fuse", std::nullopt, "/inventory", "inventory"},
      {"invoice", "Invoice #8", "Zed Ann", "/invoices/" + std::to_string(inv), "invoices"},
      {"appointment", "Visit", "2024-03-11", "/calendar", "appointments"},
      {"appointment", "Zed pickup", "2024-03-10 \xC2\xB7 Zed Ann", "/calendar", "appointments"},
  };
  // The limit of 20 is above the number of rows of each kind, so every match is returned and the
  // whole list can be compared.
  auto got = hits_of(s.search("zed", 20));
  // Stops the test on a wrong size, since the loop below indexes `got` by the positions of `want`.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].label, want[i].label) << i;
    EXPECT_EQ(got[i].sublabel, want[i].sublabel) << i;
    EXPECT_EQ(got[i].route, want[i].route) << i;
    EXPECT_EQ(got[i].area, want[i].area) << i;
  }

  // No other searched text here contains a 7: the tickets are 1001 and 1002 and the invoice is 8.
  auto quote = hits_of(s.search("7"));
  ASSERT_EQ(quote.size(), 1u);
  EXPECT_EQ(quote[0].label, "Quote #7");
  EXPECT_EQ(quote[0].route, "/quotes/" + std::to_string(q));
  EXPECT_EQ(quote[0].area, "quotes");
  EXPECT_FALSE(quote[0].sublabel);
}

TEST(Search, AtMostTheLimitOfEachKindInTheFixedOrder) {
  SearchShop s;
  // Eight rows of each kind exceed the default limit of six, so every kind is cut. Quotes and
  // invoices alternate but share one limit, being one kind of query.
  for (int i = 0; i < 8; ++i) {
    int64_t c = s.customer("Alan " + std::to_string(i));
    s.ticket(c, "2024-01-01 10:00:00");
    s.product("Adapter " + std::to_string(i));
    s.document(i % 2 ? "quote" : "invoice", 100 + i, c);
    s.appointment("Call " + std::to_string(i), "2024-03-1" + std::to_string(i) + " 09:00", c);
  }
  // Documents are missing because their block mixes two kinds and is checked on its own.
  // Appointments, the fifth block, therefore sit at index 3.
  const std::vector<std::string> order = {"customer", "repair", "product", "appointment"};
  auto six = s.search("a");
  ASSERT_EQ(six.size(), 30u);
  auto kinds = kinds_of(six);
  // Each block holds six hits, so hit i of block k is at k * 6 + i: the third appointment, with k
  // = 4 and i = 2, is at 26.
  for (size_t k = 0; k < 5; ++k)
    for (size_t i = 0; i < 6; ++i) {
      const std::string& kind = kinds[k * 6 + i];
      if (k == 3)
        EXPECT_TRUE(kind == "quote" || kind == "invoice") << kind;
      else
        EXPECT_EQ(kind, order[k < 3 ? k : 3]) << k << " " << i;
    }
  // Customers and products by name, tickets and documents newest first, appointments latest start first.
  EXPECT_EQ(six[0]["label"], "Alan 0");
  // The eighth ticket took number 1008 and has the highest id, so it leads its block, which starts
  // at 6.
  EXPECT_EQ(six[6]["label"], "#1008 \xC2\xB7 Alan 7");
  EXPECT_EQ(six[12]["label"], "Adapter 0");
  EXPECT_EQ(six[18]["label"], "Quote #107");
  EXPECT_EQ(six[24]["label"], "Call 7");
  EXPECT_EQ(s.search("a", 2).size(), 10u);
  // A percent sign works as a wildcard and matches rows of all five kinds, one hit for each.
  EXPECT_EQ(s.search("%", 1).size(), 5u);
  EXPECT_EQ(s.search("Alan 3", 50).size(), 4u);  // customer, ticket, document, appointment
}

TEST(Search, MatchingRules) {
  SearchShop s;
  // The phone contains 100, so the query "100" below finds this customer as well as tickets and an
  // invoice.
  int64_t abc = s.customer("abc", "020 1004");
  s.customer("a_c");
  s.customer("Gone ab", std::nullopt, std::nullopt, true);
  int64_t gone = s.customer("Deleted Dora", std::nullopt, std::nullopt, true);
  // The query "100" finds nine of these ten, because 1010 does not contain those digits in a row.
  for (int i = 0; i < 10; ++i) s.ticket(abc, "2024-01-01 10:00:00");   // 1001 .. 1010
  s.ticket(gone, "2024-01-01 10:00:00");                               // 1011
  s.ticket(abc, "2024-01-01 10:00:00", "intake", std::nullopt, true);  // deleted
  s.document("invoice", 1100, abc);
  // Its number contains 100 too, so its absence from that answer shows that deleted documents are
  // left out.
  s.document("quote", 5100, abc, true);
  s.product("Archived ab", 0, 0, 0, 0, true, true);

  // The limit of 50 is far above the largest answer here, so a missing label means no match and
  // not a cut.
  auto labels = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const auto& h : s.search(q, 50)) out.push_back(std::string(h["label"]));
    return out;
  };
  // Numbers as text, the phone's digits, newest first.
  EXPECT_EQ(labels("100"), (std::vector<std::string>{"abc", "#1009 \xC2\xB7 abc", "#1008 \xC2\xB7 abc",
                                                     "#1007 \xC2\xB7 abc", "#1006 \xC2\xB7 abc", "#1005 \xC2\xB7 abc",
                                                     "#1004 \xC2\xB7 abc", "#1003 \xC2\xB7 abc", "#1002 \xC2\xB7 abc",
                                                     "#1001 \xC2\xB7 abc", "Invoice #1100"}));
  // _ is a wildcard, letters match without regard to case, the query is trimmed.
  EXPECT_EQ(labels("a_c").size(), 13u);  // abc, a_c, abc's ten live tickets, the invoice
  EXPECT_EQ(labels("  AB  "), labels("ab"));
  // A deleted customer is no customer hit, but its tickets are found by its name.
  EXPECT_EQ(labels("dora"), (std::vector<std::string>{"#1011 \xC2\xB7 Deleted Dora"}));
}

TEST(Search, HitsOfAreasTheEmployeeMayNotOpenAreDropped) {
  SearchShop s;
  int64_t c = s.customer("Zoe");
  s.ticket(c, "2024-01-01 10:00:00", "intake", std::nullopt, false, "Zoe's phone");
  s.product("Zoe stand");
  s.document("quote", 1, c);
  s.document("invoice", 1, c);
  s.appointment("Zoe", "2024-03-10 10:00", c);
  int64_t tech = s.employee("Tess");
  const std::vector<std::string> areas = {"customers", "repairs", "inventory", "quotes", "invoices", "appointments"};
  for (const auto& denied : areas) {
    // The reports area is denied in every round while the other five hits remain, so the search
    // does not depend on it.
    s.app.sign_in_as(tech, "technician", {{denied, false}, {"reports", false}});
    auto got = hits_of(s.search("zoe"));
    // The shop has exactly one match in each of the six areas, so denying one leaves five.
    EXPECT_EQ(got.size(), 5u) << denied;
    // The count alone would not tell which hit was dropped.
    for (const auto& h : got) EXPECT_NE(h.area, denied);
  }
  json none_allowed = json::object();
  for (const auto& a : areas) none_allowed[a] = false;
  s.app.sign_in_as(tech, "technician", none_allowed);
  // With every area denied the answer is an empty list and not an error.
  EXPECT_EQ(s.search("zoe"), json::array());
  s.app.sign_in_as(s.owner, "owner", none_allowed);  // an owner sees every kind
  EXPECT_EQ(s.search("zoe").size(), 6u);
}

}  // namespace
}  // namespace tavrel

// Customers: search with the phone-digit rule, guarded delete, merge across
// the seven tables that name a customer, and their commands.
#include "customers/customers.h"

#include "staff/audit.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel::testing {

namespace {

// A fresh app with a customer or a repair added in one call.
struct CustomerShop : AppFixture {
  // Calls create_customer directly rather than through the command, so it needs no sign-in.
  // Address and notes stay null, and the new row's id comes back for later calls.
  int64_t add(std::string name, std::optional<std::string> phone = std::nullopt,
              std::optional<std::string> email = std::nullopt) {
    return customers::create_customer(*app.db,
                                      CustomerInput{std::move(name), std::move(phone), std::move(email), {}, {}});
  }
  // The number is one above the highest so far: an empty table gives 1000 + 1 = 1001, the next
  // call 1002. The CASE has no ELSE, so with deleted false it yields NULL and the ticket counts as
  // live.
  int64_t add_ticket(int64_t customer, const std::string& status, bool deleted = false) {
    return insert(
        "INSERT INTO tickets (number, customer_id, status_key, deleted_at) "
        "VALUES ((SELECT COALESCE(MAX(number), 1000) + 1 FROM tickets), ?1, ?2, "
        "CASE WHEN ?3 THEN datetime('now') END)",
        customer, status, deleted);
  }
};

// Keeps the order of the list, so comparing the result with an expected vector checks the sorting
// as well as the matches.
std::vector<std::string> names(const std::vector<Customer>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return out;
}

}  // namespace

// The second input is written as two adjacent literals because a hex escape takes in every hex
// digit that follows it: "\xA3" and "3" joined in one literal would be read as a single escape.
TEST(CustomerDigits, KeepsOnlyAsciiDigitsInOrder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"+1 (555) 0199-x", "15550199"},
      {"a1b2 \xD9\xA3"
       "3",
       "123"},               // U+0663 ARABIC-INDIC DIGIT THREE is dropped
      {"\xEF\xBC\x95", ""},  // FULLWIDTH DIGIT FIVE
      {"no digits", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(customers::digits_only(c.in), c.out) << c.in;
}

TEST(CustomerSearch, MatchesNamePhoneEmailAndPhoneDigits) {
  // One shop serves all the cases, since a search changes nothing. "smith" sits in Ann's name
  // after a space, in carol's e-mail only, and at the very start of "smith jr", which is what
  // tells the queries "smith" and " smith" apart.
  CustomerShop f;
  f.add("Ann Smith", "(555) 0199");
  f.add("Bob", "555-0199");
  f.add("carol", "555/0199", "SMITHY@example.com");
  f.add("Dan", "+44 20.7946.0000");
  f.add("Eve", std::nullopt, "eve@example.com");
  f.add("smith jr", "777");
  struct Case {
    std::optional<std::string> query;
    // Expected names stand in byte order, capitals before small letters, so "carol" follows "Bob"
    // and "smith jr" follows "Dan".
    std::vector<std::string> want;
  } cases[] = {
      // Digits in any layout meet the stored phone without spaces - ( ) + .
      {"555-0199", {"Ann Smith", "Bob"}},
      {"5550199", {"Ann Smith", "Bob"}},
      // The slash is not stripped, so that phone only matches directly.
      {"555/0199", {"Ann Smith", "Bob", "carol"}},
      {"442079460000", {"Dan"}},
      // ASCII case-insensitive on name, phone and e-mail; no digits branch.
      {"smith", {"Ann Smith", "carol", "smith jr"}},
      // Not trimmed: the leading space is part of the pattern.
      {" smith", {"Ann Smith"}},
      // A digit in the query also finds every phone holding that digit.
      {"eve 7", {"Dan", "smith jr"}},
      // LIKE wildcards typed by the user act as wildcards.
      {"e_e", {"Eve"}},
      {"nobody", {}},
  };
  // Dereferencing the query for the failure text relies on each case above setting one; an absent
  // query belongs to the next test.
  for (const auto& c : cases) EXPECT_EQ(names(customers::list_customers(*f.app.db, c.query)), c.want) << *c.query;
}

TEST(CustomerSearch, EmptyQueryListsLiveCustomersByByteOrderUpToTheCap) {
  CustomerShop f;
  f.add("bravo");
  f.add("Zulu");
  f.add("alpha");
  // By byte order this name would come first in the list, so the expected "Zulu" at the front also
  // shows that deleted customers are left out.
  int64_t gone = f.add("Aardvark");
  customers::delete_customer(*f.app.db, gone);
  // Absent and empty must give the same full list. In byte order 'Z' (0x5A) comes before 'a'
  // (0x61), hence "Zulu" ahead of "alpha".
  for (const auto& q : {std::optional<std::string>(), std::optional<std::string>("")})
    EXPECT_EQ(names(customers::list_customers(*f.app.db, q)), (std::vector<std::string>{"Zulu", "alpha", "bravo"}));
  // Commands run behind a guard, unlike the direct calls above, so someone has to be signed in
  // first. A JSON null for the query then has to act like an absent one.
  f.app.sign_in_as(1, "owner");
  EXPECT_EQ(f.app.ok("list_customers", {{"query", nullptr}}).size(), 3u);
}

TEST(CustomerSearch, AnswersAtMostTwoHundred) {
  CustomerShop f;
  // Five rows more than the cap. The %03d padding makes text order equal numeric order (unpadded,
  // "c10" would sort before "c2"), so the rows cut off are exactly c201 to c205.
  f.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
      "INSERT INTO customers (name) SELECT printf('c%03d', i) FROM n");
  auto all = customers::list_customers(*f.app.db, std::nullopt);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().name, "c001");
  EXPECT_EQ(all.back().name, "c200");
}

TEST(CustomerRecords, StoredAsGivenAndReadBackUnlessDeleted) {
  CustomerShop f;
  // Empty strings must stay empty strings and not turn into null, the absent e-mail must stay
  // null, and the spaces around "x" must survive.
  int64_t id = customers::create_customer(*f.app.db, CustomerInput{"", "", std::nullopt, " x ", "n"});
  auto c = customers::get_customer(*f.app.db, id);
  ASSERT_TRUE(c);
  EXPECT_EQ(rec::to_json(*c),
            R"({"id":)" + std::to_string(id) + R"(,"name":"","phone":"","email":null,"address":" x ","notes":"n"})");

  // An unknown id is no error and changes nothing; a deleted customer is edited but stays deleted.
  customers::update_customer(*f.app.db, 9999, CustomerInput{"Ghost", {}, {}, {}, {}});
  // The shop starts without customers, so a row with another id could only come from the update
  // having inserted "Ghost".
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM customers WHERE id <> ?1", id), 0);
  customers::delete_customer(*f.app.db, id);
  customers::update_customer(*f.app.db, id, CustomerInput{"Renamed", {}, {}, {}, {}});
  EXPECT_FALSE(customers::get_customer(*f.app.db, id));
  EXPECT_FALSE(customers::get_customer(*f.app.db, 9999));
  // get_customer hides deleted rows, so the edit is checked in the table itself. The phone was ""
  // before; NULL shows that an absent value overwrites the old one instead of keeping it.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM customers WHERE id = ?1 AND name = 'Renamed' AND phone IS NULL", id), 1);
}

TEST(CustomerRecords, AFailedReadIsADatabaseErrorNotNull) {
  CustomerShop f;
  f.app.sign_in_as(1, "owner");
  // With the table renamed away the query itself fails. The command must report that, because a
  // null answer would tell the caller that the customer doesn't exist.
  f.exec("ALTER TABLE customers RENAME TO customers_elsewhere");
  EXPECT_EQ(f.app.err("get_customer", {{"id", 1}}), "database error: no such table: customers");
}

TEST(CustomerDelete, RefusedWhileALiveTicketIsInANonTerminalStatus) {
  // Six non-terminal statuses refuse and the two terminal ones allow. The last case repeats
  // "intake" with a soft-deleted ticket, which must not hold the customer back.
  struct Case {
    std::string status;
    bool deleted;
    bool refused;
  } cases[] = {
      {"intake", false, true},         {"diagnosing", false, true},  {"awaiting_approval", false, true},
      {"awaiting_parts", false, true}, {"in_progress", false, true}, {"ready", false, true},
      {"completed", false, false},     {"cancelled", false, false},  {"intake", true, false},
  };
  for (const auto& c : cases) {
    // A new shop per case leaves the customer with a single ticket, so the outcome depends on that
    // ticket's status alone.
    CustomerShop f;
    int64_t id = f.add("Ann");
    f.add_ticket(id, c.status, c.deleted);
    if (c.refused) {
      // Caught by hand instead of with a throw assertion so that the message can be compared;
      // ADD_FAILURE is reached only when the delete went through.
      try {
        customers::delete_customer(*f.app.db, id);
        ADD_FAILURE() << c.status << " was not refused";
      } catch (const AppError& e) {
        EXPECT_EQ(e.display(), customers::kOpenRepairs);
      }
      EXPECT_TRUE(customers::get_customer(*f.app.db, id)) << c.status;
    } else {
      customers::delete_customer(*f.app.db, id);
      EXPECT_FALSE(customers::get_customer(*f.app.db, id)) << c.status;
    }
  }
}

namespace {

// A customer with one row in each of the seven tables (the ticket and the
// item soft-deleted, which move all the same) and an attachment.
struct MergeFixture : CustomerShop {
  int64_t target = 0, source = 0, other = 0;
  // The target gets no rows of its own, so whatever it holds after a merge was moved there. The
  // third customer gets the same set as the source and shows that a merge leaves others alone.
  MergeFixture() {
    target = add("Target");
    source = add("Source");
    other = add("Other");
    for (int64_t who : {source, other}) {
      exec("INSERT INTO assets (customer_id, name, deleted_at) VALUES (" + std::to_string(who) +
           ", 'Phone', datetime('now'))");
      // Only the source's ticket is soft-deleted; the other customer's is live. The item above is
      // soft-deleted for both.
      add_ticket(who, "intake", who == source);
      std::string id = std::to_string(who);
      // Sale numbers are the id with a 0 appended, so id 2 gives 20 and the two customers' sales
      // never share a number.
      exec("INSERT INTO sales (number, customer_id) VALUES (" + id + "0, " + id + ")");
      exec("INSERT INTO appointments (customer_id, title, start_at, end_at) VALUES (" + id +
           ", 'Fit', '2030-01-01 10:00', '2030-01-01 11:00')");
      exec("INSERT INTO documents (kind, number, customer_id) VALUES ('quote', " + id + ", " + id + ")");
      exec("INSERT INTO service_reminders (customer_id, title, due_at) VALUES (" + id + ", 'Check', '2030-01-01')");
      exec("INSERT INTO messages (customer_id, channel, recipient, body) VALUES (" + id + ", 'sms', '1', 'hi')");
    }
    exec("INSERT INTO attachments (entity_type, entity_id, data) VALUES ('customer', " + std::to_string(source) +
         ", 'data:')");
  }
  // Rows naming the customer, table by table.
  std::vector<int64_t> rows_of(int64_t customer) {
    // One count per table, in a fixed order, with soft-deleted rows included. A table name can't
    // be a bound parameter, so it is joined into the text, while the customer id is bound.
    std::vector<int64_t> out;
    for (const char* table :
         {"assets", "tickets", "sales", "appointments", "documents", "service_reminders", "messages"})
      out.push_back(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE customer_id = ?1", customer));
    return out;
  }
  bool source_live() { return customers::get_customer(*app.db, source).has_value(); }
};

// Seven equal counts, matching the seven tables of rows_of. The parentheses matter: in braces, 7
// and 1 would become a vector of two elements.
const std::vector<int64_t> kOneEach(7, 1), kNone(7, 0), kTwoEach(7, 2);

}  // namespace

TEST(CustomerMerge, MovesEveryRowOfTheSevenTablesAndDeletesTheSource) {
  MergeFixture f;
  customers::merge_customers(*f.app.db, f.target, f.source);
  EXPECT_EQ(f.rows_of(f.target), kOneEach);
  EXPECT_EQ(f.rows_of(f.source), kNone);
  EXPECT_EQ(f.rows_of(f.other), kOneEach);
  EXPECT_FALSE(f.source_live());
  EXPECT_EQ(names(customers::list_customers(*f.app.db, "Source")), std::vector<std::string>{});
  // Attachments name records by entity type and id and stay where they were.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM attachments WHERE entity_id = ?1", f.source), 1);
}

TEST(CustomerMerge, AMissingOrDeletedCustomerChangesNothing) {
  // The variants are a missing target, a missing source, a deleted target and a deleted source,
  // each in its own fixture because two of them alter it.
  for (int variant = 0; variant < 4; ++variant) {
    MergeFixture f;
    int64_t target = f.target, source = f.source;
    switch (variant) {
      case 0:
        target = 9999;
        break;
      case 1:
        source = 9999;
        break;
      case 2:
        // This delete isn't refused, since the fixture gives the target no tickets.
        customers::delete_customer(*f.app.db, f.target);
        break;
      case 3:
        f.exec("UPDATE customers SET deleted_at = datetime('now') WHERE id = " + std::to_string(f.source));
        break;
    }
    try {
      customers::merge_customers(*f.app.db, target, source);
      ADD_FAILURE() << "variant " << variant << " merged";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), customers::kCustomerGone) << variant;
    }
    // Counts the fixture's own source, even in the variant that passed 9999, so it shows that no
    // row left it.
    EXPECT_EQ(f.rows_of(f.source), kOneEach) << variant;
  }
}

TEST(CustomerMerge, AFailureHalfwayLeavesEveryRowWhereItWas) {
  // The items move first; the tickets' update then fails, and so must the items'.
  for (const char* failing : {"tickets", "messages", "customers"}) {
    MergeFixture f;
    // RAISE(ABORT) undoes only the statement that fired it and leaves the transaction open, so the
    // earlier moves go back only if the merge rolls back. A TEMP trigger lives on one connection
    // and works here because the merge uses the same one.
    f.exec(std::string("CREATE TEMP TRIGGER fail_merge BEFORE UPDATE ON ") + failing +
           " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
    try {
      customers::merge_customers(*f.app.db, f.target, f.source);
      ADD_FAILURE() << failing;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), "database error: disk on fire");
    }
    EXPECT_EQ(f.rows_of(f.source), kOneEach) << failing;
    EXPECT_EQ(f.rows_of(f.target), kNone) << failing;
    EXPECT_TRUE(f.source_live()) << failing;
  }
}

TEST(CustomerCommands, MergeChecksAreaActionThenDistinctIdsAndAudits) {
  MergeFixture f;
  int64_t owner = employees::create_employee(*f.app.db, NewEmployee{"Olive", "owner", std::nullopt});
  // The ids sent next are equal on purpose: getting the permission message rather than the one
  // about different customers proves that permission is checked first.
  f.app.sign_in_as(owner + 1, "technician", {{"action.delete", false}});
  EXPECT_EQ(f.app.err("merge_customers", {{"targetId", 1}, {"sourceId", 1}}),
            "You're not allowed to do that \xE2\x80\x94 ask an owner.");
  f.app.sign_in_as(owner, "owner");
  EXPECT_EQ(f.app.err("merge_customers", {{"targetId", f.source}, {"sourceId", f.source}}),
            "Choose two different customers to merge.");
  EXPECT_EQ(f.app.err("merge_customers", {{"targetId", f.target}, {"sourceId", 9999}}), customers::kCustomerGone);
  // None of the three refusals above may leave an audit row.
  EXPECT_TRUE(audit::list_audit(*f.app.db, 10).empty());

  EXPECT_TRUE(f.app.ok("merge_customers", {{"targetId", f.target}, {"sourceId", f.source}}).is_null());
  auto log = audit::list_audit(*f.app.db, 10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].action, "merge_customers");
  EXPECT_EQ(log[0].entity, "customer");
  // The entry is filed under the target, the record that survives; the source's id appears only in
  // the detail text.
  EXPECT_EQ(log[0].entity_id, std::to_string(f.target));
  EXPECT_EQ(log[0].detail, "merged #" + std::to_string(f.source) + " into #" + std::to_string(f.target));
  EXPECT_EQ(log[0].actor_name, "Olive");
}

TEST(CustomerCommands, DeleteAuditsOnlyWhatSucceeded) {
  CustomerShop f;
  f.app.sign_in_as(employees::create_employee(*f.app.db, NewEmployee{"Olive", "owner", std::nullopt}), "owner");
  int64_t busy = f.app.ok("create_customer", {{"input", {{"name", "Busy"}}}}).get<int64_t>();
  f.add_ticket(busy, "ready");
  EXPECT_EQ(f.app.err("delete_customer", {{"id", busy}}), customers::kOpenRepairs);
  // Neither the successful create nor the refused delete has written an audit row.
  EXPECT_TRUE(audit::list_audit(*f.app.db, 10).empty());
  // An id with no row: the soft delete changes nothing, reports nothing, and is audited.
  EXPECT_TRUE(f.app.ok("delete_customer", {{"id", 4242}}).is_null());
  auto log = audit::list_audit(*f.app.db, 10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].action, "delete_customer");
  EXPECT_EQ(log[0].entity_id, "4242");
  EXPECT_EQ(log[0].detail, "");
}

TEST(CustomerCommands, RecordsCrossTheBoundaryAsDeclared) {
  CustomerShop f;
  f.app.sign_in_as(1, "owner");
  int64_t id = f.app.ok("create_customer", {{"input", {{"name", "Ann"}, {"phone", "555"}}}}).get<int64_t>();
  // The input leaves out the phone, and an update overwrites all five values, so the stored "555"
  // must read back as null below.
  EXPECT_TRUE(f.app.ok("update_customer", {{"id", id}, {"input", {{"name", "Ann B"}, {"email", "a@b"}}}}).is_null());
  EXPECT_EQ(f.app.ok("get_customer", {{"id", id}}),
            json::parse(R"({"id":)" + std::to_string(id) +
                        R"(,"name":"Ann B","phone":null,"email":"a@b","address":null,"notes":null})"));
  EXPECT_TRUE(f.app.ok("get_customer", {{"id", id + 1}}).is_null());
  // The query argument may be left out altogether, not just sent as null.
  EXPECT_EQ(f.app.ok("list_customers", json::object()).size(), 1u);
  EXPECT_EQ(f.app.err("create_customer", {{"input", {{"phone", "1"}}}}),
            "invalid args `input` for command `create_customer`: missing field `name`");
}

}  // namespace tavrel::testing

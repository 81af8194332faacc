// Customers: search with the phone-digit rule, guarded delete, merge across
// the seven tables that name a customer, and their commands.
#include "customers/customers.h"

#include "staff/audit.h"
#include "staff/employees.h"
#include "support/support.h"

namespace tavrel::testing {

namespace {

int64_t add(TestApp& t, std::string name, std::optional<std::string> phone = std::nullopt,
            std::optional<std::string> email = std::nullopt) {
  return customers::create_customer(*t.db, CustomerInput{std::move(name), std::move(phone), std::move(email), {}, {}});
}

void exec(TestApp& t, const std::string& sql) {
  t.db->with_conn([&](sql::Connection& c) { c.exec(sql); });
}

int64_t scalar(TestApp& t, const std::string& sql, int64_t param) {
  return t.db->with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, sql);
    s.bind(1, param);
    if (!s.step()) throw AppError::no_rows();
    return s.int64(0);
  });
}

std::vector<std::string> names(const std::vector<Customer>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return out;
}

int64_t add_ticket(TestApp& t, int64_t customer, const std::string& status, bool deleted = false) {
  return t.db->with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "INSERT INTO tickets (number, customer_id, status_key, deleted_at) "
                "VALUES ((SELECT COALESCE(MAX(number), 1000) + 1 FROM tickets), ?1, ?2, "
                "CASE WHEN ?3 THEN datetime('now') END)");
    s.bind_all(customer, status, deleted).run();
    return c.last_insert_rowid();
  });
}

}  // namespace

TEST(CustomerDigits, KeepsOnlyAsciiDigitsInOrder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"+1 (555) 0199-x", "15550199"},
      {"a1b2 \xD9\xA3" "3", "123"},  // U+0663 ARABIC-INDIC DIGIT THREE is dropped
      {"\xEF\xBC\x95", ""},           // FULLWIDTH DIGIT FIVE
      {"no digits", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(customers::digits_only(c.in), c.out) << c.in;
}

TEST(CustomerSearch, MatchesNamePhoneEmailAndPhoneDigits) {
  TestApp t;
  add(t, "Ann Smith", "(555) 0199");
  add(t, "Bob", "555-0199");
  add(t, "carol", "555/0199", "SMITHY@example.com");
  add(t, "Dan", "+44 20.7946.0000");
  add(t, "Eve", std::nullopt, "eve@example.com");
  add(t, "smith jr", "777");
  struct Case {
    std::optional<std::string> query;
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
  for (const auto& c : cases) EXPECT_EQ(names(customers::list_customers(*t.db, c.query)), c.want) << *c.query;
}

TEST(CustomerSearch, EmptyQueryListsLiveCustomersByByteOrderUpToTheCap) {
  TestApp t;
  add(t, "bravo");
  add(t, "Zulu");
  add(t, "alpha");
  int64_t gone = add(t, "Aardvark");
  customers::delete_customer(*t.db, gone);
  for (const auto& q : {std::optional<std::string>(), std::optional<std::string>("")})
    EXPECT_EQ(names(customers::list_customers(*t.db, q)), (std::vector<std::string>{"Zulu", "alpha", "bravo"}));
  t.sign_in_as(1, "owner");
  EXPECT_EQ(t.ok("list_customers", {{"query", nullptr}}).size(), 3u);
}

TEST(CustomerSearch, AnswersAtMostTwoHundred) {
  TestApp t;
  exec(t,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
       "INSERT INTO customers (name) SELECT printf('c%03d', i) FROM n");
  auto all = customers::list_customers(*t.db, std::nullopt);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().name, "c001");
  EXPECT_EQ(all.back().name, "c200");
}

TEST(CustomerRecords, StoredAsGivenAndReadBackUnlessDeleted) {
  TestApp t;
  int64_t id = customers::create_customer(*t.db, CustomerInput{"", "", std::nullopt, " x ", "n"});
  auto c = customers::get_customer(*t.db, id);
  ASSERT_TRUE(c);
  EXPECT_EQ(rec::to_json(*c), R"({"id":)" + std::to_string(id) +
                                  R"(,"name":"","phone":"","email":null,"address":" x ","notes":"n"})");

  // An unknown id is no error and changes nothing; a deleted customer is edited but stays deleted.
  customers::update_customer(*t.db, 9999, CustomerInput{"Ghost", {}, {}, {}, {}});
  EXPECT_EQ(scalar(t, "SELECT COUNT(*) FROM customers WHERE id <> ?1", id), 0);
  customers::delete_customer(*t.db, id);
  customers::update_customer(*t.db, id, CustomerInput{"Renamed", {}, {}, {}, {}});
  EXPECT_FALSE(customers::get_customer(*t.db, id));
  EXPECT_FALSE(customers::get_customer(*t.db, 9999));
  EXPECT_EQ(scalar(t, "SELECT COUNT(*) FROM customers WHERE id = ?1 AND name = 'Renamed' AND phone IS NULL", id), 1);
}

TEST(CustomerRecords, AFailedReadIsADatabaseErrorNotNull) {
  TestApp t;
  t.sign_in_as(1, "owner");
  exec(t, "ALTER TABLE customers RENAME TO customers_elsewhere");
  EXPECT_EQ(t.err("get_customer", {{"id", 1}}), "database error: no such table: customers");
}

TEST(CustomerDelete, RefusedWhileALiveTicketIsInANonTerminalStatus) {
  struct Case {
    std::string status;
    bool deleted;
    bool refused;
  } cases[] = {
      {"intake", false, true},     {"diagnosing", false, true}, {"awaiting_approval", false, true},
      {"awaiting_parts", false, true}, {"in_progress", false, true}, {"ready", false, true},
      {"completed", false, false}, {"cancelled", false, false}, {"intake", true, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    int64_t id = add(t, "Ann");
    add_ticket(t, id, c.status, c.deleted);
    if (c.refused) {
      try {
        customers::delete_customer(*t.db, id);
        ADD_FAILURE() << c.status << " was not refused";
      } catch (const AppError& e) {
        EXPECT_EQ(e.display(), customers::kOpenRepairs);
      }
      EXPECT_TRUE(customers::get_customer(*t.db, id)) << c.status;
    } else {
      customers::delete_customer(*t.db, id);
      EXPECT_FALSE(customers::get_customer(*t.db, id)) << c.status;
    }
  }
}

namespace {

// A customer with one row in each of the seven tables (the ticket and the
// item soft-deleted, which move all the same) and an attachment.
struct MergeFixture {
  TestApp t;
  int64_t target = 0, source = 0, other = 0;
  MergeFixture() {
    target = add(t, "Target");
    source = add(t, "Source");
    other = add(t, "Other");
    for (int64_t who : {source, other}) {
      exec(t, "INSERT INTO assets (customer_id, name, deleted_at) VALUES (" + std::to_string(who) +
                  ", 'Phone', datetime('now'))");
      add_ticket(t, who, "intake", who == source);
      std::string id = std::to_string(who);
      exec(t, "INSERT INTO sales (number, customer_id) VALUES (" + id + "0, " + id + ")");
      exec(t, "INSERT INTO appointments (customer_id, title, start_at, end_at) VALUES (" + id +
                  ", 'Fit', '2030-01-01 10:00', '2030-01-01 11:00')");
      exec(t, "INSERT INTO documents (kind, number, customer_id) VALUES ('quote', " + id + ", " + id + ")");
      exec(t, "INSERT INTO service_reminders (customer_id, title, due_at) VALUES (" + id + ", 'Check', '2030-01-01')");
      exec(t, "INSERT INTO messages (customer_id, channel, recipient, body) VALUES (" + id + ", 'sms', '1', 'hi')");
    }
    exec(t, "INSERT INTO attachments (entity_type, entity_id, data) VALUES ('customer', " + std::to_string(source) +
                ", 'data:')");
  }
  // Rows naming the customer, table by table.
  std::vector<int64_t> rows_of(int64_t customer) {
    std::vector<int64_t> out;
    for (const char* table : {"assets", "tickets", "sales", "appointments", "documents", "service_reminders", "messages"})
      out.push_back(scalar(t, std::string("SELECT COUNT(*) FROM ") + table + " WHERE customer_id = ?1", customer));
    return out;
  }
  bool source_live() { return customers::get_customer(*t.db, source).has_value(); }
};

const std::vector<int64_t> kOneEach(7, 1), kNone(7, 0), kTwoEach(7, 2);

}  // namespace

TEST(CustomerMerge, MovesEveryRowOfTheSevenTablesAndDeletesTheSource) {
  MergeFixture f;
  customers::merge_customers(*f.t.db, f.target, f.source);
  EXPECT_EQ(f.rows_of(f.target), kOneEach);
  EXPECT_EQ(f.rows_of(f.source), kNone);
  EXPECT_EQ(f.rows_of(f.other), kOneEach);
  EXPECT_FALSE(f.source_live());
  EXPECT_EQ(names(customers::list_customers(*f.t.db, "Source")), std::vector<std::string>{});
  // Attachments name records by entity type and id and stay where they were.
  EXPECT_EQ(scalar(f.t, "SELECT COUNT(*) FROM attachments WHERE entity_id = ?1", f.source), 1);
}

TEST(CustomerMerge, AMissingOrDeletedCustomerChangesNothing) {
  for (int variant = 0; variant < 4; ++variant) {
    MergeFixture f;
    int64_t target = f.target, source = f.source;
    switch (variant) {
      case 0: target = 9999; break;
      case 1: source = 9999; break;
      case 2: customers::delete_customer(*f.t.db, f.target); break;
      case 3: exec(f.t, "UPDATE customers SET deleted_at = datetime('now') WHERE id = " + std::to_string(f.source)); break;
    }
    try {
      customers::merge_customers(*f.t.db, target, source);
      ADD_FAILURE() << "variant " << variant << " merged";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), customers::kCustomerGone) << variant;
    }
    EXPECT_EQ(f.rows_of(f.source), kOneEach) << variant;
  }
}

TEST(CustomerMerge, AFailureHalfwayLeavesEveryRowWhereItWas) {
  // The items move first; the tickets' update then fails, and so must the items'.
  for (const char* failing : {"tickets", "messages", "customers"}) {
    MergeFixture f;
    exec(f.t, std::string("CREATE TEMP TRIGGER fail_merge BEFORE UPDATE ON ") + failing +
                  " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
    try {
      customers::merge_customers(*f.t.db, f.target, f.source);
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
  int64_t owner = employees::create_employee(*f.t.db, NewEmployee{"Olive", "owner", std::nullopt});
  f.t.sign_in_as(owner + 1, "technician", {{"action.delete", false}});
  EXPECT_EQ(f.t.err("merge_customers", {{"targetId", 1}, {"sourceId", 1}}),
            "You're not allowed to do that \xE2\x80\x94 ask an owner.");
  f.t.sign_in_as(owner, "owner");
  EXPECT_EQ(f.t.err("merge_customers", {{"targetId", f.source}, {"sourceId", f.source}}),
            "Choose two different customers to merge.");
  EXPECT_EQ(f.t.err("merge_customers", {{"targetId", f.target}, {"sourceId", 9999}}), customers::kCustomerGone);
  EXPECT_TRUE(audit::list_audit(*f.t.db, 10).empty());

  EXPECT_TRUE(f.t.ok("merge_customers", {{"targetId", f.target}, {"sourceId", f.source}}).is_null());
  auto log = audit::list_audit(*f.t.db, 10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].action, "merge_customers");
  EXPECT_EQ(log[0].entity, "customer");
  EXPECT_EQ(log[0].entity_id, std::to_string(f.target));
  EXPECT_EQ(log[0].detail, "merged #" + std::to_string(f.source) + " into #" + std::to_string(f.target));
  EXPECT_EQ(log[0].actor_name, "Olive");
}

TEST(CustomerCommands, DeleteAuditsOnlyWhatSucceeded) {
  TestApp t;
  t.sign_in_as(employees::create_employee(*t.db, NewEmployee{"Olive", "owner", std::nullopt}), "owner");
  int64_t busy = t.ok("create_customer", {{"input", {{"name", "Busy"}}}}).get<int64_t>();
  add_ticket(t, busy, "ready");
  EXPECT_EQ(t.err("delete_customer", {{"id", busy}}), customers::kOpenRepairs);
  EXPECT_TRUE(audit::list_audit(*t.db, 10).empty());
  // An id with no row: the soft delete changes nothing, reports nothing, and is audited.
  EXPECT_TRUE(t.ok("delete_customer", {{"id", 4242}}).is_null());
  auto log = audit::list_audit(*t.db, 10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].action, "delete_customer");
  EXPECT_EQ(log[0].entity_id, "4242");
  EXPECT_EQ(log[0].detail, "");
}

TEST(CustomerCommands, RecordsCrossTheBoundaryAsDeclared) {
  TestApp t;
  t.sign_in_as(1, "owner");
  int64_t id = t.ok("create_customer", {{"input", {{"name", "Ann"}, {"phone", "555"}}}}).get<int64_t>();
  EXPECT_TRUE(t.ok("update_customer", {{"id", id}, {"input", {{"name", "Ann B"}, {"email", "a@b"}}}}).is_null());
  EXPECT_EQ(t.ok("get_customer", {{"id", id}}),
            json::parse(R"({"id":)" + std::to_string(id) +
                        R"(,"name":"Ann B","phone":null,"email":"a@b","address":null,"notes":null})"));
  EXPECT_TRUE(t.ok("get_customer", {{"id", id + 1}}).is_null());
  EXPECT_EQ(t.ok("list_customers", json::object()).size(), 1u);
  EXPECT_EQ(t.err("create_customer", {{"input", {{"phone", "1"}}}}),
            "invalid args `input` for command `create_customer`: missing field `name`");
}

}  // namespace tavrel::testing

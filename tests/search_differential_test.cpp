// The searches that answer a keystroke, against the statements they ran
// before the trigram indexes: the same answer, in the same order, for a
// table of queries on a seeded shop. The old statements are kept here as
// they stood, each reading every row; the commands may read only the
// candidates the index gives them. The small whole shop is seeded here with
// rows of accents, apostrophes and phones of their own; a shop file named by
// TAVREL_BENCH_DB (make bench's shop) is checked as well when given.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

#include "core/text.h"
#include "customers/customers.h"
#include "db/db.h"
#include "db/text_index.h"
#include "documents/suggestions.h"
#include "inventory/inventory.h"
#include "reports/reporting.h"
#include "reports/search.h"
#include "repairs/tickets.h"
#include "support/seed_all.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// ---- The statements as they stood, reading every row. ----

#define OLD_NON_BLANK(col) "trim(" col ", ' ' || char(9, 10, 11, 12, 13)) <> ''"

// ?1 the pattern, ?2 the limit.
constexpr std::array<std::string_view, 5> kOldSearch = {
    "SELECT 'customer' AS kind, name AS label, "
    "CASE WHEN " OLD_NON_BLANK("phone") " THEN phone ELSE email END AS sublabel, "
    "'/customers/' || id AS route, 'customers' AS area "
    "FROM customers WHERE deleted_at IS NULL AND (name LIKE ?1 OR phone LIKE ?1 OR email LIKE ?1) "
    "ORDER BY name, id LIMIT ?2",

    "SELECT 'repair' AS kind, '#' || t.number || ' \xC2\xB7 ' || c.name AS label, "
    "CASE WHEN " OLD_NON_BLANK("t.reported_fault") " THEN t.reported_fault END AS sublabel, "
    "'/tickets/' || t.id AS route, 'repairs' AS area "
    "FROM tickets t JOIN customers c ON c.id = t.customer_id WHERE t.deleted_at IS NULL AND "
    "(CAST(t.number AS TEXT) LIKE ?1 OR t.reported_fault LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY t.id DESC LIMIT ?2",

    "SELECT 'product' AS kind, name AS label, CASE WHEN " OLD_NON_BLANK("sku") " THEN sku END AS sublabel, "
    "'/inventory' AS route, 'inventory' AS area "
    "FROM products WHERE deleted_at IS NULL AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1) "
    "ORDER BY name, id LIMIT ?2",

    "SELECT d.kind AS kind, CASE WHEN d.kind = 'invoice' THEN 'Invoice #' ELSE 'Quote #' END || d.number AS label, "
    "CASE WHEN " OLD_NON_BLANK("c.name") " THEN c.name END AS sublabel, "
    "'/' || d.kind || 's/' || d.id AS route, d.kind || 's' AS area "
    "FROM documents d LEFT JOIN customers c ON c.id = d.customer_id WHERE d.deleted_at IS NULL AND "
    "(CAST(d.number AS TEXT) LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY d.id DESC LIMIT ?2",

    "SELECT 'appointment' AS kind, a.title AS label, "
    "CASE WHEN " OLD_NON_BLANK("c.name") " THEN substr(a.start_at, 1, 10) || ' \xC2\xB7 ' || c.name "
    "ELSE substr(a.start_at, 1, 10) END AS sublabel, '/calendar' AS route, 'appointments' AS area "
    "FROM appointments a LEFT JOIN customers c ON c.id = a.customer_id WHERE a.deleted_at IS NULL AND "
    "(a.title LIKE ?1 OR a.notes LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY a.start_at DESC, a.id DESC LIMIT ?2",
};

// ?1 the query, ?2 its pattern, ?3 its digits, ?4 their pattern, ?5 the limit.
constexpr std::string_view kOldCustomers =
    "SELECT id, name, phone, email, address, notes FROM customers "
    "WHERE deleted_at IS NULL AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2 OR email LIKE ?2 "
    "OR (?3 <> '' AND replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), "
    "'(', ''), ')', ''), '+', ''), '.', '') LIKE ?4)) "
    "ORDER BY name, id LIMIT ?5";

// ?1 the limit, ?2 the pattern (NULL for none), ?3 the status.
constexpr std::string_view kOldTicketSelect =
    "SELECT t.id AS id, t.number AS number, t.customer_id AS customer_id, c.name AS customer_name,\n"
    "       a.name AS asset_name, t.status_key AS status_key, s.label AS status_label,\n"
    "       s.color AS status_color, t.priority AS priority, t.promised_at AS promised_at,\n"
    "       e.name AS assigned_name, t.created_at AS created_at\n"
    "  FROM tickets t\n"
    "  JOIN customers c ON c.id = t.customer_id\n"
    "  JOIN ticket_statuses s ON s.key = t.status_key\n"
    "  LEFT JOIN assets a ON a.id = t.asset_id\n"
    "  LEFT JOIN employees e ON e.id = t.assigned_employee_id\n"
    " WHERE t.deleted_at IS NULL\n";
constexpr std::string_view kOldTicketSearch =
    "   AND (?2 IS NULL OR c.name LIKE ?2 OR a.name LIKE ?2 OR t.reported_fault LIKE ?2\n"
    "        OR CAST(t.number AS TEXT) LIKE ?2)\n"
    " ORDER BY t.created_at DESC, t.id DESC LIMIT ?1";

// ?2 the pattern, ?3 the category.
constexpr std::string_view kOldProductSelect =
    "SELECT p.id AS id, p.sku AS sku, p.barcode AS barcode, p.name AS name, p.description AS description,\n"
    "       p.kind AS kind, p.cost AS cost, p.price AS price, p.taxable AS taxable, p.track_stock AS track_stock,\n"
    "       p.stock_qty AS stock_qty, p.reorder_level AS reorder_level, p.supplier_id AS supplier_id,\n"
    "       s.name AS supplier_name,\n"
    "       (p.track_stock <> 0 AND p.reorder_level > 0 AND p.stock_qty <= p.reorder_level) AS low_stock,\n"
    "       p.deleted_at IS NOT NULL AS archived, p.category AS category\n"
    "  FROM products p\n"
    "  LEFT JOIN suppliers s ON s.id = p.supplier_id\n"
    " WHERE 1 = 1\n";

struct OldLine {
  std::string description;
  double unit_price = 0;
  bool taxable = false;
  std::string created_at;
};
TAVREL_RECORD(OldLine, REQ(description), REQ(unit_price), REQ(taxable), REQ(created_at))

constexpr std::string_view kOldCutOff =
    "SELECT MAX(t) FROM (\n"
    "  SELECT (SELECT created_at FROM sales ORDER BY created_at DESC LIMIT 1 OFFSET ?1) AS t\n"
    "  UNION ALL\n"
    "  SELECT (SELECT created_at FROM documents ORDER BY created_at DESC LIMIT 1 OFFSET ?1))";
constexpr std::string_view kOldRecentLines =
    "SELECT description, unit_price, taxable, created_at FROM (\n"
    "  SELECT * FROM (\n"
    "    SELECT si.description AS description, si.unit_price AS unit_price, si.taxable AS taxable,\n"
    "           s.created_at AS created_at, 0 AS source, s.id AS parent, si.id AS line\n"
    "      FROM sales s CROSS JOIN sale_items si ON si.sale_id = s.id\n"
    "     WHERE s.created_at >= ?4 AND s.deleted_at IS NULL AND (?1 = '' OR si.description LIKE ?2)\n"
    "     ORDER BY s.created_at DESC, s.id DESC, si.id DESC LIMIT ?3)\n"
    "  UNION ALL\n"
    "  SELECT * FROM (\n"
    "    SELECT di.description, di.unit_price, di.taxable, d.created_at, 1, d.id, di.id\n"
    "      FROM documents d CROSS JOIN document_items di ON di.document_id = d.id\n"
    "     WHERE d.created_at >= ?4 AND d.deleted_at IS NULL AND (?1 = '' OR di.description LIKE ?2)\n"
    "     ORDER BY d.created_at DESC, d.id DESC, di.id DESC LIMIT ?3))\n"
    " ORDER BY created_at DESC, source, parent DESC, line DESC LIMIT ?3";
constexpr std::string_view kOldEveryLine =
    "SELECT description, unit_price, taxable, created_at FROM (\n"
    "  SELECT * FROM (\n"
    "    SELECT si.description AS description, si.unit_price AS unit_price, si.taxable AS taxable,\n"
    "           s.created_at AS created_at, 0 AS source, s.id AS parent, si.id AS line\n"
    "      FROM sale_items si CROSS JOIN sales s ON s.id = si.sale_id\n"
    "     WHERE s.deleted_at IS NULL AND (?1 = '' OR si.description LIKE ?2)\n"
    "     ORDER BY s.created_at DESC, s.id DESC, si.id DESC LIMIT ?3)\n"
    "  UNION ALL\n"
    "  SELECT * FROM (\n"
    "    SELECT di.description, di.unit_price, di.taxable, d.created_at, 1, d.id, di.id\n"
    "      FROM document_items di CROSS JOIN documents d ON d.id = di.document_id\n"
    "     WHERE d.deleted_at IS NULL AND (?1 = '' OR di.description LIKE ?2)\n"
    "     ORDER BY d.created_at DESC, d.id DESC, di.id DESC LIMIT ?3))\n"
    " ORDER BY created_at DESC, source, parent DESC, line DESC LIMIT ?3";

std::string old_search(DbState& db, const std::string& q, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    std::vector<SearchHit> hits;
    for (std::string_view s : kOldSearch) {
      auto kind = sql::collect<SearchHit>(c, s, "%" + q + "%", limit);
      hits.insert(hits.end(), kind.begin(), kind.end());
    }
    return rec::to_json(hits);
  });
}

std::string old_customers(DbState& db, const std::string& q) {
  const std::string digits = customers::digits_only(q);
  return db.with_conn([&](sql::Connection& c) {
    return rec::to_json(
        sql::collect<Customer>(c, kOldCustomers, q, "%" + q + "%", digits, "%" + digits + "%", customers::kListLimit));
  });
}

std::string old_tickets(DbState& db, const std::string& filter, const std::string& q) {
  std::optional<std::string> pattern;
  std::string_view t = text::trim_white_space(q);
  if (!t.empty()) pattern = "%" + std::string(t) + "%";
  std::string s(kOldTicketSelect);
  if (filter == "active") s += "   AND s.is_terminal = 0\n";
  if (filter != "all" && filter != "active") s += "   AND t.status_key = ?3\n";
  s += kOldTicketSearch;
  return db.with_conn([&](sql::Connection& c) {
    if (filter != "all" && filter != "active")
      return rec::to_json(sql::collect<TicketSummary>(c, s, tickets::kListLimit, pattern, filter));
    return rec::to_json(sql::collect<TicketSummary>(c, s, tickets::kListLimit, pattern));
  });
}

std::string old_products(DbState& db, const std::string& q, bool low_stock, bool archived,
                         const std::optional<std::string>& category) {
  const bool search = !q.empty();
  std::string s(kOldProductSelect);
  if (search) s += "   AND (p.name LIKE ?2 OR p.sku LIKE ?2 OR p.barcode LIKE ?2)\n";
  if (category) s += "   AND p.category = ?3\n";
  if (low_stock) s += "   AND p.track_stock = 1 AND p.reorder_level > 0 AND p.stock_qty <= p.reorder_level\n";
  if (!archived) s += "   AND p.deleted_at IS NULL\n";
  s += " ORDER BY p.name LIMIT 500";
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt st(c, s);
    if (search) st.bind(2, "%" + q + "%");
    if (category) st.bind(3, *category);
    sql::RowReader<Product> reader(st);
    std::vector<Product> out;
    while (st.step()) out.push_back(reader.read(st));
    return rec::to_json(out);
  });
}

std::string old_suggestions(DbState& db, const std::string& q, int64_t limit) {
  const std::string pattern = "%" + q + "%";
  auto lines = db.with_conn([&](sql::Connection& c) {
    auto cut_off = sql::one<std::optional<std::string>>(c, kOldCutOff, suggestions::kRecentParents - 1).value();
    auto l = sql::collect<OldLine>(c, kOldRecentLines, q, pattern, suggestions::kLinesRead, cut_off.value_or(""));
    if (cut_off && static_cast<int64_t>(l.size()) < suggestions::kLinesRead)
      l = sql::collect<OldLine>(c, kOldEveryLine, q, pattern, suggestions::kLinesRead);
    return l;
  });
  std::vector<LineItemSuggestion> out;
  std::unordered_set<std::string> seen;
  for (auto& l : lines) {
    if (!seen.insert(suggestions::lower_case(l.description)).second) continue;
    out.push_back(LineItemSuggestion{l.description, l.unit_price, l.taxable});
    if (static_cast<int64_t>(out.size()) >= limit) break;
  }
  return rec::to_json(out);
}

// ---- The queries. ----

// The texts typed, with ones taken from the shop's own rows: a ticket's
// number whole and in part, a customer's name and phone in pieces.
std::vector<std::string> queries(DbState& db) {
  std::vector<std::string> q = {
      // one and two characters, the wildcards alone and inside words
      "a", "e", "7", "zq", "ZQ", "o'", "%", "_", "%%", "__", "a%e", "s_r", "%ee%", "_on", "ro_", "bo", "BO", "q@", "oË",
      "ñú", "éz", "ÉZ", "z%q", "b_", "_o", "kaz_", "@x", "q", "ë",
      // accents in every case, apostrophes, quotes and the index's own syntax
      "Zoë", "zoë", "ZOË", "Ñúñez", "ñúñ", "NÚÑ", "Çelik", "çel", "O'Brien", "o'bri", "'Bri", "D'Arcy", "\"scr",
      "sc\"r\"", "AND", "OR NOT", "NEAR(", "scr*", "name:ann", "{name}", "^sc",
      // phones with and without spaces and signs
      "07700 900", "07700900", "0770", "+44 7700", "(0161)", "0161-496", "01614960", "700 9001",
      // numbers, text of the seeder's faults and products, nothing, too long
      "1001", "100", "001", "10", "screen", "Screen", "SCREEN", "batt", "cable", "qqzzx", "zzzzzzzzz",
      std::string(250, 'x'), std::string(120, 'a') + "b", "battery replacement for a phone that will not charge at all",
      " padded ", "-", "@", ".com", "@example"};
  db.with_conn([&](sql::Connection& c) {
    auto number = sql::one<int64_t>(c, "SELECT number FROM tickets ORDER BY id LIMIT 1 OFFSET 7");
    if (number) {
      const std::string n = std::to_string(*number);
      q.push_back(n);
      q.push_back(n.substr(1));
      q.push_back(n.substr(0, n.size() - 1));
    }
    auto name = sql::one<std::string>(c, "SELECT name FROM customers ORDER BY id LIMIT 1 OFFSET 11");
    if (name && name->size() > 4) {
      q.push_back(*name);
      q.push_back(name->substr(1, 3));
    }
    auto phone = sql::one<std::string>(c, "SELECT phone FROM customers WHERE phone <> '' ORDER BY id LIMIT 1 OFFSET 5");
    if (phone && phone->size() > 5) {
      q.push_back(*phone);
      q.push_back(customers::digits_only(*phone));
      q.push_back(phone->substr(2, 5));
    }
    auto product = sql::one<std::string>(c, "SELECT name FROM products ORDER BY id LIMIT 1 OFFSET 3");
    if (product && product->size() > 4) q.push_back(product->substr(2, 4));
    auto line = sql::one<std::string>(c, "SELECT description FROM sale_items ORDER BY id LIMIT 1");
    if (line && line->size() > 4) q.push_back(line->substr(0, 4));
  });
  return q;
}

// Every query through every search, old and new; the first difference of
// each search is reported with its query.
void expect_same_answers(DbState& db) {
  auto category = db.with_conn([](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT category FROM products WHERE category IS NOT NULL LIMIT 1");
  });
  size_t hits = 0;
  for (const std::string& q : queries(db)) {
    SCOPED_TRACE("query: \"" + q + "\"");
    for (int64_t limit : {int64_t{6}, int64_t{40}}) {
      const std::string now = rec::to_json(search::global_search(db, "%" + q + "%", limit));
      EXPECT_EQ(now, old_search(db, q, limit)) << "search, limit " << limit;
      hits += now.size() > 2;
    }
    EXPECT_EQ(rec::to_json(customers::list_customers(db, q)), old_customers(db, q)) << "list_customers";
    for (std::string filter : {"all", "active", "intake"})
      EXPECT_EQ(rec::to_json(tickets::list_tickets(db, filter, q)), old_tickets(db, filter, q))
          << "list_tickets " << filter;
    EXPECT_EQ(rec::to_json(inventory::list_products(db, q, false, false, std::nullopt)),
              old_products(db, q, false, false, std::nullopt))
        << "list_products";
    EXPECT_EQ(rec::to_json(inventory::list_products(db, q, true, true, category)),
              old_products(db, q, true, true, category))
        << "list_products, low stock, archived, category";
    EXPECT_EQ(rec::to_json(suggestions::line_item_suggestions(db, q, 8)), old_suggestions(db, q, 8))
        << "line_item_suggestions";
  }
  // The table is no list of empty answers.
  EXPECT_GT(hits, 40u);
}

// The open and ready counts as the dashboard and the report read them,
// against the count of every live ticket.
void expect_same_counts(DbState& db) {
  auto old = db.with_conn([](sql::Connection& c) {
    return sql::one<DashboardCounts>(
               c,
               "SELECT COALESCE(SUM(s.is_terminal = 0), 0) AS open, COALESCE(SUM(s.is_ready = 1), 0) AS ready\n"
               "  FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key\n"
               " WHERE t.deleted_at IS NULL")
        .value();
  });
  EXPECT_EQ(rec::to_json(tickets::dashboard_counts(db)), rec::to_json(old));
  EXPECT_EQ(reporting::business_report(db, "2024-01-01", "2024-01-31").repairs.open_now, old.open);
}

// Rows the seeder does not make: accents in several cases, apostrophes,
// phones in every form, a product and lines of the same, and more parents
// than the suggestions' recent window, so a rare text reaches the second read.
void add_edge_rows(DbState& db) {
  testing::exec(db, "BEGIN");
  const char* people[][3] = {
      {"Zoë Ñúñez", "07700 900123", "zoe@example.com"},
      {"ZOË ÑÚÑEZ", "+44 7700 900124", "ZOE@EXAMPLE.COM"},
      {"Ayşe Çelik", "(0161) 496-0001", "ayse@example.org"},
      {"Siobhán O'Brien", "0161.496.0002", "obrien@x.ie"},
      {"D'Arcy O'Neil", "07700900125", ""},
      {"Élodie Dûpont", "", "elodie@example.fr"},
      // texts of one and two characters, and a pair at a text's very end
      {"Bo", "7", "q@x"},
      {"Q", "", ""},
      {"Ed Kazq", "01 zq", "ÉZ"},
  };
  for (auto& p : people) {
    int64_t id =
        testing::insert(db, "INSERT INTO customers (name, phone, email) VALUES (?1, ?2, ?3)", p[0], p[1], p[2]);
    testing::exec(db,
                  "INSERT INTO tickets (number, customer_id, status_key, reported_fault) "
                  "VALUES ((SELECT max(number) + 1 FROM tickets), ?1, 'intake', ?2)",
                  id, std::string("Screen cracked for ") + p[0]);
    testing::exec(db,
                  "INSERT INTO appointments (title, notes, start_at, end_at, customer_id) "
                  "VALUES ('Pick-up', ?1, '2024-05-02 10:00', '2024-05-02 10:30', ?2)",
                  std::string("Call ") + p[1], id);
  }
  testing::exec(db, "INSERT INTO products (name, sku, barcode) VALUES ('Écran Zoë 10%', 'ZOE_1', '4006381333931')");
  for (int i = 0; i < 2100; ++i) {
    int64_t sale = testing::insert(db,
                                   "INSERT INTO sales (number, status, subtotal, total, created_at) "
                                   "VALUES (?1, 'completed', 1, 1, '2030-01-01 10:00:00')",
                                   900000 + i);
    testing::exec(db,
                  "INSERT INTO sale_items (sale_id, description, qty, unit_price, line_total) VALUES (?1, ?2, 1, 1, 1)",
                  sale, i % 500 == 0 ? std::string("Écran Zoë réparé") : std::string("Filler line"));
  }
  testing::exec(db, "COMMIT");
}

TEST(SearchDifferential, SmallShopAnswersAsEveryRowRead) {
  testing::TempDir dir;
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  testing::seed_whole_shop(*db, testing::whole_shop_sizes(testing::Scale::Small, 5));
  add_edge_rows(*db);
  expect_same_answers(*db);
  expect_same_counts(*db);
  // Every way a ticket enters, leaves or changes its count, each checked.
  const char* moves[] = {
      "UPDATE tickets SET status_key = 'ready' WHERE id IN (SELECT id FROM tickets WHERE status_key = 'intake' LIMIT "
      "3)",
      "UPDATE tickets SET status_key = 'completed' WHERE id IN (SELECT id FROM tickets WHERE status_key = 'ready' "
      "LIMIT 2)",
      "UPDATE tickets SET deleted_at = datetime('now') WHERE id IN (SELECT id FROM tickets WHERE deleted_at IS NULL "
      "AND status_key = 'ready' LIMIT 2)",
      "UPDATE tickets SET deleted_at = NULL WHERE id IN (SELECT id FROM tickets WHERE deleted_at IS NOT NULL LIMIT 3)",
      "UPDATE tickets SET deleted_at = datetime('now'), status_key = 'intake' WHERE id = (SELECT max(id) FROM tickets)",
      "PRAGMA foreign_keys = OFF; "
      "DELETE FROM tickets WHERE id IN (SELECT id FROM tickets WHERE status_key = 'diagnosing' LIMIT 2); "
      "PRAGMA foreign_keys = ON",
      "UPDATE tickets SET reported_fault = 'moved nothing' WHERE id IN (SELECT id FROM tickets LIMIT 5)",
  };
  for (const char* move : moves) {
    SCOPED_TRACE(move);
    db->with_conn([&](sql::Connection& c) { c.exec(move); });
    expect_same_counts(*db);
  }
  // Edited, deleted and replaced texts reach the index.
  testing::exec(*db, "UPDATE customers SET name = 'Renamed Qwyx', phone = '0 7 7 0 0' WHERE name = 'Zoë Ñúñez'");
  testing::exec(*db, "UPDATE tickets SET reported_fault = 'qwyx fault' WHERE id = (SELECT min(id) FROM tickets)");
  testing::exec(*db, "DELETE FROM sale_items WHERE description = 'Écran Zoë réparé'");
  testing::exec(*db, "UPDATE products SET name = 'Qwyx part', sku = NULL WHERE sku = 'ZOE_1'");
  for (std::string q : {"qwyx", "Zoë", "Renamed", "07700", "Écran", "ZOE_1", "réparé"}) {
    SCOPED_TRACE("after edits: " + q);
    EXPECT_EQ(rec::to_json(search::global_search(*db, "%" + q + "%", 10)), old_search(*db, q, 10));
    EXPECT_EQ(rec::to_json(customers::list_customers(*db, q)), old_customers(*db, q));
    EXPECT_EQ(rec::to_json(suggestions::line_item_suggestions(*db, q, 8)), old_suggestions(*db, q, 8));
    EXPECT_EQ(rec::to_json(inventory::list_products(*db, q, false, true, std::nullopt)),
              old_products(*db, q, false, true, std::nullopt));
  }
}

// The typed texts the edits below are checked with: the texts written, the
// ones replaced, and short ones that scan.
void expect_same_after_edits(DbState& db) {
  for (std::string q : {"qwyx", "Qwyx",  "Zoë",  "zoë",  "Renamed", "07700", "0 7 7",   "Écran", "ZOE_1", "réparé",
                        "Ayşe", "Çelik", "xylo", "Xylo", "pvtq",    "1001",  "Pick-up", "zz",    "q",     "ren_med"}) {
    SCOPED_TRACE("after edits: " + q);
    EXPECT_EQ(rec::to_json(search::global_search(db, "%" + q + "%", 10)), old_search(db, q, 10));
    EXPECT_EQ(rec::to_json(customers::list_customers(db, q)), old_customers(db, q));
    EXPECT_EQ(rec::to_json(tickets::list_tickets(db, "all", q)), old_tickets(db, "all", q));
    EXPECT_EQ(rec::to_json(suggestions::line_item_suggestions(db, q, 8)), old_suggestions(db, q, 8));
    EXPECT_EQ(rec::to_json(inventory::list_products(db, q, false, true, std::nullopt)),
              old_products(db, q, false, true, std::nullopt));
  }
}

int64_t notes(DbState& db) {
  return db.with_conn([](sql::Connection& c) { return sql::one<int64_t>(c, "SELECT count(*) FROM search_notes"); })
      .value();
}

// Every way a searched row changes, written outside a transaction so its
// note stays: the answers are the same while the rows are noted, once the
// notes are indexed, and after the indexes are filled again from the rows.
TEST(SearchDifferential, NotedRowsAnswerBeforeAndAfterTheirIndexing) {
  testing::TempDir dir;
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  testing::seed_whole_shop(*db, testing::whole_shop_sizes(testing::Scale::Small, 5));
  add_edge_rows(*db);
  db->with_conn([](sql::Connection& c) { in_transaction(c, [&] { db::index_search_notes(c); }); });
  ASSERT_EQ(notes(*db), 0);
  const char* edits[] = {
      // a row written, and one written again before its note is indexed
      "INSERT INTO customers (name, phone, email) VALUES ('Xylo Pvtq', '0 7 7 0 0 1', 'xylo@example.com')",
      "UPDATE customers SET name = 'Renamed Qwyx', phone = '0 7 7 0 0' WHERE name = 'Zoë Ñúñez'",
      "UPDATE customers SET name = 'Renamed Qwyx Again' WHERE name = 'Renamed Qwyx'",
      // a row deleted, one made again under the same id, one given another id
      "DELETE FROM customers WHERE name = 'Xylo Pvtq'",
      "INSERT INTO customers (id, name) VALUES ((SELECT max(id) + 1 FROM customers), 'Xylo Again')",
      "DELETE FROM customers WHERE name = 'Xylo Again'",
      "INSERT INTO customers (id, name) VALUES ((SELECT max(id) + 1 FROM customers), 'Pvtq Back')",
      "UPDATE customers SET id = (SELECT max(id) + 10 FROM customers) WHERE name = 'Pvtq Back'",
      // every other searched table, and a field set to nothing
      "UPDATE tickets SET reported_fault = 'qwyx fault' WHERE id = (SELECT min(id) FROM tickets)",
      "UPDATE tickets SET reported_fault = NULL WHERE reported_fault LIKE '%Ayşe%'",
      "UPDATE tickets SET number = 99991001 WHERE id = (SELECT max(id) FROM tickets)",
      "UPDATE assets SET name = 'Xylo phone' WHERE id = (SELECT min(id) FROM assets)",
      "UPDATE products SET name = 'Qwyx part', sku = NULL WHERE sku = 'ZOE_1'",
      "INSERT INTO products (name, sku) VALUES ('Pvtq cable', 'XYLO-9')",
      "UPDATE appointments SET notes = 'xylo call' WHERE id = (SELECT min(id) FROM appointments)",
      "UPDATE documents SET number = 771001 WHERE id = (SELECT min(id) FROM documents)",
      "DELETE FROM sale_items WHERE description = 'Écran Zoë réparé'",
      "INSERT INTO sale_items (sale_id, description, qty, unit_price, line_total) "
      "VALUES ((SELECT max(id) FROM sales), 'Qwyx réparé', 1, 1, 1)",
      // a line given a new text, one given a text other lines hold, one deleted
      "UPDATE sale_items SET description = 'Pvtq réparé' WHERE id = (SELECT min(id) FROM sale_items)",
      "UPDATE document_items SET description = 'Qwyx réparé' WHERE id = (SELECT min(id) FROM document_items)",
      "DELETE FROM document_items WHERE id = (SELECT max(id) FROM document_items)",
  };
  const auto first_line_text = [&] {
    return db->with_conn([](sql::Connection& c) {
      return sql::one<int64_t>(c,
                               "SELECT t.id FROM line_texts t JOIN sale_items i ON i.description = t.description "
                               "WHERE i.id = (SELECT min(id) FROM sale_items)")
          .value();
    });
  };
  const int64_t old_text = first_line_text();
  for (const char* edit : edits) {
    SCOPED_TRACE(edit);
    db->with_conn([&](sql::Connection& c) { c.exec(edit); });
    expect_same_after_edits(*db);
  }
  ASSERT_GT(notes(*db), 10);
  expect_same_answers(*db);
  db->with_conn([](sql::Connection& c) { in_transaction(c, [&] { db::index_search_notes(c); }); });
  ASSERT_EQ(notes(*db), 0);
  expect_same_after_edits(*db);
  expect_same_answers(*db);
  // The renamed row is indexed under its new name alone: its old texts were
  // taken out, not left to be read as candidates for ever.
  auto indexed_under = [&](const char* query) {
    return db->with_conn([&](sql::Connection& c) {
      return sql::one<int64_t>(c,
                               "SELECT count(*) FROM customer_names_search WHERE customer_names_search MATCH ?1 "
                               "AND rowid = (SELECT id FROM customers WHERE name = 'Renamed Qwyx Again')",
                               query)
          .value();
    });
  };
  EXPECT_EQ(indexed_under("\"qwy\""), 1);
  EXPECT_EQ(indexed_under("\"zoë\""), 0);
  EXPECT_EQ(indexed_under("\"ñúñ\""), 0);
  // So is the line given a new text: under its new text's id alone.
  auto line_under = [&](int64_t text) {
    return db->with_conn([&](sql::Connection& c) {
      return sql::one<int64_t>(c,
                               "SELECT count(*) FROM sale_lines_search WHERE sale_lines_search MATCH ?1 "
                               "AND rowid = (SELECT min(id) FROM sale_items)",
                               std::to_string(text))
          .value();
    });
  };
  EXPECT_EQ(line_under(first_line_text()), 1);
  EXPECT_EQ(line_under(old_text), 0);
  // A refill makes every index from the rows: a note left would index its
  // row a second time.
  testing::exec(*db, "UPDATE customers SET name = 'Xylo Last' WHERE name = 'Renamed Qwyx Again'");
  ASSERT_EQ(notes(*db), 1);
  db->with_conn([](sql::Connection& c) { db::refill_search_indexes(c); });
  EXPECT_EQ(notes(*db), 0);
  expect_same_after_edits(*db);
}

// Writes with many notes index them, inside a transaction before its
// commit and after a write outside one; fewer wait for more, and the next
// open indexes what is left.
TEST(SearchDifferential, NotesAreIndexedOnceMany) {
  testing::TempDir dir;
  {
    auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
    // A noted row of the index written last, with an id no customer has:
    // the id a create answers must stay its own row's when the indexing
    // runs right after it.
    testing::exec(*db, "INSERT INTO line_texts (id, description) VALUES (900000, 'Qwyx line')");
    // Writes outside a transaction, one note each.
    int64_t most = 0;
    int64_t written = 0;
    while (written < 2 * db::kNotesIndexedAt && (written == 0 || notes(*db) > 0)) {
      CustomerInput in;
      in.name = "Qwyx " + std::to_string(++written);
      // The id answered is the new row's, also when the notes were indexed after it.
      const int64_t id = customers::create_customer(*db, in);
      EXPECT_EQ(db->with_conn([&](sql::Connection& c) {
        return sql::one<std::string>(c, "SELECT name FROM customers WHERE id = ?1", id).value_or("");
      }),
                in.name);
      most = std::max(most, notes(*db));
    }
    EXPECT_EQ(notes(*db), 0) << "after " << written << " writes";
    EXPECT_GE(most, db::kNotesIndexedAt - 1);
    EXPECT_LE(most, db::kNotesIndexedAt + db::kNotesIndexedAt / 8);
    expect_same_after_edits(*db);
    // A transaction of many.
    db->with_conn([](sql::Connection& c) {
      in_transaction(c, [&] {
        for (int64_t i = 0; i < db::kNotesIndexedAt; ++i)
          sql::exec(c, "INSERT INTO customers (name) VALUES (?1)", "Xylo " + std::to_string(i));
      });
    });
    EXPECT_EQ(notes(*db), 0);
    expect_same_after_edits(*db);
    // A few, left for the next open.
    testing::exec(*db, "UPDATE customers SET name = 'Renamed Qwyx' WHERE name = 'Qwyx 7'");
    EXPECT_EQ(notes(*db), 1);
  }
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  EXPECT_EQ(notes(*db), 0);
  expect_same_after_edits(*db);
  for (std::string q : {"Renamed", "Qwyx 2", "Xylo 1"})
    EXPECT_EQ(rec::to_json(customers::list_customers(*db, q)), old_customers(*db, q));
}

// make bench's shop, when named: a copy, so the file itself is never written.
// The second read of the suggestions where a text's lines are many: old
// sales and documents beyond the recent window, lines in several cases of one
// text, parents deleted, a text only deleted parents hold, sales and documents
// made at the same second, and lines added later to the oldest sales (their
// ids no longer in their parents' order). Each text, at every limit, answers
// as every line read: whether a table is walked along its parents or read
// through its candidates, and wherever the read stops.
TEST(SearchDifferential, SuggestionsOfManyOldLinesAnswerAsEveryLineRead) {
  testing::TempDir dir;
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  const char* texts[] = {"Dense part A", "DENSE PART a", "Dense part B", "Dense part C",
                         "dense part ç", "Dense part Ç", "Dense part D", "Dense part E"};
  testing::exec(*db, "BEGIN");
  for (int i = 0; i < 2100; ++i) {
    int64_t sale = testing::insert(*db,
                                   "INSERT INTO sales (number, subtotal, total, created_at) "
                                   "VALUES (?1, 1, 1, '2030-01-01 10:00:00')",
                                   900000 + i);
    testing::exec(*db, "INSERT INTO sale_items (sale_id, description, unit_price) VALUES (?1, 'Filler line', 1)", sale);
  }
  for (int i = 0; i < 1200; ++i) {
    // Two sales and one document a minute, the document at a sale's time
    // and of a higher id, so only the rule for ties puts the sale first.
    const std::string at = "2020-01-01 " + std::to_string(10 + i / 120) + ":" + std::to_string(10 + i / 2 % 50) + ":00";
    int64_t sale =
        testing::insert(*db, "INSERT INTO sales (number, total, created_at, deleted_at) VALUES (?1, 1, ?2, ?3)", i + 1,
                        at, i % 7 == 3 ? std::optional<std::string>("2021-01-01") : std::nullopt);
    for (int k = 0; k < 2; ++k)
      testing::exec(*db, "INSERT INTO sale_items (sale_id, description, unit_price, taxable) VALUES (?1, ?2, ?3, ?4)",
                    sale, i % 7 == 3 && k == 0 ? "Dense part Z" : texts[(i * 3 + k) % 6], i + k * 0.5, (i + k) % 2);
    if (i % 2 == 0) {
      int64_t doc = testing::insert(
          *db, "INSERT INTO documents (id, kind, number, created_at, deleted_at) VALUES (?1, 'invoice', ?1, ?2, ?3)",
          500000 + i, at, i % 10 == 4 ? std::optional<std::string>("2021-01-01") : std::nullopt);
      for (int k = 0; k < 3; ++k)
        testing::exec(
            *db, "INSERT INTO document_items (document_id, description, unit_price, taxable) VALUES (?1, ?2, ?3, 0)",
            doc, texts[(i + k) % 8], 1000 + i + k);
    }
  }
  testing::exec(*db,
                "INSERT INTO sale_items (sale_id, description, unit_price) SELECT id, 'Dense part E', 7 FROM sales "
                "WHERE number <= 12");
  testing::exec(*db, "COMMIT");
  // Once with the texts still noted (every line of theirs a candidate), once
  // with them indexed (a rare text's lines few).
  for (bool indexed : {false, true}) {
    if (indexed) db->with_conn([](sql::Connection& c) { in_transaction(c, [&] { db::index_search_notes(c); }); });
    ASSERT_EQ(notes(*db) == 0, indexed);
    for (const char* q :
         {"dense part", "part a", "PART", "part ç", "part z", "part e", "rt d", "filler", "ense", "part_", "dense%a"}) {
      for (int64_t limit : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{5}, int64_t{40}}) {
        SCOPED_TRACE(std::string(indexed ? "indexed" : "noted") + " \"" + q + "\", limit " + std::to_string(limit));
        EXPECT_EQ(rec::to_json(suggestions::line_item_suggestions(*db, q, limit)), old_suggestions(*db, q, limit));
      }
    }
    // The table holds answers of several suggestions, and an empty one.
    EXPECT_GE(suggestions::line_item_suggestions(*db, "dense part", 40).size(), 4u);
    EXPECT_TRUE(suggestions::line_item_suggestions(*db, "part z", 40).empty());
  }
}

TEST(SearchDifferential, BenchShopAnswersAsEveryRowRead) {
  const char* named = std::getenv("TAVREL_BENCH_DB");
  if (named == nullptr || *named == '\0') GTEST_SKIP() << "TAVREL_BENCH_DB names no seeded shop";
  testing::TempDir dir;
  fs::copy_file(named, dir.path / "tavrel.db");
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  expect_same_answers(*db);
}

// The trigram query of a pattern: the pieces between wildcards, quoted.
TEST(SearchDifferential, TrigramQueryTakesThePiecesBetweenWildcards) {
  EXPECT_EQ(db::trigram_query("%a%"), std::nullopt);
  EXPECT_EQ(db::trigram_query("%a_b%c%"), std::nullopt);
  EXPECT_EQ(db::trigram_query("%ab%"), "\"ab\"*");
  EXPECT_EQ(db::trigram_query("%ab_c%de%"), "\"ab\"* AND \"de\"*");
  EXPECT_EQ(db::trigram_query("%ab_cde%"), "\"cde\"");
  EXPECT_EQ(db::trigram_query("%\"b%"), "\"\"\"b\"*");
  EXPECT_EQ(db::trigram_query("%abcd%"), "\"abc\" AND \"bcd\"");
  EXPECT_EQ(db::trigram_query("%zoë%"), "\"zoë\"");
  EXPECT_EQ(db::trigram_query("%a\"b%"), "\"a\"\"b\"");
  EXPECT_EQ(db::trigram_query(std::string("%abc\0def%", 9)), std::nullopt);
}

}  // namespace
}  // namespace tavrel

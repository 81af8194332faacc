// The schema migrations: the versions, what they seed, the constraints that
// keep the data consistent, and upgrading a database that holds data.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/migrations.h"
#include "core/sql.h"
#include "support/support.h"

namespace tavrel {
namespace {

using sql::Connection;
using sql::Stmt;
using testing::count;
using testing::texts;

// A keyless in-memory database with foreign keys enforced, as the live
// connection runs.
Connection memory_db() {
  // An in-memory SQLite database belongs to the connection that opened it, so each call starts
  // from nothing and two tests cannot see each other's rows. It lasts as long as the returned
  // connection does.
  Connection c = Connection::open(":memory:");
  c.exec("PRAGMA foreign_keys = ON;");
  // apply() writes to this table after each migration, so it must exist before the first one runs.
  // The primary key makes applying a version twice on the same connection fail, and that second
  // run is then rolled back.
  c.exec(
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY,"
      " applied_at TEXT NOT NULL DEFAULT (datetime('now')));");
  return c;
}

// Applies the migrations with versions in [from, to], each in its own
// transaction, recording the version as the runner does.
void apply(Connection& c, int64_t from, int64_t to) {
  // The list is taken in its stored order; the first test proves that this is ascending. Both ends
  // of the range count, so successive calls must meet without a gap: apply(c, 1, 7) is followed by
  // apply(c, 8, 12), and a version left out between two calls would simply be missing.
  for (const auto& m : db::migrations()) {
    if (m.version < from || m.version > to) continue;
    c.exec("BEGIN");
    try {
      c.exec(m.sql);
      Stmt(c, "INSERT INTO schema_migrations (version) VALUES (?1)").bind(1, m.version).run();
      c.exec("COMMIT");
    } catch (...) {
      // Ends the open transaction before the error goes on. Otherwise the connection would stay
      // inside it, and a test that caught the error would meet a failing BEGIN on its next
      // apply().
      c.exec("ROLLBACK");
      throw;
    }
  }
}

// The newest version; the versions run from 1 to it without a gap.
int64_t last_version() { return db::migrations().back().version; }

// Gives the newest schema with just the rows the migrations seed. Tests that need related records
// call seed_fixture() on the result.
Connection migrated_db() {
  Connection c = memory_db();
  apply(c, 1, last_version());
  return c;
}

// Sorting by cid gives the order in which the table holds its columns, where a column added by
// ALTER TABLE comes last. The table name is pasted into the SQL text, so callers pass a plain
// literal name. An unknown table gives an empty list rather than an error, which then shows up as
// a failed comparison.
std::vector<std::string> column_names(Connection& c, const std::string& table) {
  return texts(c, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The search indexes (virtual tables), and every table of theirs as SQL text.
constexpr const char* kSearchIndexes[] = {"customer_names_search", "customer_contacts_search", "tickets_search",
                                          "assets_search",         "products_search",          "documents_search",
                                          "appointments_search",   "line_texts_search",        "sale_lines_search",
                                          "document_lines_search"};
// Each suffix is joined to each index name, so ten indexes and four parts make 40 table names. The
// exact table comparison below relies on this: an index created with options that give it other
// engine tables would fail there until this list agrees.
constexpr const char* kSearchParts[] = {"", "_data", "_idx", "_config"};

// Every table of the search indexes, quoted and joined for an IN list.
std::string search_tables_sql() {
  // Builds text such as 'tickets_search_data', 'tickets_search_idx', with a comma before each name
  // but the first. The brackets are left out, so the caller writes them around the result in its
  // NOT IN clause.
  std::string out;
  for (const char* index : kSearchIndexes)
    for (const char* part : kSearchParts) out += (out.empty() ? "'" : ", '") + std::string(index) + part + "'";
  return out;
}

// Checks the list itself before running it, because apply() and last_version() both depend on its
// order and on the last entry being the newest.
TEST(Migrations, EveryVersionAppliesInOrderOnAnEmptyDatabase) {
  const auto& list = db::migrations();
  // Size and position together rule out gaps and repeats. Versions 1, 2, 4 fail here, since three
  // entries do not equal a last version of 4; versions 1, 2, 2, 4 pass this line but fail in the
  // loop, where the third entry should be 3.
  ASSERT_EQ(list.size(), static_cast<size_t>(last_version()));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, static_cast<int64_t>(i + 1));
    ASSERT_NE(list[i].sql, nullptr);
  }

  Connection c = migrated_db();
  // The version column is a primary key, so a matching count and a matching maximum together mean
  // that the recorded versions run from 1 to the newest, with each one there once.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), last_version());
  EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), last_version());
  // SQLite answers with the single row "ok" when it finds nothing wrong, and otherwise with one
  // row per problem. Comparing the whole list therefore prints the problems themselves when the
  // test fails.
  EXPECT_EQ(texts(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

TEST(Migrations, SeedOnlyTheTicketStatusesAndTheCounters) {
  Connection c = migrated_db();

  // The defaulted comparison covers each member, so a changed label, colour or flag fails as
  // surely as a changed key.
  struct Status {
    int64_t id;
    std::string key, label;
    int64_t sort, initial, ready, terminal;
    std::string color;
    bool operator==(const Status&) const = default;
  };
  // One status is initial (intake), one is ready, and two are terminal (completed and cancelled).
  // Tickets refer to a status by its key, so renaming a key here is a change to stored data, not
  // just to wording. The sort values go up in tens.
  const std::vector<Status> expected = {
      {1, "intake", "Intake", 10, 1, 0, 0, "primary"},
      {2, "diagnosing", "Diagnosing", 20, 0, 0, 0, "primary"},
      {3, "awaiting_approval", "Awaiting approval", 30, 0, 0, 0, "warning"},
      {4, "awaiting_parts", "Awaiting parts", 40, 0, 0, 0, "warning"},
      {5, "in_progress", "In progress", 50, 0, 0, 0, "primary"},
      {6, "ready", "Ready for pickup", 60, 0, 1, 0, "success"},
      {7, "completed", "Completed", 70, 0, 0, 1, "neutral"},
      {8, "cancelled", "Cancelled", 80, 0, 0, 1, "danger"},
  };
  std::vector<Status> got;
  // Sorted by id because the rows are compared with the expected list by position.
  Stmt s(c,
         "SELECT id, key, label, sort_order, is_initial, is_ready, is_terminal, color"
         " FROM ticket_statuses ORDER BY id");
  while (s.step())
    got.push_back({s.int64(0), s.text(1), s.text(2), s.int64(3), s.int64(4), s.int64(5), s.int64(6), s.text(7)});
  // Stops the test when the counts differ; the loop below indexes both lists with the same i and
  // would otherwise read past the end of the shorter one.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "status row " << i + 1;

  // Read into a map so that the comparison demands exactly these five names, whatever order the
  // rows come in: a missing counter fails, and so does an extra one.
  std::map<std::string, int64_t> counters;
  Stmt k(c, "SELECT name, value FROM counters");
  while (k.step()) counters[k.text(0)] = k.int64(1);
  // A counter holds the starting point for numbering rather than a count of rows. The sales kill
  // test builds on this value: it expects sale_number to be 1000 plus the number of sales made.
  EXPECT_EQ(counters, (std::map<std::string, int64_t>{{"ticket_number", 1000},
                                                      {"sale_number", 1000},
                                                      {"quote_number", 1000},
                                                      {"invoice_number", 1000},
                                                      {"po_number", 1000}}));

  // Nothing else holds rows: no settings, staff, item types or anything else.
  for (const auto& table : texts(c,
                                 "SELECT name FROM sqlite_master WHERE type = 'table'"
                                 " AND name NOT IN ('ticket_statuses', 'counters', 'schema_migrations',"
                                 " 'sqlite_sequence') AND name NOT IN (" +
                                     search_tables_sql() + ")")) {
    // A migration that starts seeding another table fails here until that table is excluded above.
    // The tables left out hold rows by nature: the two seeded ones, the recorded versions,
    // SQLite's own AUTOINCREMENT bookkeeping and the search engine's internal tables. The tables
    // of counts and notes are not excluded, so they too must start empty.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM " + table), 0) << table;
  }
}

// Compares the complete schema by name, in both directions, so adding or dropping a table or index
// in a migration means changing the lists here as well.
TEST(Migrations, FinalSchemaHasEveryTableIndexAndColumnOrder) {
  Connection c = migrated_db();
  // Each search index is a virtual table and the engine's tables behind it.
  std::set<std::string> search_tables;
  for (const char* index : kSearchIndexes)
    for (const char* part : kSearchParts) search_tables.insert(std::string(index) + part);

  // The tables apart from the search indexes, which are merged in below. schema_migrations is
  // listed although memory_db() creates it rather than a migration, because the query below finds
  // it too.
  const std::set<std::string> tables = {"settings",
                                        "employees",
                                        "audit_log",
                                        "customers",
                                        "asset_types",
                                        "custom_field_defs",
                                        "assets",
                                        "ticket_statuses",
                                        "tickets",
                                        "ticket_events",
                                        "counters",
                                        "suppliers",
                                        "products",
                                        "stock_ledger",
                                        "sales",
                                        "sale_items",
                                        "payments",
                                        "appointments",
                                        "documents",
                                        "document_items",
                                        "document_payments",
                                        "job_templates",
                                        "job_template_items",
                                        "purchase_orders",
                                        "purchase_order_items",
                                        "attachments",
                                        "service_reminders",
                                        "login_events",
                                        "messages",
                                        "signatures",
                                        "card_payments",
                                        "ticket_status_counts",
                                        "line_texts",
                                        "search_notes",
                                        "sales_by_slot",
                                        "sale_lines_by_period",
                                        "report_notes",
                                        "schema_migrations"};
  // SQLite keeps the sqlite_ prefix for its own tables, such as sqlite_sequence, which appears
  // because the tables use AUTOINCREMENT. They are filtered out because no migration declares
  // them.
  auto got_tables = texts(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  std::set<std::string> all_tables = tables;
  all_tables.insert(search_tables.begin(), search_tables.end());
  EXPECT_EQ(std::set<std::string>(got_tables.begin(), got_tables.end()), all_tables);

  // index -> "table(columns)", as the list queries rely on them.
  const std::map<std::string, std::string> indexes = {
      {"idx_audit_entity", "audit_log(entity,entity_id)"},
      {"idx_customers_name", "customers(name)"},
      {"idx_assets_customer", "assets(customer_id)"},
      {"idx_assets_type", "assets(asset_type_id)"},
      {"idx_tickets_customer", "tickets(customer_id)"},
      {"idx_tickets_created", "tickets(created_at,id,deleted_at)"},
      {"idx_tickets_status_created", "tickets(status_key,created_at)"},
      {"idx_tickets_closed", "tickets(closed_at,deleted_at)"},
      {"idx_ticket_events_ticket", "ticket_events(ticket_id)"},
      {"idx_products_name", "products(name)"},
      {"idx_products_barcode", "products(barcode)"},
      {"idx_products_sku_nocase", "products(sku)"},
      {"idx_products_barcode_nocase", "products(barcode)"},
      {"idx_products_category", "products(category)"},
      {"idx_stock_ledger_product", "stock_ledger(product_id)"},
      {"idx_sales_created", "sales(created_at)"},
      {"idx_sales_status", "sales(status)"},
      {"idx_sale_items_sale", "sale_items(sale_id)"},
      {"idx_payments_sale", "payments(sale_id)"},
      {"idx_appointments_employee_start", "appointments(employee_id,start_at,end_at)"},
      {"idx_appointments_start", "appointments(start_at)"},
      {"idx_documents_kind_status", "documents(kind,status,number)"},
      {"idx_documents_created", "documents(created_at,id)"},
      {"idx_documents_customer", "documents(customer_id)"},
      {"idx_document_items_doc", "document_items(document_id)"},
      {"idx_document_payments_doc", "document_payments(document_id)"},
      {"idx_job_template_items_tpl", "job_template_items(template_id)"},
      {"idx_purchase_orders_status", "purchase_orders(status)"},
      {"idx_purchase_order_items_po", "purchase_order_items(po_id)"},
      {"idx_attachments_entity", "attachments(entity_type,entity_id)"},
      {"idx_service_reminders_customer", "service_reminders(customer_id)"},
      {"idx_service_reminders_due", "service_reminders(status,due_at)"},
      {"idx_service_reminders_open", "service_reminders(status,deleted_at,due_at)"},
      {"idx_login_events_at", "login_events(at)"},
      {"idx_messages_status", "messages(status)"},
      {"idx_messages_ticket", "messages(ticket_id)"},
      {"idx_signatures_ticket", "signatures(ticket_id)"},
      {"idx_card_payments_status", "card_payments(status)"},
      {"idx_card_payments_sale", "card_payments(sale_id)"},
      {"idx_card_payments_document", "card_payments(document_id)"},
      {"idx_customers_lower_name", "customers(<expr>)"},
      {"idx_customers_lower_email", "customers(<expr>)"},
      {"idx_customers_lower_phone", "customers(<expr>)"},
      {"idx_suppliers_lower_name", "suppliers(<expr>)"},
      {"idx_products_live_sku", "products(sku)"},
      {"idx_products_lower_name", "products(<expr>)"},
      {"idx_assets_customer_lower_name", "assets(customer_id,<expr>)"},
      {"idx_asset_types_lower_label", "asset_types(<expr>)"},
      {"idx_asset_types_lower_key", "asset_types(<expr>)"},
      {"idx_tickets_asset", "tickets(asset_id)"},
      {"idx_sales_unslotted", "sales(id)"},
      {"idx_appointments_customer", "appointments(customer_id)"},
      {"idx_tickets_odd_created", "tickets(created_at)"},
      {"idx_tickets_odd_closed", "tickets(closed_at)"},
      {"idx_products_stock_value", "products(id,stock_qty,cost,price,reorder_level)"},
  };
  // Each index is rebuilt from the live schema in the same "table(columns)" form as the expected
  // map, so that one map comparison reports missing, extra and altered indexes together.
  std::map<std::string, std::string> got_indexes;
  // The indexes that SQLite makes by itself for UNIQUE and PRIMARY KEY are named sqlite_autoindex
  // and so on, and drop out here. A new index needs the idx_ prefix to take part in the
  // comparison.
  for (const auto& name : texts(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")) {
    std::string table = texts(c, "SELECT tbl_name FROM sqlite_master WHERE name = '" + name + "'").at(0);
    std::string cols;
    // An indexed expression has no column name, so SQLite gives null for it and it is written as
    // <expr>: idx_assets_customer_lower_name becomes assets(customer_id,<expr>). The expression
    // itself, the collation and a WHERE clause do not show in this form, which is why
    // idx_products_sku_nocase and idx_products_live_sku both read products(sku).
    for (const auto& col :
         texts(c, "SELECT coalesce(name, '<expr>') FROM pragma_index_info('" + name + "') ORDER BY seqno"))
      cols += (cols.empty() ? "" : ",") + col;
    got_indexes[name] = table + "(" + cols + ")";
  }
  // Column order counts as well as the set of columns. SQLite searches an index from its leading
  // column, so tickets(status_key,created_at) serves a lookup by status and then date, while the
  // reverse order would not serve a lookup by status alone in the same way.
  EXPECT_EQ(got_indexes, indexes);
  // The category index covers only products that have a category.
  EXPECT_EQ(count(c, "SELECT partial FROM pragma_index_list('products') WHERE name = 'idx_products_category'"), 1);

  // Column order of the tables that later migrations extended.
  using Cols = std::vector<std::string>;
  // ALTER TABLE ADD COLUMN puts the new column at the end, so permissions, avatar and the two
  // lockout columns stand after deleted_at. Code that reads a row by position, or inserts without
  // naming columns, would break if a migration changed this order.
  EXPECT_EQ(column_names(c, "employees"), (Cols{"id", "name", "role", "pin_hash", "active", "created_at", "updated_at",
                                                "deleted_at", "permissions", "avatar", "failed_attempts", "locked"}));
  EXPECT_EQ(column_names(c, "audit_log"),
            (Cols{"id", "employee_id", "action", "entity", "entity_id", "detail", "created_at", "actor_name"}));
  EXPECT_EQ(column_names(c, "products"), (Cols{"id", "sku", "barcode", "name", "description", "kind", "cost", "price",
                                               "taxable", "track_stock", "stock_qty", "reorder_level", "supplier_id",
                                               "active", "created_at", "updated_at", "deleted_at", "category"}));
  EXPECT_EQ(column_names(c, "sale_items"), (Cols{"id", "sale_id", "product_id", "description", "kind", "qty",
                                                 "unit_price", "taxable", "line_total", "unit_cost"}));
  EXPECT_EQ(column_names(c, "service_reminders"),
            (Cols{"id", "customer_id", "asset_id", "title", "note", "due_at", "status", "created_at", "updated_at",
                  "deleted_at", "recurrence_months"}));
  EXPECT_EQ(column_names(c, "card_payments"),
            (Cols{"id", "session_id", "amount", "currency", "description", "reference", "status", "url", "created_at",
                  "paid_at", "reconciled_at", "sale_id", "document_id"}));
  // This table is rebuilt after version 20, as the upgrade test below shows. Its order therefore
  // comes from the rebuilt table's definition and not from columns added one by one.
  EXPECT_EQ(column_names(c, "messages"), (Cols{"id", "customer_id", "ticket_id", "channel", "recipient", "subject",
                                               "body", "status", "error", "attempts", "created_at", "sent_at"}));
  EXPECT_EQ(column_names(c, "documents"), (Cols{"id",         "kind",        "number",     "customer_id",
                                                "ticket_id",  "employee_id", "status",     "subtotal",
                                                "discount",   "tax",         "total",      "amount_paid",
                                                "note",       "valid_until", "due_at",     "converted_to_id",
                                                "created_at", "updated_at",  "deleted_at", "tax_rate"}));
}

// SQLite accepts any word as a column type and any text as a default, so a
// slip there would go unnoticed until data is stored or compared.
TEST(Migrations, ColumnTypesKeysAndDefaultsAreWellFormed) {
  Connection c = migrated_db();
  // The search indexes' tables are the engine's own, of its own types.
  for (const auto& table : texts(c,
                                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                 " AND name NOT IN (" +
                                     search_tables_sql() + ")")) {
    Stmt s(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    s.bind(1, table);
    while (s.step()) {
      std::string col = s.text(0), type = s.text(1);
      EXPECT_TRUE(type == "INTEGER" || type == "TEXT" || type == "REAL") << table << "." << col << " " << type;
      // These columns are stamped by the database when an insert leaves them out. SQLite reports
      // the default's text without its outer brackets, so DEFAULT (datetime('now')) reads back as
      // datetime('now'). A default quoted as a plain string would store those words instead of a
      // time, and its text would not match here.
      if (col == "created_at" || col == "updated_at" || col == "signed_at" || col == "at" || col == "applied_at") {
        EXPECT_EQ(s.int64(2), 1) << table << "." << col << " must be not null";
        EXPECT_EQ(s.text(3), "datetime('now')") << table << "." << col;
      }
      // The pk value is the column's place within the primary key, counted from 1, and is 0 for a
      // column outside it. So 1 means that id leads the key.
      if (col == "id" && table != "schema_migrations") {
        EXPECT_EQ(s.int64(4), 1) << table;
      }
    }
    // The tables of counts, sums and notes are keyed by what they hold.
    if (table != "settings" && table != "counters" && table != "schema_migrations" && table != "ticket_status_counts" &&
        table != "search_notes" && table != "report_notes" && !table.starts_with("sales_by_") &&
        !table.starts_with("sale_lines_by_")) {
      std::string create = texts(c, "SELECT sql FROM sqlite_master WHERE name = '" + table + "'").at(0);
      EXPECT_NE(create.find("id INTEGER PRIMARY KEY AUTOINCREMENT"), std::string::npos) << table;
    }
  }

  // The defaults that modules rely on when they leave a column out.
  struct Default {
    const char* table;
    const char* column;
    const char* value;
  };
  // The values are the SQL text of each default, not the stored value, so a string keeps its
  // quotes: 'draft' is expected with them and 1 without.
  const Default defaults[] = {
      {"employees", "role", "'technician'"},
      {"employees", "active", "1"},
      {"employees", "permissions", "'{}'"},
      {"employees", "avatar", "''"},
      {"employees", "failed_attempts", "0"},
      {"employees", "locked", "0"},
      {"assets", "fields", "'{}'"},
      {"custom_field_defs", "field_type", "'text'"},
      {"custom_field_defs", "removed", "0"},
      {"ticket_statuses", "color", "'neutral'"},
      {"tickets", "priority", "'normal'"},
      {"products", "kind", "'product'"},
      {"products", "taxable", "1"},
      {"products", "track_stock", "1"},
      {"sales", "status", "'completed'"},
      {"sale_items", "kind", "'product'"},
      {"sale_items", "qty", "1"},
      {"appointments", "status", "'booked'"},
      {"appointments", "reminder_sent", "0"},
      {"documents", "status", "'draft'"},
      {"document_items", "kind", "'product'"},
      {"job_template_items", "kind", "'service'"},
      {"job_templates", "active", "1"},
      {"purchase_orders", "status", "'draft'"},
      {"purchase_order_items", "qty_received", "0"},
      {"service_reminders", "status", "'open'"},
      {"messages", "status", "'queued'"},
      {"messages", "attempts", "0"},
      {"signatures", "terms", "''"},
      {"card_payments", "status", "'pending'"},
  };
  // The column is looked up by name, so its position does not matter here. A column that is
  // missing stops the test, since there would be no row to read a default from; a wrong default is
  // reported and the loop goes on.
  for (const auto& d : defaults) {
    Stmt s(c, "SELECT dflt_value FROM pragma_table_info(?1) WHERE name = ?2");
    s.bind_all(d.table, d.column);
    ASSERT_TRUE(s.step()) << d.table << "." << d.column << " missing";
    EXPECT_EQ(s.text(0), d.value) << d.table << "." << d.column;
  }
  // documents.kind has no default: a document must say what it is.
  EXPECT_EQ(count(c, "SELECT dflt_value IS NULL FROM pragma_table_info('documents') WHERE name = 'kind'"), 1);
}

// A few rows that the constraint cases below refer to.
void seed_fixture(Connection& c) {
  // Foreign keys are enforced while this runs, so parents are inserted before the rows that refer
  // to them. The ids are fixed at 1 because later cases name them. Some values are odd on purpose:
  // a ledger reason, a sale line kind and a document status of free text show that the schema puts
  // no value set on those columns, and a new CHECK there would make this insert throw.
  c.exec(R"sql(
    INSERT INTO employees (id, name, role) VALUES (1, 'Ana', 'owner');
    INSERT INTO customers (id, name) VALUES (1, 'Kim');
    INSERT INTO asset_types (id, key, label) VALUES (1, 'phone', 'Phone'), (2, 'laptop', 'Laptop');
    INSERT INTO custom_field_defs (asset_type_id, key, label) VALUES (1, 'imei', 'IMEI');
    INSERT INTO assets (id, customer_id, asset_type_id, name) VALUES (1, 1, 1, 'Phone X');
    INSERT INTO tickets (id, number, customer_id, asset_id, status_key) VALUES (1, 1001, 1, 1, 'intake');
    INSERT INTO ticket_events (ticket_id, kind) VALUES (1, 'created');
    INSERT INTO products (id, name, cost) VALUES (1, 'Screen', 12.5);
    INSERT INTO stock_ledger (product_id, delta, reason) VALUES (1, 5, 'anything goes here');
    INSERT INTO sales (id, number) VALUES (1, 1001);
    INSERT INTO sale_items (sale_id, product_id, description, kind) VALUES (1, 1, 'Screen', 'whatever');
    INSERT INTO payments (sale_id, method, amount) VALUES (1, 'cash', 10);
    INSERT INTO documents (id, kind, number, status) VALUES (1, 'quote', 1001, 'any status text');
    INSERT INTO document_items (document_id, product_id, description) VALUES (1, 1, 'Screen');
    INSERT INTO document_payments (document_id, method, amount) VALUES (1, 'card', 5);
    INSERT INTO job_templates (id, name) VALUES (1, 'Screen swap');
    INSERT INTO job_template_items (template_id, description) VALUES (1, 'Labour');
    INSERT INTO purchase_orders (id, number) VALUES (1, 1001);
    INSERT INTO purchase_order_items (po_id, description) VALUES (1, 'Screens');
    INSERT INTO card_payments (session_id, amount, currency, url) VALUES ('cs_1', 1250, 'usd', 'https://pay/1');
  )sql");
}

// The cases share one database. SQLite undoes a refused statement completely, so a refusal leaves
// nothing behind for the next case to trip over; the settings case, for instance, does not keep
// the first of its two rows.
TEST(Migrations, ConstraintsRefuseWhatTheDataMustNeverHold) {
  Connection c = migrated_db();
  seed_fixture(c);

  struct Case {
    const char* sql;
    const char* error;  // part of the engine's message
  };
  // Each statement breaks one rule and keeps the others, so that the expected constraint is the
  // one that answers. The tickets and sales in the value cases use number 1002, as 1001 is taken
  // by the fixture and would clash. The deletes are refused because fixture rows still refer to
  // the status, the customer and the product.
  const Case refused[] = {
      // Value sets.
      {"INSERT INTO employees (name, role) VALUES ('Bo', 'admin')", "CHECK"},
      {"INSERT INTO custom_field_defs (asset_type_id, key, label, field_type) VALUES (1, 'x', 'X', 'bool')", "CHECK"},
      {"INSERT INTO tickets (number, customer_id, status_key, priority) VALUES (1002, 1, 'intake', 'asap')", "CHECK"},
      {"INSERT INTO products (name, kind) VALUES ('Kit', 'bundle')", "CHECK"},
      {"INSERT INTO sales (number, status) VALUES (1002, 'pending')", "CHECK"},
      {"INSERT INTO payments (sale_id, method, amount) VALUES (1, 'voucher', 1)", "CHECK"},
      {"INSERT INTO appointments (title, start_at, end_at, status) VALUES ('A', '2026-01-01 09:00', "
       "'2026-01-01 10:00', 'late')",
       "CHECK"},
      {"INSERT INTO documents (kind, number) VALUES ('receipt', 1)", "CHECK"},
      {"INSERT INTO document_payments (document_id, method, amount) VALUES (1, 'voucher', 1)", "CHECK"},
      {"INSERT INTO purchase_orders (number, status) VALUES (1002, 'sent')", "CHECK"},
      {"INSERT INTO service_reminders (title, due_at, status) VALUES ('Check', '2026-01-01', 'closed')", "CHECK"},
      {"INSERT INTO login_events (employee_name, outcome) VALUES ('Ana', 'ok')", "CHECK"},
      {"INSERT INTO signatures (ticket_id, kind, signer_name, image) VALUES (1, 'collection', 'Kim', 'data:')",
       "CHECK"},
      {"INSERT INTO card_payments (session_id, amount, currency, url, status) VALUES ('cs_2', 1, 'usd', 'u', "
       "'cancelled')",
       "CHECK"},
      {"INSERT INTO messages (channel, recipient, body, status) VALUES ('sms', '1', 'b', 'delivered')", "CHECK"},
      // Uniqueness.
      {"INSERT INTO custom_field_defs (asset_type_id, key, label) VALUES (1, 'imei', 'Again')", "UNIQUE"},
      {"INSERT INTO asset_types (key, label) VALUES ('phone', 'Phone again')", "UNIQUE"},
      {"INSERT INTO ticket_statuses (key, label) VALUES ('ready', 'Ready again')", "UNIQUE"},
      {"INSERT INTO tickets (number, customer_id, status_key) VALUES (1001, 1, 'intake')", "UNIQUE"},
      {"INSERT INTO sales (number) VALUES (1001)", "UNIQUE"},
      {"INSERT INTO documents (kind, number) VALUES ('quote', 1001)", "UNIQUE"},
      {"INSERT INTO purchase_orders (number) VALUES (1001)", "UNIQUE"},
      {"INSERT INTO card_payments (session_id, amount, currency, url) VALUES ('cs_1', 1, 'usd', 'u')", "UNIQUE"},
      {"INSERT INTO settings (key, value) VALUES ('a', '1'), ('a', '2')", "UNIQUE"},
      // References.
      {"INSERT INTO tickets (number, customer_id, status_key) VALUES (1002, 1, 'no_such_status')", "FOREIGN KEY"},
      {"INSERT INTO tickets (number, customer_id, status_key) VALUES (1002, 99, 'intake')", "FOREIGN KEY"},
      {"DELETE FROM ticket_statuses WHERE key = 'intake'", "FOREIGN KEY"},
      {"DELETE FROM customers WHERE id = 1", "FOREIGN KEY"},
      {"DELETE FROM products WHERE id = 1", "FOREIGN KEY"},
      {"INSERT INTO documents (kind, number, converted_to_id) VALUES ('invoice', 1001, 99)", "FOREIGN KEY"},
      {"INSERT INTO signatures (ticket_id, kind, signer_name, image) VALUES (99, 'intake', 'Kim', 'data:')",
       "FOREIGN KEY"},
      {"INSERT INTO login_events (employee_id, employee_name, outcome) VALUES (99, 'Ghost', 'failed')", "FOREIGN KEY"},
      {"UPDATE card_payments SET sale_id = 99 WHERE session_id = 'cs_1'", "FOREIGN KEY"},
      // Required values.
      {"INSERT INTO documents (number) VALUES (5)", "NOT NULL"},
      {"INSERT INTO counters (name) VALUES ('other')", "NOT NULL"},
  };
  // A case that is wrongly accepted is recorded as a failure without ending the loop, so one run
  // shows the whole list of broken rules.
  for (const auto& r : refused) {
    try {
      c.exec(r.sql);
      ADD_FAILURE() << "accepted: " << r.sql;
    } catch (const AppError& e) {
      // Matching a part of the message makes sure the refusal has the right cause. A misspelt
      // column or table would also throw, but its message contains none of the expected words, so
      // a case with a typing slip cannot pass by accident.
      EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << r.sql << "\n  -> " << e.what();
    }
  }

  // What the schema deliberately leaves open.
  const char* accepted[] = {
      "INSERT INTO documents (kind, number) VALUES ('invoice', 1001)",  // numbered per kind
      "UPDATE documents SET converted_to_id = (SELECT id FROM documents WHERE kind = 'invoice') WHERE id = 1",
      "INSERT INTO custom_field_defs (asset_type_id, key, label) VALUES (2, 'imei', 'IMEI')",  // key per type
      "UPDATE messages SET status = 'queued'",
      "INSERT INTO messages (channel, recipient, body, status) VALUES ('email', 'a@b', 'b', 'sending')",
      "INSERT INTO card_payments (session_id, amount, currency, url, status) VALUES ('cs_3', 1, 'usd', 'u', "
      "'canceled')",
      "INSERT INTO attachments (entity_type, entity_id, data) VALUES ('no_such_kind', 12345, 'data:')",
      "INSERT INTO login_events (employee_name, outcome) VALUES ('Unknown', 'failed')",
  };
  // The order matters. Invoice 1001 goes in first, although quote 1001 exists, because numbers are
  // unique per kind; the update after it then looks that invoice up to link the quote to it. The
  // refused invoice 1001 above left nothing stored, so the number is still free.
  for (const char* sql : accepted) {
    try {
      c.exec(sql);
    } catch (const AppError& e) {
      ADD_FAILURE() << "refused: " << sql << "\n  -> " << e.what();
    }
  }
}

// The fixture gives each parent deleted here at least one child row. Without that, a count of zero
// afterwards would prove nothing.
TEST(Migrations, DeletingAParentTakesOnlyItsOwnedRowsWithIt) {
  Connection c = migrated_db();
  seed_fixture(c);

  struct Case {
    const char* parent_delete;
    const char* children;  // count of rows that must be gone afterwards
  };
  // The cases run in turn on one database, each removing its parent for good. Where a parent owns
  // two kinds of row, the two counts are added: a sale starts with one line and one payment, a sum
  // of 2, and has to reach 0.
  const Case cascades[] = {
      {"DELETE FROM tickets WHERE id = 1", "SELECT COUNT(*) FROM ticket_events"},
      {"DELETE FROM asset_types WHERE id = 1", "SELECT COUNT(*) FROM custom_field_defs WHERE asset_type_id = 1"},
      {"DELETE FROM sales WHERE id = 1", "SELECT (SELECT COUNT(*) FROM sale_items) + (SELECT COUNT(*) FROM payments)"},
      {"DELETE FROM documents WHERE id = 1",
       "SELECT (SELECT COUNT(*) FROM document_items) + (SELECT COUNT(*) FROM document_payments)"},
      {"DELETE FROM job_templates WHERE id = 1", "SELECT COUNT(*) FROM job_template_items"},
      {"DELETE FROM purchase_orders WHERE id = 1", "SELECT COUNT(*) FROM purchase_order_items"},
  };
  // The asset type is still used by an item; detach it first so the delete
  // can show the cascade to its field definitions.
  c.exec("UPDATE assets SET asset_type_id = NULL");
  for (const auto& k : cascades) {
    try {
      c.exec(k.parent_delete);
    } catch (const AppError& e) {
      ADD_FAILURE() << k.parent_delete << " -> " << e.what();
      // When the delete itself was refused the children are naturally still there, so counting
      // them would only report the same fault twice.
      continue;
    }
    EXPECT_EQ(count(c, k.children), 0) << k.parent_delete;
  }
  // An item's owner cannot go while the item exists, even without tickets.
  EXPECT_THROW(c.exec("DELETE FROM customers WHERE id = 1"), AppError);
  // The ticket went with the first case, so the item is what still holds the customer here. The
  // count confirms that the refused delete left the customer row in place.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM customers"), 1);
}

// An older shop's database, with data at several stages, brought up to date.
TEST(Migrations, UpgradingAnOlderDatabaseKeepsItsRows) {
  // The versions are applied in stages with rows inserted in between, so each later migration
  // meets data written under the schema of its time. An empty database would not show whether a
  // migration that copies or fills rows does so correctly.
  Connection c = memory_db();

  // Stops at version 7 so that the staff and audit rows below are stored without the later
  // columns, whose values are checked once the upgrade is complete.
  apply(c, 1, 7);
  c.exec(R"sql(
    INSERT INTO employees (id, name, role, pin_hash) VALUES (1, 'Ana', 'owner', NULL), (2, 'Bo', 'cashier', 'h');
    INSERT INTO audit_log (employee_id, action, entity, entity_id) VALUES (1, 'create_customer', 'customer', '1');
  )sql");

  apply(c, 8, 12);
  // These rows name only columns that exist by version 12. The three sale lines cover the cases
  // for filling in costs later: two with a product that has a cost, and a labour line with no
  // product. The counters are moved to 1001 to show that later migrations do not set them back to
  // 1000.
  c.exec(R"sql(
    INSERT INTO customers (id, name, phone) VALUES (1, 'Kim', '555-0100');
    INSERT INTO assets (id, customer_id, name, fields) VALUES (1, 1, 'Phone X', '{"imei":"1"}');
    INSERT INTO tickets (id, number, customer_id, asset_id, status_key, reported_fault)
      VALUES (1, 1001, 1, 1, 'diagnosing', 'cracked screen');
    INSERT INTO products (id, name, cost, price) VALUES (1, 'Screen', 12.5, 40), (2, 'Case', 3, 9);
    INSERT INTO sales (id, number, total) VALUES (1, 1001, 49);
    INSERT INTO sale_items (id, sale_id, product_id, description, qty, unit_price, line_total) VALUES
      (1, 1, 1, 'Screen', 1, 40, 40),
      (2, 1, NULL, 'Labour', 1, 9, 9),
      (3, 1, 2, 'Case', 1, 9, 9);
    INSERT INTO service_reminders (id, customer_id, title, due_at) VALUES (1, 1, 'Battery check', '2027-01-01');
    INSERT INTO login_events (employee_id, employee_name, role, outcome) VALUES (1, 'Ana', 'owner', 'success');
    UPDATE counters SET value = 1001 WHERE name IN ('ticket_number', 'sale_number');
  )sql");
  // A line whose product row has since gone (written while references were
  // not enforced, as older copies of the data may hold).
  c.exec("PRAGMA foreign_keys = OFF;");
  // Product 77 does not exist, so this insert is possible only while enforcement is off. The
  // switch takes effect because apply() has already committed and no transaction is open.
  c.exec("INSERT INTO sale_items (id, sale_id, product_id, description) VALUES (4, 1, 77, 'Gone product')");
  // Switched on again before the next migrations, so that they run under the same rules as before.
  // SQLite does not check existing rows at this point, and the orphaned line stays.
  c.exec("PRAGMA foreign_keys = ON;");

  apply(c, 13, 20);
  // A queue with gaps in its ids and every status the old check admitted.
  c.exec(R"sql(
    INSERT INTO messages (id, customer_id, ticket_id, channel, recipient, body, status, attempts, error) VALUES
      (3, 1, 1, 'sms', '555-0100', 'Ready', 'sent', 1, NULL),
      (7, 1, 1, 'email', 'kim@example.org', 'Received', 'failed', 3, 'timeout'),
      (9, 1, NULL, 'sms', '555-0100', 'Hello', 'queued', 0, NULL);
  )sql");
  // Shows that the check at version 20 still refuses 'sending'. Without this, accepting it at the
  // end would not prove that a later migration widened the check.
  EXPECT_THROW(c.exec("UPDATE messages SET status = 'sending' WHERE id = 9"), AppError);

  apply(c, 21, 28);
  // Card sessions that named their invoice only in their reference text, and a
  // document stored before rates were kept.
  c.exec(R"sql(
    INSERT INTO documents (id, kind, number, total, status) VALUES (5, 'invoice', 1002, 60, 'sent');
    INSERT INTO documents (id, kind, number, status, subtotal, tax, total) VALUES (1, 'invoice', 1001, 'sent', 100, 20, 120);
    INSERT INTO card_payments (session_id, amount, currency, reference, url) VALUES
      ('cs_inv', 6000, 'gbp', 'invoice:5', 'https://p/1'),
      ('cs_till', 1559, 'gbp', 'pos-sale', 'https://p/2'),
      ('cs_gone', 100, 'gbp', 'invoice:99', 'https://p/3'),
      ('cs_odd', 100, 'gbp', 'invoice:5x', 'https://p/4'),
      ('cs_zero', 100, 'gbp', 'invoice:05', 'https://p/5');
  )sql");

  // The last stage runs to the newest version, so a migration added later is tried against this
  // data without a change here. Such a migration must cope with the orphaned line, the gaps in the
  // message ids and the odd references above.
  apply(c, 29, last_version());
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), last_version());
  // Only 'invoice:5' names a stored invoice exactly. 'invoice:99' has no document, and 'pos-sale'
  // names none. A number cast would turn both '5x' and '05' into 5 and link those sessions to the
  // wrong invoice, so expecting none for them demands an exact match of the text.
  EXPECT_EQ(texts(c, "SELECT session_id || ' ' || COALESCE(document_id, 'none') FROM card_payments ORDER BY id"),
            (std::vector<std::string>{"cs_inv 5", "cs_till none", "cs_gone none", "cs_odd none", "cs_zero none"}));
  // A document stored before rates were kept keeps its figures and has no rate on record.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM documents WHERE tax_rate IS NULL AND tax = 20 AND total = 120"), 1);

  // Staff from before the later columns get their defaults.
  {
    Stmt s(c,
           "SELECT id, name, role, pin_hash, permissions, avatar, failed_attempts, locked FROM employees ORDER BY id");
    // Reading columns is meaningful only after a step that found a row, so the test stops if there
    // is none.
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(1), "Ana");
    // Ana was stored without a PIN hash, and that must stay null and not turn into some default
    // text.
    EXPECT_TRUE(s.is_null(3));
    EXPECT_EQ(s.text(4), "{}");
    EXPECT_EQ(s.text(5), "");
    EXPECT_EQ(s.int64(6), 0);
    EXPECT_EQ(s.int64(7), 0);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(2), "cashier");
    EXPECT_EQ(s.text(3), "h");
    EXPECT_EQ(s.text(4), "{}");
    // Two people were stored, so a third row would mean that a migration had invented or
    // duplicated staff.
    EXPECT_FALSE(s.step());
  }
  // The old audit entry stays without an actor's name: the migration that adds the column does not
  // fill in the past.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM audit_log WHERE actor_name IS NULL AND action = 'create_customer'"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM service_reminders WHERE recurrence_months IS NULL"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products WHERE category IS NULL"), 2);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tickets WHERE reported_fault = 'cracked screen'"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM login_events"), 1);
  // The ticket counter stays where the shop had left it. Back at 1000, it would lead to numbers
  // that are already taken, and tickets.number is unique.
  EXPECT_EQ(count(c, "SELECT value FROM counters WHERE name = 'ticket_number'"), 1001);

  // Sale lines take their product's cost; lines without a live product keep null.
  {
    // An optional keeps a cost that is not known apart from a cost of zero, which a plain number
    // could not do.
    std::map<int64_t, std::optional<double>> costs;
    Stmt s(c, "SELECT id, unit_cost FROM sale_items");
    while (s.step()) costs[s.int64(0)] = s.opt_real(1);
    EXPECT_EQ(costs,
              (std::map<int64_t, std::optional<double>>{{1, 12.5}, {2, std::nullopt}, {3, 3.0}, {4, std::nullopt}}));
  }

  // The rebuilt queue keeps every row as it was, and now admits 'sending'.
  {
    // Each row is joined into one text with a space between the values. A null error adds nothing,
    // which is why two spaces stand together in "3 sent 1  sms Ready".
    Stmt s(c, "SELECT id, status, attempts, error, channel, body FROM messages ORDER BY id");
    std::vector<std::string> rows;
    while (s.step())
      rows.push_back(std::to_string(s.int64(0)) + " " + s.text(1) + " " + std::to_string(s.int64(2)) + " " + s.text(3) +
                     " " + s.text(4) + " " + s.text(5));
    // The ids 3, 7 and 9 keep their gaps. A copy that let the new table number its rows would give
    // 1, 2 and 3 and fail here.
    EXPECT_EQ(rows, (std::vector<std::string>{"3 sent 1  sms Ready", "7 failed 3 timeout email Received",
                                              "9 queued 0  sms Hello"}));
  }
  // The same statement on the same row was refused at version 20.
  EXPECT_NO_THROW(c.exec("UPDATE messages SET status = 'sending' WHERE id = 9"));
  // The rebuilt table must have a check of its own. If the rebuild had dropped it instead of
  // widening it, this status would be accepted.
  EXPECT_THROW(c.exec("UPDATE messages SET status = 'delivered' WHERE id = 9"), AppError);
  // Leaves out the id and the status, so the rebuilt table has to supply both by itself.
  c.exec("INSERT INTO messages (channel, recipient, body) VALUES ('sms', '1', 'next')");
  EXPECT_EQ(c.last_insert_rowid(), 10);  // ids carry on after the highest copied one
  // The rebuild works through a table of this name; one left behind would mean that it had not
  // been renamed or removed.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'messages_new'"), 0);
  // Dropping a table drops its indexes with it, so the rebuild has to create both again: the one
  // on status and the one on ticket_id.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM pragma_index_list('messages') WHERE name LIKE 'idx_messages_%'"), 2);
  // This checks the structure of the file and not its references, so the sale line with the
  // missing product 77 does not disturb it.
  EXPECT_EQ(texts(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The real opener on a new encrypted file: every version recorded once, and
// the seeded rows present on the live connection.
TEST(Migrations, NewDatabaseOpenedForTheShopIsAtTheNewestVersion) {
  testing::TestApp app;
  app.db->with_conn([](Connection& c) {
    std::vector<std::string> versions;
    // The numbers are turned into text because texts() returns strings. The query still sorts by
    // the integer column, so 10 comes after 9 as it does in this list.
    for (int64_t v = 1; v <= last_version(); ++v) versions.push_back(std::to_string(v));
    EXPECT_EQ(texts(c, "SELECT version FROM schema_migrations ORDER BY version"), versions);
    // The pattern asks for four digits and a hyphen at the start, as in a date. It would catch a
    // default that stored its own words instead of the current time.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at GLOB '[0-9][0-9][0-9][0-9]-*'"),
              last_version());
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM ticket_statuses WHERE is_initial = 1 AND key = 'intake'"), 1);
    // The five counters still stand at their seeded value, so opening the database has not used up
    // a number.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM counters WHERE value = 1000"), 5);
    // References are enforced on the live connection too.
    EXPECT_THROW(c.exec("INSERT INTO assets (customer_id, name) VALUES (42, 'Orphan')"), AppError);
  });
}

}  // namespace
}  // namespace tavrel

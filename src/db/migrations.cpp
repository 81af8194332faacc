// The schema of the database, as the ordered list of numbered migrations that
// db::open applies. Each text runs as one batch inside its own transaction, and
// the runner records the version. A released migration is the stored format of
// every existing database: never edit one, add a new version instead.
#include "db/migrations.h"

namespace tavrel::db {

namespace {

// 1: settings store, staff and the audit trail.
constexpr const char* kM1 = R"sql(
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE employees (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'technician' CHECK (role IN ('owner', 'manager', 'technician', 'cashier')),
  pin_hash TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE TABLE audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  employee_id INTEGER REFERENCES employees(id),
  action TEXT NOT NULL,
  entity TEXT,
  entity_id TEXT,
  detail TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_audit_entity ON audit_log(entity, entity_id);
)sql";

// 2: customers, item types and custom fields, items, ticket statuses (seeded),
// tickets, their timeline and the number counters.
constexpr const char* kM2 = R"sql(
CREATE TABLE customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  phone TEXT,
  email TEXT,
  address TEXT,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_customers_name ON customers(name);
CREATE TABLE asset_types (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE custom_field_defs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  asset_type_id INTEGER NOT NULL REFERENCES asset_types(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  label TEXT NOT NULL,
  field_type TEXT NOT NULL DEFAULT 'text' CHECK (field_type IN ('text', 'number', 'date', 'select', 'sensitive')),
  options TEXT,
  required INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  UNIQUE (asset_type_id, key)
);
CREATE TABLE assets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  asset_type_id INTEGER REFERENCES asset_types(id),
  name TEXT NOT NULL,
  fields TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_assets_customer ON assets(customer_id);
CREATE TABLE ticket_statuses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_initial INTEGER NOT NULL DEFAULT 0,
  is_ready INTEGER NOT NULL DEFAULT 0,
  is_terminal INTEGER NOT NULL DEFAULT 0,
  color TEXT NOT NULL DEFAULT 'neutral'
);
INSERT INTO ticket_statuses (key, label, sort_order, is_initial, is_ready, is_terminal, color) VALUES
  ('intake', 'Intake', 10, 1, 0, 0, 'primary'),
  ('diagnosing', 'Diagnosing', 20, 0, 0, 0, 'primary'),
  ('awaiting_approval', 'Awaiting approval', 30, 0, 0, 0, 'warning'),
  ('awaiting_parts', 'Awaiting parts', 40, 0, 0, 0, 'warning'),
  ('in_progress', 'In progress', 50, 0, 0, 0, 'primary'),
  ('ready', 'Ready for pickup', 60, 0, 1, 0, 'success'),
  ('completed', 'Completed', 70, 0, 0, 1, 'neutral'),
  ('cancelled', 'Cancelled', 80, 0, 0, 1, 'danger');
CREATE TABLE tickets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER NOT NULL UNIQUE,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  asset_id INTEGER REFERENCES assets(id),
  status_key TEXT NOT NULL REFERENCES ticket_statuses(key),
  priority TEXT NOT NULL DEFAULT 'normal' CHECK (priority IN ('low', 'normal', 'high', 'urgent')),
  reported_fault TEXT,
  diagnosis TEXT,
  assigned_employee_id INTEGER REFERENCES employees(id),
  promised_at TEXT,
  created_by INTEGER REFERENCES employees(id),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  closed_at TEXT,
  deleted_at TEXT
);
CREATE INDEX idx_tickets_status ON tickets(status_key);
CREATE INDEX idx_tickets_customer ON tickets(customer_id);
CREATE TABLE ticket_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
  employee_id INTEGER REFERENCES employees(id),
  kind TEXT NOT NULL,
  from_status TEXT,
  to_status TEXT,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_ticket_events_ticket ON ticket_events(ticket_id);
CREATE TABLE counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
INSERT INTO counters (name, value) VALUES ('ticket_number', 1000);
)sql";

// 3: suppliers, products, the stock ledger, sales with lines and payments.
constexpr const char* kM3 = R"sql(
CREATE TABLE suppliers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  phone TEXT,
  email TEXT,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE TABLE products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sku TEXT,
  barcode TEXT,
  name TEXT NOT NULL,
  description TEXT,
  kind TEXT NOT NULL DEFAULT 'product' CHECK (kind IN ('product', 'part', 'service')),
  cost REAL NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  taxable INTEGER NOT NULL DEFAULT 1,
  track_stock INTEGER NOT NULL DEFAULT 1,
  stock_qty REAL NOT NULL DEFAULT 0,
  reorder_level REAL NOT NULL DEFAULT 0,
  supplier_id INTEGER REFERENCES suppliers(id),
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_products_name ON products(name);
CREATE INDEX idx_products_barcode ON products(barcode);
CREATE TABLE stock_ledger (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL REFERENCES products(id),
  delta REAL NOT NULL,
  reason TEXT NOT NULL,
  ref_type TEXT,
  ref_id INTEGER,
  note TEXT,
  employee_id INTEGER REFERENCES employees(id),
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_stock_ledger_product ON stock_ledger(product_id);
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER NOT NULL UNIQUE,
  customer_id INTEGER REFERENCES customers(id),
  ticket_id INTEGER REFERENCES tickets(id),
  employee_id INTEGER REFERENCES employees(id),
  status TEXT NOT NULL DEFAULT 'completed' CHECK (status IN ('completed', 'refunded', 'void')),
  subtotal REAL NOT NULL DEFAULT 0,
  discount REAL NOT NULL DEFAULT 0,
  tax REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_sales_created ON sales(created_at);
CREATE TABLE sale_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id),
  description TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'product',
  qty REAL NOT NULL DEFAULT 1,
  unit_price REAL NOT NULL DEFAULT 0,
  taxable INTEGER NOT NULL DEFAULT 1,
  line_total REAL NOT NULL DEFAULT 0
);
CREATE INDEX idx_sale_items_sale ON sale_items(sale_id);
CREATE TABLE payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  method TEXT NOT NULL CHECK (method IN ('cash', 'card', 'bank', 'other')),
  amount REAL NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_payments_sale ON payments(sale_id);
INSERT INTO counters (name, value) VALUES ('sale_number', 1000);
)sql";

// 4: the appointment diary. Times are local wall-clock "YYYY-MM-DD HH:MM".
constexpr const char* kM4 = R"sql(
CREATE TABLE appointments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER REFERENCES customers(id),
  ticket_id INTEGER REFERENCES tickets(id),
  employee_id INTEGER REFERENCES employees(id),
  title TEXT NOT NULL,
  notes TEXT,
  start_at TEXT NOT NULL,
  end_at TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'booked' CHECK (status IN ('booked', 'confirmed', 'arrived', 'completed', 'cancelled', 'no_show')),
  reminder_at TEXT,
  reminder_sent INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_appointments_start ON appointments(start_at);
)sql";

// 5: quotes and invoices (one table, told apart by kind, numbered per kind).
constexpr const char* kM5 = R"sql(
CREATE TABLE documents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL CHECK (kind IN ('quote', 'invoice')),
  number INTEGER NOT NULL,
  customer_id INTEGER REFERENCES customers(id),
  ticket_id INTEGER REFERENCES tickets(id),
  employee_id INTEGER REFERENCES employees(id),
  status TEXT NOT NULL DEFAULT 'draft',
  subtotal REAL NOT NULL DEFAULT 0,
  discount REAL NOT NULL DEFAULT 0,
  tax REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  amount_paid REAL NOT NULL DEFAULT 0,
  note TEXT,
  valid_until TEXT,
  due_at TEXT,
  converted_to_id INTEGER REFERENCES documents(id),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT,
  UNIQUE (kind, number)
);
CREATE INDEX idx_documents_kind ON documents(kind, status);
CREATE INDEX idx_documents_customer ON documents(customer_id);
CREATE TABLE document_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id),
  description TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'product',
  qty REAL NOT NULL DEFAULT 1,
  unit_price REAL NOT NULL DEFAULT 0,
  taxable INTEGER NOT NULL DEFAULT 1,
  line_total REAL NOT NULL DEFAULT 0
);
CREATE INDEX idx_document_items_doc ON document_items(document_id);
CREATE TABLE document_payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  method TEXT NOT NULL CHECK (method IN ('cash', 'card', 'bank', 'other')),
  amount REAL NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_document_payments_doc ON document_payments(document_id);
INSERT INTO counters (name, value) VALUES ('quote_number', 1000);
INSERT INTO counters (name, value) VALUES ('invoice_number', 1000);
)sql";

// 6: job templates and their lines.
constexpr const char* kM6 = R"sql(
CREATE TABLE job_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  note TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE TABLE job_template_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  template_id INTEGER NOT NULL REFERENCES job_templates(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id),
  description TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'service',
  qty REAL NOT NULL DEFAULT 1,
  unit_price REAL NOT NULL DEFAULT 0,
  taxable INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_job_template_items_tpl ON job_template_items(template_id);
)sql";

// 7: purchase orders and their lines.
constexpr const char* kM7 = R"sql(
CREATE TABLE purchase_orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER NOT NULL UNIQUE,
  supplier_id INTEGER REFERENCES suppliers(id),
  employee_id INTEGER REFERENCES employees(id),
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'ordered', 'received', 'cancelled')),
  total REAL NOT NULL DEFAULT 0,
  note TEXT,
  expected_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  received_at TEXT,
  deleted_at TEXT
);
CREATE INDEX idx_purchase_orders_status ON purchase_orders(status);
CREATE TABLE purchase_order_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  po_id INTEGER NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id),
  description TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 1,
  unit_cost REAL NOT NULL DEFAULT 0,
  qty_received REAL NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_purchase_order_items_po ON purchase_order_items(po_id);
INSERT INTO counters (name, value) VALUES ('po_number', 1000);
)sql";

// 8: per-area and per-action permissions of staff, a JSON object text.
constexpr const char* kM8 = R"sql(
ALTER TABLE employees ADD COLUMN permissions TEXT NOT NULL DEFAULT '{}';
)sql";

// 9: attachments of any record, through (entity_type, entity_id).
constexpr const char* kM9 = R"sql(
CREATE TABLE attachments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_type TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  data TEXT NOT NULL,
  caption TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_attachments_entity ON attachments(entity_type, entity_id);
)sql";

// 10: service reminders.
constexpr const char* kM10 = R"sql(
CREATE TABLE service_reminders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER REFERENCES customers(id),
  asset_id INTEGER REFERENCES assets(id),
  title TEXT NOT NULL,
  note TEXT,
  due_at TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'done', 'dismissed')),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX idx_service_reminders_due ON service_reminders(status, due_at);
)sql";

// 11: staff photos.
constexpr const char* kM11 = R"sql(
ALTER TABLE employees ADD COLUMN avatar TEXT NOT NULL DEFAULT '';
)sql";

// 12: the sign-in log, lock-out state of staff, and list indexes. The first
// two indexes already exist from migrations 2 and 3, hence IF NOT EXISTS.
constexpr const char* kM12 = R"sql(
CREATE TABLE login_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  employee_id INTEGER REFERENCES employees(id),
  employee_name TEXT NOT NULL,
  role TEXT,
  outcome TEXT NOT NULL CHECK (outcome IN ('success', 'failed', 'locked_out')),
  at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_login_events_at ON login_events(at);
ALTER TABLE employees ADD COLUMN failed_attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE employees ADD COLUMN locked INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_tickets_status ON tickets(status_key);
CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at);
CREATE INDEX IF NOT EXISTS idx_tickets_created ON tickets(created_at);
CREATE INDEX IF NOT EXISTS idx_sales_status ON sales(status);
)sql";

// 13: the outbound message queue (rebuilt by 21 with a wider status check).
constexpr const char* kM13 = R"sql(
CREATE TABLE messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER REFERENCES customers(id),
  ticket_id INTEGER REFERENCES tickets(id),
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  subject TEXT,
  body TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued' CHECK (status IN ('queued', 'sent', 'failed')),
  error TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  sent_at TEXT
);
CREATE INDEX idx_messages_status ON messages(status);
CREATE INDEX idx_messages_ticket ON messages(ticket_id);
)sql";

// 14: intake and collection signatures of tickets.
constexpr const char* kM14 = R"sql(
CREATE TABLE signatures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id),
  kind TEXT NOT NULL CHECK (kind IN ('intake', 'pickup')),
  signer_name TEXT NOT NULL,
  terms TEXT NOT NULL DEFAULT '',
  image TEXT NOT NULL,
  signed_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_signatures_ticket ON signatures(ticket_id);
)sql";

// 15: card-payment sessions; amount in the currency's minor unit (cents).
constexpr const char* kM15 = R"sql(
CREATE TABLE card_payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL UNIQUE,
  amount INTEGER NOT NULL,
  currency TEXT NOT NULL,
  description TEXT,
  reference TEXT,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'paid', 'canceled')),
  url TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  paid_at TEXT
);
CREATE INDEX idx_card_payments_status ON card_payments(status);
)sql";

// 16: recurring service reminders.
constexpr const char* kM16 = R"sql(
ALTER TABLE service_reminders ADD COLUMN recurrence_months INTEGER;
)sql";

// 17: the acting employee's name on audit entries.
constexpr const char* kM17 = R"sql(
ALTER TABLE audit_log ADD COLUMN actor_name TEXT;
)sql";

// 18: when a paid card payment was applied.
constexpr const char* kM18 = R"sql(
ALTER TABLE card_payments ADD COLUMN reconciled_at TEXT;
)sql";

// 19: product categories.
constexpr const char* kM19 = R"sql(
ALTER TABLE products ADD COLUMN category TEXT;
CREATE INDEX idx_products_category ON products(category) WHERE category IS NOT NULL;
)sql";

// 20: the cost snapshot of sale lines, back-filled from the products' current
// cost (null where the line has no product or the product row is gone).
constexpr const char* kM20 = R"sql(
ALTER TABLE sale_items ADD COLUMN unit_cost REAL;
UPDATE sale_items
   SET unit_cost = (SELECT p.cost FROM products p WHERE p.id = sale_items.product_id)
 WHERE unit_cost IS NULL AND product_id IS NOT NULL;
)sql";

// 21: rebuild the message queue so that its status admits 'sending'. Rows keep
// their ids; no other table references messages.
constexpr const char* kM21 = R"sql(
CREATE TABLE messages_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER REFERENCES customers(id),
  ticket_id INTEGER REFERENCES tickets(id),
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  subject TEXT,
  body TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'queued' CHECK (status IN ('queued', 'sending', 'sent', 'failed')),
  error TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  sent_at TEXT
);
INSERT INTO messages_new (id, customer_id, ticket_id, channel, recipient, subject, body, status, error, attempts, created_at, sent_at)
  SELECT id, customer_id, ticket_id, channel, recipient, subject, body, status, error, attempts, created_at, sent_at
  FROM messages;
DROP TABLE messages;
ALTER TABLE messages_new RENAME TO messages;
CREATE INDEX idx_messages_status ON messages(status);
CREATE INDEX idx_messages_ticket ON messages(ticket_id);
)sql";

// 22: the diary's overlap check (one employee's live bookings by start, the
// end read from the index), the open reminders by due day with the count of
// those due read from the index alone, and a customer's reminders.
constexpr const char* kM22 = R"sql(
CREATE INDEX idx_appointments_employee_start ON appointments(employee_id, start_at, end_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_service_reminders_open ON service_reminders(status, deleted_at, due_at);
CREATE INDEX idx_service_reminders_customer ON service_reminders(customer_id);
)sql";

// 23: every product write checks that no other live product has its SKU or
// barcode, compared without case; without these the check read the whole
// catalogue, so each new product cost more than the last. Not partial: the
// check's two codes are joined by OR, and each side is planned on its own,
// without the deleted_at term that a partial index would need.
constexpr const char* kM23 = R"sql(
CREATE INDEX idx_products_sku_nocase ON products(sku COLLATE NOCASE);
CREATE INDEX idx_products_barcode_nocase ON products(barcode COLLATE NOCASE);
)sql";

// 24: a status's tickets newest first (the list by status), tickets by
// closing time (the closed repairs of a range), and the items of each type
// counted from the index alone (the item-type admin). The first leaves out
// the deletion time: as a column it invites a skip-scan of the index, and as
// the condition of a partial index it lets the unfiltered list read the index
// and sort every live ticket, instead of walking the creation index.
// The two tables are analysed again: a new index without statistics looks so
// selective to the planner that it would drive the unfiltered list from the
// statuses through it (and the periodic optimize never fills them in for a
// table analysed before). An empty table gets no statistics.
constexpr const char* kM24 = R"sql(
CREATE INDEX idx_tickets_status_created ON tickets(status_key, created_at);
CREATE INDEX idx_tickets_closed ON tickets(closed_at);
CREATE INDEX idx_assets_type ON assets(asset_type_id);
ANALYZE tickets;
ANALYZE assets;
)sql";

// 25: documents by creation time (the newest lines first for suggestions),
// and a kind's documents of one status by number (the filtered list), which
// also serves every lookup of the (kind, status) index it replaces. The
// table is analysed again, so the planner does not take the new indexes
// for more selective than they are.
constexpr const char* kM25 = R"sql(
CREATE INDEX idx_documents_created ON documents(created_at, id);
CREATE INDEX idx_documents_kind_status ON documents(kind, status, number);
DROP INDEX idx_documents_kind;
ANALYZE documents;
)sql";

// 26: the CSV import's duplicate tests, which compare lower() forms (ASCII
// case folding) or the exact SKU; without these each row read its whole
// table, so an import grew with the square of its rows. Only live rows are
// tested, except for item types, matched whether active or not. The code
// clash test uses the NOCASE code indexes above.
constexpr const char* kM26 = R"sql(
CREATE INDEX idx_customers_lower_name ON customers(lower(name)) WHERE deleted_at IS NULL;
CREATE INDEX idx_customers_lower_email ON customers(lower(email)) WHERE deleted_at IS NULL;
CREATE INDEX idx_customers_lower_phone ON customers(lower(phone)) WHERE deleted_at IS NULL;
CREATE INDEX idx_suppliers_lower_name ON suppliers(lower(name)) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_live_sku ON products(sku) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_lower_name ON products(lower(name)) WHERE deleted_at IS NULL;
CREATE INDEX idx_assets_customer_lower_name ON assets(customer_id, lower(name)) WHERE deleted_at IS NULL;
CREATE INDEX idx_asset_types_lower_label ON asset_types(lower(label));
CREATE INDEX idx_asset_types_lower_key ON asset_types(lower(key));
)sql";

// 27: a removed field definition that held sensitive values stays, marked
// removed: items keep its values, and the screens need its key and last label
// to keep them masked. A removed definition is never offered for entry.
constexpr const char* kM27 = R"sql(
ALTER TABLE custom_field_defs ADD COLUMN removed INTEGER NOT NULL DEFAULT 0 CHECK (removed IN (0, 1));
)sql";

// 28: the sale that records a paid card session (its reconciled_at is set
// in the same transaction), so one checkout is never recorded by two sales.
constexpr const char* kM28 = R"sql(
ALTER TABLE card_payments ADD COLUMN sale_id INTEGER REFERENCES sales(id);
CREATE INDEX idx_card_payments_sale ON card_payments(sale_id);
)sql";

// 29: the invoice a checkout is for, by key, read until now from its
// reference text ("invoice:{id}"). Sessions started for an invoice carry it
// from their start; the reference is kept as it was sent.
constexpr const char* kM29 = R"sql(
ALTER TABLE card_payments ADD COLUMN document_id INTEGER REFERENCES documents(id);
UPDATE card_payments SET document_id = CAST(substr(reference, 9) AS INTEGER)
 WHERE substr(reference, 1, 8) = 'invoice:'
   AND substr(reference, 9) = CAST(CAST(substr(reference, 9) AS INTEGER) AS TEXT)
   AND CAST(substr(reference, 9) AS INTEGER) IN (SELECT id FROM documents);
CREATE INDEX idx_card_payments_document ON card_payments(document_id);
)sql";

// 30: the tax rate a quote's or invoice's tax was worked at, as its last
// save sent it, so its editor and paper name that rate and not the shop's
// present one. A document stored before has none on record.
constexpr const char* kM30 = R"sql(
ALTER TABLE documents ADD COLUMN tax_rate REAL;
)sql";

// 31: the search indexes. A contentless trigram table per searched text
// (rowids only: each row's id and the three-character pieces of its texts),
// kept by triggers and filled here from the rows already stored. They only
// choose which rows a search reads; the search's own condition decides (see
// db/text_index.h). An update that leaves the texts as they were changes
// nothing in them. A customer's phone is also indexed with the separators the
// phone search ignores taken out. Sale and document lines repeat a few texts
// many times: each distinct text is indexed once (line_texts only grows; a
// text no line holds any more is a candidate that matches no line), and the
// lines are found by their text. Beside them: the count of live tickets in
// each status, kept by triggers too, for the open and ready counts; and the
// tickets of an item and the appointments of a customer, for the searches by
// their names.
constexpr const char* kM31 = R"sql(
CREATE VIRTUAL TABLE customer_names_search USING fts5(name, content='', detail=none, columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE customer_contacts_search USING fts5(phone, email, digits, content='', detail=none, columnsize=0,
  tokenize='trigram');
CREATE VIRTUAL TABLE tickets_search USING fts5(number, reported_fault, content='', detail=none, columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE assets_search USING fts5(name, content='', detail=none, columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE products_search USING fts5(name, sku, barcode, content='', detail=none, columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE documents_search USING fts5(number, content='', detail=none, columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE appointments_search USING fts5(title, notes, content='', detail=none, columnsize=0, tokenize='trigram');
CREATE VIRTUAL TABLE line_texts_search USING fts5(description, content='', detail=none, columnsize=0,
  tokenize='trigram');

CREATE TRIGGER customers_search_insert AFTER INSERT ON customers BEGIN
  INSERT INTO customer_names_search (rowid, name) VALUES (new.id, new.name);
  INSERT INTO customer_contacts_search (rowid, phone, email, digits) VALUES (new.id, new.phone, new.email,
    replace(replace(replace(replace(replace(replace(new.phone, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', ''));
END;
CREATE TRIGGER customers_search_delete AFTER DELETE ON customers BEGIN
  INSERT INTO customer_names_search (customer_names_search, rowid, name) VALUES ('delete', old.id, old.name);
  INSERT INTO customer_contacts_search (customer_contacts_search, rowid, phone, email, digits) VALUES ('delete',
    old.id, old.phone, old.email,
    replace(replace(replace(replace(replace(replace(old.phone, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', ''));
END;
CREATE TRIGGER customers_search_name AFTER UPDATE OF id, name ON customers
  WHEN old.id IS NOT new.id OR old.name IS NOT new.name BEGIN
  INSERT INTO customer_names_search (customer_names_search, rowid, name) VALUES ('delete', old.id, old.name);
  INSERT INTO customer_names_search (rowid, name) VALUES (new.id, new.name);
END;
CREATE TRIGGER customers_search_contacts AFTER UPDATE OF id, phone, email ON customers
  WHEN old.id IS NOT new.id OR old.phone IS NOT new.phone OR old.email IS NOT new.email BEGIN
  INSERT INTO customer_contacts_search (customer_contacts_search, rowid, phone, email, digits) VALUES ('delete',
    old.id, old.phone, old.email,
    replace(replace(replace(replace(replace(replace(old.phone, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', ''));
  INSERT INTO customer_contacts_search (rowid, phone, email, digits) VALUES (new.id, new.phone, new.email,
    replace(replace(replace(replace(replace(replace(new.phone, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', ''));
END;

CREATE TRIGGER tickets_search_insert AFTER INSERT ON tickets BEGIN
  INSERT INTO tickets_search (rowid, number, reported_fault) VALUES (new.id, new.number, new.reported_fault);
END;
CREATE TRIGGER tickets_search_delete AFTER DELETE ON tickets BEGIN
  INSERT INTO tickets_search (tickets_search, rowid, number, reported_fault)
    VALUES ('delete', old.id, old.number, old.reported_fault);
END;
CREATE TRIGGER tickets_search_update AFTER UPDATE OF id, number, reported_fault ON tickets
  WHEN old.id IS NOT new.id OR old.number IS NOT new.number OR old.reported_fault IS NOT new.reported_fault BEGIN
  INSERT INTO tickets_search (tickets_search, rowid, number, reported_fault)
    VALUES ('delete', old.id, old.number, old.reported_fault);
  INSERT INTO tickets_search (rowid, number, reported_fault) VALUES (new.id, new.number, new.reported_fault);
END;

CREATE TRIGGER assets_search_insert AFTER INSERT ON assets BEGIN
  INSERT INTO assets_search (rowid, name) VALUES (new.id, new.name);
END;
CREATE TRIGGER assets_search_delete AFTER DELETE ON assets BEGIN
  INSERT INTO assets_search (assets_search, rowid, name) VALUES ('delete', old.id, old.name);
END;
CREATE TRIGGER assets_search_update AFTER UPDATE OF id, name ON assets
  WHEN old.id IS NOT new.id OR old.name IS NOT new.name BEGIN
  INSERT INTO assets_search (assets_search, rowid, name) VALUES ('delete', old.id, old.name);
  INSERT INTO assets_search (rowid, name) VALUES (new.id, new.name);
END;

CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN
  INSERT INTO products_search (rowid, name, sku, barcode) VALUES (new.id, new.name, new.sku, new.barcode);
END;
CREATE TRIGGER products_search_delete AFTER DELETE ON products BEGIN
  INSERT INTO products_search (products_search, rowid, name, sku, barcode)
    VALUES ('delete', old.id, old.name, old.sku, old.barcode);
END;
CREATE TRIGGER products_search_update AFTER UPDATE OF id, name, sku, barcode ON products
  WHEN old.id IS NOT new.id OR old.name IS NOT new.name OR old.sku IS NOT new.sku OR old.barcode IS NOT new.barcode
BEGIN
  INSERT INTO products_search (products_search, rowid, name, sku, barcode)
    VALUES ('delete', old.id, old.name, old.sku, old.barcode);
  INSERT INTO products_search (rowid, name, sku, barcode) VALUES (new.id, new.name, new.sku, new.barcode);
END;

CREATE TRIGGER documents_search_insert AFTER INSERT ON documents BEGIN
  INSERT INTO documents_search (rowid, number) VALUES (new.id, new.number);
END;
CREATE TRIGGER documents_search_delete AFTER DELETE ON documents BEGIN
  INSERT INTO documents_search (documents_search, rowid, number) VALUES ('delete', old.id, old.number);
END;
CREATE TRIGGER documents_search_update AFTER UPDATE OF id, number ON documents
  WHEN old.id IS NOT new.id OR old.number IS NOT new.number BEGIN
  INSERT INTO documents_search (documents_search, rowid, number) VALUES ('delete', old.id, old.number);
  INSERT INTO documents_search (rowid, number) VALUES (new.id, new.number);
END;

CREATE TRIGGER appointments_search_insert AFTER INSERT ON appointments BEGIN
  INSERT INTO appointments_search (rowid, title, notes) VALUES (new.id, new.title, new.notes);
END;
CREATE TRIGGER appointments_search_delete AFTER DELETE ON appointments BEGIN
  INSERT INTO appointments_search (appointments_search, rowid, title, notes)
    VALUES ('delete', old.id, old.title, old.notes);
END;
CREATE TRIGGER appointments_search_update AFTER UPDATE OF id, title, notes ON appointments
  WHEN old.id IS NOT new.id OR old.title IS NOT new.title OR old.notes IS NOT new.notes BEGIN
  INSERT INTO appointments_search (appointments_search, rowid, title, notes)
    VALUES ('delete', old.id, old.title, old.notes);
  INSERT INTO appointments_search (rowid, title, notes) VALUES (new.id, new.title, new.notes);
END;

CREATE TABLE line_texts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  description TEXT NOT NULL UNIQUE
);
CREATE TRIGGER line_texts_search_insert AFTER INSERT ON line_texts BEGIN
  INSERT INTO line_texts_search (rowid, description) VALUES (new.id, new.description);
END;
CREATE TRIGGER sale_items_text_insert AFTER INSERT ON sale_items BEGIN
  INSERT INTO line_texts (description) SELECT new.description
    WHERE NOT EXISTS (SELECT 1 FROM line_texts WHERE description = new.description);
END;
CREATE TRIGGER sale_items_text_update AFTER UPDATE OF description ON sale_items BEGIN
  INSERT INTO line_texts (description) SELECT new.description
    WHERE NOT EXISTS (SELECT 1 FROM line_texts WHERE description = new.description);
END;
CREATE TRIGGER document_items_text_insert AFTER INSERT ON document_items BEGIN
  INSERT INTO line_texts (description) SELECT new.description
    WHERE NOT EXISTS (SELECT 1 FROM line_texts WHERE description = new.description);
END;
CREATE TRIGGER document_items_text_update AFTER UPDATE OF description ON document_items BEGIN
  INSERT INTO line_texts (description) SELECT new.description
    WHERE NOT EXISTS (SELECT 1 FROM line_texts WHERE description = new.description);
END;
CREATE INDEX idx_sale_items_description ON sale_items(description);
CREATE INDEX idx_document_items_description ON document_items(description);

INSERT INTO customer_names_search (rowid, name) SELECT id, name FROM customers;
INSERT INTO customer_contacts_search (rowid, phone, email, digits) SELECT id, phone, email,
  replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', '')
  FROM customers;
INSERT INTO tickets_search (rowid, number, reported_fault) SELECT id, number, reported_fault FROM tickets;
INSERT INTO assets_search (rowid, name) SELECT id, name FROM assets;
INSERT INTO products_search (rowid, name, sku, barcode) SELECT id, name, sku, barcode FROM products;
INSERT INTO documents_search (rowid, number) SELECT id, number FROM documents;
INSERT INTO appointments_search (rowid, title, notes) SELECT id, title, notes FROM appointments;
INSERT INTO line_texts (description)
  SELECT description FROM sale_items UNION SELECT description FROM document_items;

CREATE TABLE ticket_status_counts (
  status_key TEXT PRIMARY KEY,
  live INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO ticket_status_counts (status_key, live)
  SELECT status_key, count(*) FROM tickets WHERE deleted_at IS NULL GROUP BY status_key;
CREATE TRIGGER tickets_count_insert AFTER INSERT ON tickets WHEN new.deleted_at IS NULL BEGIN
  INSERT INTO ticket_status_counts (status_key, live) VALUES (new.status_key, 1)
    ON CONFLICT (status_key) DO UPDATE SET live = live + 1;
END;
CREATE TRIGGER tickets_count_delete AFTER DELETE ON tickets WHEN old.deleted_at IS NULL BEGIN
  UPDATE ticket_status_counts SET live = live - 1 WHERE status_key = old.status_key;
END;
CREATE TRIGGER tickets_count_update AFTER UPDATE OF status_key, deleted_at ON tickets
  WHEN old.status_key IS NOT new.status_key OR (old.deleted_at IS NULL) <> (new.deleted_at IS NULL) BEGIN
  UPDATE ticket_status_counts SET live = live - 1 WHERE old.deleted_at IS NULL AND status_key = old.status_key;
  INSERT INTO ticket_status_counts (status_key, live) SELECT new.status_key, 1 WHERE new.deleted_at IS NULL
    ON CONFLICT (status_key) DO UPDATE SET live = live + 1;
END;
CREATE INDEX idx_tickets_asset ON tickets(asset_id);
CREATE INDEX idx_appointments_customer ON appointments(customer_id);
)sql";

// The search indexes are kept by notes: a trigger only notes which row
// changed (for a row the index holds, the texts it holds it under, so its
// 'delete' names them exactly) and the notes are indexed in one statement per
// index once many (db/text_index.h). An index written at every statement
// writes a segment each time, several times the write's own cost. The
// indexes are made again with the tokenizer that pads each text's end
// (core/search_tokenizer.h), so one or two typed characters are a prefix
// query of them.
constexpr const char* kM32 = R"sql(
CREATE TABLE search_notes (
  tbl TEXT NOT NULL,
  row_id INTEGER NOT NULL,
  indexed INTEGER NOT NULL,
  a TEXT,
  b TEXT,
  c TEXT,
  PRIMARY KEY (tbl, row_id)
) WITHOUT ROWID;

DROP TRIGGER customers_search_insert;
DROP TRIGGER customers_search_delete;
DROP TRIGGER customers_search_name;
DROP TRIGGER customers_search_contacts;
DROP TRIGGER tickets_search_insert;
DROP TRIGGER tickets_search_delete;
DROP TRIGGER tickets_search_update;
DROP TRIGGER assets_search_insert;
DROP TRIGGER assets_search_delete;
DROP TRIGGER assets_search_update;
DROP TRIGGER products_search_insert;
DROP TRIGGER products_search_delete;
DROP TRIGGER products_search_update;
DROP TRIGGER documents_search_insert;
DROP TRIGGER documents_search_delete;
DROP TRIGGER documents_search_update;
DROP TRIGGER appointments_search_insert;
DROP TRIGGER appointments_search_delete;
DROP TRIGGER appointments_search_update;
DROP TRIGGER line_texts_search_insert;

DROP TABLE customer_names_search;
DROP TABLE customer_contacts_search;
DROP TABLE tickets_search;
DROP TABLE assets_search;
DROP TABLE products_search;
DROP TABLE documents_search;
DROP TABLE appointments_search;
DROP TABLE line_texts_search;
CREATE VIRTUAL TABLE customer_names_search USING fts5(name, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE customer_contacts_search USING fts5(phone, email, digits, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE tickets_search USING fts5(number, reported_fault, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE assets_search USING fts5(name, content='', detail=none, columnsize=0, tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE products_search USING fts5(name, sku, barcode, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE documents_search USING fts5(number, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE appointments_search USING fts5(title, notes, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
CREATE VIRTUAL TABLE line_texts_search USING fts5(description, content='', detail=none, columnsize=0,
  tokenize='tavrel_trigram');
INSERT INTO customer_names_search (rowid, name) SELECT id, name FROM customers;
INSERT INTO customer_contacts_search (rowid, phone, email, digits) SELECT id, phone, email,
  replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', '')
  FROM customers;
INSERT INTO tickets_search (rowid, number, reported_fault) SELECT id, number, reported_fault FROM tickets;
INSERT INTO assets_search (rowid, name) SELECT id, name FROM assets;
INSERT INTO products_search (rowid, name, sku, barcode) SELECT id, name, sku, barcode FROM products;
INSERT INTO documents_search (rowid, number) SELECT id, number FROM documents;
INSERT INTO appointments_search (rowid, title, notes) SELECT id, title, notes FROM appointments;
INSERT INTO line_texts_search (rowid, description) SELECT id, description FROM line_texts;

CREATE TRIGGER customers_note_insert AFTER INSERT ON customers BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('customers', new.id, 0);
END;
CREATE TRIGGER customers_note_delete AFTER DELETE ON customers BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('customers', old.id, 1, old.name, old.phone, old.email);
END;
CREATE TRIGGER customers_note_update AFTER UPDATE OF id, name, phone, email ON customers
  WHEN old.id IS NOT new.id OR old.name IS NOT new.name OR old.phone IS NOT new.phone OR old.email IS NOT new.email
BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('customers', old.id, 1, old.name, old.phone, old.email);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('customers', new.id, 0);
END;

CREATE TRIGGER tickets_note_insert AFTER INSERT ON tickets BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('tickets', new.id, 0);
END;
CREATE TRIGGER tickets_note_delete AFTER DELETE ON tickets BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('tickets', old.id, 1, old.number, old.reported_fault, NULL);
END;
CREATE TRIGGER tickets_note_update AFTER UPDATE OF id, number, reported_fault ON tickets
  WHEN old.id IS NOT new.id OR old.number IS NOT new.number OR old.reported_fault IS NOT new.reported_fault BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('tickets', old.id, 1, old.number, old.reported_fault, NULL);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('tickets', new.id, 0);
END;

CREATE TRIGGER assets_note_insert AFTER INSERT ON assets BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('assets', new.id, 0);
END;
CREATE TRIGGER assets_note_delete AFTER DELETE ON assets BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('assets', old.id, 1, old.name, NULL, NULL);
END;
CREATE TRIGGER assets_note_update AFTER UPDATE OF id, name ON assets
  WHEN old.id IS NOT new.id OR old.name IS NOT new.name BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('assets', old.id, 1, old.name, NULL, NULL);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('assets', new.id, 0);
END;

CREATE TRIGGER products_note_insert AFTER INSERT ON products BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('products', new.id, 0);
END;
CREATE TRIGGER products_note_delete AFTER DELETE ON products BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('products', old.id, 1, old.name, old.sku, old.barcode);
END;
CREATE TRIGGER products_note_update AFTER UPDATE OF id, name, sku, barcode ON products
  WHEN old.id IS NOT new.id OR old.name IS NOT new.name OR old.sku IS NOT new.sku OR old.barcode IS NOT new.barcode
BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('products', old.id, 1, old.name, old.sku, old.barcode);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('products', new.id, 0);
END;

CREATE TRIGGER documents_note_insert AFTER INSERT ON documents BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('documents', new.id, 0);
END;
CREATE TRIGGER documents_note_delete AFTER DELETE ON documents BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('documents', old.id, 1, old.number, NULL, NULL);
END;
CREATE TRIGGER documents_note_update AFTER UPDATE OF id, number ON documents
  WHEN old.id IS NOT new.id OR old.number IS NOT new.number BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('documents', old.id, 1, old.number, NULL, NULL);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('documents', new.id, 0);
END;

CREATE TRIGGER appointments_note_insert AFTER INSERT ON appointments BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('appointments', new.id, 0);
END;
CREATE TRIGGER appointments_note_delete AFTER DELETE ON appointments BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('appointments', old.id, 1, old.title, old.notes, NULL);
END;
CREATE TRIGGER appointments_note_update AFTER UPDATE OF id, title, notes ON appointments
  WHEN old.id IS NOT new.id OR old.title IS NOT new.title OR old.notes IS NOT new.notes BEGIN
  INSERT OR IGNORE INTO search_notes VALUES ('appointments', old.id, 1, old.title, old.notes, NULL);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('appointments', new.id, 0);
END;

CREATE TRIGGER line_texts_note_insert AFTER INSERT ON line_texts BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('line_texts', new.id, 0);
END;
)sql";

// 33: the business report's summaries, kept by triggers. A counted sale
// (completed, not deleted, stamped in the form the program writes) adds to
// its UTC quarter hour and employee; its lines add to their UTC month and
// UTC year, description and product. A quarter hour counts from 0000-01-01
// (62167219200 seconds before 1970), so none is negative; a month is
// year * 12 + month - 1, a year its negative, so the two share one table; an
// employee or product that is none is keyed '' (a text an INTEGER column
// keeps as it is, equal to no id). A change adds its rows with a sign (-1
// for what leaves), so a row whose count falls to 0 stays, and the report
// leaves it out. Each trigger is few statements: the engine builds them into
// every write on the two tables. The partial index finds the counted sales
// whose stamp no summary can place; two more let the report count the live
// tickets opened and closed from the index alone.
constexpr const char* kM33 = R"sql(
CREATE TABLE sales_by_slot (
  slot INTEGER NOT NULL,
  employee_key INTEGER NOT NULL,
  n INTEGER NOT NULL,
  total REAL NOT NULL,
  tax REAL NOT NULL,
  discount REAL NOT NULL,
  PRIMARY KEY (slot, employee_key)
) WITHOUT ROWID;
CREATE TABLE sale_lines_by_period (
  period INTEGER NOT NULL,
  description TEXT NOT NULL,
  product_key INTEGER NOT NULL,
  n INTEGER NOT NULL,
  qty REAL NOT NULL,
  revenue REAL NOT NULL,
  cost REAL NOT NULL,
  uncosted REAL NOT NULL,
  PRIMARY KEY (period, description, product_key)
) WITHOUT ROWID;
CREATE INDEX idx_sales_unslotted ON sales(id) WHERE datetime(created_at, '+0 days') IS NOT created_at;
CREATE INDEX idx_tickets_live_created ON tickets(created_at, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_tickets_live_closed ON tickets(closed_at, deleted_at) WHERE deleted_at IS NULL;

CREATE TRIGGER sales_report_insert AFTER INSERT ON sales WHEN new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at BEGIN
  INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
    VALUES ((unixepoch(new.created_at) + 62167219200) / 900, coalesce(new.employee_id, ''), 1, new.total, new.tax, new.discount)
    ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total,
      tax = tax + excluded.tax, discount = discount + excluded.discount;
END;
CREATE TRIGGER sales_report_update AFTER UPDATE OF created_at, status, deleted_at, total, tax, discount, employee_id
  ON sales WHEN (old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at) OR (new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at) BEGIN
  INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
    SELECT slot, employee_key, n, total, tax, discount FROM (
      SELECT (unixepoch(old.created_at) + 62167219200) / 900 AS slot, coalesce(old.employee_id, '') AS employee_key, -1 AS n,
        -old.total AS total, -old.tax AS tax, -old.discount AS discount WHERE old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at
      UNION ALL SELECT (unixepoch(new.created_at) + 62167219200) / 900, coalesce(new.employee_id, ''), 1, new.total, new.tax, new.discount
        WHERE new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at) WHERE 1
    ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total,
      tax = tax + excluded.tax, discount = discount + excluded.discount;
END;
-- A sale's lines leave where it counted and come to where it counts.
CREATE TRIGGER sales_report_lines AFTER UPDATE OF created_at, status, deleted_at ON sales
  WHEN (old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at) IS NOT (new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at)
    OR ((old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at) AND old.created_at IS NOT new.created_at) BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN x.month ELSE x.year END, i.description, coalesce(i.product_id, ''),
      x.sign * count(*), x.sign * sum(i.qty), x.sign * sum(i.line_total),
      x.sign * sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END),
      x.sign * sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END)
    FROM (SELECT -1 AS sign, CAST(substr(old.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(old.created_at, 6, 2) AS INTEGER) - 1 AS month,
            -CAST(substr(old.created_at, 1, 4) AS INTEGER) AS year WHERE old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at
          UNION ALL SELECT 1 AS sign, CAST(substr(new.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(new.created_at, 6, 2) AS INTEGER) - 1 AS month,
            -CAST(substr(new.created_at, 1, 4) AS INTEGER) AS year WHERE new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at) AS x, (SELECT 1 AS month UNION ALL SELECT 0) AS p, sale_items i
    WHERE i.sale_id = new.id GROUP BY x.sign, p.month, i.description, i.product_id
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;
-- Before the row goes, while its lines are still found; a cascade's deletes
-- of the lines then find no sale to take them from.
CREATE TRIGGER sales_report_delete BEFORE DELETE ON sales WHEN old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at BEGIN
  INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
    VALUES ((unixepoch(old.created_at) + 62167219200) / 900, coalesce(old.employee_id, ''), -1, -old.total, -old.tax, -old.discount)
    ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total,
      tax = tax + excluded.tax, discount = discount + excluded.discount;
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN x.month ELSE x.year END, i.description, coalesce(i.product_id, ''),
      x.sign * count(*), x.sign * sum(i.qty), x.sign * sum(i.line_total),
      x.sign * sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END),
      x.sign * sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END)
    FROM (SELECT -1 AS sign, CAST(substr(old.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(old.created_at, 6, 2) AS INTEGER) - 1 AS month,
            -CAST(substr(old.created_at, 1, 4) AS INTEGER) AS year WHERE old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at) AS x, (SELECT 1 AS month UNION ALL SELECT 0) AS p, sale_items i
    WHERE i.sale_id = old.id GROUP BY x.sign, p.month, i.description, i.product_id
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;

CREATE TRIGGER sale_items_report_insert AFTER INSERT ON sale_items BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, new.description, coalesce(new.product_id, ''), 1, new.qty, new.line_total,
      CASE WHEN new.unit_cost IS NOT NULL THEN new.qty * new.unit_cost ELSE 0 END,
      CASE WHEN new.unit_cost IS NULL THEN new.qty ELSE 0 END
    FROM sales s, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE s.id = new.sale_id AND s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;
CREATE TRIGGER sale_items_report_delete AFTER DELETE ON sale_items BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, old.description, coalesce(old.product_id, ''), -1, -old.qty, -old.line_total,
      -CASE WHEN old.unit_cost IS NOT NULL THEN old.qty * old.unit_cost ELSE 0 END,
      -CASE WHEN old.unit_cost IS NULL THEN old.qty ELSE 0 END
    FROM sales s, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE s.id = old.sale_id AND s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;
CREATE TRIGGER sale_items_report_update AFTER UPDATE OF sale_id, product_id, description, qty, line_total, unit_cost
  ON sale_items BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, l.description, coalesce(l.product_id, ''), l.sign, l.sign * l.qty, l.sign * l.line_total,
      l.sign * CASE WHEN l.unit_cost IS NOT NULL THEN l.qty * l.unit_cost ELSE 0 END,
      l.sign * CASE WHEN l.unit_cost IS NULL THEN l.qty ELSE 0 END
    FROM (SELECT -1 AS sign, old.sale_id AS sale_id, old.description AS description, old.product_id AS product_id,
            old.qty AS qty, old.line_total AS line_total, old.unit_cost AS unit_cost
          UNION ALL SELECT 1, new.sale_id, new.description, new.product_id, new.qty, new.line_total, new.unit_cost) AS l
      JOIN sales s ON s.id = l.sale_id, (SELECT 1 AS month UNION ALL SELECT 0) AS p
    WHERE s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;

INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
  SELECT (unixepoch(s.created_at) + 62167219200) / 900, coalesce(s.employee_id, ''), count(*), sum(s.total), sum(s.tax), sum(s.discount)
  FROM sales s WHERE s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at GROUP BY 1, 2;
INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
  SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, i.description, coalesce(i.product_id, ''), count(*), sum(i.qty), sum(i.line_total),
    sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END),
    sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END)
  FROM sales s JOIN sale_items i ON i.sale_id = s.id, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at GROUP BY 1, 2, 3;
)sql";

// 34: the report's summaries follow the sales in bulk.
// - A sale written is noted in report_notes (its id) and is in no summary
//   until the notes are summarised together (db/report_summaries.h): the
//   report reads a noted sale from its rows. A change to a noted sale or its
//   lines then changes no summary; a change to a summarised one changes them
//   as before.
// - The report's two partial ticket indexes become the creation and closing
//   indexes themselves, each with the deletion stamp: one index written per
//   ticket where there were two. The creation index holds the id before the
//   stamp, so the list's newest first (creation time, then id) is still its
//   order. The two are analysed at once, as 24 says why.
constexpr const char* kM34 = R"sql(
CREATE TABLE report_notes (sale_id INTEGER PRIMARY KEY);

DROP TRIGGER sales_report_insert;
DROP TRIGGER sales_report_update;
DROP TRIGGER sales_report_lines;
DROP TRIGGER sales_report_delete;
DROP TRIGGER sale_items_report_insert;
DROP TRIGGER sale_items_report_delete;
DROP TRIGGER sale_items_report_update;

CREATE TRIGGER sales_report_insert AFTER INSERT ON sales BEGIN
  INSERT OR IGNORE INTO report_notes (sale_id) VALUES (new.id);
END;
CREATE TRIGGER sales_report_id AFTER UPDATE OF id ON sales WHEN old.id IS NOT new.id AND EXISTS (SELECT 1 FROM report_notes WHERE sale_id = old.id) BEGIN
  DELETE FROM report_notes WHERE sale_id = old.id;
  INSERT OR IGNORE INTO report_notes (sale_id) VALUES (new.id);
END;
CREATE TRIGGER sales_report_update AFTER UPDATE OF created_at, status, deleted_at, total, tax, discount, employee_id
  ON sales WHEN NOT EXISTS (SELECT 1 FROM report_notes WHERE sale_id = new.id) BEGIN
  INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
    SELECT (unixepoch(old.created_at) + 62167219200) / 900, coalesce(old.employee_id, ''), -1, -old.total, -old.tax, -old.discount
    WHERE old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at
    ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total,
      tax = tax + excluded.tax, discount = discount + excluded.discount;
  INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
    SELECT (unixepoch(new.created_at) + 62167219200) / 900, coalesce(new.employee_id, ''), 1, new.total, new.tax, new.discount
    WHERE new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at
    ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total,
      tax = tax + excluded.tax, discount = discount + excluded.discount;
END;
-- A sale's lines leave where it counted and come to where it counts.
CREATE TRIGGER sales_report_lines AFTER UPDATE OF created_at, status, deleted_at ON sales
  WHEN NOT EXISTS (SELECT 1 FROM report_notes WHERE sale_id = new.id) AND ((old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at) IS NOT (new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at)
    OR ((old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at) AND old.created_at IS NOT new.created_at)) BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(old.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(old.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(old.created_at, 1, 4) AS INTEGER) END, i.description, coalesce(i.product_id, ''),
      -1 * count(*), -1 * sum(i.qty), -1 * sum(i.line_total),
      -1 * sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END),
      -1 * sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END)
    FROM sale_items i, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE i.sale_id = old.id AND old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at GROUP BY 1, 2, 3
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(new.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(new.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(new.created_at, 1, 4) AS INTEGER) END, i.description, coalesce(i.product_id, ''),
      1 * count(*), 1 * sum(i.qty), 1 * sum(i.line_total),
      1 * sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END),
      1 * sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END)
    FROM sale_items i, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE i.sale_id = new.id AND new.deleted_at IS NULL AND new.status = 'completed' AND datetime(new.created_at, '+0 days') IS new.created_at GROUP BY 1, 2, 3
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;
-- Before the row goes, while its lines are still found; a cascade's deletes
-- of the lines then find no sale to take them from.
CREATE TRIGGER sales_report_delete BEFORE DELETE ON sales WHEN NOT EXISTS (SELECT 1 FROM report_notes WHERE sale_id = old.id) BEGIN
  INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount)
    SELECT (unixepoch(old.created_at) + 62167219200) / 900, coalesce(old.employee_id, ''), -1, -old.total, -old.tax, -old.discount
    WHERE old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at
    ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total,
      tax = tax + excluded.tax, discount = discount + excluded.discount;
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(old.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(old.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(old.created_at, 1, 4) AS INTEGER) END, i.description, coalesce(i.product_id, ''),
      -1 * count(*), -1 * sum(i.qty), -1 * sum(i.line_total),
      -1 * sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END),
      -1 * sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END)
    FROM sale_items i, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE i.sale_id = old.id AND old.deleted_at IS NULL AND old.status = 'completed' AND datetime(old.created_at, '+0 days') IS old.created_at GROUP BY 1, 2, 3
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;

CREATE TRIGGER sale_items_report_insert AFTER INSERT ON sale_items WHEN NOT EXISTS (SELECT 1 FROM report_notes WHERE sale_id = new.sale_id) BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, new.description, coalesce(new.product_id, ''), 1, new.qty, new.line_total,
      CASE WHEN new.unit_cost IS NOT NULL THEN new.qty * new.unit_cost ELSE 0 END,
      CASE WHEN new.unit_cost IS NULL THEN new.qty ELSE 0 END
    FROM sales s, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE s.id = new.sale_id AND s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;
CREATE TRIGGER sale_items_report_delete AFTER DELETE ON sale_items WHEN NOT EXISTS (SELECT 1 FROM report_notes WHERE sale_id = old.sale_id) BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, old.description, coalesce(old.product_id, ''), -1, -old.qty, -old.line_total,
      -CASE WHEN old.unit_cost IS NOT NULL THEN old.qty * old.unit_cost ELSE 0 END,
      -CASE WHEN old.unit_cost IS NULL THEN old.qty ELSE 0 END
    FROM sales s, (SELECT 1 AS month UNION ALL SELECT 0) AS p WHERE s.id = old.sale_id AND s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;
CREATE TRIGGER sale_items_report_update AFTER UPDATE OF sale_id, product_id, description, qty, line_total, unit_cost
  ON sale_items BEGIN
  INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted)
    SELECT CASE WHEN p.month THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1
      ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, l.description, coalesce(l.product_id, ''), l.sign, l.sign * l.qty, l.sign * l.line_total,
      l.sign * CASE WHEN l.unit_cost IS NOT NULL THEN l.qty * l.unit_cost ELSE 0 END,
      l.sign * CASE WHEN l.unit_cost IS NULL THEN l.qty ELSE 0 END
    FROM (SELECT -1 AS sign, old.sale_id AS sale_id, old.description AS description, old.product_id AS product_id,
            old.qty AS qty, old.line_total AS line_total, old.unit_cost AS unit_cost
          UNION ALL SELECT 1, new.sale_id, new.description, new.product_id, new.qty, new.line_total, new.unit_cost) AS l
      JOIN sales s ON s.id = l.sale_id, (SELECT 1 AS month UNION ALL SELECT 0) AS p
    WHERE s.deleted_at IS NULL AND s.status = 'completed' AND datetime(s.created_at, '+0 days') IS s.created_at AND NOT EXISTS (SELECT 1 FROM report_notes WHERE sale_id = s.id)
    ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty,
      revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted;
END;

DROP INDEX idx_tickets_live_created;
DROP INDEX idx_tickets_live_closed;
DROP INDEX idx_tickets_created;
DROP INDEX idx_tickets_closed;
CREATE INDEX idx_tickets_created ON tickets(created_at, id, deleted_at);
CREATE INDEX idx_tickets_closed ON tickets(closed_at, deleted_at);
ANALYZE idx_tickets_created;
ANALYZE idx_tickets_closed;
)sql";

// 35: the lines of each text, found through an index written in bulk. Each
// sale or document line is one row of a contentless full-text table whose
// only token is the id of its text (line_texts), indexed with the other
// search notes. In place of an index on the lines' descriptions, which wrote
// a page at a random place of it for every line of a sale. A line noted and
// not yet indexed is a candidate of every search of its table, as every row
// noted is; the lines of a text noted are all noted lines, since a text is
// noted with the first line that holds it. The index of the tickets by
// status alone goes too: the one by status and creation time answers every
// search by status, and each ticket wrote both.
constexpr const char* kM35 = R"sql(
DROP INDEX idx_sale_items_description;
DROP INDEX idx_document_items_description;
DROP INDEX idx_tickets_status;
CREATE VIRTUAL TABLE sale_lines_search USING fts5(text_id, content='', detail=none, columnsize=0, tokenize='ascii');
CREATE VIRTUAL TABLE document_lines_search USING fts5(text_id, content='', detail=none, columnsize=0,
  tokenize='ascii');
INSERT INTO sale_lines_search (rowid, text_id)
  SELECT i.id, t.id FROM sale_items i CROSS JOIN line_texts t ON t.description = i.description;
INSERT INTO document_lines_search (rowid, text_id)
  SELECT i.id, t.id FROM document_items i CROSS JOIN line_texts t ON t.description = i.description;

CREATE TRIGGER sale_items_note_insert AFTER INSERT ON sale_items BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('sale_items', new.id, 0);
END;
CREATE TRIGGER sale_items_note_delete AFTER DELETE ON sale_items BEGIN
  INSERT OR IGNORE INTO search_notes
    VALUES ('sale_items', old.id, 1, (SELECT id FROM line_texts WHERE description = old.description), NULL, NULL);
END;
CREATE TRIGGER sale_items_note_update AFTER UPDATE OF id, description ON sale_items
  WHEN old.id IS NOT new.id OR old.description IS NOT new.description BEGIN
  INSERT OR IGNORE INTO search_notes
    VALUES ('sale_items', old.id, 1, (SELECT id FROM line_texts WHERE description = old.description), NULL, NULL);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('sale_items', new.id, 0);
END;
CREATE TRIGGER document_items_note_insert AFTER INSERT ON document_items BEGIN
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('document_items', new.id, 0);
END;
CREATE TRIGGER document_items_note_delete AFTER DELETE ON document_items BEGIN
  INSERT OR IGNORE INTO search_notes
    VALUES ('document_items', old.id, 1, (SELECT id FROM line_texts WHERE description = old.description), NULL, NULL);
END;
CREATE TRIGGER document_items_note_update AFTER UPDATE OF id, description ON document_items
  WHEN old.id IS NOT new.id OR old.description IS NOT new.description BEGIN
  INSERT OR IGNORE INTO search_notes
    VALUES ('document_items', old.id, 1, (SELECT id FROM line_texts WHERE description = old.description), NULL, NULL);
  INSERT OR IGNORE INTO search_notes (tbl, row_id, indexed) VALUES ('document_items', new.id, 0);
END;
)sql";

// 36: the report's counts of tickets and its stock value read small
// indexes. A live ticket's stamp that is no date is kept in an index of its
// own (there are none in a shop the program wrote), so the tickets of the
// range's inner days are counted from the index of their stamps less those;
// the stock value is summed from an index holding only the figures it
// needs, in the order of the products' ids as the table's rows are. Each
// search index is merged into one segment: one written in bulk is left in
// many, and a search reads each of them for every piece it asks for; the
// segments written later by the notes are small beside it.
constexpr const char* kM36 = R"sql(
CREATE INDEX idx_tickets_odd_created ON tickets(created_at) WHERE deleted_at IS NULL AND created_at IS NOT NULL
  AND date(created_at) IS NULL;
CREATE INDEX idx_tickets_odd_closed ON tickets(closed_at) WHERE deleted_at IS NULL AND closed_at IS NOT NULL
  AND date(closed_at) IS NULL;
CREATE INDEX idx_products_stock_value ON products(id, stock_qty, cost, price, reorder_level)
  WHERE deleted_at IS NULL AND track_stock = 1;
INSERT INTO customer_names_search (customer_names_search) VALUES ('optimize');
INSERT INTO customer_contacts_search (customer_contacts_search) VALUES ('optimize');
INSERT INTO tickets_search (tickets_search) VALUES ('optimize');
INSERT INTO assets_search (assets_search) VALUES ('optimize');
INSERT INTO products_search (products_search) VALUES ('optimize');
INSERT INTO documents_search (documents_search) VALUES ('optimize');
INSERT INTO appointments_search (appointments_search) VALUES ('optimize');
INSERT INTO line_texts_search (line_texts_search) VALUES ('optimize');
INSERT INTO sale_lines_search (sale_lines_search) VALUES ('optimize');
INSERT INTO document_lines_search (document_lines_search) VALUES ('optimize');
)sql";

}  // namespace

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> list = {
      {1, kM1},   {2, kM2},   {3, kM3},   {4, kM4},   {5, kM5},   {6, kM6},   {7, kM7},   {8, kM8},   {9, kM9},
      {10, kM10}, {11, kM11}, {12, kM12}, {13, kM13}, {14, kM14}, {15, kM15}, {16, kM16}, {17, kM17}, {18, kM18},
      {19, kM19}, {20, kM20}, {21, kM21}, {22, kM22}, {23, kM23}, {24, kM24}, {25, kM25}, {26, kM26}, {27, kM27},
      {28, kM28}, {29, kM29}, {30, kM30}, {31, kM31}, {32, kM32}, {33, kM33}, {34, kM34}, {35, kM35}, {36, kM36},
  };
  return list;
}

}  // namespace tavrel::db

// The trigram query of a LIKE pattern, and the choice between the candidates
// and the ordered walk.
#include "db/text_index.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace tavrel::db {

namespace {

// The characters of a UTF-8 text, each as its bytes: a lead byte and the
// continuation bytes after it, as the engine's reader takes them.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t n = 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
      while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::optional<std::string> trigram_query(std::string_view pattern) {
  if (pattern.find('\0') != std::string_view::npos) return std::nullopt;
  std::set<std::string> trigrams;
  std::vector<std::string_view> run;
  auto take = [&] {
    for (size_t i = 0; i + 3 <= run.size(); ++i)
      trigrams.insert(std::string(run[i]) + std::string(run[i + 1]) + std::string(run[i + 2]));
    run.clear();
  };
  for (std::string_view ch : characters(pattern)) {
    if (ch == "%" || ch == "_")
      take();
    else
      run.push_back(ch);
  }
  take();
  if (trigrams.empty()) return std::nullopt;
  std::string query;
  for (const std::string& t : trigrams) {
    if (!query.empty()) query += " AND ";
    query += '"';
    for (char ch : t) {
      if (ch == '"') query += '"';
      query += ch;
    }
    query += '"';
  }
  return query;
}

std::string candidates(Searched list, int param) {
  const std::string q = "?" + std::to_string(param);
  auto own = [&](std::string_view table) {
    return "SELECT rowid AS k FROM " + std::string(table) + " WHERE " + std::string(table) + " MATCH " + q;
  };
  // The rows of `table` whose `column` names a row that `index` finds.
  auto through = [&](std::string_view index, std::string_view table, std::string_view column) {
    return " UNION ALL SELECT x.id FROM " + std::string(index) + " CROSS JOIN " + std::string(table) + " x ON x." +
           std::string(column) + " = " + std::string(index) + ".rowid WHERE " + std::string(index) + " MATCH " + q;
  };
  switch (list) {
    case Searched::Customers:
      return own("customer_names_search") + " UNION ALL " + own("customer_contacts_search");
    case Searched::Tickets:
      return own("tickets_search") + through("customer_names_search", "tickets", "customer_id") +
             through("assets_search", "tickets", "asset_id");
    case Searched::Products:
      return own("products_search");
    case Searched::Documents:
      return own("documents_search") + through("customer_names_search", "documents", "customer_id");
    case Searched::Appointments:
      return own("appointments_search") + through("customer_names_search", "appointments", "customer_id");
    // The lines holding a text the index finds, by the text's index.
    case Searched::SaleItems:
      return "SELECT x.id AS k FROM line_texts_search CROSS JOIN line_texts t ON t.id = line_texts_search.rowid "
             "CROSS JOIN sale_items x ON x.description = t.description WHERE line_texts_search MATCH " +
             q;
    case Searched::DocumentItems:
      return "SELECT x.id AS k FROM line_texts_search CROSS JOIN line_texts t ON t.id = line_texts_search.rowid "
             "CROSS JOIN document_items x ON x.description = t.description WHERE line_texts_search MATCH " +
             q;
  }
  return {};
}

bool few_candidates(sql::Connection& c, Searched list, const std::string& query, int64_t limit) {
  static constexpr std::string_view kTables[] = {"customers",    "tickets",    "products",      "documents",
                                                 "appointments", "sale_items", "document_items"};
  const std::string_view table = kTables[static_cast<int>(list)];
  const int64_t rows = sql::one<int64_t>(c, "SELECT coalesce(max(rowid), 0) FROM " + std::string(table)).value();
  const auto cap = static_cast<int64_t>(
      std::sqrt(static_cast<double>(std::max<int64_t>(limit, 1)) * static_cast<double>(std::max<int64_t>(rows, 1))));
  const std::string count = "SELECT count(*) FROM (" + candidates(list, 1) + " LIMIT ?2)";
  return sql::one<int64_t>(c, count, query, cap + 1).value() <= cap;
}

void refill_search_indexes(sql::Connection& c) {
  static constexpr const char* kRefill = R"sql(
INSERT INTO customer_names_search (customer_names_search) VALUES ('delete-all');
INSERT INTO customer_contacts_search (customer_contacts_search) VALUES ('delete-all');
INSERT INTO tickets_search (tickets_search) VALUES ('delete-all');
INSERT INTO assets_search (assets_search) VALUES ('delete-all');
INSERT INTO products_search (products_search) VALUES ('delete-all');
INSERT INTO documents_search (documents_search) VALUES ('delete-all');
INSERT INTO appointments_search (appointments_search) VALUES ('delete-all');
INSERT INTO line_texts_search (line_texts_search) VALUES ('delete-all');
DELETE FROM line_texts;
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
DELETE FROM ticket_status_counts;
INSERT INTO ticket_status_counts (status_key, live)
  SELECT status_key, count(*) FROM tickets WHERE deleted_at IS NULL GROUP BY status_key;
)sql";
  sql::Transaction tx(c);
  c.exec(kRefill);
  tx.commit();
}

}  // namespace tavrel::db

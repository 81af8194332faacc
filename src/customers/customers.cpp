// The shop's customers. The search normalises the stored phone inside the
// statement; the search index keeps the same normalised form only to find
// the candidate rows (db/text_index.h).
#include "customers/customers.h"

#include <array>

#include "db/text_index.h"

namespace tavrel::customers {

namespace {

// Every read selects the Customer record's columns under its keys.
constexpr std::string_view kSelect = "SELECT id, name, phone, email, address, notes FROM customers ";

std::string select(std::string_view rest) { return std::string(kSelect).append(rest); }

// The tables whose rows name a customer, in the order a merge re-points them.
constexpr std::array<std::string_view, 7> kMergeUpdates = {
    "UPDATE assets SET customer_id = ?1 WHERE customer_id = ?2",
    "UPDATE tickets SET customer_id = ?1 WHERE customer_id = ?2",
    "UPDATE sales SET customer_id = ?1 WHERE customer_id = ?2",
    "UPDATE appointments SET customer_id = ?1 WHERE customer_id = ?2",
    "UPDATE documents SET customer_id = ?1 WHERE customer_id = ?2",
    "UPDATE service_reminders SET customer_id = ?1 WHERE customer_id = ?2",
    "UPDATE messages SET customer_id = ?1 WHERE customer_id = ?2",
};

bool is_live(sql::Connection& c, int64_t id) {
  return sql::one<int64_t>(c, "SELECT COUNT(*) FROM customers WHERE id = ?1 AND deleted_at IS NULL", id).value() > 0;
}

}  // namespace

std::string digits_only(std::string_view text) {
  // Bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so keeping
  // the bytes '0'..'9' keeps exactly the ASCII digit characters.
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out += ch;
  return out;
}

int64_t create_customer(DbState& db, const CustomerInput& input) {
  return db.with_conn([&](sql::Connection& c) { return create_customer(c, input); });
}

int64_t create_customer(sql::Connection& c, const CustomerInput& input) {
  sql::exec(c, sql::keep, "INSERT INTO customers (name, phone, email, address, notes) VALUES (?1, ?2, ?3, ?4, ?5)",
            input.name, input.phone, input.email, input.address, input.notes);
  return c.last_insert_rowid();
}

void update_customer(DbState& db, int64_t id, const CustomerInput& input) {
  db.with_conn([&](sql::Connection& c) {
    // No row changes for an unknown id, and that is no error.
    sql::exec(c, sql::keep,
              "UPDATE customers SET name = ?2, phone = ?3, email = ?4, address = ?5, notes = ?6, "
              "updated_at = datetime('now') WHERE id = ?1",
              id, input.name, input.phone, input.email, input.address, input.notes);
  });
}

std::optional<Customer> get_customer(DbState& db, int64_t id) {
  return db.with_conn(
      [&](sql::Connection& c) { return sql::one<Customer>(c, select("WHERE id = ?1 AND deleted_at IS NULL"), id); });
}

// ?1 the query, ?2 its pattern, ?3 its digits, ?4 their pattern, ?5 the
// limit; the narrowed form reads only the candidates of the trigram query ?6.
#define TAVREL_CUSTOMER_MATCH                                                                                   \
  "deleted_at IS NULL AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2 OR email LIKE ?2 "                          \
  "OR (?3 <> '' AND replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), '(', ''), ')', " \
  "''), '+', ''), '.', '') LIKE ?4)) ORDER BY name, id LIMIT ?5"

std::vector<Customer> list_customers(DbState& db, const std::optional<std::string>& query) {
  const std::string q = query.value_or(std::string());
  const std::string digits = digits_only(q);
  const std::string pattern = "%" + q + "%", digits_pattern = "%" + digits + "%";
  // Both sides of the OR must narrow: the text's and, when it has digits, theirs.
  std::optional<std::string> narrow;
  if (!q.empty()) narrow = db::trigram_query(pattern);
  if (narrow && !digits.empty()) {
    auto by_digits = db::trigram_query(digits_pattern);
    narrow = by_digits ? std::optional("(" + *narrow + ") OR (" + *by_digits + ")") : std::nullopt;
  }
  return db.with_conn([&](sql::Connection& c) {
    if (narrow && db::few_candidates(c, db::Searched::Customers, *narrow, kListLimit)) {
      static const std::string narrowed =
          "SELECT id, name, phone, email, address, notes FROM (SELECT DISTINCT k FROM (" +
          db::candidates(db::Searched::Customers, 6) +
          ")) m CROSS JOIN customers ON customers.id = m.k WHERE " TAVREL_CUSTOMER_MATCH;
      return sql::collect<Customer>(c, narrowed, q, pattern, digits, digits_pattern, kListLimit, *narrow);
    }
    return sql::collect<Customer>(c, select("WHERE " TAVREL_CUSTOMER_MATCH), q, pattern, digits, digits_pattern,
                                  kListLimit);
  });
}

#undef TAVREL_CUSTOMER_MATCH

void delete_customer(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    int64_t open = sql::one<int64_t>(c,
                                     "SELECT COUNT(*) FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key "
                                     "WHERE t.customer_id = ?1 AND t.deleted_at IS NULL AND s.is_terminal = 0",
                                     id)
                       .value();
    if (open > 0) throw AppError::message(std::string(kOpenRepairs));
    // Matched by id alone: deleting again renews the time; an unknown id changes nothing.
    sql::exec(c, "UPDATE customers SET deleted_at = datetime('now') WHERE id = ?1", id);
  });
}

void merge_customers(DbState& db, int64_t target_id, int64_t source_id) {
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      if (!is_live(c, target_id) || !is_live(c, source_id)) throw AppError::message(std::string(kCustomerGone));
      for (std::string_view update : kMergeUpdates) sql::exec(c, update, target_id, source_id);
      if (sql::exec(c, "UPDATE customers SET deleted_at = datetime('now') WHERE id = ?1", source_id) != 1)
        throw AppError::message(std::string(kCustomerGone));
    });
  });
}

}  // namespace tavrel::customers

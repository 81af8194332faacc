// The shop's customers. Every read selects the columns of the Customer
// record in its order; the search normalises the stored phone inside the
// statement, so no normalised copy is kept beside it.
#include "customers/customers.h"

#include <array>

namespace tavrel::customers {

namespace {

constexpr std::string_view kColumns = "id, name, phone, email, address, notes";

Customer customer_from_row(const sql::Stmt& s) {
  return Customer{s.int64(0), s.text(1), s.opt_text(2), s.opt_text(3), s.opt_text(4), s.opt_text(5)};
}

std::string select_sql(std::string_view rest) {
  return "SELECT " + std::string(kColumns) + " FROM customers " + std::string(rest);
}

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
  sql::Stmt s(c, "SELECT COUNT(*) FROM customers WHERE id = ?1 AND deleted_at IS NULL");
  s.bind(1, id);
  s.step();
  return s.int64(0) > 0;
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
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "INSERT INTO customers (name, phone, email, address, notes) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind_all(input.name, input.phone, input.email, input.address, input.notes).run();
    return c.last_insert_rowid();
  });
}

void update_customer(DbState& db, int64_t id, const CustomerInput& input) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "UPDATE customers SET name = ?2, phone = ?3, email = ?4, address = ?5, notes = ?6, "
                "updated_at = datetime('now') WHERE id = ?1");
    // No row for an unknown id: nothing to change, and no error.
    s.bind_all(id, input.name, input.phone, input.email, input.address, input.notes).run();
  });
}

std::optional<Customer> get_customer(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) -> std::optional<Customer> {
    sql::Stmt s(c, select_sql("WHERE id = ?1 AND deleted_at IS NULL"));
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return customer_from_row(s);
  });
}

std::vector<Customer> list_customers(DbState& db, const std::optional<std::string>& query) {
  const std::string q = query.value_or(std::string());
  const std::string digits = digits_only(q);
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, select_sql(
                       "WHERE deleted_at IS NULL AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2 OR email LIKE ?2 "
                       "OR (?3 <> '' AND replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), "
                       "'(', ''), ')', ''), '+', ''), '.', '') LIKE ?4)) "
                       "ORDER BY name, id LIMIT ?5"));
    s.bind_all(q, "%" + q + "%", digits, "%" + digits + "%", kListLimit);
    std::vector<Customer> out;
    while (s.step()) out.push_back(customer_from_row(s));
    return out;
  });
}

void delete_customer(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt open(c,
                   "SELECT COUNT(*) FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key "
                   "WHERE t.customer_id = ?1 AND t.deleted_at IS NULL AND s.is_terminal = 0");
    open.bind(1, id);
    open.step();
    if (open.int64(0) > 0) throw AppError::message(std::string(kOpenRepairs));
    // Matched by id alone: deleting again renews the time; an unknown id changes nothing.
    sql::Stmt del(c, "UPDATE customers SET deleted_at = datetime('now') WHERE id = ?1");
    del.bind(1, id).run();
  });
}

void merge_customers(DbState& db, int64_t target_id, int64_t source_id) {
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      if (!is_live(c, target_id) || !is_live(c, source_id)) throw AppError::message(std::string(kCustomerGone));
      for (std::string_view update : kMergeUpdates) {
        sql::Stmt s(c, update);
        s.bind_all(target_id, source_id).run();
      }
      sql::Stmt del(c, "UPDATE customers SET deleted_at = datetime('now') WHERE id = ?1");
      del.bind(1, source_id).run();
    });
  });
}

}  // namespace tavrel::customers

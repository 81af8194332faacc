// The global search. Each kind is one query that selects the SearchHit
// fields under their keys, so the labels are built in the statement and the
// rows read straight into hits. A text counts as present when something other
// than white space is left after trimming; the stored value is shown as it is.
// A kind whose trigram candidates are few reads only those, with the same
// condition and order (db/text_index.h).
#include "reports/search.h"

#include <array>
#include <string>

#include "db/text_index.h"

namespace tavrel::search {

namespace {

// SQLite's trim() removes only spaces unless told which characters to take.
#define TAVREL_NON_BLANK(col) "trim(" col ", ' ' || char(9, 10, 11, 12, 13)) <> ''"

// ?1 the pattern, ?2 the limit. Each kind's FROM clause is its own piece, so
// the narrowed form can read the candidates of the trigram query ?3 first.
struct Kind {
  db::Searched list;
  std::string_view select;  // up to FROM
  std::string_view table;   // the searched table and its alias
  std::string_view rest;    // the joins, the condition and the order
};

const std::array<Kind, 5> kKinds = {{
    {db::Searched::Customers,
     "SELECT 'customer' AS kind, name AS label, "
     "CASE WHEN " TAVREL_NON_BLANK("phone") " THEN phone ELSE email END AS sublabel, "
                                            "'/customers/' || id AS route, 'customers' AS area ",
     "customers",
     " WHERE deleted_at IS NULL AND (name LIKE ?1 OR phone LIKE ?1 OR email LIKE ?1) "
     "ORDER BY name, id LIMIT ?2"},

    // The customer is joined whether or not it is deleted.
    {db::Searched::Tickets,
     "SELECT 'repair' AS kind, '#' || t.number || ' \xC2\xB7 ' || c.name AS label, "
     "CASE WHEN " TAVREL_NON_BLANK("t.reported_fault") " THEN t.reported_fault END AS sublabel, "
                                                       "'/tickets/' || t.id AS route, 'repairs' AS area ",
     "tickets t",
     " JOIN customers c ON c.id = t.customer_id WHERE t.deleted_at IS NULL AND "
     "(CAST(t.number AS TEXT) LIKE ?1 OR t.reported_fault LIKE ?1 OR c.name LIKE ?1) "
     "ORDER BY t.id DESC LIMIT ?2"},

    {db::Searched::Products,
     "SELECT 'product' AS kind, name AS label, CASE WHEN " TAVREL_NON_BLANK(
         "sku") " THEN sku END AS sublabel, "
                "'/inventory' AS route, 'inventory' AS area ",
     "products",
     " WHERE deleted_at IS NULL AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1) "
     "ORDER BY name, id LIMIT ?2"},

    {db::Searched::Documents,
     "SELECT d.kind AS kind, CASE WHEN d.kind = 'invoice' THEN 'Invoice #' ELSE 'Quote #' END || d.number AS label, "
     "CASE WHEN " TAVREL_NON_BLANK("c.name") " THEN c.name END AS sublabel, "
                                             "'/' || d.kind || 's/' || d.id AS route, d.kind || 's' AS area ",
     "documents d",
     " LEFT JOIN customers c ON c.id = d.customer_id WHERE d.deleted_at IS NULL AND "
     "(CAST(d.number AS TEXT) LIKE ?1 OR c.name LIKE ?1) "
     "ORDER BY d.id DESC LIMIT ?2"},

    // The second line carries the start date, the first ten characters of
    // the stored start time.
    {db::Searched::Appointments,
     "SELECT 'appointment' AS kind, a.title AS label, "
     "CASE WHEN " TAVREL_NON_BLANK(
         "c.name") " THEN substr(a.start_at, 1, 10) || ' \xC2\xB7 ' || c.name "
                   "ELSE substr(a.start_at, 1, 10) END AS sublabel, '/calendar' AS route, 'appointments' AS area ",
     "appointments a",
     " LEFT JOIN customers c ON c.id = a.customer_id WHERE a.deleted_at IS NULL AND "
     "(a.title LIKE ?1 OR a.notes LIKE ?1 OR c.name LIKE ?1) "
     "ORDER BY a.start_at DESC, a.id DESC LIMIT ?2"},
}};

// A kind's statement: over every row, or over the candidates alone.
const std::string& statement(size_t kind, bool narrowed) {
  static const auto texts = [] {
    std::array<std::array<std::string, 2>, kKinds.size()> out;
    for (size_t i = 0; i < kKinds.size(); ++i) {
      const Kind& k = kKinds[i];
      const std::string_view table = k.table;
      const size_t space = table.find(' ');
      const std::string_view alias = space == std::string_view::npos ? table : table.substr(space + 1);
      out[i][0] = std::string(k.select) + "FROM " + std::string(table) + std::string(k.rest);
      out[i][1] = std::string(k.select) + "FROM (SELECT DISTINCT k FROM (" + db::candidates(k.list, 3) +
                  ")) m CROSS JOIN " + std::string(table) + " ON " + std::string(alias) + ".id = m.k" +
                  std::string(k.rest);
    }
    return out;
  }();
  return texts[kind][narrowed ? 1 : 0];
}

#undef TAVREL_NON_BLANK

}  // namespace

std::vector<SearchHit> global_search(DbState& db, const std::string& pattern, int64_t limit) {
  const std::optional<std::string> narrow = db::trigram_query(pattern);
  return db.with_conn([&](sql::Connection& c) {
    std::vector<SearchHit> hits;
    for (size_t i = 0; i < kKinds.size(); ++i) {
      const bool narrowed = narrow && db::few_candidates(c, kKinds[i].list, *narrow, limit);
      auto kind = narrowed ? sql::collect<SearchHit>(c, statement(i, true), pattern, limit, *narrow)
                           : sql::collect<SearchHit>(c, statement(i, false), pattern, limit);
      hits.insert(hits.end(), std::make_move_iterator(kind.begin()), std::make_move_iterator(kind.end()));
    }
    return hits;
  });
}

}  // namespace tavrel::search

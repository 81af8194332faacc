// The trigram query of a LIKE pattern, and the choice between the candidates
// and the ordered walk.
#include "db/text_index.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "sqlite3.h"

namespace tavrel::db {

namespace {

// The characters of a UTF-8 text, each as its bytes: a lead byte and the
// continuation bytes after it, as the engine's reader takes them.
std::vector<std::string_view> characters(std::string_view s) {
  // Each piece is a view into `s`, so the text behind it must stay alive as long as the result is
  // used.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t n = 1;
    // Only a byte from 0xC0 up gathers the continuation bytes after it; an ASCII byte or a stray
    // continuation byte stands alone. The bytes C3 A9 41 give two characters, C3 A9 and 41. Broken
    // UTF-8 is not refused, and as n is at least 1 the loop moves on over it too.
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
      while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

namespace {

// A phrase of the full-text query: `piece` quoted, a prefix when asked.
void add_phrase(std::string& query, std::string_view piece, bool prefix) {
  // An empty query marks the first phrase. The others are joined by AND, so a text has to hold
  // every one of them.
  if (!query.empty()) query += " AND ";
  query += '"';
  for (char ch : piece) {
    // Inside a quoted full-text string a double quote is written twice: the piece a"b becomes
    // "a""b". Without this the quote would end the phrase and the rest would be read as query
    // syntax.
    if (ch == '"') query += '"';
    query += ch;
  }
  query += '"';
  // The star has to follow the closing quote; inside the quotes it would be part of the text
  // searched for.
  if (prefix) query += '*';
}

}  // namespace

// Splits the pattern at its wildcards and asks for every run of three characters in what remains.
// '%abcd%' gives "abc" AND "bcd". This is a necessary condition only: a text holding "abc" and
// "bcd" in separate places is found too, though the pattern doesn't match it. Nullopt means that
// the index can't narrow the pattern.
std::optional<std::string> trigram_query(std::string_view pattern) {
  if (pattern.find('\0') != std::string_view::npos) return std::nullopt;
  // The sets drop repeats and fix the order: 'aaaa' asks for "aaa" once, and the same pieces give
  // the same query wherever they stand in the pattern.
  std::set<std::string> trigrams;
  std::set<std::string> pairs;
  std::vector<std::string_view> run;
  auto take = [&] {
    // Written as i + 3 <= size because size() - 3 would wrap round for a run shorter than three. A
    // run of five characters gives three trigrams.
    for (size_t i = 0; i + 3 <= run.size(); ++i)
      trigrams.insert(std::string(run[i]) + std::string(run[i + 1]) + std::string(run[i + 2]));
    // A run of one character is dropped without a trace, which only makes the query wider.
    if (run.size() == 2) pairs.insert(std::string(run[0]) + std::string(run[1]));
    run.clear();
  };
  for (std::string_view ch : characters(pattern)) {
    if (ch == "%" || ch == "_")
      take();
    else
      run.push_back(ch);
  }
  // The last run has no wildcard after it to close it.
  take();
  // Without a run of three, each run of two is the start of a token of every
  // text that holds it (the index pads each text's end).
  std::string query;
  for (const std::string& t : trigrams) add_phrase(query, t, false);
  // Pairs count only when there is no trigram at all: '%abc%de%' asks for "abc" alone, while
  // '%ab%' asks for "ab"*.
  if (trigrams.empty())
    for (const std::string& p : pairs) add_phrase(query, p, true);
  // Patterns such as '', '%' and '%a%' end here, with no run of two or more.
  if (query.empty()) return std::nullopt;
  return query;
}

// Builds a SELECT of one column, k, with the ids that may match; the query text itself is bound at
// ?param, one numbered parameter that every MATCH in the statement shares. Noted rows are included
// whether they match or not, since their index entries may be out of date, so the pattern still
// has to be tested on the rows. UNION ALL keeps duplicates: a row may come from the index and from
// the notes.
std::string candidates(Searched list, int param) {
  const std::string q = "?" + std::to_string(param);
  // The rows `index` finds, and the rows of `noted` not yet indexed as they stand.
  auto own = [&](std::string_view index, std::string_view noted) {
    return "SELECT rowid AS k FROM " + std::string(index) + " WHERE " + std::string(index) + " MATCH " + q +
           " UNION ALL SELECT row_id FROM search_notes WHERE tbl = '" + std::string(noted) + "'";
  };
  // The rows of `table` whose `column` names a row that `index` finds or
  // that `noted` notes.
  auto through = [&](std::string_view index, std::string_view noted, std::string_view table, std::string_view column) {
    // The join up to its left-hand column, shared by both halves below. SQLite keeps the order of
    // a CROSS JOIN, so the few rows found or noted come first and `table` is looked up for each of
    // them.
    const std::string x = " CROSS JOIN " + std::string(table) + " x ON x." + std::string(column);
    return " UNION ALL SELECT x.id FROM " + std::string(index) + x + " = " + std::string(index) + ".rowid WHERE " +
           std::string(index) + " MATCH " + q + " UNION ALL SELECT x.id FROM search_notes n" + x +
           " = n.row_id WHERE n.tbl = '" + std::string(noted) + "'";
  };
  // The lines indexed under a text the index finds (each line's one token
  // is its text's id), and the lines noted: every line of a noted text is
  // one of them.
  auto lines = [&](std::string_view table, std::string_view index) {
    // Two full-text lookups in a row: the query finds texts in line_texts_search, then each text's
    // rowid is itself the MATCH query on the lines index.
    const std::string i(index);
    return "SELECT x.rowid AS k FROM line_texts_search CROSS JOIN " + i + " x ON x." + i +
           " MATCH line_texts_search.rowid WHERE line_texts_search MATCH " + q +
           " UNION ALL SELECT row_id FROM search_notes WHERE tbl = '" + std::string(table) + "'";
  };
  // A compound SELECT takes its column names from its first part, so each case has to begin with
  // own() or lines(), which name the column k; through() only adds to it.
  switch (list) {
    case Searched::Customers:
      // Both calls add the noted customers, so each of them is listed twice here.
      return own("customer_names_search", "customers") + " UNION ALL " + own("customer_contacts_search", "customers");
    case Searched::Tickets:
      // A ticket is found by its own text, its customer's name or its asset's name. A noted
      // customer brings in all of their tickets, as the new name may match where the old one did
      // not.
      return own("tickets_search", "tickets") +
             through("customer_names_search", "customers", "tickets", "customer_id") +
             through("assets_search", "assets", "tickets", "asset_id");
    case Searched::Products:
      return own("products_search", "products");
    case Searched::Documents:
      return own("documents_search", "documents") +
             through("customer_names_search", "customers", "documents", "customer_id");
    case Searched::Appointments:
      return own("appointments_search", "appointments") +
             through("customer_names_search", "customers", "appointments", "customer_id");
    case Searched::SaleItems:
      return lines("sale_items", "sale_lines_search");
    case Searched::DocumentItems:
      return lines("document_items", "document_lines_search");
    case Searched::LineTexts:
      return own("line_texts_search", "line_texts");
  }
  // Reached only by a value that is none of the cases above.
  return {};
}

// Weighs two costs. With m matches spread evenly, an ordered walk reads about limit * rows / m
// rows to fill a page, while the other way reads all m candidates; the two are equal at m =
// sqrt(limit * rows). For a limit of 50 and 20000 rows that is 1000 candidates.
bool few_candidates(sql::Connection& c, Searched list, const std::string& query, int64_t limit) {
  // Indexed by the numeric value of the enum, so the order here must be that of Searched, and a
  // new list needs its table added at the same place.
  static constexpr std::string_view kTables[] = {"customers",    "tickets",    "products",       "documents",
                                                 "appointments", "sale_items", "document_items", "line_texts"};
  const std::string_view table = kTables[static_cast<int>(list)];
  // The highest rowid stands in for the row count, which would take a full scan. Gaps left by
  // deleted rows make it too high, which is acceptable for an estimate; an empty table gives 0.
  const int64_t rows = sql::one<int64_t>(c, "SELECT coalesce(max(rowid), 0) FROM " + std::string(table)).value();
  // Both factors are raised to at least 1, so the cap is never below 1, and they are multiplied as
  // doubles, where a large limit can't overflow an integer.
  const auto cap = static_cast<int64_t>(
      std::sqrt(static_cast<double>(std::max<int64_t>(limit, 1)) * static_cast<double>(std::max<int64_t>(rows, 1))));
  const std::string count = "SELECT count(*) FROM (" + candidates(list, 1) + " LIMIT ?2)";
  // Counting stops at cap + 1 rows, enough to tell "more than cap" from "exactly cap" without
  // reading every candidate of a common text. Duplicates count each time.
  return sql::one<int64_t>(c, count, query, cap + 1).value() <= cap;
}

// The phone's digits as the contacts index holds them.
#define TAVREL_DIGITS(phone)                               \
  "replace(replace(replace(replace(replace(replace(" phone \
  ", ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', '')"

namespace {

// Each index given its noted rows: the 'delete' of the texts a noted row was
// indexed with, then the texts of the noted rows that stand.
constexpr const char* kIndexNotes = R"sql(
INSERT INTO customer_names_search (customer_names_search, rowid, name)
  SELECT 'delete', row_id, a FROM search_notes WHERE tbl = 'customers' AND indexed;
INSERT INTO customer_contacts_search (customer_contacts_search, rowid, phone, email, digits)
  SELECT 'delete', row_id, b, c, )sql" TAVREL_DIGITS("b") R"sql( FROM search_notes WHERE tbl = 'customers' AND indexed;
INSERT INTO customer_names_search (rowid, name)
  SELECT x.id, x.name FROM search_notes n CROSS JOIN customers x ON x.id = n.row_id WHERE n.tbl = 'customers';
INSERT INTO customer_contacts_search (rowid, phone, email, digits)
  SELECT x.id, x.phone, x.email, )sql" TAVREL_DIGITS("x.phone") R"sql(
  FROM search_notes n CROSS JOIN customers x ON x.id = n.row_id WHERE n.tbl = 'customers';
INSERT INTO tickets_search (tickets_search, rowid, number, reported_fault)
  SELECT 'delete', row_id, a, b FROM search_notes WHERE tbl = 'tickets' AND indexed;
INSERT INTO tickets_search (rowid, number, reported_fault)
  SELECT x.id, x.number, x.reported_fault FROM search_notes n CROSS JOIN tickets x ON x.id = n.row_id
  WHERE n.tbl = 'tickets';
INSERT INTO assets_search (assets_search, rowid, name)
  SELECT 'delete', row_id, a FROM search_notes WHERE tbl = 'assets' AND indexed;
INSERT INTO assets_search (rowid, name)
  SELECT x.id, x.name FROM search_notes n CROSS JOIN assets x ON x.id = n.row_id WHERE n.tbl = 'assets';
INSERT INTO products_search (products_search, rowid, name, sku, barcode)
  SELECT 'delete', row_id, a, b, c FROM search_notes WHERE tbl = 'products' AND indexed;
INSERT INTO products_search (rowid, name, sku, barcode)
  SELECT x.id, x.name, x.sku, x.barcode FROM search_notes n CROSS JOIN products x ON x.id = n.row_id
  WHERE n.tbl = 'products';
INSERT INTO documents_search (documents_search, rowid, number)
  SELECT 'delete', row_id, a FROM search_notes WHERE tbl = 'documents' AND indexed;
INSERT INTO documents_search (rowid, number)
  SELECT x.id, x.number FROM search_notes n CROSS JOIN documents x ON x.id = n.row_id WHERE n.tbl = 'documents';
INSERT INTO appointments_search (appointments_search, rowid, title, notes)
  SELECT 'delete', row_id, a, b FROM search_notes WHERE tbl = 'appointments' AND indexed;
INSERT INTO appointments_search (rowid, title, notes)
  SELECT x.id, x.title, x.notes FROM search_notes n CROSS JOIN appointments x ON x.id = n.row_id
  WHERE n.tbl = 'appointments';
INSERT INTO line_texts_search (line_texts_search, rowid, description)
  SELECT 'delete', row_id, a FROM search_notes WHERE tbl = 'line_texts' AND indexed;
INSERT INTO line_texts_search (rowid, description)
  SELECT x.id, x.description FROM search_notes n CROSS JOIN line_texts x ON x.id = n.row_id WHERE n.tbl = 'line_texts';
INSERT INTO sale_lines_search (sale_lines_search, rowid, text_id)
  SELECT 'delete', row_id, a FROM search_notes WHERE tbl = 'sale_items' AND indexed;
INSERT INTO sale_lines_search (rowid, text_id)
  SELECT x.id, t.id FROM search_notes n CROSS JOIN sale_items x ON x.id = n.row_id
  CROSS JOIN line_texts t ON t.description = x.description WHERE n.tbl = 'sale_items';
INSERT INTO document_lines_search (document_lines_search, rowid, text_id)
  SELECT 'delete', row_id, a FROM search_notes WHERE tbl = 'document_items' AND indexed;
INSERT INTO document_lines_search (rowid, text_id)
  SELECT x.id, t.id FROM search_notes n CROSS JOIN document_items x ON x.id = n.row_id
  CROSS JOIN line_texts t ON t.description = x.description WHERE n.tbl = 'document_items';
DELETE FROM search_notes;
)sql";

}  // namespace

// The 'delete' command needs the very texts a row was indexed with, which the note keeps in a, b
// and c. A renamed customer has the old name removed and the present one added; a row not indexed
// before is only added, and one deleted since is only removed, as the join no longer finds it. The
// notes are cleared last, and no transaction is opened here.
void index_search_notes(sql::Connection& c) {
  if (!sql::one<int64_t>(c, "SELECT EXISTS (SELECT 1 FROM search_notes)").value()) return;
  c.exec(kIndexNotes);
}

// Order matters: line_texts is emptied and filled again with each distinct description, which
// gives the texts new ids, and only then can the line indexes be built from those ids. The notes
// are dropped at the end, when every index has been filled from the rows themselves. The live
// ticket counts by status are rebuilt along with the indexes.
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
INSERT INTO sale_lines_search (sale_lines_search) VALUES ('delete-all');
INSERT INTO document_lines_search (document_lines_search) VALUES ('delete-all');
DELETE FROM line_texts;
INSERT INTO customer_names_search (rowid, name) SELECT id, name FROM customers;
INSERT INTO customer_contacts_search (rowid, phone, email, digits) SELECT id, phone, email, )sql" TAVREL_DIGITS(
      "phone") R"sql(
  FROM customers;
INSERT INTO tickets_search (rowid, number, reported_fault) SELECT id, number, reported_fault FROM tickets;
INSERT INTO assets_search (rowid, name) SELECT id, name FROM assets;
INSERT INTO products_search (rowid, name, sku, barcode) SELECT id, name, sku, barcode FROM products;
INSERT INTO documents_search (rowid, number) SELECT id, number FROM documents;
INSERT INTO appointments_search (rowid, title, notes) SELECT id, title, notes FROM appointments;
INSERT INTO line_texts (description)
  SELECT description FROM sale_items UNION SELECT description FROM document_items;
)sql"
               R"sql(
INSERT INTO line_texts_search (rowid, description) SELECT id, description FROM line_texts;
INSERT INTO sale_lines_search (rowid, text_id)
  SELECT i.id, t.id FROM sale_items i CROSS JOIN line_texts t ON t.description = i.description;
INSERT INTO document_lines_search (rowid, text_id)
  SELECT i.id, t.id FROM document_items i CROSS JOIN line_texts t ON t.description = i.description;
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
DELETE FROM search_notes;
DELETE FROM ticket_status_counts;
INSERT INTO ticket_status_counts (status_key, live)
  SELECT status_key, count(*) FROM tickets WHERE deleted_at IS NULL GROUP BY status_key;
)sql";
  // Holds the emptying and the refilling together: a statement that throws leaves before commit().
  sql::Transaction tx(c);
  c.exec(kRefill);
  tx.commit();
}

#undef TAVREL_DIGITS

}  // namespace tavrel::db

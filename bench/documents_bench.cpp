// The quote, invoice and suggestion commands on the prebuilt shop (at the
// shop scale 20,000 customers; 10,000 documents with about 40,000 lines,
// 8,000 payments, 200 job templates), each beside the bare SQL that answers it, on the same
// connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Documents --benchmark_enable_random_interleaving=true
#include "bench_twin.h"
#include "db/text_index.h"
#include "documents/documents.h"
#include "documents/suggestions.h"
#include "support/seed_documents.h"

namespace {

using namespace tavrel;
using bench::json;
using bench::step_all;

// Both sides of each pair read and write this one shop, so the writing benchmarks change what
// later runs see. The member order matters: the callback handed to shop's constructor fills docs
// and unpaid, and C++ initializes members in the order they are declared. With shop declared
// first, the callback would write to members that do not exist yet.
struct DocumentBooks {
  testing::SeededDocuments docs;
  std::vector<int64_t> unpaid;  // invoices that take a cent on each payment run
  size_t next_unpaid = 0;
  bench::SeededShop shop;

  // The lambda holds this while the object is still under construction. That works because prepare
  // touches only members declared above shop, and reaches the shop through its parameter.
  DocumentBooks() : shop([this](bench::SeededShop& s) { prepare(s); }) {}

  // Works on the parameter s and not on the member shop, which may still be under construction
  // when this is called.
  void prepare(bench::SeededShop& s) {
    // The invoice is found by its line count and not by a fixed id, and equal counts go to the
    // lowest id, so the same data gives the same choice each time. The value() call relies on the
    // shop having at least one document line.
    s.db->with_conn([&](sql::Connection& c) {
      // The seeder's one invoice of 50 lines, and its job templates.
      docs.big_invoice = sql::one<int64_t>(c,
                                           "SELECT document_id FROM document_items GROUP BY document_id "
                                           "ORDER BY COUNT(*) DESC, document_id LIMIT 1")
                             .value();
      docs.templates = sql::collect<int64_t>(c, "SELECT id FROM job_templates WHERE deleted_at IS NULL ORDER BY id");
    });
    // A total above 100 with nothing paid leaves room for at least 10,000 payments of 0.01 on each
    // invoice. The payment twin also relies on this when it writes the status 'partial' without
    // working it out.
    unpaid = s.db->with_conn([](sql::Connection& c) {
      return sql::collect<int64_t>(c,
                                   "SELECT id FROM documents WHERE kind = 'invoice' AND amount_paid = 0 "
                                   "AND total > 100 ORDER BY id");
    });
  }
};

// The static is built on the first call and then shared, so a run filtered to other benchmarks
// never pays for this shop. Callers fetch it before their timed loops, which keeps the build out
// of the figures.
DocumentBooks& books() {
  static DocumentBooks b;
  return b;
}

// The arguments are evaluated before bench::command is entered, so if this is the first use of
// books() the shop is built before that function can start timing.
void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, books().shop.services, name, args);
}

// Times hand-written SQL where the work is a write, with one call of work per iteration. Work must
// return a size_t; handing it to DoNotOptimize keeps the compiler from dropping the reads behind
// it. Taking the connection through with_conn is part of the measured time.
template <class F>
void bare(benchmark::State& state, F&& work) {
  DocumentBooks& b = books();
  for (auto _ : state) {
    size_t bytes = b.shop.db->with_conn([&](sql::Connection& c) { return work(c); });
    benchmark::DoNotOptimize(bytes);
  }
}

// ------------------------------------------------------------------ suggestions

// The module's statements, text for text: the cut-off time, the lines of the
// parents made since, and every line when those hold fewer than 400 matches.
constexpr const char* kSuggestCutOffSql =
    "SELECT MAX(t) FROM (\n"
    "  SELECT (SELECT created_at FROM sales ORDER BY created_at DESC LIMIT 1 OFFSET ?1) AS t\n"
    "  UNION ALL\n"
    "  SELECT (SELECT created_at FROM documents ORDER BY created_at DESC LIMIT 1 OFFSET ?1))";
// Each arm is sorted and cut to ?3 rows by itself, so the outer sort merges at most twice ?3 rows.
// Nothing is lost, since a row beyond the first ?3 of its own arm cannot be among the first ?3 of
// the merge. SQLite keeps the left table of a CROSS JOIN as the outer loop, so the cut-off on the
// parents applies before their lines are looked up. For equal times, source puts sale lines ahead
// of document lines.
constexpr const char* kSuggestRecentSql =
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
// The same merge with the joins turned round and no cut-off: the lines are the outer loop, so the
// text test can reject a line before its parent is looked up. The columns and the final order must
// stay the same as in the recent form, as both answer the same question.
constexpr const char* kSuggestEverySql =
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

// Steps the module's statements for `query`, every column read as text.
size_t suggest_sql(sql::Connection& c, const std::string& query) {
  // The wildcards on both sides make it a search anywhere in the text: "scr" becomes "%scr%". An
  // empty query becomes "%%", but the statements let every line through on ?1 = '' before the
  // pattern matters.
  const std::string pattern = "%" + query + "%";
  // Stays empty when neither sales nor documents hold kRecentParents rows: both subqueries then
  // give NULL, and so does MAX. If just one table is long enough, MAX skips the other's NULL and
  // uses that table's time.
  std::optional<std::string> cut_off;
  {
    sql::Stmt s(c, kSuggestCutOffSql);
    // OFFSET counts from zero, so the newest parent is at 0 and the one at kRecentParents - 1 is
    // the last of the recent ones.
    s.bind(1, suggestions::kRecentParents - 1);
    if (s.step()) cut_off = s.opt_text(0);
  }
  size_t rows = 0, bytes = 0;
  {
    sql::Stmt s(c, kSuggestRecentSql);
    // Without a cut-off the empty string is bound to ?4. Any text time compares as greater than or
    // equal to it, so this first read then covers all the parents that are not deleted.
    s.bind_all(query, pattern, suggestions::kLinesRead, cut_off.value_or(""));
    for (; s.step(); ++rows)
      for (int i = 0; i < s.columns(); ++i) bytes += s.text(i).size();
  }
  // A second read is needed only if there was a cut-off and the limit was not filled. With a limit
  // of 400, 399 rows lead to it and 400 do not. Without a cut-off the first read has already gone
  // through everything, so another could add no line.
  if (cut_off && static_cast<int64_t>(rows) < suggestions::kLinesRead) {
    // The second read: over the texts and lines the trigram query narrows
    // the pattern to when the text has one.
    const auto narrow = query.empty() ? std::nullopt : db::trigram_query(pattern);
    // The empty query is ruled out first, since it has no text to narrow by. The narrowed path
    // reads the matching texts and then their lines; the other path scans all the lines.
    if (narrow) {
      size_t texts = 0;
      {
        // The block ends the statement before the lines are read. The count of texts decides
        // whether that next read happens at all: with no matching text there is no line to fetch,
        // and its SQL is not built.
        sql::Stmt s(c, suggestions::matching_texts_sql());
        s.bind_all(pattern, *narrow);
        for (; s.step(); ++texts) bytes += s.text(0).size();
      }
      if (texts > 0)
        bytes += step_all(c, suggestions::matching_lines_sql(c, *narrow), pattern, *narrow, suggestions::kLinesRead);
    } else {
      // The arguments follow the parameter numbers: ?1 the bare query, ?2 the pattern, ?3 the
      // limit. Their bytes are added to those of the recent read, because both reads are part of
      // the work being measured.
      bytes += step_all(c, kSuggestEverySql, query, pattern, suggestions::kLinesRead);
    }
  }
  return bytes;
}

// The lambda captures query by reference. A string made from a literal in the caller lives until
// this call returns, which covers the whole run.
void suggest_twin(benchmark::State& st, const std::string& query) {
  bench::twin(st, books().shop.services, "line_item_suggestions", {{"query", query}},
              [&](sql::Connection& c) { return suggest_sql(c, query); });
}

void BM_Documents_SuggestEmpty_Command(benchmark::State& st) { command(st, "line_item_suggestions", {{"query", ""}}); }
// The empty query exercises the ?1 = '' branch, where no line is rejected by its text, so the
// limit fills from recent parents if they have enough lines.
void BM_Documents_SuggestEmpty_Sql(benchmark::State& st) { suggest_twin(st, ""); }
void BM_Documents_SuggestShort_Command(benchmark::State& st) {
  command(st, "line_item_suggestions", {{"query", "scr"}});
}
void BM_Documents_SuggestShort_Sql(benchmark::State& st) { suggest_twin(st, "scr"); }
// A text that few lines contain: every line is read.
void BM_Documents_SuggestRare_Command(benchmark::State& st) {
  command(st, "line_item_suggestions", {{"query", "firmw"}});
}
void BM_Documents_SuggestRare_Sql(benchmark::State& st) { suggest_twin(st, "firmw"); }

// ------------------------------------------------------------------ lists and one document

// The twin of `name` with `args`: `work` steps the statements the module runs.
template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, books().shop.services, name, args, std::forward<Work>(work));
}

// The module's list without a status, text for text.
constexpr const char* kListAllSql =
    "SELECT d.id AS id, d.kind AS kind, d.number AS number, c.name AS customer_name, d.status AS status,\n"
    "       d.total AS total, d.amount_paid AS amount_paid, d.total - d.amount_paid AS balance,\n"
    "       d.created_at AS created_at, d.valid_until AS valid_until, d.due_at AS due_at,\n"
    "       d.ticket_id AS ticket_id\n"
    "  FROM documents d\n"
    "  LEFT JOIN customers c ON c.id = d.customer_id\n"
    " WHERE d.kind = ?1 AND d.deleted_at IS NULL\n"
    " ORDER BY d.number DESC LIMIT ?2";

constexpr const char* kListSql =
    "SELECT d.id, d.kind, d.number, c.name, d.status, d.total, d.amount_paid, d.total - d.amount_paid,\n"
    "       d.created_at, d.valid_until, d.due_at, d.ticket_id\n"
    "  FROM documents d LEFT JOIN customers c ON c.id = d.customer_id\n"
    " WHERE d.kind = ?1 AND d.deleted_at IS NULL ORDER BY d.number DESC LIMIT 300";
// The module's list with a status, text for text.
constexpr const char* kListStatusSql =
    "SELECT d.id AS id, d.kind AS kind, d.number AS number, c.name AS customer_name, d.status AS status,\n"
    "       d.total AS total, d.amount_paid AS amount_paid, d.total - d.amount_paid AS balance,\n"
    "       d.created_at AS created_at, d.valid_until AS valid_until, d.due_at AS due_at,\n"
    "       d.ticket_id AS ticket_id\n"
    "  FROM documents d\n"
    "  LEFT JOIN customers c ON c.id = d.customer_id\n"
    " WHERE d.kind = ?1 AND d.deleted_at IS NULL\n"
    "   AND d.status = ?3\n"
    " ORDER BY d.number DESC LIMIT ?2";

void BM_Documents_ListQuotes_Command(benchmark::State& st) { command(st, "list_documents", {{"kind", "quote"}}); }
void BM_Documents_ListQuotes_Sql(benchmark::State& st) {
  twin(st, "list_documents", {{"kind", "quote"}},
       [](sql::Connection& c) { return step_all(c, kListAllSql, "quote", documents::kListLimit); });
}
void BM_Documents_ListQuotesSent_Command(benchmark::State& st) {
  command(st, "list_documents", {{"kind", "quote"}, {"status", "sent"}});
}
// The status is ?3 although it stands before the limit ?2 in the SQL text. Arguments are matched
// by number, so "sent" has to be passed last; swapped with the limit, it would land in LIMIT.
void BM_Documents_ListQuotesSent_Sql(benchmark::State& st) {
  twin(st, "list_documents", {{"kind", "quote"}, {"status", "sent"}},
       [](sql::Connection& c) { return step_all(c, kListStatusSql, "quote", documents::kListLimit, "sent"); });
}
void BM_Documents_ListInvoices_Command(benchmark::State& st) { command(st, "list_documents", {{"kind", "invoice"}}); }
void BM_Documents_ListInvoices_Sql(benchmark::State& st) {
  twin(st, "list_documents", {{"kind", "invoice"}},
       [](sql::Connection& c) { return step_all(c, kListAllSql, "invoice", documents::kListLimit); });
}
void BM_Documents_ListInvoicesPaid_Command(benchmark::State& st) {
  command(st, "list_documents", {{"kind", "invoice"}, {"status", "paid"}});
}
void BM_Documents_ListInvoicesPaid_Sql(benchmark::State& st) {
  twin(st, "list_documents", {{"kind", "invoice"}, {"status", "paid"}},
       [](sql::Connection& c) { return step_all(c, kListStatusSql, "invoice", documents::kListLimit, "paid"); });
}

void BM_Documents_GetInvoice50_Command(benchmark::State& st) {
  command(st, "get_document", {{"id", books().docs.big_invoice}});
}
void BM_Documents_GetInvoice50_Sql(benchmark::State& st) {
  // The id is copied once and captured by value, so the timed work does not go back to books() for
  // it.
  const int64_t id = books().docs.big_invoice;
  twin(st, "get_document", {{"id", id}}, [id](sql::Connection& c) {
    // Four reads make up the answer: the kind, the header with its customer, the lines and the
    // payments. C++ does not fix the order in which the operands of + run, which is harmless here
    // because they only read and their byte counts are summed. Statements that depend on one
    // another must not be chained this way.
    return step_all(c, "SELECT kind FROM documents WHERE id = ?1 AND deleted_at IS NULL", id) +
           step_all(
               c,
               "SELECT d.id AS id, d.kind AS kind, d.number AS number, d.customer_id AS customer_id,\n"
               "       c.name AS customer_name, c.phone AS customer_phone, c.email AS customer_email,\n"
               "       d.ticket_id AS ticket_id, d.status AS status, d.subtotal AS subtotal, d.discount AS discount,\n"
               "       d.tax AS tax, d.tax_rate AS tax_rate, d.total AS total, d.amount_paid AS amount_paid, d.total - "
               "d.amount_paid AS balance,\n"
               "       d.note AS note, d.valid_until AS valid_until, d.due_at AS due_at,\n"
               "       d.converted_to_id AS converted_to_id, d.created_at AS created_at\n"
               "  FROM documents d\n"
               "  LEFT JOIN customers c ON c.id = d.customer_id\n"
               " WHERE d.id = ?1 AND d.deleted_at IS NULL",
               id) +
           step_all(c,
                    "SELECT product_id, description, kind, qty, unit_price, taxable, line_total\n"
                    "  FROM document_items WHERE document_id = ?1 ORDER BY id",
                    id) +
           step_all(c, "SELECT method, amount, created_at FROM document_payments WHERE document_id = ?1 ORDER BY id",
                    id);
  });
}

// ------------------------------------------------------------------ job templates

void BM_Documents_ListTemplates_Command(benchmark::State& st) { command(st, "list_templates", json::object()); }
// The LEFT JOIN keeps templates that have no lines. For those COUNT(i.id) gives 0, because it
// skips the NULL id, and COALESCE turns the NULL sum into 0.0.
void BM_Documents_ListTemplates_Sql(benchmark::State& st) {
  twin(st, "list_templates", json::object(), [](sql::Connection& c) {
    return step_all(c,
                    "SELECT t.id AS id, t.name AS name, t.note AS note, COUNT(i.id) AS item_count,\n"
                    "       COALESCE(SUM(i.qty * i.unit_price), 0.0) AS total\n"
                    "  FROM job_templates t\n"
                    "  LEFT JOIN job_template_items i ON i.template_id = t.id\n"
                    " WHERE t.deleted_at IS NULL AND t.active = 1\n"
                    " GROUP BY t.id\n"
                    " ORDER BY t.name, t.id");
  });
}
// The live template with the most lines.
int64_t long_template() {
  // Looked up once and kept, so the command and its twin read the same template. Both callers ask
  // for it before their timed work starts. Templates without lines are dropped by the inner join,
  // equal counts go to the lowest id, and 0 is returned if no template has lines.
  static const int64_t id = books().shop.db->with_conn([](sql::Connection& c) {
    return sql::one<int64_t>(c,
                             "SELECT t.id FROM job_templates t JOIN job_template_items i ON i.template_id = t.id "
                             "WHERE t.deleted_at IS NULL GROUP BY t.id ORDER BY COUNT(*) DESC, t.id LIMIT 1")
        .value_or(0);
  });
  return id;
}

void BM_Documents_GetTemplate_Command(benchmark::State& st) { command(st, "get_template", {{"id", long_template()}}); }
void BM_Documents_GetTemplate_Sql(benchmark::State& st) {
  const int64_t id = long_template();
  twin(st, "get_template", {{"id", id}}, [id](sql::Connection& c) {
    return step_all(c, "SELECT id, name, note FROM job_templates WHERE id = ?1 AND deleted_at IS NULL", id) +
           step_all(c,
                    "SELECT product_id, description, kind, qty, unit_price, taxable\n"
                    "  FROM job_template_items WHERE template_id = ?1\n"
                    " ORDER BY sort_order, id",
                    id);
  });
}

// ------------------------------------------------------------------ writes

json fifty_lines() {
  json items = json::array();
  for (int i = 0; i < 50; ++i)
    items.push_back({{"description", "Part " + std::to_string(i)},
                     {"kind", "part"},
                     {"qty", 1 + i % 3},
                     {"unit_price", 12.5 + i},
                     {"taxable", i % 4 != 0}});
  return items;
}

void BM_Documents_Create50_Command(benchmark::State& st) {
  // Built once, outside the loop. Each iteration stores one more invoice with these same lines, so
  // the tables grow while the benchmark runs, on this side and on the SQL side alike.
  const json doc = {{"kind", "invoice"}, {"tax_rate", 0.2}, {"discount", 5}, {"items", fifty_lines()}};
  command(st, "create_document", {{"doc", doc}});
}
void BM_Documents_Create50_Sql(benchmark::State& st) {
  const json items = fifty_lines();
  bare(st, [&](sql::Connection& c) {
    // One transaction covers the counter, the invoice and its 50 lines, so these 52 writes share a
    // single commit. Outside it SQLite would commit each statement by itself, and that cost would
    // swamp the rest.
    sql::Transaction tx(c);
    // This read and the next are run for their cost alone. Their values are not used here; the
    // invoice takes its number from the counter inside the INSERT.
    sql::exec(c, "SELECT value FROM counters WHERE name = 'invoice_number'");
    sql::exec(c, "SELECT MAX(number) FROM documents WHERE kind = 'invoice'");
    // Must come before the INSERT, whose subquery reads the counter back: a counter at 10000
    // becomes 10001, and the invoice gets 10001. In the other order it would reuse the number
    // handed out last.
    sql::exec(c, "UPDATE counters SET value = value + 1 WHERE name = 'invoice_number'");
    // The amounts are fixed figures, so the twin pays for storing them but not for working them
    // out.
    sql::exec(c,
              "INSERT INTO documents (kind, number, status, subtotal, discount, tax, total)\n"
              "VALUES ('invoice', (SELECT value FROM counters WHERE name = 'invoice_number'), 'draft', 1, 5, 1, 1)");
    // Read before any line goes in, because each later INSERT on the connection replaces the last
    // row id.
    int64_t id = c.last_insert_rowid();
    // Prepared once and run 50 times, so the SQL text is parsed a single time per invoice.
    sql::Stmt ins(c,
                  "INSERT INTO document_items (document_id, product_id, description, kind, qty, unit_price,\n"
                  "                            taxable, line_total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const auto& it : items) {
      ins.bind_all(id, sql::null, it["description"].get<std::string>(), "part", it["qty"].get<double>(),
                   it["unit_price"].get<double>(), it["taxable"].get<bool>(), 1.0);
      ins.run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next line could not be bound without this.
      ins.reset();
    }
    tx.commit();
    return size_t{1};
  });
}

int64_t next_unpaid() {
  DocumentBooks& b = books();
  // Takes the invoices in turn and wraps round at the end: with three of them the indexes go 0, 1,
  // 2, 0. The list must not be empty, as the remainder by zero is undefined. The command and its
  // twin share the counter, so each carries on where the other stopped.
  return b.unpaid[b.next_unpaid++ % b.unpaid.size()];
}

// A cent on the next unpaid invoice in turn, so no invoice runs out of balance.
void BM_Documents_Payment_Command(benchmark::State& st) {
  // The loop is written out here because the arguments change with each iteration, while command()
  // takes one fixed set. Building those arguments is therefore part of the measured time.
  DocumentBooks& b = books();
  for (auto _ : st) {
    auto out = commands::dispatch_command(b.shop.services, "record_document_payment",
                                          {{"documentId", next_unpaid()}, {"method", "cash"}, {"amount", 0.01}});
    if (!out || !out->ok) {
      // Two failures are told apart: an empty result means no command has this name, and a result
      // that is not ok carries its own text for the report. SkipWithError does not leave the loop
      // by itself, hence the return.
      st.SkipWithError(out ? out->json.c_str() : "unknown command");
      return;
    }
    benchmark::DoNotOptimize(out->json.data());
  }
}
void BM_Documents_Payment_Sql(benchmark::State& st) {
  bare(st, [](sql::Connection& c) {
    // Drawn inside the work, so that each iteration pays towards the next invoice and not the same
    // one again.
    int64_t id = next_unpaid();
    size_t n = step_all(c, "SELECT kind FROM documents WHERE id = ?1 AND deleted_at IS NULL", id);
    // The first look at the kind stands outside the transaction. The row is read again inside it,
    // together with the total and status, so these reads belong to the same transaction as the
    // writes.
    sql::Transaction tx(c);
    n += step_all(c, "SELECT kind, total, status FROM documents WHERE id = ?1 AND deleted_at IS NULL", id);
    n += step_all(c, "SELECT COALESCE(SUM(amount), 0.0) FROM document_payments WHERE document_id = ?1", id);
    sql::exec(c, "INSERT INTO document_payments (document_id, method, amount) VALUES (?1, 'cash', 0.01)", id);
    // The same sum as before the INSERT, now with the new cent in it: an invoice without payments
    // gives 0.0 first and 0.01 here.
    n += step_all(c, "SELECT COALESCE(SUM(amount), 0.0) FROM document_payments WHERE document_id = ?1", id);
    sql::exec(c,
              "UPDATE documents SET amount_paid = amount_paid + 0.01, status = 'partial', "
              "updated_at = datetime('now') WHERE id = ?1",
              id);
    tx.commit();
    return n;
  });
}

// A command and its twin share a name up to the _Command or _Sql ending, which lets their medians
// be matched. Each carries Documents in its name, the word the filter looks for.
TAVREL_BENCH(BM_Documents_SuggestEmpty_Command);
TAVREL_BENCH(BM_Documents_SuggestEmpty_Sql);
TAVREL_BENCH(BM_Documents_SuggestShort_Command);
TAVREL_BENCH(BM_Documents_SuggestShort_Sql);
TAVREL_BENCH(BM_Documents_SuggestRare_Command);
TAVREL_BENCH(BM_Documents_SuggestRare_Sql);
TAVREL_BENCH(BM_Documents_ListQuotes_Command);
TAVREL_BENCH(BM_Documents_ListQuotes_Sql);
TAVREL_BENCH(BM_Documents_ListQuotesSent_Command);
TAVREL_BENCH(BM_Documents_ListQuotesSent_Sql);
TAVREL_BENCH(BM_Documents_ListInvoices_Command);
TAVREL_BENCH(BM_Documents_ListInvoices_Sql);
TAVREL_BENCH(BM_Documents_ListInvoicesPaid_Command);
TAVREL_BENCH(BM_Documents_ListInvoicesPaid_Sql);
TAVREL_BENCH(BM_Documents_GetInvoice50_Command);
TAVREL_BENCH(BM_Documents_GetInvoice50_Sql);
TAVREL_BENCH(BM_Documents_ListTemplates_Command);
TAVREL_BENCH(BM_Documents_ListTemplates_Sql);
TAVREL_BENCH(BM_Documents_GetTemplate_Command);
TAVREL_BENCH(BM_Documents_GetTemplate_Sql);
TAVREL_BENCH(BM_Documents_Create50_Command);
TAVREL_BENCH(BM_Documents_Create50_Sql);
TAVREL_BENCH(BM_Documents_Payment_Command);
TAVREL_BENCH(BM_Documents_Payment_Sql);

}  // namespace

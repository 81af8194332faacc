// Line-item suggestions: the newest use of each description (by full
// Unicode lower case), from live sales and live documents, matched by the
// database's LIKE, at most the newest 400 matching lines read.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "documents/documents_test_shop.h"
#include "documents/suggestions.h"

namespace tavrel {
namespace {

using testing::DocumentShop;

struct SuggestionShop : DocumentShop {
  int64_t sale_number = 0;
  // A sale or a document at `at` with one line.
  void sale(const std::string& description, double price, const std::string& at, bool taxable = true,
            const std::string& extra = "") {
    int64_t id =
        insert("INSERT INTO sales (number, created_at" + std::string(extra.empty() ? "" : ", status") + ") VALUES (" +
               std::to_string(++sale_number) + ", '" + at + "'" + (extra.empty() ? "" : ", '" + extra + "'") + ")");
    line_in("sale_items", "sale_id", id, description, price, taxable);
  }
  int64_t doc(const std::string& description, double price, const std::string& at, bool taxable = true) {
    int64_t id = insert("INSERT INTO documents (kind, number, created_at) VALUES ('quote', " +
                        std::to_string(1000 + ++sale_number) + ", '" + at + "')");
    line_in("document_items", "document_id", id, description, price, taxable);
    return id;
  }
  void line_in(const std::string& table, const std::string& parent_key, int64_t parent, const std::string& description,
               double price, bool taxable) {
    app.db->with_conn([&](sql::Connection& c) {
      sql::exec(c,
                "INSERT INTO " + table + " (" + parent_key +
                    ", description, kind, qty, unit_price, taxable) VALUES (?1, ?2, 'custom', 1, ?3, ?4)",
                parent, description, price, taxable);
    });
  }
  std::vector<std::string> suggest(const std::string& query, int64_t limit = 8) {
    std::vector<std::string> out;
    for (const auto& s : suggestions::line_item_suggestions(*app.db, query, limit))
      out.push_back(s.description + " " + plain(s.unit_price) + (s.taxable ? "" : " untaxed"));
    return out;
  }
  static std::string plain(double v) {
    std::string t = std::to_string(v);
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
  }
};

using V = std::vector<std::string>;

TEST(LineItemSuggestions, NewestUseOfEachDescriptionFromSalesAndDocuments) {
  SuggestionShop s;
  s.sale("Screen protector", 9.99, "2025-01-01 09:00:00");
  s.doc("screen protector", 12.5, "2025-01-02 09:00:00", false);
  s.sale("Labour ", 40, "2025-01-03 09:00:00");
  s.doc("Labour", 45, "2025-01-04 09:00:00");
  s.sale("Voided fee", 5, "2025-01-05 09:00:00", true, "void");
  int64_t gone = s.doc("Deleted fee", 7, "2025-01-06 09:00:00");
  s.exec("UPDATE documents SET deleted_at = datetime('now') WHERE id = " + std::to_string(gone));
  s.sale("abc", 1, "2025-01-07 09:00:00");
  s.doc(
      "\xC3\xA9"
      "cran",
      3, "2025-01-08 09:00:00");  // écran, older
  s.doc(
      "\xC3\x89"
      "cran",
      4, "2025-01-09 09:00:00");  // Écran, newer

  struct Case {
    const char* query;
    V want;
  } cases[] = {
      {"scr", V{"screen protector 12.5 untaxed"}},
      {"SCR", V{"screen protector 12.5 untaxed"}},
      {"Labour", V{"Labour 45", "Labour  40"}},
      {"fee", V{"Voided fee 5"}},
      {"a_c", V{"abc 1"}},
      {"cran", V{"\xC3\x89"
                 "cran 4"}},
      {"\xC3\xA9", V{"\xC3\xA9"
                     "cran 3"}},  // LIKE folds ASCII letters only
      {"%", V{"\xC3\x89"
              "cran 4",
              "abc 1", "Voided fee 5", "Labour 45", "Labour  40", "screen protector 12.5 untaxed"}},
      {"zzz", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(s.suggest(c.query), c.want) << c.query;
  EXPECT_EQ(s.suggest(""), s.suggest("%"));
}

TEST(LineItemSuggestions, TheLimitIsCheckedAfterEachSuggestion) {
  SuggestionShop s;
  for (int i = 0; i < 12; ++i) s.sale("Item " + std::to_string(i), i, "2025-01-01 09:00:" + std::to_string(10 + i));
  EXPECT_EQ(s.suggest("").size(), 8u);
  EXPECT_EQ(s.suggest("", 20).size(), 12u);
  EXPECT_EQ(s.suggest("", 0), V{"Item 11 11"});
  EXPECT_EQ(s.suggest("", -3), V{"Item 11 11"});
}

TEST(LineItemSuggestions, OnlyTheNewest400MatchingLinesAreRead) {
  SuggestionShop s;
  s.doc("Old charge", 1, "2024-01-01 00:00:00");
  s.doc("Unmatched newer line", 1, "2025-06-01 00:00:00");
  // 400 newer lines of one matching description, half on sales, half on documents.
  s.exec("INSERT INTO sales (number, created_at) VALUES (9999, '2025-01-01 00:00:00')");
  s.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)\n"
      "INSERT INTO sale_items (sale_id, description, qty, unit_price) SELECT (SELECT id FROM sales WHERE number = "
      "9999),\n"
      "       'New charge', 1, i FROM n");
  s.exec("INSERT INTO documents (kind, number, created_at) VALUES ('invoice', 9999, '2025-01-02 00:00:00')");
  s.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)\n"
      "INSERT INTO document_items (document_id, description, qty, unit_price)\n"
      "SELECT (SELECT id FROM documents WHERE number = 9999), 'New charge', 1, 1000 + i FROM n");
  // The newest line of the newest parent gives the price.
  EXPECT_EQ(s.suggest("charge", 20), V{"New charge 1200"});
  s.exec("DELETE FROM document_items WHERE id = (SELECT MAX(id) FROM document_items)");
  EXPECT_EQ(s.suggest("charge", 20), (V{"New charge 1199", "Old charge 1"}));
}

// The lines as one statement over every parent gives them, newest first, and
// the walk over them; the module must answer exactly this.
std::vector<std::string> suggest_in_one_statement(SuggestionShop& s, const std::string& query, int64_t limit) {
  constexpr const char* kEveryNewestLine =
      "SELECT description, unit_price, taxable FROM (\n"
      "  SELECT si.description AS description, si.unit_price AS unit_price, si.taxable AS taxable,\n"
      "         s.created_at AS created_at, 0 AS source, s.id AS parent, si.id AS line\n"
      "    FROM sales s JOIN sale_items si ON si.sale_id = s.id\n"
      "   WHERE s.deleted_at IS NULL AND (?1 = '' OR si.description LIKE ?2)\n"
      "  UNION ALL\n"
      "  SELECT di.description, di.unit_price, di.taxable, d.created_at, 1, d.id, di.id\n"
      "    FROM documents d JOIN document_items di ON di.document_id = d.id\n"
      "   WHERE d.deleted_at IS NULL AND (?1 = '' OR di.description LIKE ?2))\n"
      " ORDER BY created_at DESC, source, parent DESC, line DESC LIMIT 400";
  std::vector<std::string> out;
  std::set<std::string> seen;
  s.app.db->with_conn([&](sql::Connection& c) {
    sql::Stmt st(c, kEveryNewestLine);
    st.bind_all(query, "%" + query + "%");
    while (st.step()) {
      if (!seen.insert(suggestions::lower_case(st.text(0))).second) continue;
      out.push_back(st.text(0) + " " + SuggestionShop::plain(st.real(1)) + (st.boolean(2) ? "" : " untaxed"));
      if (static_cast<int64_t>(out.size()) >= limit) break;
    }
  });
  return out;
}

// More parents than the first read looks at, times shared between sales and
// documents and within each, deleted parents, and descriptions that only old
// parents carry (so only the read of every line finds them) or that only
// parents past the newest 400 lines carry.
TEST(LineItemSuggestions, TheAnswerIsTheNewestLinesOfEveryParent) {
  SuggestionShop s;
  const int64_t sales = suggestions::kRecentParents + 600, documents = suggestions::kRecentParents + 300;
  s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(sales) +
         ")\n"
         "INSERT INTO sales (number, created_at, deleted_at, status)\n"
         "SELECT 50000 + i, datetime('2024-01-01', '+' || (i / 3) || ' minutes'),\n"
         "       CASE WHEN i % 50 = 0 THEN '2025-01-01' END, CASE WHEN i % 31 = 0 THEN 'void' ELSE 'completed' END\n"
         "  FROM n");
  s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(documents) +
         ")\n"
         "INSERT INTO documents (kind, number, created_at, deleted_at)\n"
         "SELECT CASE WHEN i % 2 = 0 THEN 'quote' ELSE 'invoice' END, 50000 + i,\n"
         "       datetime('2024-01-01', '+' || (i / 2) || ' minutes'), CASE WHEN i % 40 = 0 THEN '2025-01-01' END\n"
         "  FROM n");
  // Each parent gets one to three lines from a small vocabulary; prices tell the lines apart.
  const std::string vocabulary =
      "SELECT column1 AS k, column2 AS word FROM (VALUES (0, 'Screen repair'), (1, 'SCREEN protector'),\n"
      "  (2, 'Battery'), (3, 'Labour'), (4, 'Cable'), (5, '\xC3\x89"
      "cran'), (6, '\xC3\xA9"
      "cran'), (7, 'Case'))";
  for (const auto& [table, parent, key] :
       {std::tuple{"sale_items", "sales", "sale_id"}, std::tuple{"document_items", "documents", "document_id"}}) {
    s.exec(std::string("INSERT INTO ") + table + " (" + key + ", description, qty, unit_price, taxable)\n" +
           "SELECT p.id, v.word, 1, p.id + l.n / 10.0, (p.id + l.n) % 5 <> 0\n" + "  FROM " + parent +
           " p JOIN (SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2) l ON l.n <= p.id % 3\n" + "  JOIN (" +
           vocabulary + ") v ON v.k = (p.id * 3 + l.n) % 8");
  }
  // Live parents only: two old ones (outside the newest ones), one among the
  // newest, and one further back than the newest 400 lines.
  s.exec(
      "INSERT INTO sale_items (sale_id, description, unit_price) VALUES (5, 'Firmware flash', 30), "
      "(1501, 'Firmware update', 35), (" +
      std::to_string(sales - 301) + ", 'Old only', 2)");
  s.exec(
      "INSERT INTO document_items (document_id, description, unit_price, taxable) VALUES (3, 'Firmware flash', 31, 0)");

  const char* queries[] = {"",
                           "scr",
                           "SCREEN",
                           "firmware",
                           "\xC3\xA9"
                           "cran",
                           "old only",
                           "a_l",
                           "%",
                           "zzz"};
  for (const char* q : queries)
    for (int64_t limit : {8, 1, 0, 400}) EXPECT_EQ(s.suggest(q, limit), suggest_in_one_statement(s, q, limit)) << q;
  // The fixture reaches both reads: the newest parents hold 400 lines of a
  // common text, but only one of the lines that contain "firmware".
  EXPECT_EQ(s.suggest("firmware"), (V{"Firmware update 35", "Firmware flash 30"}));
  EXPECT_EQ(s.suggest("old only"), V{"Old only 2"});
  const auto every = s.suggest("", 400);
  EXPECT_EQ(std::count(every.begin(), every.end(), "Old only 2"), 0);
}

TEST(LineItemSuggestions, LowerCaseIsFullUnicode) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"LABOUR", "labour"},
      {"\xC3\x89"
       "CRAN",
       "\xC3\xA9"
       "cran"},                                                  // ÉCRAN
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                  // ΟΣ: final sigma
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ: i and a combining dot
      {"\xD0\x9F\xD0\xB0\xD1\x80", "\xD0\xBF\xD0\xB0\xD1\x80"},  // Пар
  };
  for (const auto& c : cases) EXPECT_EQ(suggestions::lower_case(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace tavrel

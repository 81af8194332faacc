// Line-item suggestions: the newest use of each description (by full
// Unicode lower case), from live sales and live documents, matched by the
// database's LIKE, at most the newest 400 matching lines read.
#include <gtest/gtest.h>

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
    int64_t id = insert("INSERT INTO sales (number, created_at" + std::string(extra.empty() ? "" : ", status") +
                        ") VALUES (" + std::to_string(++sale_number) + ", '" + at + "'" +
                        (extra.empty() ? "" : ", '" + extra + "'") + ")");
    line_in("sale_items", "sale_id", id, description, price, taxable);
  }
  int64_t doc(const std::string& description, double price, const std::string& at, bool taxable = true) {
    int64_t id = insert("INSERT INTO documents (kind, number, created_at) VALUES ('quote', " +
                        std::to_string(1000 + ++sale_number) + ", '" + at + "')");
    line_in("document_items", "document_id", id, description, price, taxable);
    return id;
  }
  void line_in(const std::string& table, const std::string& parent_key, int64_t parent,
               const std::string& description, double price, bool taxable) {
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
  s.doc("\xC3\xA9" "cran", 3, "2025-01-08 09:00:00");  // écran, older
  s.doc("\xC3\x89" "cran", 4, "2025-01-09 09:00:00");  // Écran, newer

  struct Case {
    const char* query;
    V want;
  } cases[] = {
      {"scr", V{"screen protector 12.5 untaxed"}},
      {"SCR", V{"screen protector 12.5 untaxed"}},
      {"Labour", V{"Labour 45", "Labour  40"}},
      {"fee", V{"Voided fee 5"}},
      {"a_c", V{"abc 1"}},
      {"cran", V{"\xC3\x89" "cran 4"}},
      {"\xC3\xA9", V{"\xC3\xA9" "cran 3"}},  // LIKE folds ASCII letters only
      {"%", V{"\xC3\x89" "cran 4", "abc 1", "Voided fee 5", "Labour 45", "Labour  40",
              "screen protector 12.5 untaxed"}},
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
      "INSERT INTO sale_items (sale_id, description, qty, unit_price) SELECT (SELECT id FROM sales WHERE number = 9999),\n"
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

TEST(LineItemSuggestions, LowerCaseIsFullUnicode) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"LABOUR", "labour"},
      {"\xC3\x89" "CRAN", "\xC3\xA9" "cran"},                  // ÉCRAN
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                // ΟΣ: final sigma
      {"\xC4\xB0", "i\xCC\x87"},                               // İ: i and a combining dot
      {"\xD0\x9F\xD0\xB0\xD1\x80", "\xD0\xBF\xD0\xB0\xD1\x80"},  // Пар
  };
  for (const auto& c : cases) EXPECT_EQ(suggestions::lower_case(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace tavrel

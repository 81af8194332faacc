// The import, report and search records at the command boundary:
// their declared fields, the first error each reader reports, defaults and
// what the writers emit.
#include <gtest/gtest.h>

#include "reports/import_records.h"
#include "reports/report_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// The initializer makes the call while the program's statics are set up, so its effect counts and
// the bool is not read again. Each entry gives a record's name and its fields in declared order as
// name, type and presence: a vector is written in brackets and a nested record by its type name.
// In the report records REQ(total) on a double stands here as "total real req", and
// OPT(product_id) as "product_id int opt". Adding, reordering or retyping a field of a listed
// record needs the same edit here.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    // Import rows: every optional field may be left off the array form, the
    // leading owner keys of an item row included.
    {"CustomerRow", {"name text req", "phone text omit", "email text omit", "address text omit", "notes text omit"}},
    {"SupplierRow", {"name text req", "phone text omit", "email text omit", "notes text omit"}},
    {"ProductRow",
     {"name text req", "sku text omit", "barcode text omit", "description text omit", "price real omit",
      "cost real omit", "stock_qty real omit", "reorder_level real omit", "kind text omit"}},
    {"AssetRow",
     {"customer_email text omit", "customer_phone text omit", "customer_name text omit", "name text req",
      "asset_type text omit", "serial text omit", "brand text omit", "model text omit", "imei text omit",
      "notes text omit"}},
    {"ImportResult", {"imported int req", "skipped int req", "errors [text] req"}},
    {"BusinessReport",
     {"sales SalesTotals req", "by_day [DailySales] req", "top_products [TopProduct] req", "repairs RepairStats req",
      "employees [EmployeeSales] req", "inventory InventoryValue req"}},
    {"SalesTotals",
     {"total real req", "count int req", "tax real req", "discount real req", "average real req", "cogs real req",
      "profit real req"}},
    {"DailySales", {"date text req", "total real req", "count int req"}},
    {"TopProduct", {"description text req", "qty real req", "revenue real req", "product_id int opt"}},
    {"RepairStats", {"opened int req", "closed int req", "open_now int req"}},
    {"EmployeeSales", {"name text req", "count int req", "total real req", "employee_id int opt"}},
    {"InventoryValue", {"cost_value real req", "retail_value real req", "low_stock int req"}},
    {"SearchHit", {"kind text req", "label text req", "sublabel text opt", "route text req", "area text req"}},
});

// Each row is a record, its input and the exact message, or "ok". Values are judged as they are
// met, before absent keys: {"phone":5} also lacks a name, yet the integer is what gets reported.
// In an array the length named is the position where the first required field was missing:
// AssetRow may skip its three leading owner fields, so both [] and three nulls stop at name and
// say 3. An unknown key such as category is passed over, the integer 12 is accepted for a real,
// and a name of blanks passes at this level.
TEST(ReportRecords, ReadersReportTheFirstFault) {
  testing::expect_read_results({
      // import rows: trailing optional fields may be left off, never more than the fields
      {"CustomerRow", "[]", "invalid length 0, expected struct CustomerRow with 5 elements"},
      {"CustomerRow", R"(["A"])", "ok"},
      {"CustomerRow", R"(["A",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {"CustomerRow", R"({"phone":"1"})", "missing field `name`"},
      {"CustomerRow", R"({"phone":5})", "invalid type: integer `5`, expected a string"},
      {"CustomerRow", R"({"name":"   "})", "ok"},
      {"SupplierRow", "[]", "invalid length 0, expected struct SupplierRow with 4 elements"},
      {"SupplierRow", R"(["A",null,null,null,null])", "invalid length 5, expected fewer elements in array"},
      {"ProductRow", "[]", "invalid length 0, expected struct ProductRow with 9 elements"},
      {"ProductRow", R"(["A"])", "ok"},
      {"ProductRow", R"({"name":"A","price":12,"category":"x"})", "ok"},
      {"ProductRow", R"({"name":"A","price":"12"})", "invalid type: string \"12\", expected f64"},
      {"ProductRow", "5", "invalid type: integer `5`, expected struct ProductRow"},
      {"AssetRow", "[]", "invalid length 3, expected struct AssetRow with 10 elements"},
      {"AssetRow", R"([null,null,null])", "invalid length 3, expected struct AssetRow with 10 elements"},
      {"AssetRow", R"([null,null,null,"iPhone"])", "ok"},
      {"AssetRow", R"([null,null,null,"a",null,null,null,null,null,null,null])",
       "invalid length 11, expected fewer elements in array"},
      {"AssetRow", R"({"name":null})", "invalid type: null, expected a string"},
  });
}

// Array elements fill fields by position in declared order, so two elements reach name and phone,
// and email stays empty.
TEST(ReportRecords, ShortArraysAndMissingKeysGiveNoneOrDefaults) {
  auto customer = rec::from_value<CustomerRow>(json::parse(R"(["Ann","0123"])"));
  EXPECT_EQ(customer.name, "Ann");
  EXPECT_EQ(customer.phone, "0123");
  EXPECT_FALSE(customer.email);

  // The nulls hold the places of customer_email and customer_phone; without them "Bob" would land
  // in the email field.
  auto item = rec::from_value<AssetRow>(json::parse(R"([null,null,"Bob","Phone"])"));
  EXPECT_EQ(item.customer_name, "Bob");
  EXPECT_EQ(item.name, "Phone");
  EXPECT_FALSE(item.serial);
}

// The literal is a prefix ending at the opening bracket of by_day, so it fixes the key order and
// number forms of sales: a double of zero is written 0.0, while the integer count is written 0.
TEST(ReportRecords, WritersEmitEveryKeyWithNullsAndNumberForms) {
  BusinessReport r;
  r.sales.average = 7.5;
  EXPECT_TRUE(rec::to_json(r).starts_with(
      R"({"sales":{"total":0.0,"count":0,"tax":0.0,"discount":0.0,"average":7.5,"cogs":0.0,"profit":0.0},"by_day":[])"));
}

}  // namespace
}  // namespace tavrel

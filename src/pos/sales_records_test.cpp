// The sale and card-payment records at the command boundary: their declared
// fields, the first error each reader reports, defaults and what the writers emit.
#include <gtest/gtest.h>

#include "pos/sales_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// Holds the records to their JSON contract without a database: a table of field names, types and
// need (req, opt or def) goes to expect_fields, JSON text goes through the readers, and one record
// goes through the writer. The field table is passed while the program's statics are initialised,
// before a test body runs, and the bool exists to make that call happen. A field added, renamed or
// reordered in a TAVREL_RECORD has to be changed here too, since the array form below depends on
// the declared order.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"NewSale",
     {"customer_id int opt", "ticket_id int opt", "employee_id int opt", "discount real def", "tax_rate real def",
      "items [NewSaleItem] req", "payments [NewPayment] def", "note text opt"}},
    {"NewSaleItem",
     {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
      "taxable bool req"}},
    {"NewPayment", {"method text req", "amount real req", "session_id text opt"}},
    {"SaleSummary",
     {"id int req", "number int req", "customer_name text opt", "total real req", "status text req",
      "item_count int req", "created_at text req"}},
    {"SaleDetail",
     {"id int req", "number int req", "customer_id int opt", "customer_name text opt", "ticket_id int opt",
      "employee_name text opt", "status text req", "subtotal real req", "discount real req", "tax real req",
      "total real req", "note text opt", "created_at text req", "items [SaleItem] req", "payments [SalePayment] req"}},
    {"SaleItem",
     {"description text req", "kind text req", "qty real req", "unit_price real req", "line_total real req"}},
    {"SalePayment", {"method text req", "amount real req"}},
    {"SalesToday", {"total real req", "count int req"}},
    {"CardPayment",
     {"id int req", "session_id text req", "amount int req", "currency text req", "description text opt",
      "reference text opt", "status text req", "url text req", "created_at text req", "paid_at text opt",
      "reconciled_at text opt", "sale_id int opt", "sale_number int opt", "invoice_id int opt",
      "invoice_number int opt"}},
    {"CheckoutLink", {"session_id text req", "url text req", "status text req", "amount int req"}},
});

// Faults are reported in declared order, not in the order of the text: tax_rate comes first in the
// JSON below, yet the error quotes "d", because NewSale declares discount first.
TEST(SalesRecords, ReadersReportTheFirstFault) {
  const std::string line = R"({"description":"d","kind":"custom","qty":1,"unit_price":2,"taxable":true})";
  // In the array form the length reported is the zero-based place of the first field that can't be
  // left out. Three elements give 5: discount and tax_rate take defaults, items can't. Six give 7:
  // payments takes its default, but note, though optional by key, must be there as null.
  testing::expect_read_results({
      // sales: defaults refuse null, lists refuse a bad element whatever its place
      {"NewSale", "{\"items\":[" + line + "]}", "ok"},
      {"NewSale", R"({"items":[]})", "ok"},
      {"NewSale", "{\"items\":[" + line + "],\"discount\":null}", "invalid type: null, expected f64"},
      {"NewSale", "{\"items\":[" + line + "],\"payments\":null}", "invalid type: null, expected a sequence"},
      {"NewSale", "{\"items\":[" + line + ",\"x\"]}", "invalid type: string \"x\", expected struct NewSaleItem"},
      {"NewSale", R"({"tax_rate":"t","discount":"d","items":[]})", "invalid type: string \"d\", expected f64"},
      {"NewSale", R"([null,null,null,0,0,[]])", "invalid length 7, expected struct NewSale with 8 elements"},
      {"NewSale", R"([null,null,null,0,0,[],[]])", "invalid length 7, expected struct NewSale with 8 elements"},
      {"NewSale", R"([null,null,null])", "invalid length 5, expected struct NewSale with 8 elements"},
      {"NewSale", R"([null,null,null,0,0])", "invalid length 5, expected struct NewSale with 8 elements"},
      {"NewSale", R"([null,null,null,0,0,[],[],null])", "ok"},
      {"NewPayment", R"({"method":"cash"})", "missing field `amount`"},
  });
}

TEST(SalesRecords, ShortArraysAndMissingKeysGiveNoneOrDefaults) {
  // The key is customerId while the field is customer_id, so it is passed over without an error
  // and the customer stays empty.
  auto sale = rec::from_value<NewSale>(json::parse(
      R"({"customerId":5,"items":[{"description":"d","kind":"custom","qty":1,"unit_price":2,"taxable":true}]})"));
  EXPECT_FALSE(sale.customer_id);
  EXPECT_EQ(sale.discount, 0.0);
  EXPECT_TRUE(sale.payments.empty());
  EXPECT_FALSE(sale.note);
}

TEST(SalesRecords, WritersEmitEveryKeyWithNullsAndNumberForms) {
  CardPayment p;
  // The amount is whole cents, so it must be written as 1250; the comma in the searched text makes
  // 1250.0 fail.
  p.amount = 1250;
  EXPECT_NE(rec::to_json(p).find(R"("amount":1250,)"), std::string::npos);
}

}  // namespace
}  // namespace tavrel

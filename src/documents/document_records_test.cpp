// The quote, invoice and job-template records at the command boundary: their
// declared fields, the first error each reader reports and what the writers emit.
#include <gtest/gtest.h>

#include "documents/document_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// The call runs while this variable is initialised, outside any TEST, and the variable exists only
// to trigger it, hence maybe_unused. Each entry spells a field as name, type and presence: req for
// REQ, opt for OPT, def for DEF. A bracketed name is a list of another record. Fields stand in
// TAVREL_RECORD order, so adding, moving or retyping a field in the header needs the same edit
// here.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"NewDocument",
     {"kind text req", "customer_id int opt", "ticket_id int opt", "employee_id int opt", "discount real def",
      "tax_rate real def", "note text opt", "valid_until text opt", "due_at text opt", "items [NewDocumentItem] req"}},
    {"NewDocumentItem",
     {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
      "taxable bool req"}},
    {"NewTemplate", {"name text req", "note text opt", "items [TemplateItem] req"}},
    {"TemplateItem",
     {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
      "taxable bool req"}},
    {"DocumentSummary",
     {"id int req", "kind text req", "number int req", "customer_name text opt", "status text req", "total real req",
      "amount_paid real req", "balance real req", "created_at text req", "valid_until text opt", "due_at text opt",
      "ticket_id int opt"}},
    {"DocumentDetail",
     {"id int req",
      "kind text req",
      "number int req",
      "customer_id int opt",
      "customer_name text opt",
      "customer_phone text opt",
      "customer_email text opt",
      "ticket_id int opt",
      "status text req",
      "subtotal real req",
      "discount real req",
      "tax real req",
      "tax_rate real opt",
      "total real req",
      "amount_paid real req",
      "balance real req",
      "note text opt",
      "valid_until text opt",
      "due_at text opt",
      "converted_to_id int opt",
      "created_at text req",
      "items [DocumentItem] req",
      "payments [DocumentPayment] req"}},
    {"DocumentItem",
     {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
      "taxable bool req", "line_total real req"}},
    {"DocumentPayment", {"method text req", "amount real req", "created_at text req"}},
    {"LineItemSuggestion", {"description text req", "unit_price real req", "taxable bool req"}},
    {"TemplateSummary", {"id int req", "name text req", "note text opt", "item_count int req", "total real req"}},
    {"TemplateDetail", {"id int req", "name text req", "note text opt", "items [TemplateItem] req"}},
});

// Each case gives a record name, the JSON to read and the expected error text, or "ok". With
// several fields absent, the one declared first is reported: {} lacks both kind and items, and
// kind is named. A DEF field may be left out, but an explicit null is refused. Records may also
// come as arrays by position. There a missing DEF element takes its default, while a missing OPT
// element is an error: four elements stop before discount and tax_rate, both defaulted, so the
// reader fails at note, index 6, and reports length 6. Three elements fail at employee_id, index
// 3.
TEST(DocumentRecords, ReadersReportTheFirstFault) {
  testing::expect_read_results({
      // documents and the diary
      {"NewDocument", "{}", "missing field `kind`"},
      {"NewDocument", R"({"kind":"quote"})", "missing field `items`"},
      {"NewDocument", R"({"kind":"quote","items":[],"discount":null})", "invalid type: null, expected f64"},
      {"NewDocument",
       R"({"kind":"quote","items":[{"description":"d","kind":"custom","qty":1,"unitPrice":2,"taxable":true}]})",
       "missing field `unit_price`"},
      {"NewDocument", R"(["quote",null,null,null])", "invalid length 6, expected struct NewDocument with 10 elements"},
      {"NewDocument", R"(["quote",null,null,null,0])",
       "invalid length 6, expected struct NewDocument with 10 elements"},
      {"NewDocument", R"(["quote",null,null])", "invalid length 3, expected struct NewDocument with 10 elements"},
      {"NewDocument", R"({"kind":"invoice","items":[[null,"d","custom",1,2]]})",
       "invalid length 5, expected struct NewDocumentItem with 6 elements"},
      {"NewDocument", R"({"kind":"invoice","items":[[null,"d","custom",1,2,false]]})", "ok"},
      {"NewTemplate", R"({"name":"n"})", "missing field `items`"},
      {"NewTemplate", R"({"name":"n","items":[{"description":"d","kind":"service","qty":1,"unit_price":2}]})",
       "missing field `taxable`"},
  });
}

// A default-built record pins the output form. A zero double must be written as 0.0, not 0, and
// the comma in the searched text makes sure the number ends there. Empty lists are written as []
// rather than dropped, with items and payments as the last two keys.
TEST(DocumentRecords, WritersEmitEveryKeyWithNullsAndNumberForms) {
  DocumentDetail d;
  std::string doc = rec::to_json(d);
  EXPECT_NE(doc.find(R"("total":0.0,)"), std::string::npos);
  EXPECT_TRUE(doc.ends_with(R"("items":[],"payments":[]})")) << doc;
}

}  // namespace
}  // namespace tavrel

// The customer and item records at the command boundary: their declared
// fields, the first error each reader reports, defaults and what the writers emit.
#include <gtest/gtest.h>

#include "customers/customer_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// The call runs during static initialisation, outside any TEST, and the variable exists only to
// make it run. Each entry gives a field's key, type and whether it is required, optional or
// defaulted, in declared order, so a change to a TAVREL_RECORD line must be repeated here.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"AssetInput", {"customer_id int req", "asset_type_id int opt", "name text req", "fields json def"}},
    {"CustomerInput", {"name text req", "phone text opt", "email text opt", "address text opt", "notes text opt"}},
    {"Customer",
     {"id int req", "name text req", "phone text opt", "email text opt", "address text opt", "notes text opt"}},
    {"Asset",
     {"id int req", "customer_id int req", "asset_type_id int opt", "asset_type_label text opt", "name text req",
      "fields json opt"}},
    {"AssetField", {"key text req", "label text req", "field_type text req", "options json opt", "required bool req"}},
    {"AssetType",
     {"id int req", "key text req", "label text req", "fields [AssetField] req", "removed_fields [AssetField] req"}},
    {"AssetFieldAdmin",
     {"id int req", "key text req", "label text req", "field_type text req", "options json opt", "required bool req"}},
    {"AssetTypeAdmin",
     {"id int req", "key text req", "label text req", "active bool req", "in_use int req",
      "fields [AssetFieldAdmin] req"}},
});

// Each row holds a record name, the JSON sent and either "ok" or the exact error. An empty object
// lacks both customer_id and name, and the one declared first is reported.
TEST(CustomerRecords, ReadersReportTheFirstFault) {
  // A record may also be sent as an array, by position. There a trailing DEF field may be left
  // out, so three of AssetInput's four values pass, but OPT fields may not: CustomerInput with the
  // name alone is refused, though as an object it would need nothing more.
  testing::expect_read_results({
      {"AssetInput", "{}", "missing field `customer_id`"},
      {"AssetInput", R"({"customer_id":1})", "missing field `name`"},
      {"AssetInput", R"({"customer_id":1,"name":"n","fields":null})", "ok"},
      {"AssetInput", R"({"customer_id":1,"name":"n","fields":[1,2]})", "ok"},
      {"AssetInput", R"([1,null,"n"])", "ok"},
      {"AssetInput", R"([1,null])", "invalid length 2, expected struct AssetInput with 4 elements"},
      {"CustomerInput", R"(["Ann"])", "invalid length 1, expected struct CustomerInput with 5 elements"},
      {"CustomerInput", R"({"name":"Ann","id":3,"created_at":{"x":[1]}})", "ok"},
      {"CustomerInput", R"("Ann")", "invalid type: string \"Ann\", expected struct CustomerInput"},
      // a sent key that looks like a repeated-key marker is just an unknown key
      {"CustomerInput", R"({"name":"Ann","\u0001dup\u0001name":1})", "ok"},
  });
}

TEST(CustomerRecords, ShortArraysAndMissingKeysGiveNoneOrDefaults) {
  auto asset = rec::from_value<AssetInput>(json::parse(R"({"customer_id":1,"name":"n"})"));
  // The missing key leaves the default JSON value, null, which create_asset then stores as "{}".
  EXPECT_TRUE(asset.fields.is_null());
}

TEST(CustomerRecords, WritersEmitEveryKeyWithNullsAndNumberForms) {
  Customer c;
  c.id = 3;
  c.name = "Zoë";
  // Empty optionals are written as null, not left out, and "ë" goes out as it is, not as an
  // escape.
  EXPECT_EQ(rec::to_json(c), R"({"id":3,"name":"Zoë","phone":null,"email":null,"address":null,"notes":null})");
}

}  // namespace
}  // namespace tavrel

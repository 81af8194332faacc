// The records of the command boundary: their declared keys, types and
// presence, a full round trip of each in object and array form, the first
// error each reader reports, the configuration loaders' fallbacks, and the
// value sets against the database checks that enforce them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "db/migrations.h"
#include "settings/config_records.h"
#include "customers/customer_records.h"
#include "repairs/ticket_records.h"
#include "inventory/inventory_records.h"
#include "diary/diary_records.h"
#include "documents/document_records.h"
#include "reports/import_records.h"
#include "reports/report_records.h"
#include "pos/sales_records.h"
#include "core/value_sets.h"
#include "core/sql.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// ------------------------------------------------------------ declaration words

template <class M>
std::string type_word() {
  if constexpr (std::is_same_v<M, int64_t>) return "int";
  else if constexpr (std::is_same_v<M, double>) return "real";
  else if constexpr (std::is_same_v<M, bool>) return "bool";
  else if constexpr (std::is_same_v<M, std::string>) return "text";
  else if constexpr (std::is_same_v<M, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<M, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<M, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<M, json>) return "json";
  else if constexpr (rec::is_optional<M>::value) return type_word<typename M::value_type>();
  else if constexpr (rec::is_vector<M>::value) return "[" + type_word<typename M::value_type>() + "]";
  else if constexpr (rec::is_map<M>::value) return "{" + type_word<typename M::mapped_type>() + "}";
  else return std::string(rec::describe<M>().name);
}

const char* presence_word(rec::Presence p) {
  switch (p) {
    case rec::Presence::Required: return "req";
    case rec::Presence::Optional: return "opt";
    case rec::Presence::Omissible: return "omit";
    case rec::Presence::Default: return "def";
  }
  return "?";
}

// "key type presence" per field, in declared order.
template <class T>
std::vector<std::string> signature() {
  std::vector<std::string> out;
  std::apply(
      [&](const auto&... f) {
        ((out.push_back(std::string(f.key) + " " +
                        type_word<std::remove_cvref_t<decltype(std::declval<T>().*(f.ptr))>>() + " " +
                        presence_word(f.presence))),
         ...);
      },
      rec::describe<T>().fields);
  return out;
}

// A value for every field, none left out and none null, distinct per field.
template <class M>
json full_value(int& n) {
  ++n;
  if constexpr (std::is_same_v<M, bool>) return n % 2 == 0;
  else if constexpr (std::is_same_v<M, double>) return n + 0.25;
  else if constexpr (std::is_integral_v<M>) return n;
  else if constexpr (std::is_same_v<M, std::string>) return "v" + std::to_string(n) + " \"é\"\n";
  else if constexpr (std::is_same_v<M, json>) return json{{"k", json::array({n, "x", nullptr})}};
  else if constexpr (rec::is_optional<M>::value) return full_value<typename M::value_type>(n);
  else if constexpr (rec::is_vector<M>::value) return json::array({full_value<typename M::value_type>(n)});
  else if constexpr (rec::is_map<M>::value) return json{{"e", full_value<typename M::mapped_type>(n)}};
  else {
    json o = json::object();
    std::apply(
        [&](const auto&... f) {
          ((o[std::string(f.key)] = full_value<std::remove_cvref_t<decltype(std::declval<M>().*(f.ptr))>>(n)), ...);
        },
        rec::describe<M>().fields);
    return o;
  }
}

// The same values as an array in declared order (nested records stay objects).
template <class T>
json as_array(const json& obj) {
  json a = json::array();
  for (const auto& k : rec::field_keys<T>()) a.push_back(obj.at(k));
  return a;
}

template <class T>
std::string read_error(const json& v) {
  try {
    rec::from_value<T>(v);
    return "ok";
  } catch (const rec::ReadError& e) {
    return e.text;
  }
}

struct Entry {
  std::function<std::vector<std::string>()> signature;
  std::function<std::string(const json&)> read_error;
  std::function<void()> round_trip;
};

template <class T>
Entry entry() {
  return {signature<T>, read_error<T>, [] {
            const std::string name(rec::describe<T>().name);
            int n = 0;
            json obj = full_value<T>(n);
            std::string from_obj = rec::to_json(rec::from_value<T>(obj));
            std::string from_arr = rec::to_json(rec::from_value<T>(as_array<T>(obj)));
            EXPECT_EQ(json::parse(from_obj), obj) << name;
            EXPECT_EQ(from_arr, from_obj) << name;
            EXPECT_EQ(rec::to_json(rec::from_text<T>(from_obj)), from_obj) << name;
            std::vector<std::string> written_keys;
            const auto written = nlohmann::ordered_json::parse(from_obj);
            for (const auto& [k, v] : written.items()) written_keys.push_back(k);
            EXPECT_EQ(written_keys, rec::field_keys<T>()) << name;
          }};
}

template <class... T>
std::map<std::string, Entry> registry() {
  return {{std::string(rec::describe<T>().name), entry<T>()}...};
}

const std::map<std::string, Entry>& records() {
  static const auto all = registry<
      // configuration
      NotifyConfig, NotifyConfigView, EventTemplate, PaymentConfig, PaymentConfigView, SignatureTerms, NotifyChannels,
      // customers, items, tickets
      NewTicket, TicketEdit, AssetInput, CustomerInput, Customer, Asset, AssetField, AssetType, AssetFieldAdmin,
      AssetTypeAdmin, TicketStatus, TicketSummary, TicketEvent, TicketView, DashboardCounts, Signature, Attachment,
      // sales, stock, purchasing, card payments
      NewSale, NewSaleItem, NewPayment, ProductInput, SupplierInput, NewPO, NewPOItem, ReceiveLine,
      PurchaseOrderSummary, PurchaseOrderDetail, PurchaseOrderItem, CardPayment, CheckoutLink,
      // documents, diary, reminders, templates
      NewDocument, NewDocumentItem, NewAppointment, NewReminder, NewTemplate, TemplateItem, Appointment,
      DocumentSummary, DocumentDetail, DocumentItem, DocumentPayment, Reminder, LineItemSuggestion, TemplateSummary,
      TemplateDetail,
      // import
      CustomerRow, SupplierRow, ProductRow, AssetRow, ImportResult,
      // report, search, messages
      BusinessReport, SalesTotals, DailySales, TopProduct, RepairStats, EmployeeSales, InventoryValue, SearchHit,
      MessageEntry>();
  return all;
}

// ------------------------------------------------------------ declarations

// Every field, key by key: "key type presence" (req: required or always
// written; opt: optional or may be null; def: default; omit: optional that the
// array form may leave off).
TEST(BoundaryRecords, FieldsHaveTheirKeysTypesAndPresence) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"NotifyConfig",
       {"email_enabled bool def", "email_from text def", "smtp_host text def", "smtp_port u16 def",
        "smtp_user text def", "smtp_pass text def", "smtp_starttls bool def", "sms_enabled bool def",
        "twilio_sid text def", "twilio_token text def", "sms_from text def", "auto_notify_ready bool def",
        "auto_notify_received bool def", "auto_notify_appointment bool def"}},
      {"NotifyConfigView",
       {"email_enabled bool req", "email_from text req", "smtp_host text req", "smtp_port u16 req",
        "smtp_user text req", "smtp_pass text req", "smtp_pass_set bool req", "smtp_starttls bool req",
        "sms_enabled bool req", "twilio_sid text req", "twilio_token text req", "twilio_token_set bool req",
        "sms_from text req", "auto_notify_ready bool req", "auto_notify_received bool req",
        "auto_notify_appointment bool req"}},
      {"EventTemplate", {"sms text req", "email_subject text req", "email_body text req"}},
      {"PaymentConfig", {"enabled bool def", "secret_key text def"}},
      {"PaymentConfigView", {"enabled bool req", "secret_key text req", "secret_key_set bool req"}},
      {"SignatureTerms", {"intake text req", "pickup text req"}},
      {"NotifyChannels", {"email_enabled bool req", "sms_enabled bool req"}},
      {"NewTicket",
       {"customer_id int req", "asset_id int opt", "reported_fault text opt", "priority text opt",
        "assigned_employee_id int opt", "promised_at text opt", "created_by int opt"}},
      {"TicketEdit",
       {"reported_fault text opt", "diagnosis text opt", "priority text req", "assigned_employee_id int opt",
        "promised_at text opt"}},
      {"AssetInput", {"customer_id int req", "asset_type_id int opt", "name text req", "fields json def"}},
      {"CustomerInput", {"name text req", "phone text opt", "email text opt", "address text opt", "notes text opt"}},
      {"Customer",
       {"id int req", "name text req", "phone text opt", "email text opt", "address text opt", "notes text opt"}},
      {"Asset",
       {"id int req", "customer_id int req", "asset_type_id int opt", "asset_type_label text opt", "name text req",
        "fields json opt"}},
      {"AssetField",
       {"key text req", "label text req", "field_type text req", "options json opt", "required bool req"}},
      {"AssetType", {"id int req", "key text req", "label text req", "fields [AssetField] req"}},
      {"AssetFieldAdmin",
       {"id int req", "key text req", "label text req", "field_type text req", "options json opt",
        "required bool req"}},
      {"AssetTypeAdmin",
       {"id int req", "key text req", "label text req", "active bool req", "in_use int req",
        "fields [AssetFieldAdmin] req"}},
      {"TicketStatus",
       {"key text req", "label text req", "is_initial bool req", "is_ready bool req", "is_terminal bool req",
        "color text req"}},
      {"TicketSummary",
       {"id int req", "number int req", "customer_id int req", "customer_name text req", "asset_name text opt",
        "status_key text req", "status_label text req", "status_color text req", "priority text req",
        "promised_at text opt", "assigned_name text opt", "created_at text req"}},
      {"TicketEvent",
       {"kind text req", "from_status text opt", "to_status text opt", "note text opt", "employee_name text opt",
        "created_at text req"}},
      {"TicketView",
       {"id int req", "number int req", "status_key text req", "status_label text req", "status_color text req",
        "priority text req", "reported_fault text opt", "diagnosis text opt", "promised_at text opt",
        "created_at text req", "closed_at text opt", "customer_id int req", "customer_name text req",
        "customer_phone text opt", "customer_email text opt", "asset_id int opt", "asset_name text opt",
        "asset_type_label text opt", "asset_fields json opt", "assigned_employee_id int opt",
        "assigned_name text opt", "events [TicketEvent] req"}},
      {"DashboardCounts", {"open int req", "ready int req"}},
      {"Signature",
       {"id int req", "ticket_id int req", "kind text req", "signer_name text req", "terms text req",
        "image text req", "signed_at text req"}},
      {"Attachment", {"id int req", "data text req", "caption text opt", "created_at text req"}},
      {"NewSale",
       {"customer_id int opt", "ticket_id int opt", "employee_id int opt", "discount real def", "tax_rate real def",
        "items [NewSaleItem] req", "payments [NewPayment] def", "note text opt"}},
      {"NewSaleItem",
       {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
        "taxable bool req"}},
      {"NewPayment", {"method text req", "amount real req"}},
      {"ProductInput",
       {"sku text opt", "barcode text opt", "name text req", "description text opt", "kind text req",
        "cost real req", "price real req", "taxable bool req", "track_stock bool req", "stock_qty real req",
        "reorder_level real req", "supplier_id int opt", "category text omit"}},
      {"SupplierInput", {"name text req", "phone text opt", "email text opt", "notes text opt"}},
      {"NewPO",
       {"supplier_id int opt", "employee_id int opt", "note text opt", "expected_at text opt",
        "items [NewPOItem] req"}},
      {"NewPOItem", {"product_id int opt", "description text req", "qty real req", "unit_cost real req"}},
      {"ReceiveLine", {"item_id int req", "qty real req"}},
      {"PurchaseOrderSummary",
       {"id int req", "number int req", "supplier_name text opt", "status text req", "total real req",
        "item_count int req", "created_at text req", "expected_at text opt"}},
      {"PurchaseOrderDetail",
       {"id int req", "number int req", "supplier_id int opt", "supplier_name text opt", "supplier_phone text opt",
        "supplier_email text opt", "status text req", "total real req", "note text opt", "expected_at text opt",
        "received_at text opt", "created_at text req", "items [PurchaseOrderItem] req"}},
      {"PurchaseOrderItem",
       {"id int req", "product_id int opt", "description text req", "qty real req", "unit_cost real req",
        "qty_received real req", "line_total real req"}},
      {"CardPayment",
       {"id int req", "session_id text req", "amount int req", "currency text req", "description text opt",
        "reference text opt", "status text req", "url text req", "created_at text req", "paid_at text opt"}},
      {"CheckoutLink", {"session_id text req", "url text req"}},
      {"NewDocument",
       {"kind text req", "customer_id int opt", "ticket_id int opt", "employee_id int opt", "discount real def",
        "tax_rate real def", "note text opt", "valid_until text opt", "due_at text opt",
        "items [NewDocumentItem] req"}},
      {"NewDocumentItem",
       {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
        "taxable bool req"}},
      {"NewAppointment",
       {"customer_id int opt", "ticket_id int opt", "employee_id int opt", "title text req", "notes text opt",
        "start_at text req", "end_at text req", "status text opt"}},
      {"NewReminder",
       {"customer_id int opt", "asset_id int opt", "title text req", "note text opt", "due_at text req",
        "recurrence_months int opt"}},
      {"NewTemplate", {"name text req", "note text opt", "items [TemplateItem] req"}},
      {"TemplateItem",
       {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
        "taxable bool req"}},
      {"Appointment",
       {"id int req", "customer_id int opt", "customer_name text opt", "ticket_id int opt", "employee_id int opt",
        "employee_name text opt", "title text req", "notes text opt", "start_at text req", "end_at text req",
        "status text req"}},
      {"DocumentSummary",
       {"id int req", "kind text req", "number int req", "customer_name text opt", "status text req",
        "total real req", "amount_paid real req", "balance real req", "created_at text req",
        "valid_until text opt", "due_at text opt", "ticket_id int opt"}},
      {"DocumentDetail",
       {"id int req", "kind text req", "number int req", "customer_id int opt", "customer_name text opt",
        "customer_phone text opt", "customer_email text opt", "ticket_id int opt", "status text req",
        "subtotal real req", "discount real req", "tax real req", "total real req", "amount_paid real req",
        "balance real req", "note text opt", "valid_until text opt", "due_at text opt", "converted_to_id int opt",
        "created_at text req", "items [DocumentItem] req", "payments [DocumentPayment] req"}},
      {"DocumentItem",
       {"product_id int opt", "description text req", "kind text req", "qty real req", "unit_price real req",
        "taxable bool req", "line_total real req"}},
      {"DocumentPayment", {"method text req", "amount real req", "created_at text req"}},
      {"Reminder",
       {"id int req", "customer_id int opt", "customer_name text opt", "asset_name text opt", "title text req",
        "note text opt", "due_at text req", "status text req", "overdue bool req", "recurrence_months int opt"}},
      {"LineItemSuggestion", {"description text req", "unit_price real req", "taxable bool req"}},
      {"TemplateSummary",
       {"id int req", "name text req", "note text opt", "item_count int req", "total real req"}},
      {"TemplateDetail", {"id int req", "name text req", "note text opt", "items [TemplateItem] req"}},
      // Import rows: every optional field may be left off the array form, the
      // leading owner keys of an item row included.
      {"CustomerRow",
       {"name text req", "phone text omit", "email text omit", "address text omit", "notes text omit"}},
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
       {"sales SalesTotals req", "by_day [DailySales] req", "top_products [TopProduct] req",
        "repairs RepairStats req", "employees [EmployeeSales] req", "inventory InventoryValue req"}},
      {"SalesTotals",
       {"total real req", "count int req", "tax real req", "discount real req", "average real req",
        "cogs real req", "profit real req"}},
      {"DailySales", {"date text req", "total real req", "count int req"}},
      {"TopProduct", {"description text req", "qty real req", "revenue real req", "product_id int opt"}},
      {"RepairStats", {"opened int req", "closed int req", "open_now int req"}},
      {"EmployeeSales", {"name text req", "count int req", "total real req", "employee_id int opt"}},
      {"InventoryValue", {"cost_value real req", "retail_value real req", "low_stock int req"}},
      {"SearchHit", {"kind text req", "label text req", "sublabel text opt", "route text req", "area text req"}},
      {"MessageEntry",
       {"id int req", "customer_id int opt", "ticket_id int opt", "channel text req", "recipient text req",
        "subject text opt", "body text req", "status text req", "error text opt", "created_at text req",
        "sent_at text opt"}},
  };
  for (const auto& [name, e] : records()) {
    auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << name << " has no expected field table";
      continue;
    }
    EXPECT_EQ(e.signature(), it->second) << name;
  }
  EXPECT_EQ(records().size(), expected.size());
}

TEST(BoundaryRecords, EveryRecordRoundTripsInObjectAndArrayForm) {
  for (const auto& [name, e] : records()) {
    SCOPED_TRACE(name);
    try {
      e.round_trip();
    } catch (const rec::ReadError& err) {
      ADD_FAILURE() << name << ": " << err.text;
    }
  }
}

// ------------------------------------------------------------ reading errors

TEST(BoundaryRecords, ReadersReportTheFirstFault) {
  const std::string line = R"({"description":"d","kind":"custom","qty":1,"unit_price":2,"taxable":true})";
  struct Case {
    const char* record;
    std::string input;
    const char* result;
  } cases[] = {
      // required fields, in declared order; null is a type error, not none
      {"NewTicket", "{}", "missing field `customer_id`"},
      {"NewTicket", R"({"customer_id":1,"priority":null,"asset_id":null})", "ok"},
      {"NewTicket", R"({"customer_id":12.0})", "invalid type: floating point `12.0`, expected i64"},
      {"NewTicket", R"({"customer_id":"12"})", "invalid type: string \"12\", expected i64"},
      {"NewTicket", "[1]", "invalid length 1, expected struct NewTicket with 7 elements"},
      {"TicketEdit", R"({"diagnosis":"x"})", "missing field `priority`"},
      {"TicketEdit", R"({"priority":null})", "invalid type: null, expected a string"},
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
      {"ProductInput", R"({"name":"n","kind":"part","cost":1,"price":2,"taxable":true,"track_stock":true})",
       "missing field `stock_qty`"},
      {"ProductInput", R"({"price":"p","cost":"c"})", "invalid type: string \"c\", expected f64"},
      {"ProductInput", R"([null,null,"n",null,"part",1,2,true,true,0,0,null])", "ok"},
      {"ProductInput", R"([null,null,"n",null,"part",1,2,true,true,0,0])",
       "invalid length 11, expected struct ProductInput with 13 elements"},
      {"ProductInput", R"([null,null,"n",null,"part",1,2,true,true,0,0,null,"c",1])",
       "invalid length 14, expected fewer elements in array"},
      {"ReceiveLine", R"({"item_id":null,"qty":1})", "invalid type: null, expected i64"},
      {"ReceiveLine", R"({"item_id":1,"qty":2})", "ok"},
      {"NewPO", "{}", "missing field `items`"},
      {"NewPO", R"({"items":[{"description":"d","qty":1}]})", "missing field `unit_cost`"},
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
      {"NewAppointment", "{}", "missing field `title`"},
      {"NewAppointment", R"({"title":"t","start_at":"s"})", "missing field `end_at`"},
      {"NewReminder", R"({"title":"t"})", "missing field `due_at`"},
      {"NewTemplate", R"({"name":"n"})", "missing field `items`"},
      {"NewTemplate", R"({"name":"n","items":[{"description":"d","kind":"service","qty":1,"unit_price":2}]})",
       "missing field `taxable`"},
      // configuration records
      {"NotifyConfig", "{}", "ok"},
      {"NotifyConfig", "[]", "ok"},
      {"NotifyConfig", "[false,\"a\",\"b\",1,\"u\",\"p\",false,false,\"s\",\"t\",\"f\",false,false,false,false]",
       "invalid length 15, expected fewer elements in array"},
      {"NotifyConfig", R"({"smtp_port":"587"})", "invalid type: string \"587\", expected u16"},
      {"NotifyConfig", R"({"smtp_port":70000})", "invalid value: integer `70000`, expected u16"},
      {"NotifyConfig", R"({"smtp_port":-1})", "invalid value: integer `-1`, expected u16"},
      {"NotifyConfig", R"({"smtp_port":0})", "ok"},
      {"NotifyConfig", R"({"smtp_host":null})", "invalid type: null, expected a string"},
      {"NotifyConfig", "5", "invalid type: integer `5`, expected struct NotifyConfig"},
      {"PaymentConfig", R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {"PaymentConfig", R"([true,"k",1])", "invalid length 3, expected fewer elements in array"},
      {"SignatureTerms", "[]", "invalid length 0, expected struct SignatureTerms with 2 elements"},
      {"SignatureTerms", R"(["a"])", "invalid length 1, expected struct SignatureTerms with 2 elements"},
      {"SignatureTerms", R"({"intake":"a"})", "missing field `pickup`"},
      {"SignatureTerms", "null", "invalid type: null, expected struct SignatureTerms"},
      {"EventTemplate", R"({"sms":"a","email_subject":"b"})", "missing field `email_body`"},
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
  };
  for (const auto& c : cases) {
    const auto& e = records().at(c.record);
    EXPECT_EQ(e.read_error(json::parse(c.input)), c.result) << c.record << " " << c.input;
  }
}

TEST(BoundaryRecords, ShortArraysAndMissingKeysGiveNoneOrDefaults) {
  auto sale = rec::from_value<NewSale>(json::parse(
      R"({"customerId":5,"items":[{"description":"d","kind":"custom","qty":1,"unit_price":2,"taxable":true}]})"));
  EXPECT_FALSE(sale.customer_id);
  EXPECT_EQ(sale.discount, 0.0);
  EXPECT_TRUE(sale.payments.empty());
  EXPECT_FALSE(sale.note);

  auto appt = rec::from_value<NewAppointment>(json::parse(R"({"title":"t","start_at":"s","end_at":"e",)"
                                                          R"("note":"n","status":""})"));
  EXPECT_FALSE(appt.notes);
  ASSERT_TRUE(appt.status);
  EXPECT_EQ(*appt.status, "");

  auto rem = rec::from_value<NewReminder>(json::parse(R"({"title":"t","due_at":"2026-01-01","recurrence_months":0})"));
  ASSERT_TRUE(rem.recurrence_months);
  EXPECT_EQ(*rem.recurrence_months, 0);

  auto customer = rec::from_value<CustomerRow>(json::parse(R"(["Ann","0123"])"));
  EXPECT_EQ(customer.name, "Ann");
  EXPECT_EQ(customer.phone, "0123");
  EXPECT_FALSE(customer.email);

  auto item = rec::from_value<AssetRow>(json::parse(R"([null,null,"Bob","Phone"])"));
  EXPECT_EQ(item.customer_name, "Bob");
  EXPECT_EQ(item.name, "Phone");
  EXPECT_FALSE(item.serial);

  auto product = rec::from_value<ProductInput>(json::parse(R"([null,null,"n",null,"part",1,2,true,true,0,0,null])"));
  EXPECT_FALSE(product.category);

  auto asset = rec::from_value<AssetInput>(json::parse(R"({"customer_id":1,"name":"n"})"));
  EXPECT_TRUE(asset.fields.is_null());
}

// ------------------------------------------------------------ writing

TEST(BoundaryRecords, WritersEmitEveryKeyWithNullsAndNumberForms) {
  EXPECT_EQ(rec::to_json(NotifyConfig{}),
            R"({"email_enabled":false,"email_from":"","smtp_host":"","smtp_port":0,"smtp_user":"","smtp_pass":"",)"
            R"("smtp_starttls":false,"sms_enabled":false,"twilio_sid":"","twilio_token":"","sms_from":"",)"
            R"("auto_notify_ready":false,"auto_notify_received":false,"auto_notify_appointment":false})");
  EXPECT_EQ(rec::to_json(SignatureTerms{"a \"b\"", "c\nd"}), R"({"intake":"a \"b\"","pickup":"c\nd"})");
  Customer c;
  c.id = 3;
  c.name = "Zoë";
  EXPECT_EQ(rec::to_json(c), R"({"id":3,"name":"Zoë","phone":null,"email":null,"address":null,"notes":null})");
  CardPayment p;
  p.amount = 1250;
  EXPECT_NE(rec::to_json(p).find(R"("amount":1250,)"), std::string::npos);
  DocumentDetail d;
  std::string doc = rec::to_json(d);
  EXPECT_NE(doc.find(R"("total":0.0,)"), std::string::npos);
  EXPECT_TRUE(doc.ends_with(R"("items":[],"payments":[]})")) << doc;
  BusinessReport r;
  r.sales.average = 7.5;
  EXPECT_TRUE(rec::to_json(r).starts_with(
      R"({"sales":{"total":0.0,"count":0,"tax":0.0,"discount":0.0,"average":7.5,"cogs":0.0,"profit":0.0},"by_day":[])"));
}

// ------------------------------------------------------------ configuration loaders

TEST(BoundaryRecords, NotifyAndPaymentConfigFallBackToDefaults) {
  const std::string defaults = rec::to_json(NotifyConfig{});
  struct Case {
    std::optional<std::string> stored;
    bool email_enabled;
    uint16_t port;
  } cases[] = {
      {std::nullopt, false, 0},
      {"not json at all", false, 0},
      {R"({"email_enabled":true})", true, 0},
      {R"({"email_enabled":true,"smtp_port":2525,"old_key":[1,{"x":2}]})", true, 2525},
      {R"([true,"a","h",2525])", true, 2525},
      {R"({"email_enabled":true} x)", false, 0},          // trailing characters
      {R"({"email_enabled":"yes"})", false, 0},           // wrong type
      {R"({"smtp_port":1,"smtp_port":2})", false, 0},     // repeated key
      {" \n{\"email_enabled\":true}\r\n\t", true, 0},     // surrounding blanks
      {R"({"email_enabled":true /* note */})", false, 0}  // comments are not JSON
  };
  for (const auto& c : cases) {
    auto cfg = config::load_notify_config(c.stored);
    EXPECT_EQ(cfg.email_enabled, c.email_enabled) << c.stored.value_or("(none)");
    EXPECT_EQ(cfg.smtp_port, c.port) << c.stored.value_or("(none)");
  }
  EXPECT_EQ(rec::to_json(config::load_notify_config("{")), defaults);
  EXPECT_EQ(config::notify_channels(config::load_notify_config("garbage")).email_enabled, false);

  EXPECT_FALSE(config::load_payment_config(std::nullopt).enabled);
  auto pay = config::load_payment_config(R"({"enabled":true,"secret_key":"sk_x"})");
  EXPECT_TRUE(pay.enabled);
  EXPECT_EQ(pay.secret_key, "sk_x");
  auto bad = config::load_payment_config(R"({"enabled":true,"secret_key":5})");
  EXPECT_FALSE(bad.enabled);
  EXPECT_EQ(bad.secret_key, "");
}

TEST(BoundaryRecords, StoredTemplatesAreLaidOverTheBuiltIns) {
  const EventTemplates builtin = {{"received", {"r-sms", "r-subj", "r-body"}},
                                  {"ready", {"d-sms", "d-subj", "d-body"}},
                                  {"reminder", {"m-sms", "m-subj", "m-body"}}};
  auto merged = config::load_notify_templates(R"({"ready":{"sms":"S","email_subject":"J","email_body":"B"},)"
                                              R"("custom":["c1","c2","c3"]})",
                                              builtin);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged.at("received").sms, "r-sms");
  EXPECT_EQ(merged.at("reminder").email_body, "m-body");
  EXPECT_EQ(merged.at("ready").sms, "S");
  EXPECT_EQ(merged.at("custom").email_body, "c3");

  // A repeated event key: the later entry wins.
  auto dup = config::load_notify_templates(R"({"ready":["a","b","c"],"ready":["x","y","z"]})", builtin);
  EXPECT_EQ(dup.at("ready").sms, "x");

  // Any fault, even in one entry, leaves the built-ins standing whole.
  for (const char* bad : {R"({"ready":{"sms":"a","sms":"b","email_subject":"c","email_body":"d"}})",
                          R"({"ready":{"sms":"a"},"received":["1","2","3"]})", R"(["a","b","c"])", "", "{"}) {
    auto m = config::load_notify_templates(std::string(bad), builtin);
    EXPECT_EQ(rec::to_json(m), rec::to_json(builtin)) << bad;
  }
  EXPECT_EQ(rec::to_json(config::load_notify_templates(std::nullopt, builtin)), rec::to_json(builtin));

  try {
    config::templates_from_text("[1]");
    FAIL();
  } catch (const rec::ReadError& e) {
    EXPECT_TRUE(e.text.starts_with("invalid type: sequence, expected a map at line 1")) << e.text;
  }
}

TEST(BoundaryRecords, SignatureTermsFallBackToTheBuiltInTerms) {
  const SignatureTerms builtin{"built-in intake", "built-in pickup"};
  EXPECT_EQ(config::load_signature_terms(R"(["in","out"])", builtin).pickup, "out");
  EXPECT_EQ(config::load_signature_terms(R"({"intake":"in","pickup":"out"})", builtin).intake, "in");
  for (std::optional<std::string> bad : {std::optional<std::string>{}, std::optional<std::string>{R"({"intake":"in"})"},
                                         std::optional<std::string>{"null"}}) {
    auto t = config::load_signature_terms(bad, builtin);
    EXPECT_EQ(t.intake, builtin.intake);
    EXPECT_EQ(t.pickup, builtin.pickup);
  }
}

TEST(BoundaryRecords, ConfigViewsNeverCarryTheSecrets) {
  NotifyConfig c;
  c.email_enabled = true;
  c.smtp_host = "smtp.example.test";
  c.smtp_port = 587;
  c.smtp_user = "shop";
  c.smtp_pass = "hunter2";
  c.sms_enabled = true;
  c.twilio_sid = "AC1";
  c.auto_notify_ready = true;
  std::string text = rec::to_json(config::notify_config_view(c));
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text,
            R"({"email_enabled":true,"email_from":"","smtp_host":"smtp.example.test","smtp_port":587,)"
            R"("smtp_user":"shop","smtp_pass":"","smtp_pass_set":true,"smtp_starttls":false,"sms_enabled":true,)"
            R"("twilio_sid":"AC1","twilio_token":"","twilio_token_set":false,"sms_from":"","auto_notify_ready":true,)"
            R"("auto_notify_received":false,"auto_notify_appointment":false})");
  EXPECT_EQ(rec::to_json(config::payment_config_view({true, "sk_live_1"})),
            R"({"enabled":true,"secret_key":"","secret_key_set":true})");
  EXPECT_EQ(rec::to_json(config::payment_config_view({false, ""})),
            R"({"enabled":false,"secret_key":"","secret_key_set":false})");
}

// ------------------------------------------------------------ value sets

// The sets that a database check enforces hold exactly the values of that check.
TEST(BoundaryRecords, ValueSetsMatchTheDatabaseChecks) {
  auto conn = sql::Connection::open(":memory:");
  for (const auto& m : db::migrations()) conn.exec(m.sql);
  auto check_values = [&](const std::string& table, const std::string& column) {
    sql::Stmt s(conn, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
    s.bind(1, table);
    if (!s.step()) return std::vector<std::string>{"(no table " + table + ")"};
    std::string ddl = s.text(0);
    std::smatch m;
    std::regex re(column + R"(\s+TEXT[^,]*?CHECK\s*\(\s*)" + column + R"(\s+IN\s*\(([^)]*)\))");
    if (!std::regex_search(ddl, m, re)) return std::vector<std::string>{"(no check on " + column + ")"};
    std::vector<std::string> out;
    std::string list = m[1];
    std::regex item("'([^']*)'");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  };
  auto as_strings = [](const auto& set) { return std::vector<std::string>(set.begin(), set.end()); };
  struct Case {
    const char* table;
    const char* column;
    std::vector<std::string> values;
  } cases[] = {
      {"employees", "role", as_strings(values::employee_role::all)},
      {"custom_field_defs", "field_type", as_strings(values::field_type::all)},
      {"tickets", "priority", as_strings(values::ticket_priority::all)},
      {"products", "kind", as_strings(values::product_kind::all)},
      {"sales", "status", as_strings(values::sale_status::all)},
      {"payments", "method", as_strings(values::payment_method::all)},
      {"document_payments", "method", as_strings(values::payment_method::all)},
      {"appointments", "status", as_strings(values::appointment_status::all)},
      {"documents", "kind", as_strings(values::document_kind::all)},
      {"purchase_orders", "status", as_strings(values::purchase_order_status::all)},
      {"service_reminders", "status", as_strings(values::reminder_status::all)},
      {"login_events", "outcome", as_strings(values::login_outcome::all)},
      {"messages", "status", as_strings(values::message_status::all)},
      {"signatures", "kind", as_strings(values::signature_kind::all)},
      {"card_payments", "status", as_strings(values::card_payment_status::all)},
  };
  for (const auto& c : cases) EXPECT_EQ(check_values(c.table, c.column), c.values) << c.table << "." << c.column;

  EXPECT_TRUE(values::contains(values::employee_role::all, "owner"));
  EXPECT_FALSE(values::contains(values::employee_role::all, "Owner"));
  EXPECT_FALSE(values::contains(values::appointment_status::all, "canceled"));
  EXPECT_TRUE(values::contains(values::card_payment_status::all, "canceled"));
}

}  // namespace
}  // namespace tavrel

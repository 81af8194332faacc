// Every record of the command boundary in one list, and what the tests and
// the front end's generated types read from each record's field list: the
// "key type presence" signature, a full sample value, the first reading
// error, the round trip, and the TypeScript declaration.
//
// A new boundary record is added to its area's group below; its expected
// fields go beside the area's records in src/<area>/<x>_records_test.cpp, and
// ui/src/lib/records.ts is rewritten with TAVREL_WRITE_RECORDS_TS=1 (see
// tests/records_ts_test.cpp).
#pragma once

#include <cctype>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/registry.h"
#include "core/record.h"
#include "customers/customer_records.h"
#include "db/backup_records.h"
#include "diary/diary_records.h"
#include "documents/document_records.h"
#include "inventory/inventory_records.h"
#include "notify/notify_records.h"
#include "pos/sales_records.h"
#include "repairs/ticket_records.h"
#include "reports/import_records.h"
#include "reports/report_records.h"
#include "settings/config_records.h"
#include "settings/settings_records.h"
#include "staff/staff_records.h"

namespace tavrel::testing {

template <class... T>
struct RecordList {};

// Every record of the boundary, by area. Each group's readers, writers,
// samples and TypeScript text are compiled in a file of its own,
// boundary_records_<group>.cpp (see the end of this file), so that no one
// unit instantiates them all; BoundaryRecords lists the groups in order.
namespace groups {
// clang-format off
using Settings = RecordList<
    // start-up and settings
    StartupTimings, PrintPaper, ShopSettings, AppBootstrap, BackupFile, BackupProgress,
    NotifyConfig, NotifyConfigView, EventTemplate, PaymentConfig, PaymentConfigView, SignatureTerms, NotifyChannels>;
using Staff = RecordList<
    NewEmployee, Employee, LoginEvent, AuditEntry>;
using Customers = RecordList<
    // customers and their items
    AssetInput, CustomerInput, Customer, Asset, AssetField, AssetType, AssetFieldAdmin, AssetTypeAdmin>;
using Repairs = RecordList<
    NewTicket, TicketEdit, TicketStatus, TicketSummary, TicketEvent, TicketView, DashboardCounts, Signature,
    Attachment>;
using Sales = RecordList<
    // sales and card payments
    NewSale, NewSaleItem, NewPayment, SaleSummary, SaleDetail, SaleItem, SalePayment, SalesToday, CardPayment,
    CheckoutLink>;
using Stock = RecordList<
    // stock and purchasing
    ProductInput, Product, SupplierInput, Supplier, NewPO, NewPOItem, ReceiveLine, PurchaseOrderSummary,
    PurchaseOrderDetail, PurchaseOrderItem>;
using Documents = RecordList<
    // quotes, invoices and job templates
    NewDocument, NewDocumentItem, NewTemplate, TemplateItem, DocumentSummary, DocumentDetail, DocumentItem,
    DocumentPayment, LineItemSuggestion, TemplateSummary, TemplateDetail>;
using Diary = RecordList<
    NewAppointment, NewReminder, Appointment, Reminder>;
using Import = RecordList<
    CustomerRow, SupplierRow, ProductRow, AssetRow, ImportResult>;
using Reports = RecordList<
    // report, search, messages
    BusinessReport, SalesTotals, DailySales, TopProduct, RepairStats, EmployeeSales, InventoryValue, SearchHit,
    MessageEntry>;
// clang-format on
}  // namespace groups

using BoundaryRecords = RecordList<groups::Settings, groups::Staff, groups::Customers, groups::Repairs, groups::Sales,
                                   groups::Stock, groups::Documents, groups::Diary, groups::Import, groups::Reports>;

using json = nlohmann::json;

// ------------------------------------------------------------ declaration words

template <class M>
std::string type_word() {
  if constexpr (std::is_same_v<M, int64_t>)
    return "int";
  else if constexpr (std::is_same_v<M, double>)
    return "real";
  else if constexpr (std::is_same_v<M, bool>)
    return "bool";
  else if constexpr (std::is_same_v<M, std::string>)
    return "text";
  else if constexpr (std::is_same_v<M, uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<M, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<M, uint64_t>)
    return "u64";
  else if constexpr (rec::is_json_value<M>)
    return "json";
  else if constexpr (rec::is_optional<M>::value)
    return type_word<typename M::value_type>();
  else if constexpr (rec::is_vector<M>::value)
    return "[" + type_word<typename M::value_type>() + "]";
  else if constexpr (rec::is_map<M>::value)
    return "{" + type_word<typename M::mapped_type>() + "}";
  else
    return std::string(rec::describe<M>().name);
}

inline const char* presence_word(rec::Presence p) {
  switch (p) {
    case rec::Presence::Required:
      return "req";
    case rec::Presence::Optional:
      return "opt";
    case rec::Presence::Omissible:
      return "omit";
    case rec::Presence::Default:
      return "def";
  }
  return "?";
}

template <class T, class F>
using member_t = std::remove_cvref_t<decltype(std::declval<T>().*(std::declval<F>().ptr))>;

// "key type presence" per field, in declared order.
template <class T>
std::vector<std::string> signature() {
  std::vector<std::string> out;
  std::apply(
      [&](const auto&... f) {
        ((out.push_back(std::string(f.key) + " " + type_word<member_t<T, decltype(f)>>() + " " +
                        presence_word(f.presence))),
         ...);
      },
      rec::describe<T>().fields);
  return out;
}

// ------------------------------------------------------------ TypeScript

// The TypeScript type of a member; records are named by their record name.
template <class M>
std::string ts_type() {
  if constexpr (std::is_same_v<M, bool>)
    return "boolean";
  else if constexpr (std::is_same_v<M, std::string>)
    return "string";
  else if constexpr (rec::is_json_value<M>)
    return "unknown";
  else if constexpr (std::is_arithmetic_v<M>)
    return "number";
  else if constexpr (rec::is_optional<M>::value) {
    std::string inner = ts_type<typename M::value_type>();
    return inner == "unknown" ? inner : inner + " | null";  // unknown already takes null
  } else if constexpr (rec::is_vector<M>::value) {
    std::string e = ts_type<typename M::value_type>();
    return (e.find(' ') == std::string::npos ? e : "(" + e + ")") + "[]";
  } else if constexpr (rec::is_map<M>::value)
    return "Record<string, " + ts_type<typename M::mapped_type>() + ">";
  else
    return std::string(rec::describe<M>().name);
}

// Record names a member's type refers to (nested records, also inside lists and maps).
template <class M>
void referenced_records(std::vector<std::string>& out) {
  if constexpr (rec::is_optional<M>::value || rec::is_vector<M>::value)
    referenced_records<typename M::value_type>(out);
  else if constexpr (rec::is_map<M>::value)
    referenced_records<typename M::mapped_type>(out);
  else if constexpr (rec::Record<M>)
    out.emplace_back(rec::describe<M>().name);
}

// A key as written in a TypeScript type: quoted unless it is an identifier.
inline std::string ts_key(std::string_view key) {
  bool plain = !key.empty() && !std::isdigit(static_cast<unsigned char>(key[0]));
  for (char ch : key) plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$');
  return plain ? std::string(key) : json(std::string(key)).dump();
}

// One exported interface: fields in declared order under their JSON keys. A
// required field is always there; an optional one may be left out or null;
// a defaulted one may be left out (the core then keeps its default).
template <class T>
std::string ts_interface() {
  std::string out = "export interface " + std::string(rec::describe<T>().name) + " {\n";
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              std::string type = ts_type<member_t<T, decltype(f)>>();
              if (f.presence == rec::Presence::Optional || f.presence == rec::Presence::Omissible)
                if (!type.ends_with(" | null") && type != "unknown") type += " | null";
              out += "  " + ts_key(f.key) + (f.presence == rec::Presence::Required ? ": " : "?: ") + type + ";\n";
            }(),
            ...);
      },
      rec::describe<T>().fields);
  return out + "}\n";
}

// ------------------------------------------------------------ sample values

// A value for every field, none left out and none null, distinct per field.
template <class M>
json full_value(int& n) {
  ++n;
  if constexpr (std::is_same_v<M, bool>)
    return n % 2 == 0;
  else if constexpr (std::is_same_v<M, double>)
    return n + 0.25;
  else if constexpr (std::is_integral_v<M>)
    return n;
  else if constexpr (std::is_same_v<M, std::string>)
    return "v" + std::to_string(n) + " \"é\"\n";
  else if constexpr (rec::is_json_value<M>)
    return json{{"k", json::array({n, "x", nullptr})}};
  else if constexpr (rec::is_optional<M>::value)
    return full_value<typename M::value_type>(n);
  else if constexpr (rec::is_vector<M>::value)
    return json::array({full_value<typename M::value_type>(n)});
  else if constexpr (rec::is_map<M>::value)
    return json{{"e", full_value<typename M::mapped_type>(n)}};
  else {
    json o = json::object();
    std::apply([&](const auto&... f) { ((o[std::string(f.key)] = full_value<member_t<M, decltype(f)>>(n)), ...); },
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

// A full value of the record read in object form, in array form and from
// stored text, each written again.
struct RoundTrip {
  json object;
  std::string from_object, from_array, from_text;
};

template <class T>
RoundTrip round_trip() {
  RoundTrip r;
  int n = 0;
  r.object = full_value<T>(n);
  r.from_object = rec::to_json(rec::from_value<T>(r.object));
  r.from_array = rec::to_json(rec::from_value<T>(as_array<T>(r.object)));
  r.from_text = rec::to_json(rec::from_text<T>(r.from_object));
  return r;
}

// ------------------------------------------------------------ the list as data

struct BoundaryRecord {
  std::string name;
  std::vector<std::string> signature;
  std::vector<std::string> references;  // records its fields refer to
  std::vector<std::string> keys;        // field keys in declared order
  std::function<std::string(const json&)> read_error;
  std::function<RoundTrip()> round_trip;  // throws rec::ReadError
  std::string ts_interface;
};

template <class T>
BoundaryRecord boundary_record() {
  BoundaryRecord r;
  r.name = std::string(rec::describe<T>().name);
  r.signature = signature<T>();
  std::apply([&](const auto&... f) { (referenced_records<member_t<T, decltype(f)>>(r.references), ...); },
             rec::describe<T>().fields);
  r.keys = rec::field_keys<T>();
  r.read_error = read_error<T>;
  r.round_trip = round_trip<T>;
  r.ts_interface = ts_interface<T>();
  return r;
}

// One group's records, in its list's order.
template <class... T>
std::vector<BoundaryRecord> boundary_records(RecordList<T...>) {
  return {boundary_record<T>()...};
}
// Each group is instantiated once, in its own boundary_records_<group>.cpp.
extern template std::vector<BoundaryRecord> boundary_records(groups::Settings);
extern template std::vector<BoundaryRecord> boundary_records(groups::Staff);
extern template std::vector<BoundaryRecord> boundary_records(groups::Customers);
extern template std::vector<BoundaryRecord> boundary_records(groups::Repairs);
extern template std::vector<BoundaryRecord> boundary_records(groups::Sales);
extern template std::vector<BoundaryRecord> boundary_records(groups::Stock);
extern template std::vector<BoundaryRecord> boundary_records(groups::Documents);
extern template std::vector<BoundaryRecord> boundary_records(groups::Diary);
extern template std::vector<BoundaryRecord> boundary_records(groups::Import);
extern template std::vector<BoundaryRecord> boundary_records(groups::Reports);

// Every record of BoundaryRecords, in the list's order.
const std::vector<BoundaryRecord>& boundary_records();
// One of them by record name; null when it is not listed.
const BoundaryRecord* find_boundary_record(const std::string& name);

// ------------------------------------------------------------ expectations by area

// "key type presence" per field (req: required or always written; opt:
// optional or may be null; def: default; omit: optional that the array form
// may leave off), by record name.
using FieldTable = std::map<std::string, std::vector<std::string>>;

// Registers an area's expected field tables (at namespace scope of the
// area's records test); returns true. The boundary-records test checks every
// listed record against them and that none is missing.
bool expect_fields(FieldTable table);
const FieldTable& expected_fields();

}  // namespace tavrel::testing

// Writes the fuzzer's seed corpus and dictionary from the command table:
// one call per command in a file named by the command (its well-formed
// sample arguments, or the call below where a sample finds no row of the
// fuzzed shop), a few inputs that read back what a call wrote, and a
// dictionary of the command names, argument keys and every boundary
// record's field keys. With --check, each call is run on the fuzzed shop and
// its answer printed.
//
//   fuzz_corpus CORPUS_DIR DICTIONARY [--check]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_shop.h"
#include "support/boundary_records.h"

namespace {

using tavrel::fuzzing::json;
namespace fs = std::filesystem;

// Calls that the samples would not get far with: ids of seeded rows, texts
// the commands accept, the waiting backup.
const std::map<std::string, json>& calls() {
  static const std::map<std::string, json> m = [] {
    std::map<std::string, json> all = {
        {"restore_database", {{"path", "backup.db"}, {"passphrase", tavrel::fuzzing::kBackupPassphrase}}},
        {"backup_database", {{"passphrase", "six chars"}}},
        {"add_asset_field",
         {{"assetTypeId", 1},
          {"fieldType", "select"},
          {"label", "Colour"},
          {"options", {"red", "blue"}},
          {"required", true}}},
        {"update_asset_field",
         {{"id", 1}, {"fieldType", "text"}, {"label", "Serial"}, {"options", nullptr}, {"required", false}}},
        {"add_signature",
         {{"image", "data:image/png;base64,iVBORw0KGgo="},
          {"kind", "intake"},
          {"signerName", "Ann"},
          {"terms", "I agree"},
          {"ticketId", 1}}},
        {"create_document",
         {{"doc",
           {{"kind", "invoice"},
            {"customer_id", 1},
            {"discount", 5},
            {"tax_rate", 20},
            {"items",
             {{{"description", "Screen"}, {"kind", "part"}, {"qty", 2}, {"unit_price", 49.99}, {"taxable", true}}}}}}}},
        {"create_employee", {{"input", {{"name", "Nia New"}, {"role", "cashier"}}}}},
        {"update_employee", {{"id", 2}, {"name", "Max Manager"}, {"role", "technician"}}},
        {"create_product",
         {{"input",
           {{"cost", 10},
            {"kind", "part"},
            {"name", "Battery"},
            {"price", 25.5},
            {"reorder_level", 2},
            {"stock_qty", 4},
            {"taxable", true},
            {"track_stock", true}}}}},
        {"update_product",
         {{"id", 1},
          {"input",
           {{"cost", 10},
            {"kind", "service"},
            {"name", "Labour"},
            {"price", 30},
            {"reorder_level", 0},
            {"stock_qty", 0},
            {"taxable", false},
            {"track_stock", false}}}}},
        {"create_sale",
         {{"sale",
           {{"customer_id", 1},
            {"discount", 1},
            {"tax_rate", 8.25},
            {"items",
             {{{"product_id", 1},
               {"description", "Cable"},
               {"kind", "product"},
               {"qty", 1},
               {"unit_price", 9.99},
               {"taxable", true}}}},
            {"payments", {{{"method", "cash"}, {"amount", 20}}}}}}}},
        {"merge_customers", {{"sourceId", 2}, {"targetId", 1}}},
        {"delete_employee", {{"id", 4}}},
        {"set_employee_active", {{"id", 3}, {"active", false}}},
        {"notify_ticket", {{"channel", "email"}, {"event", "ready"}, {"ticketId", 1}}},
        {"send_test_notification", {{"channel", "sms"}, {"recipient", "+15550101"}}},
        {"send_payment_link",
         {{"channel", "email"}, {"recipient", "ann@example.com"}, {"url", "https://pay.example/x"}}},
        {"record_document_payment", {{"amount", 10}, {"documentId", 2}, {"method", "card"}}},
        {"set_appointment_status", {{"id", 1}, {"status", "arrived"}}},
        {"set_reminder_status", {{"id", 1}, {"status", "done"}}},
        {"set_purchase_order_status", {{"id", 1}, {"status", "ordered"}}},
        {"set_ticket_status", {{"employeeId", nullptr}, {"statusKey", "diagnosing"}, {"ticketId", 1}}},
        {"update_ticket", {{"edit", {{"priority", "urgent"}}}, {"id", 1}}},
    };
    // The check takes the very arguments of the sale it checks.
    all["check_sale"] = all.at("create_sale");
    return all;
  }();
  return m;
}

// Inputs of several calls, each a writer followed by readers of what it
// wrote; a file is named by its calls joined with "+".
const std::vector<std::vector<std::string>>& sequences() {
  static const std::vector<std::vector<std::string>> v = {
      {"create_customer", "search", "list_customers"},
      {"update_customer", "get_customer", "list_customer_assets"},
      {"create_ticket", "list_tickets", "dashboard_counts"},
      {"add_asset_field", "create_asset", "get_asset"},
      {"create_document", "list_documents", "business_report"},
      {"create_sale", "sales_today", "list_sales"},
      {"save_settings", "app_bootstrap", "get_settings"},
      {"set_employee_permissions", "list_employees"},
      {"save_notify_templates", "notify_ticket", "list_messages"},
  };
  return v;
}

// A dictionary entry: a command name as it stands on its line, a key as it
// appears in JSON text (quotes included).
std::string dict_entry(const std::string& word, bool quoted) {
  std::string out = quoted ? "\"\\\"" : "\"";
  for (char ch : word) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + (quoted ? "\\\"\"" : "\"");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fuzz_corpus CORPUS_DIR DICTIONARY [--check]\n";
    return 2;
  }
  fs::path dir = argv[1];
  bool check = argc > 3 && std::string(argv[3]) == "--check";
  fs::create_directories(dir);
  std::unique_ptr<tavrel::fuzzing::Shop> shop;
  if (check) shop = std::make_unique<tavrel::fuzzing::Shop>();

  std::set<std::string> names, keys;
  std::map<std::string, std::string> call_text;
  int failing = 0;
  for (const auto& [name, cmd] : tavrel::commands::table().all()) {
    names.insert(name);
    keys.insert(cmd.arg_keys.begin(), cmd.arg_keys.end());
    auto it = calls().find(name);
    json args = it != calls().end() ? it->second : cmd.sample_args();
    call_text[name] = name + '\n' + args.dump() + '\n';
    std::ofstream(dir / name, std::ios::binary) << call_text[name];
    if (shop) {
      json confined = args;
      shop->confine(name, confined);
      auto out = shop->call(name, confined);
      shop->settle();
      bool ok = out && out->ok;
      failing += !ok;
      std::printf("%-4s %-32s %.160s\n", ok ? "ok" : "ERR", name.c_str(), out ? out->json.c_str() : "not found");
    }
  }
  for (const auto& seq : sequences()) {
    std::string file, text;
    for (const auto& name : seq) {
      file += (file.empty() ? "" : "+") + name;
      text += call_text.at(name);
    }
    std::ofstream(dir / file, std::ios::binary) << text;
  }
  for (const auto& r : tavrel::testing::boundary_records()) keys.insert(r.keys.begin(), r.keys.end());

  std::ofstream dict(argv[2], std::ios::binary);
  dict << "# Command names, argument keys and record field keys (written by fuzz_corpus).\n";
  for (const auto& n : names) dict << dict_entry(n, false) << '\n';
  // A name between line feeds starts one more call of the input.
  for (const auto& n : names) dict << "\"\\x0a" << n << "\\x0a\"\n";
  for (const auto& k : keys) dict << dict_entry(k, true) << '\n';
  if (check) std::printf("%d of %zu calls answered an error\n", failing, tavrel::commands::table().all().size());
  return 0;
}

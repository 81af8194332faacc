// Who may run which command: every command of the table is called as a
// signed-out caller, as non-owners whose areas or actions are denied, and as
// an owner, and its answer is checked against what its declared guard allows.
// Commands added later are covered by the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "core/value_sets.h"
#include "documents/documents.h"
#include "staff/employees.h"
#include "support/support.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using commands::Command;
using commands::GuardKind;
namespace guard = commands::guard;
using testing::TestApp;

const std::string kNotSignedIn = "Not signed in.";
const std::string kOwner = "This action requires an Owner sign-in.";
const std::string kAction = "You're not allowed to do that \xE2\x80\x94 ask an owner.";
std::string area_text(const std::string& area) { return "You don't have access to " + area + "."; }

bool is_refusal(const std::string& text) {
  return text == kNotSignedIn || text == kOwner || text == kAction || (text.rfind("You don't have access to ", 0) == 0);
}

// One caller of the matrix: nobody signed in, an owner (whatever its stored
// permissions say), or a non-owner whose permissions name every area and
// action, true except those listed as denied (or that has none stored).
struct Caller {
  enum Kind { SignedOut, Owner, Employee } kind = Employee;
  std::vector<std::string> denied;  // area names and "action.{name}"
  std::string label;

  bool denies(const std::string& key) const { return std::find(denied.begin(), denied.end(), key) != denied.end(); }
  json permissions() const {
    json p = json::object();
    if (denies("none stored")) return p;  // a missing key allows
    for (auto a : values::permission_area::all) p[std::string(a)] = !denies(std::string(a));
    for (auto a : values::permission_action::all) p["action." + std::string(a)] = !denies("action." + std::string(a));
    return p;
  }
};

std::vector<std::string> every_area_and_action() {
  std::vector<std::string> all;
  for (auto a : values::permission_area::all) all.emplace_back(a);
  for (auto a : values::permission_action::all) all.push_back("action." + std::string(a));
  return all;
}

// Signed out, an owner, a non-owner allowed everything, one denied
// everything, one denied every action, and one per single area or action
// denied: so a guard that checks a wrong or a further area or action fails.
std::vector<Caller> callers() {
  std::vector<Caller> out = {
      {Caller::SignedOut, {}, "signed out"},
      {Caller::Owner, every_area_and_action(), "owner with every permission false"},
      {Caller::Employee, {}, "non-owner allowed everything"},
      {Caller::Employee, {"none stored"}, "non-owner with no permissions stored"},
      {Caller::Employee, every_area_and_action(), "non-owner, every area and action false"},
  };
  Caller actions{Caller::Employee, {}, "non-owner, every action false"};
  for (auto a : values::permission_action::all) actions.denied.push_back("action." + std::string(a));
  out.push_back(actions);
  for (const auto& key : every_area_and_action()) out.push_back({Caller::Employee, {key}, "non-owner without " + key});
  return out;
}

// The refusal text a guard gives a caller; none means the guard lets it through.
std::optional<std::string> expected(const commands::Guard& g, const Caller& who) {
  const bool signed_in = who.kind != Caller::SignedOut;
  const bool owner = who.kind == Caller::Owner;
  switch (g.kind) {
    case GuardKind::None:
      return std::nullopt;
    case GuardKind::SignedIn:
      if (!signed_in) return kNotSignedIn;
      return std::nullopt;
    case GuardKind::Area:
      if (!signed_in) return kNotSignedIn;
      if (!owner && who.denies(g.area)) return area_text(g.area);
      if (!owner && !g.also.empty() && who.denies(g.also)) return area_text(g.also);
      return std::nullopt;
    case GuardKind::Action:
      // The area check comes first.
      if (!signed_in) return kNotSignedIn;
      if (owner) return std::nullopt;
      if (!g.area.empty() && who.denies(g.area)) return area_text(g.area);
      if (who.denies("action." + g.action)) return kAction;
      return std::nullopt;
    case GuardKind::Owner:
    case GuardKind::OwnerOrFirstRun:  // employees exist, so the first-run pass is closed
      if (owner) return std::nullopt;
      return kOwner;
    case GuardKind::Custom:
      break;
  }
  ADD_FAILURE() << "a custom guard needs its effective guard in the matrix";
  return std::nullopt;
}

// One call of the matrix: a command, its arguments, and the check that its
// declared guard and its body make together for those arguments.
struct Case {
  std::string command;
  json args;
  commands::Guard guard;
  std::string note;
};

// Sample arguments as the front end delivers them: sent as text and parsed.
json samples(const Command& cmd) { return json::parse(cmd.sample_args().dump()); }

// The document commands take the area from a document's kind: the stored
// kind of the matrix's invoice (document 1) and quote (document 2), or the
// kind sent (the sample "x" is not a quote, so the invoices area). With the
// sample arguments each answers as this guard would.
const std::map<std::string, commands::Guard>& document_guards() {
  static const std::map<std::string, commands::Guard> g = {
      {"create_document", guard::area("invoices")},
      {"list_documents", guard::area("invoices")},
      {"get_document", guard::area("invoices")},
      {"update_document", guard::area("invoices")},
      {"set_document_status", guard::area("invoices")},
      {"record_document_payment", guard::area("invoices")},
      {"document_to_ticket", guard::areas("invoices", "repairs")},
      {"convert_quote_to_invoice", guard::areas("invoices", "invoices")},
      {"delete_document", guard::action("invoices", "delete")},
      {"reconcile_document_payments", guard::area("invoices")},
  };
  return g;
}

// Every command with its sample arguments, and beside them the rules of
// command bodies that depend on the arguments: the discount action of a sale
// or document with a discount above 0, and the quotes area of a quote.
std::vector<Case> cases() {
  std::vector<Case> out;
  for (const auto& [name, cmd] : commands::table().all()) {
    commands::Guard g = cmd.guard;
    if (g.kind == GuardKind::Custom) {
      auto it = document_guards().find(name);
      if (it == document_guards().end()) {
        ADD_FAILURE() << name << " checks access in its body: add its effective guard to document_guards()";
        continue;
      }
      g = it->second;
    }
    out.push_back({name, samples(cmd), g, "sample arguments"});
  }
  const json no_items = json::array();
  auto doc = [&](const char* kind, double discount) {
    return json{{"kind", kind}, {"discount", discount}, {"items", no_items}};
  };
  const std::vector<Case> by_arguments = {
      {"create_sale",
       {{"sale", {{"discount", 2}, {"items", no_items}}}},
       guard::action("pos", "discount"),
       "a sale with a discount"},
      {"create_sale",
       {{"sale", {{"discount", -2}, {"items", no_items}}}},
       guard::area("pos"),
       "a sale with a negative discount"},
      {"check_sale",
       {{"sale", {{"discount", 2}, {"items", no_items}}}},
       guard::action("pos", "discount"),
       "a sale with a discount"},
      {"create_document",
       {{"doc", doc("invoice", 2)}},
       guard::action("invoices", "discount"),
       "an invoice with a discount"},
      {"create_document", {{"doc", doc("quote", 0)}}, guard::area("quotes"), "a quote"},
      {"create_document", {{"doc", doc("quote", 2)}}, guard::action("quotes", "discount"), "a quote with a discount"},
      {"update_document",
       {{"id", 1}, {"doc", doc("quote", 2)}},
       guard::action("invoices", "discount"),
       "an invoice sent as a quote with a discount: the stored kind decides"},
      {"update_document", {{"id", 2}, {"doc", doc("invoice", 0)}}, guard::area("quotes"), "a quote sent as an invoice"},
      {"list_documents", {{"kind", "quote"}}, guard::area("quotes"), "the quotes"},
      {"get_document", {{"id", 2}}, guard::area("quotes"), "a quote"},
      {"set_document_status", {{"id", 2}, {"status", "sent"}}, guard::area("quotes"), "a quote"},
      {"document_to_ticket", {{"documentId", 2}}, guard::areas("quotes", "repairs"), "a quote"},
      {"convert_quote_to_invoice", {{"quoteId", 2}}, guard::areas("quotes", "invoices"), "a quote"},
      {"reconcile_document_payments", {{"documentId", 2}}, guard::area("quotes"), "a quote"},
      {"delete_document", {{"id", 2}}, guard::action("quotes", "delete"), "a quote"},
  };
  out.insert(out.end(), by_arguments.begin(), by_arguments.end());
  return out;
}

// A database with an owner, a technician, an invoice (1) and a quote (2).
struct Matrix {
  TestApp app;
  int64_t owner = 0, tech = 0;
  Matrix() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    tech = employees::create_employee(*app.db, NewEmployee{"Tess", "technician", std::nullopt});
    for (const char* kind : {"invoice", "quote"}) {
      NewDocument d;
      d.kind = kind;
      documents::create_document(*app.db, d, false);
    }
  }
  void be(const Caller& who) {
    switch (who.kind) {
      case Caller::SignedOut:
        app.session.set(std::nullopt);
        break;
      case Caller::Owner:
        app.sign_in_as(owner, "owner", who.permissions());
        break;
      case Caller::Employee:
        app.sign_in_as(tech, "technician", who.permissions());
        break;
    }
  }
};

std::string answer_text(const TestApp::Answer& a) { return a.ok ? std::string() : a.error(); }

TEST(PermissionMatrix, SampleArgumentsOfEveryCommandDecode) {
  Matrix m;
  for (const auto& [name, cmd] : commands::table().all()) {
    m.be(Caller{Caller::SignedOut, {}, "signed out"});
    auto a = m.app.call(name, samples(cmd));
    std::string text = answer_text(a);
    EXPECT_NE(text.rfind("invalid args `", 0), 0u)
        << name << ": its sample arguments " << samples(cmd).dump() << " do not decode: " << text;
    EXPECT_EQ(text.find("state not managed"), std::string::npos) << name << ": " << text;
  }
}

TEST(PermissionMatrix, EveryCommandAnswersEachCallerAsItsGuardSays) {
  const std::vector<Caller> all_callers = callers();
  size_t checked = 0;
  std::set<std::string> commands_seen;
  for (const Case& c : cases()) {
    // A fresh database per case, so one command's effects never decide
    // another's answer; within a case the refused callers go first, since a
    // caller let through may change what the arguments name (a delete).
    Matrix m;
    std::vector<std::pair<const Caller*, std::optional<std::string>>> plan;
    for (const Caller& who : all_callers) plan.emplace_back(&who, expected(c.guard, who));
    std::stable_partition(plan.begin(), plan.end(), [](const auto& p) { return p.second.has_value(); });
    for (const auto& [who, want] : plan) {
      m.be(*who);
      std::string text = answer_text(m.app.call(c.command, c.args));
      ASSERT_NE(text.rfind("invalid args `", 0), 0u)
          << c.command << " (" << c.note << "): arguments do not decode: " << text;
      if (want)
        EXPECT_EQ(text, *want) << c.command << " (" << c.note << ") as " << who->label;
      else
        EXPECT_FALSE(is_refusal(text)) << c.command << " (" << c.note << ") as " << who->label
                                       << " was refused: " << text;
      ++checked;
    }
    commands_seen.insert(c.command);
  }
  EXPECT_EQ(commands_seen.size(), commands::table().all().size());
  std::cout << "[matrix] " << commands_seen.size() << " commands, " << cases().size() << " cases x "
            << all_callers.size() << " callers = " << checked << " calls\n";
}

// The declared guard of every command, as each command's rule gives it: the
// matrix above checks that each guard answers as declared, this that each is
// the right one. A command added to the table needs its line here.
TEST(PermissionMatrix, EveryCommandDeclaresTheGuardOfItsRule) {
  const std::map<std::string, std::vector<std::string>> want = {
      {"none",
       {"app_bootstrap", "get_settings", "list_employees", "sign_in_employee", "sign_out", "startup_timings",
        "record_first_render", "native_print", "get_signature_terms", "list_asset_types", "list_ticket_statuses",
        "get_notify_templates"}},
      {"signed in",
       {"dashboard_counts", "low_stock_count", "sales_today", "reminders_due_count", "list_products", "get_product",
        "list_product_categories", "list_templates", "get_template", "line_item_suggestions", "add_attachment",
        "list_attachments", "search", "notify_channels", "payment_enabled"}},
      {"signed in, action delete", {"delete_attachment"}},
      {"area repairs",
       {"create_ticket", "update_ticket", "get_ticket", "list_tickets", "list_customer_tickets", "add_ticket_note",
        "set_ticket_status", "add_signature", "list_signatures", "list_messages", "notify_ticket"}},
      {"area repairs, action delete", {"delete_ticket", "delete_signature"}},
      {"area customers",
       {"create_customer", "update_customer", "get_customer", "list_customers", "create_asset", "get_asset",
        "list_customer_assets", "create_reminder", "update_reminder", "set_reminder_status", "list_customer_reminders",
        "list_open_reminders"}},
      {"area customers, action delete", {"delete_customer", "merge_customers", "delete_reminder"}},
      {"area inventory",
       {"create_product", "update_product", "set_product_archived", "adjust_stock", "list_suppliers", "create_supplier",
        "update_supplier", "list_purchase_orders", "get_purchase_order", "create_purchase_order",
        "update_purchase_order", "set_purchase_order_status", "cancel_purchase_order", "receive_purchase_order",
        "receive_purchase_order_items"}},
      {"area inventory, action delete", {"delete_supplier", "delete_purchase_order"}},
      {"area pos",
       {"create_sale", "check_sale", "get_sale", "list_sales", "create_checkout", "check_payment", "cancel_payment",
        "list_payments", "send_payment_link"}},
      {"area pos, action void_refund", {"void_sale"}},
      {"area appointments",
       {"create_appointment", "update_appointment", "get_appointment", "list_appointments", "set_appointment_status",
        "appointment_conflicts"}},
      {"area appointments, area repairs", {"appointment_to_ticket"}},
      {"area appointments, action delete", {"delete_appointment"}},
      {"area reports", {"business_report"}},
      {"owner", {"backup_database",        "list_backups",        "backup_folder",          "backup_progress",
                 "restore_database",       "list_audit",          "update_employee",        "delete_employee",
                 "set_employee_active",    "set_employee_avatar", "set_employee_password",  "set_employee_permissions",
                 "unlock_employee",        "list_login_events",   "create_asset_type",      "rename_asset_type",
                 "set_asset_type_active",  "delete_asset_type",   "list_asset_types_admin", "add_asset_field",
                 "update_asset_field",     "delete_asset_field",  "save_signature_terms",   "get_payment_config",
                 "save_payment_config",    "test_payment_key",    "create_template",        "update_template",
                 "delete_template",        "get_notify_config",   "save_notify_config",     "save_notify_templates",
                 "send_test_notification", "import_customers",    "import_products",        "import_suppliers",
                 "import_assets"}},
      {"owner or first run", {"create_employee", "save_settings", "seed_trade_preset"}},
      {"area of the document's kind",
       {"create_document", "update_document", "delete_document", "get_document", "list_documents",
        "set_document_status", "record_document_payment", "reconcile_document_payments"}},
      {"area of the document's kind, then repairs", {"document_to_ticket"}},
      {"area of the document's kind, then invoices", {"convert_quote_to_invoice"}},
  };
  auto words = [](const commands::Guard& g) -> std::string {
    switch (g.kind) {
      case GuardKind::None:
        return "none";
      case GuardKind::SignedIn:
        return "signed in";
      case GuardKind::Area:
        return "area " + g.area + (g.also.empty() ? "" : ", area " + g.also);
      case GuardKind::Action:
        return (g.area.empty() ? "signed in" : "area " + g.area) + ", action " + g.action;
      case GuardKind::Owner:
        return "owner";
      case GuardKind::OwnerOrFirstRun:
        return "owner or first run";
      case GuardKind::Custom:
        return g.area;
    }
    return "?";
  };
  std::map<std::string, std::string> rule;
  for (const auto& [guard_words, names] : want)
    for (const auto& name : names) EXPECT_TRUE(rule.emplace(name, guard_words).second) << name << " listed twice";
  for (const auto& [name, cmd] : commands::table().all()) {
    auto it = rule.find(name);
    if (it == rule.end()) {
      ADD_FAILURE() << name << " (" << words(cmd.guard) << ") has no rule in this test";
      continue;
    }
    EXPECT_EQ(words(cmd.guard), it->second) << name;
    rule.erase(it);
  }
  for (const auto& [name, guard_words] : rule) ADD_FAILURE() << name << " is not in the command table";
}

TEST(PermissionMatrix, OwnerOrFirstRunCommandsAreOpenWhileNoEmployeeExists) {
  size_t seen = 0;
  for (const auto& [name, cmd] : commands::table().all()) {
    if (cmd.guard.kind != GuardKind::OwnerOrFirstRun) continue;
    ++seen;
    TestApp fresh;
    std::string text = answer_text(fresh.call(name, samples(cmd)));
    EXPECT_FALSE(is_refusal(text)) << name << " refused during first run: " << text;
    // Once an employee exists, a signed-out caller is refused again.
    employees::create_employee(*fresh.db, NewEmployee{"Olive", "owner", std::nullopt});
    EXPECT_EQ(answer_text(fresh.call(name, samples(cmd))), kOwner) << name;
  }
  EXPECT_GT(seen, 0u);
}

TEST(PermissionMatrix, ArgumentErrorsComeBeforeTheGuard) {
  // A mistyped argument is reported even to a signed-out caller whom the guard would refuse.
  auto mistyped = [](const json& sample) -> json {
    if (sample.is_string()) return 5;
    if (sample.is_null()) return json::array({json::object()});
    return "x";
  };
  size_t reported = 0;
  for (const auto& [name, cmd] : commands::table().all()) {
    if (cmd.arg_keys.empty()) continue;
    TestApp app;
    employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    for (const auto& key : cmd.arg_keys) {
      json args = samples(cmd);
      args[key] = mistyped(args[key]);
      std::string text = answer_text(app.call(name, args));
      // Arguments of any JSON type accept every value; all others must name the key.
      if (text.rfind("invalid args `", 0) != 0) continue;
      EXPECT_EQ(text.rfind("invalid args `" + key + "` for command `" + name + "`: ", 0), 0u) << text;
      ++reported;
    }
  }
  EXPECT_GT(reported, 0u);
}

// The front end offers exactly the areas and actions the core checks, in the
// same order: the keys of `permissionAreas` and `permissionActions` in
// ui/src/lib/access.ts against the core's value sets.
TEST(PermissionMatrix, FrontEndListsTheCoresAreasAndActions) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/ui/src/lib/access.ts");
  ASSERT_TRUE(in) << "ui/src/lib/access.ts not found";
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  auto keys_of = [&](const std::string& list) {
    std::vector<std::string> keys;
    std::smatch m;
    if (!std::regex_search(source, m, std::regex("export const " + list + R"( = \[([^\]]*)\] as const;)"))) {
      ADD_FAILURE() << list << " not found in access.ts";
      return keys;
    }
    const std::string body = m[1];
    std::regex entry(R"re(\{\s*key:\s*"([^"]*)")re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it)
      keys.push_back((*it)[1]);
    return keys;
  };
  auto as_strings = [](const auto& set) { return std::vector<std::string>(set.begin(), set.end()); };
  EXPECT_EQ(keys_of("permissionAreas"), as_strings(values::permission_area::all));
  EXPECT_EQ(keys_of("permissionActions"), as_strings(values::permission_action::all));
}

}  // namespace
}  // namespace tavrel

// Who may run which command: every command of the table is called as a
// signed-out caller, as non-owners whose areas or actions are denied, and as
// an owner, and its answer is checked against what its declared guard allows.
// Commands added later are covered by the same rows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/value_sets.h"
#include "documents/documents.h"
#include "staff/employees.h"
#include "support/support.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using commands::Command;
using commands::GuardKind;
using testing::TestApp;

const std::string kNotSignedIn = "Not signed in.";
const std::string kOwner = "This action requires an Owner sign-in.";
const std::string kAction = "You're not allowed to do that \xE2\x80\x94 ask an owner.";
std::string area_text(const std::string& area) { return "You don't have access to " + area + "."; }

json all_denied(bool areas, bool actions) {
  json p = json::object();
  if (areas)
    for (auto a : values::permission_area::all) p[std::string(a)] = false;
  if (actions)
    for (auto a : values::permission_action::all) p["action." + std::string(a)] = false;
  return p;
}

bool is_refusal(const std::string& text) {
  return text == kNotSignedIn || text == kOwner || text == kAction ||
         (text.rfind("You don't have access to ", 0) == 0);
}

enum class Caller { SignedOut, AreasDenied, ActionsDenied, Owner };
const char* caller_name(Caller c) {
  switch (c) {
    case Caller::SignedOut: return "signed out";
    case Caller::AreasDenied: return "non-owner, every area false";
    case Caller::ActionsDenied: return "non-owner, every action false";
    case Caller::Owner: return "owner";
  }
  return "?";
}

// The expected refusal text; none means the guard lets the caller through.
struct Expect {
  std::optional<std::string> refusal;
};

Expect expected(const commands::Guard& g, Caller who) {
  const bool signed_in = who != Caller::SignedOut;
  switch (g.kind) {
    case GuardKind::None: return {};
    case GuardKind::SignedIn: return signed_in ? Expect{} : Expect{kNotSignedIn};
    case GuardKind::Area:
      if (!signed_in) return {kNotSignedIn};
      if (who == Caller::AreasDenied) return {area_text(g.area)};
      return {};
    case GuardKind::Action:
      if (!signed_in) return {kNotSignedIn};
      if (who == Caller::Owner) return {};
      if (who == Caller::AreasDenied) return {g.area.empty() ? kAction : area_text(g.area)};
      return {kAction};
    case GuardKind::Owner:
    case GuardKind::OwnerOrFirstRun:  // employees exist, so the first-run pass is closed
      return who == Caller::Owner ? Expect{} : Expect{kOwner};
    case GuardKind::Custom: break;
  }
  ADD_FAILURE() << "custom guards have explicit rows";
  return {};
}

// Commands whose bodies make their own checks: the answer for each caller.
struct CustomRow {
  Expect signed_out, areas_denied, actions_denied, owner;
  const Expect& operator[](Caller c) const {
    switch (c) {
      case Caller::SignedOut: return signed_out;
      case Caller::AreasDenied: return areas_denied;
      case Caller::ActionsDenied: return actions_denied;
      case Caller::Owner: return owner;
    }
    return owner;
  }
};
const std::map<std::string, CustomRow>& custom_rows() {
  // The document commands take the area from a document's kind: the stored
  // kind of document 1 (the matrix's invoice), or the kind sent ("x" is not
  // a quote, so the invoices area).
  const CustomRow invoices_area{{kNotSignedIn}, {area_text("invoices")}, {}, {}};
  static const std::map<std::string, CustomRow> rows = {
      {"create_document", invoices_area},
      {"list_documents", invoices_area},
      {"get_document", invoices_area},
      {"update_document", invoices_area},
      {"set_document_status", invoices_area},
      {"record_document_payment", invoices_area},
      {"document_to_ticket", invoices_area},
      {"convert_quote_to_invoice", invoices_area},
      {"delete_document", {{kNotSignedIn}, {area_text("invoices")}, {kAction}, {}}},
      {"reconcile_document_payments", invoices_area},
  };
  return rows;
}

// A database with an owner and a technician, the caller put in the session.
struct Matrix {
  TestApp app;
  int64_t owner = 0, tech = 0;
  Matrix() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    tech = employees::create_employee(*app.db, NewEmployee{"Tess", "technician", std::nullopt});
    NewDocument invoice;
    invoice.kind = "invoice";
    documents::create_document(*app.db, invoice, false);
  }
  void be(Caller who) {
    switch (who) {
      case Caller::SignedOut: app.session.set(std::nullopt); break;
      case Caller::AreasDenied: app.sign_in_as(tech, "technician", all_denied(true, true)); break;
      case Caller::ActionsDenied: app.sign_in_as(tech, "technician", all_denied(false, true)); break;
      // An owner passes whatever its stored permissions say.
      case Caller::Owner: app.sign_in_as(owner, "owner", all_denied(true, true)); break;
    }
  }
};

std::string answer_text(const TestApp::Answer& a) { return a.ok ? std::string() : a.error(); }

// Sample arguments as the front end delivers them: sent as text and parsed.
json samples(const Command& cmd) { return json::parse(cmd.sample_args().dump()); }

TEST(PermissionMatrix, SampleArgumentsOfEveryCommandDecode) {
  Matrix m;
  for (const auto& [name, cmd] : commands::table().all()) {
    m.be(Caller::SignedOut);
    auto a = m.app.call(name, samples(cmd));
    std::string text = answer_text(a);
    EXPECT_NE(text.rfind("invalid args `", 0), 0u)
        << name << ": its sample arguments " << samples(cmd).dump() << " do not decode: " << text;
    EXPECT_EQ(text.find("state not managed"), std::string::npos) << name << ": " << text;
  }
}

TEST(PermissionMatrix, EveryCommandAnswersEachCallerAsItsGuardSays) {
  const std::vector<Caller> callers = {Caller::SignedOut, Caller::AreasDenied, Caller::ActionsDenied, Caller::Owner};
  size_t checked = 0;
  for (const auto& [name, cmd] : commands::table().all()) {
    const CustomRow* row = nullptr;
    if (cmd.guard.kind == GuardKind::Custom) {
      auto it = custom_rows().find(name);
      if (it == custom_rows().end()) {
        ADD_FAILURE() << name << " checks access in its body: add its row to custom_rows()";
        continue;
      }
      row = &it->second;
    }
    // A fresh database per command, so one command's effects never decide another's answer.
    Matrix m;
    const json args = samples(cmd);
    for (Caller who : callers) {
      m.be(who);
      auto a = m.app.call(name, args);
      std::string text = answer_text(a);
      ASSERT_NE(text.rfind("invalid args `", 0), 0u) << name << ": sample arguments do not decode: " << text;
      Expect want = row ? (*row)[who] : expected(cmd.guard, who);
      if (want.refusal)
        EXPECT_EQ(text, *want.refusal) << name << " as " << caller_name(who);
      else
        EXPECT_FALSE(is_refusal(text)) << name << " as " << caller_name(who) << " was refused: " << text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

// The declared guards of the stock and purchasing commands: the matrix above
// checks that each guard answers as declared, this that each is the right one.
TEST(PermissionMatrix, StockAndPurchasingCommandsGuardTheInventoryArea) {
  const std::string signed_in = "signed in", area = "area inventory", del = "area inventory, action delete";
  const std::map<std::string, std::string> want = {
      {"list_products", signed_in},         {"get_product", signed_in},
      {"list_product_categories", signed_in}, {"low_stock_count", signed_in},
      {"create_product", area},             {"update_product", area},
      {"set_product_archived", area},       {"adjust_stock", area},
      {"list_suppliers", area},             {"create_supplier", area},
      {"update_supplier", area},            {"delete_supplier", del},
      {"list_purchase_orders", area},       {"get_purchase_order", area},
      {"create_purchase_order", area},      {"update_purchase_order", area},
      {"set_purchase_order_status", area},  {"cancel_purchase_order", area},
      {"delete_purchase_order", del},       {"receive_purchase_order", area},
      {"receive_purchase_order_items", area},
  };
  auto words = [](const commands::Guard& g) -> std::string {
    switch (g.kind) {
      case GuardKind::SignedIn: return "signed in";
      case GuardKind::Area: return "area " + g.area;
      case GuardKind::Action: return "area " + g.area + ", action " + g.action;
      default: return "other";
    }
  };
  for (const auto& [name, guard] : want) {
    const Command* cmd = commands::table().find(name);
    if (!cmd) {
      ADD_FAILURE() << name << " is not in the command table";
      continue;
    }
    EXPECT_EQ(words(cmd->guard), guard) << name;
  }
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

// The dispatcher's opt-in trace: one line per command with its name, time and outcome, and
// nothing of what went in or came out.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "support/env_guard.h"
#include "support/support.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::EnvGuard;
using testing::TestApp;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs a first employee's creation, a listing and a refused sign-in with TAVREL_TRACE set to
// `value`; answers what reached standard error.
std::string traced_session(const char* value) {
  EnvGuard env;
  env.set("TAVREL_TRACE", value ? std::optional<std::string>(value) : std::nullopt);
  TestApp app;
  ::testing::internal::CaptureStderr();
  auto id = app.ok("create_employee",
                   {{"input", {{"name", "Quilla Marsh"}, {"role", "owner"}, {"password", "horse-staple-91"}}}});
  auto list = app.ok("list_employees");
  auto refused = app.err("sign_in_employee", {{"id", id}, {"password", "wrong-battery-42"}});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(list.dump().find("Quilla Marsh"), std::string::npos);
  EXPECT_FALSE(refused.empty());
  return err;
}

TEST(CommandTrace, OneLinePerCommandWithNameTimeAndOutcomeOnly) {
  std::string err = traced_session("1");
  auto lines = lines_of(err);
  ASSERT_EQ(lines.size(), 3u) << err;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"create_employee", "ok"}, {"list_employees", "ok"}, {"sign_in_employee", "error"}};
  const std::regex form(R"(\[command\] ([a-z_]+) (\d+\.\d\d)ms (ok|error))");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
    EXPECT_EQ(m[1], expected[i].first);
    EXPECT_EQ(m[3], expected[i].second);
  }
  // Neither the passwords and name sent nor the employee listed back.
  for (const char* secret : {"horse-staple-91", "wrong-battery-42", "Quilla", "Marsh"})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

TEST(CommandTrace, SilentUnlessSetToOne) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes"})
    EXPECT_EQ(traced_session(value), "") << (value ? value : "(unset)");
}

// What a command is, it declares where it is defined: the reads (def_read)
// are exactly these, which go on while a restore waits for the restart; one
// copies the shop out, one restores it. A read added is added here on purpose.
TEST(CommandTable, TheDeclaredReadsAreExactlyTheseAndEveryOtherCommandWrites) {
  const std::set<std::string> reads = {
      "app_bootstrap",
      "get_settings",
      "startup_timings",
      "record_first_render",
      "native_print",
      "list_employees",
      "sign_out",
      "list_login_events",
      "list_audit",
      "list_backups",
      "backup_folder",
      "backup_progress",
      "get_customer",
      "list_customers",
      "get_asset",
      "list_customer_assets",
      "list_asset_types",
      "list_asset_types_admin",
      "get_ticket",
      "list_tickets",
      "list_customer_tickets",
      "list_ticket_statuses",
      "dashboard_counts",
      "list_attachments",
      "list_signatures",
      "get_signature_terms",
      "get_product",
      "list_products",
      "list_product_categories",
      "low_stock_count",
      "list_suppliers",
      "get_purchase_order",
      "list_purchase_orders",
      "get_sale",
      "list_sales",
      "sales_today",
      "payment_enabled",
      "get_payment_config",
      "test_payment_key",
      "get_document",
      "list_documents",
      "list_payments",
      "get_template",
      "list_templates",
      "line_item_suggestions",
      "get_appointment",
      "list_appointments",
      "appointment_conflicts",
      "list_customer_reminders",
      "list_open_reminders",
      "reminders_due_count",
      "get_notify_config",
      "get_notify_templates",
      "notify_channels",
      "list_messages",
      "send_test_notification",
      "business_report",
      "search",
  };
  std::set<std::string> declared, copies_out, restores;
  for (const auto& [name, cmd] : commands::table().all()) {
    if (!cmd.writes) declared.insert(name);
    if (cmd.copies_out) copies_out.insert(name);
    if (cmd.restores) restores.insert(name);
  }
  EXPECT_EQ(declared, reads);
  EXPECT_EQ(copies_out, std::set<std::string>{"backup_database"});
  EXPECT_EQ(restores, std::set<std::string>{"restore_database"});

  // A command that declares nothing is a write: the safe side.
  commands::Table t;
  const commands::Command& plain = commands::def<>(t, "plain", {}, commands::guard::none(), {}, [](commands::Ctx&) {});
  const commands::Command& read =
      commands::def_read<>(t, "read", {}, commands::guard::none(), {}, [](commands::Ctx&) {});
  EXPECT_TRUE(plain.writes);
  EXPECT_FALSE(read.writes);
}

}  // namespace
}  // namespace tavrel

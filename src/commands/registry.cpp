// The command table, the dispatcher and the guards shared by every command.
#include "commands/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/write_gate.h"
#include "db/begin_write.h"
#include "db/held.h"
#include "db/db.h"
#include "staff/employees.h"

namespace tavrel {

std::filesystem::path app_path_resolver(const AppHandle& app) {
  if (!app.data_dir) throw AppError::message("unknown path");
  return *app.data_dir;
}

namespace commands {

namespace {
// The commands that change nothing stored (reads, the session's sign-out,
// start-up reports, checks against outside services). While a restore waits
// for the restart they keep answering; every other command writes and is
// refused, so a new command is on the safe side until it is named here.
constexpr std::string_view kReads[] = {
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
    // customers and items
    "get_customer",
    "list_customers",
    "get_asset",
    "list_customer_assets",
    "list_asset_types",
    "list_asset_types_admin",
    // repairs
    "get_ticket",
    "list_tickets",
    "list_customer_tickets",
    "list_ticket_statuses",
    "dashboard_counts",
    "list_attachments",
    "list_signatures",
    "get_signature_terms",
    // stock and purchasing
    "get_product",
    "list_products",
    "list_product_categories",
    "low_stock_count",
    "list_suppliers",
    "get_purchase_order",
    "list_purchase_orders",
    // sales and card payments
    "get_sale",
    "list_sales",
    "sales_today",
    "payment_enabled",
    "get_payment_config",
    "test_payment_key",
    // quotes and invoices
    "get_document",
    "list_documents",
    "list_payments",
    "get_template",
    "list_templates",
    "line_item_suggestions",
    // diary
    "get_appointment",
    "list_appointments",
    "appointment_conflicts",
    "list_customer_reminders",
    "list_open_reminders",
    "reminders_due_count",
    // messages
    "get_notify_config",
    "get_notify_templates",
    "notify_channels",
    "list_messages",
    "send_test_notification",
    // reports
    "business_report",
    "search",
};
}  // namespace

Command& Table::add(Command c) {
  c.writes = std::find(std::begin(kReads), std::end(kReads), c.name) == std::end(kReads);
  auto name = c.name;
  return cmds_.insert_or_assign(std::move(name), std::move(c)).first->second;
}

const Command* Table::find(std::string_view name) const {
  auto it = cmds_.find(name);
  return it == cmds_.end() ? nullptr : &it->second;
}

const Table& table() {
  static const Table t = [] {
    Table t;
    register_app_commands(t);
    register_backup_commands(t);
    register_staff_commands(t);
    register_shell_commands(t);
    register_item_type_commands(t);
    register_ticket_commands(t);
    register_signature_commands(t);
    register_customer_commands(t);
    register_attachment_commands(t);
    register_inventory_commands(t);
    register_purchasing_commands(t);
    register_sale_commands(t);
    register_payment_commands(t);
    register_appointment_commands(t);
    register_reminder_commands(t);
    register_report_commands(t);
    register_document_commands(t);
    register_notify_commands(t);
    return t;
  }();
  return t;
}

std::optional<int64_t> acting_employee(Ctx& c, std::optional<int64_t> argument) {
  auto signed_in = session::current_employee_id(c.session());
  return signed_in ? signed_in : argument;
}

void check_guard(const Guard& g, Ctx& c) {
  switch (g.kind) {
    case GuardKind::None:
    case GuardKind::Custom:
      return;
    case GuardKind::SignedIn:
      session::require_signed_in(c.session());
      return;
    case GuardKind::Area:
      session::require_area(c.session(), g.area);
      if (!g.also.empty()) session::require_area(c.session(), g.also);
      return;
    case GuardKind::Action:
      if (g.area.empty())
        session::require_signed_in(c.session());
      else
        session::require_area(c.session(), g.area);
      session::require_action(c.session(), g.action);
      return;
    case GuardKind::Owner:
      if (!session::is_owner(c.session())) throw AppError::message(std::string(session::kOwnerRequired));
      return;
    case GuardKind::OwnerOrFirstRun:
      if (session::is_owner(c.session())) return;
      if (employees::employee_count(c.db()) == 0) return;
      throw AppError::message(std::string(session::kOwnerRequired));
  }
}

std::string error_json(std::string_view text) { return jsonout::quoted(text); }

namespace {
const char* service_name(Svc s) {
  switch (s) {
    case Svc::db:
      return "db";
    case Svc::session:
      return "session";
    case Svc::app:
      return "app";
    case Svc::timings:
      return "timings";
    case Svc::webviewWindow:
      return "webviewWindow";
  }
  return "?";
}
bool registered(const Services& s, Svc v) {
  switch (v) {
    case Svc::db:
      return s.db;
    case Svc::session:
      return s.session;
    case Svc::app:
      return s.app;
    case Svc::timings:
      return s.timings;
    case Svc::webviewWindow:
      return s.window;
  }
  return false;
}

// With TAVREL_TRACE=1, one line per command on standard error: its name, how long it took and
// whether it succeeded. Never its arguments or result: they carry passphrases and personal data.
bool trace_enabled() {
  const char* v = std::getenv("TAVREL_TRACE");
  return v && std::strcmp(v, "1") == 0;
}
void trace(const std::string& name, std::chrono::steady_clock::duration took, bool ok) {
  auto ms = std::chrono::duration<double, std::milli>(took).count();
  std::fputs(fmt::format("[command] {} {:.2f}ms {}\n", name, ms, ok ? "ok" : "error").c_str(), stderr);
  std::fflush(stderr);
}

Outcome run_command(Services& s, const Command* cmd, const json& args, bool bytes_payload) {
  // The next start replaces the database with the staged restore: a write now would be lost.
  if (cmd->writes && s.app && s.app->restore_staged) return Outcome{false, error_json(kRestoreWaiting)};
  for (Svc v : cmd->services) {
    if (!registered(s, v))
      return Outcome{false, error_json("state not managed for field `" + std::string(service_name(v)) +
                                       "` on command `" + cmd->name + "`")};
  }
  Ctx ctx{s, cmd->name};
  // A write holds its pass until it answers, so that a restore staging waits for it; once
  // staging has begun, no new write starts. Beginning it also refuses a write into a file that
  // is no longer the shop's, which the next start would not see.
  WriteGate::Pass pass;
  try {
    if (cmd->writes) {
      pass = db::begin_write(s.db, cmd->copies_out ? db::WriteKind::copy_out : db::WriteKind::change);
      // A second restore while the first waits for the writes to end is told so: the first may still fail.
      if (!pass && cmd->restores && db::restore_being_prepared())
        return Outcome{false, error_json(db::kRestoreBeingPrepared)};
      if (!pass) {
        const bool staged = s.app && s.app->restore_staged;
        return Outcome{false,
                       error_json(!staged && db::restore_being_prepared() ? kRestorePreparing : kRestoreWaiting)};
      }
    }
    return Outcome{true, cmd->run(ctx, args, bytes_payload)};
  } catch (const ArgError& e) {
    return Outcome{false, error_json(e.text)};
  } catch (const AppError& e) {
    // A write the watch on the files refused answers what happened to them.
    if (cmd->writes && s.db && !cmd->copies_out) {
      try {
        db::check_files(*s.db);
      } catch (const AppError& lost) {
        return Outcome{false, error_json(lost.display())};
      }
    }
    return Outcome{false, error_json(e.display())};
  } catch (const std::exception& e) {
    return Outcome{false, error_json(std::string("internal error: ") + e.what())};
  }
}
}  // namespace

std::optional<Outcome> dispatch_command(Services& s, std::string_view name, const json& args, bool bytes_payload) {
  const Command* cmd = table().find(name);
  if (!cmd) return std::nullopt;
  if (!trace_enabled()) return run_command(s, cmd, args, bytes_payload);
  auto start = std::chrono::steady_clock::now();
  Outcome out = run_command(s, cmd, args, bytes_payload);
  trace(cmd->name, std::chrono::steady_clock::now() - start, out.ok);
  return out;
}

}  // namespace commands
}  // namespace tavrel

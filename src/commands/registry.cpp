// The command table, the dispatcher and the guards shared by every command.
#include "commands/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "staff/employees.h"

namespace tavrel {

std::filesystem::path app_path_resolver(const AppHandle& app) {
  if (!app.data_dir) throw AppError::message("unknown path");
  return *app.data_dir;
}

namespace commands {

Command& Table::add(Command c) {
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
  for (Svc v : cmd->services) {
    if (!registered(s, v))
      return Outcome{false, error_json("state not managed for field `" + std::string(service_name(v)) +
                                       "` on command `" + cmd->name + "`")};
  }
  Ctx ctx{s, cmd->name, nullptr};
  // A write holds its pass until it answers, so that a restore staging waits for it; once
  // staging has begun, no new write starts, and a staged restore keeps the gate closed until the
  // restart (a write then would be lost). Beginning it also refuses a write into a file that is
  // no longer the shop's, which the next start would not see.
  WriteGate::Pass pass;
  try {
    if (cmd->writes && s.db) {
      pass = s.db->begin_write(cmd->copies_out ? db::WriteKind::copy_out : db::WriteKind::change);
      if (!pass) return Outcome{false, error_json(s.db->write_refusal(cmd->restores))};
      ctx.pass = &pass;
    }
    return Outcome{true, cmd->run(ctx, args, bytes_payload)};
  } catch (const ArgError& e) {
    return Outcome{false, error_json(e.text)};
  } catch (const AppError& e) {
    // A write the watch on the files refused answers what happened to them.
    if (cmd->writes && s.db && !cmd->copies_out) {
      try {
        s.db->check_files();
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

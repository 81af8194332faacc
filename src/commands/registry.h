// The command table: each command declares its shared services, its argument
// keys and types, and its guard once; decoding, the guard, the result
// encoding and the error texts are written here for all of them.
//
//   def<std::optional<int64_t>>(t, "list_audit", {Svc::db, Svc::session}, guard::owner(), {"limit"},
//       [](Ctx& c, std::optional<int64_t> limit) { return audit::list_audit(c.db(), limit); });
//
// A text argument the command stores declares its length limit (or its date
// form) with its key, `long_text("note", "Note")`, `date_arg("from")`, as
// record fields do with theirs; every text of the arguments is checked
// against its limit after the guard, before the body.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/db_state.h"
#include "core/error.h"
#include "core/record.h"
#include "staff/session.h"

namespace tavrel {

struct StartupTimings {
  int64_t db_open_ms = 0;
  int64_t backend_ready_ms = 0;
};
TAVREL_RECORD(StartupTimings, REQ(db_open_ms), REQ(backend_ready_ms))

// What commands may reach of the application itself.
struct AppHandle {
  // The application-data folder; none when the system reports no such folder.
  std::optional<std::filesystem::path> data_dir;
  // Restarts the program (after a restore or an update); set by the shell.
  std::function<void()> restart;
};

// The paper a print view asks for (a label's own size), in millimetres.
struct PrintPaper {
  double width_mm = 0;
  double height_mm = 0;
};
TAVREL_RECORD(PrintPaper, REQ(width_mm), REQ(height_mm))

// The window a request came from (print goes to its web view). Set only by a
// shell that prints natively; none means the page prints by itself.
struct CallingWindow {
  // Opens the print dialog for the page; with a paper, set up for that size.
  std::function<void(const std::optional<PrintPaper>& paper)> print;
};

// "unknown path" when the application-data folder is unknown.
std::filesystem::path app_path_resolver(const AppHandle& app);

namespace commands {

using json = nlohmann::json;

enum class Svc { db, session, app, timings, webviewWindow };

// The registered shared states; a pointer stays null until registered.
struct Services {
  DbState* db = nullptr;
  SessionState* session = nullptr;
  AppHandle* app = nullptr;
  StartupTimings* timings = nullptr;
  CallingWindow* window = nullptr;
};

// What a command body receives: the services it declared.
struct Ctx {
  Services& s;
  std::string_view command;
  // The write's pass of the database's gate (empty for a read): a restore
  // waits for every write but its own.
  const WriteGate::Pass* pass = nullptr;
  DbState& db() const { return *s.db; }
  SessionState& session() const { return *s.session; }
  AppHandle& app() const { return *s.app; }
  StartupTimings& timings() const { return *s.timings; }
  CallingWindow& window() const { return *s.window; }
};

enum class GuardKind { None, SignedIn, Area, Action, Owner, OwnerOrFirstRun, Custom };
struct Guard {
  GuardKind kind = GuardKind::None;
  std::string area;    // Area, and Action when the action follows an area check
  std::string action;  // Action
  std::string also;    // Area: a second area checked after the first (a command that makes a record there)
};
namespace guard {
inline Guard none() { return {}; }
inline Guard signed_in() { return {GuardKind::SignedIn, {}, {}, {}}; }
inline Guard area(std::string a) { return {GuardKind::Area, std::move(a), {}, {}}; }
// The first area, then the second.
inline Guard areas(std::string first, std::string second) {
  return {GuardKind::Area, std::move(first), {}, std::move(second)};
}
// Area check first (or sign-in when area is empty), then the action check.
inline Guard action(std::string area, std::string act) {
  return {GuardKind::Action, std::move(area), std::move(act), {}};
}
inline Guard owner() { return {GuardKind::Owner, {}, {}, {}}; }
inline Guard owner_or_first_run() { return {GuardKind::OwnerOrFirstRun, {}, {}, {}}; }
// The body makes its own check (recorded for the permission tests).
inline Guard custom(std::string note = {}) { return {GuardKind::Custom, std::move(note), {}, {}}; }
}  // namespace guard

// Runs the declared guard; throws the fixed refusal texts.
void check_guard(const Guard& g, Ctx& c);

// The employee a command records as acting (on an event, a stock movement, a
// receipt): the signed-in one; the argument only when nobody is signed in.
std::optional<int64_t> acting_employee(Ctx& c, std::optional<int64_t> argument);

struct Outcome {
  bool ok;
  std::string json;  // the result, or the error as one JSON string
};

// A text the command takes, for tests: its path in the arguments, its limit,
// and how to put a text there into the sample arguments.
using TextSpot = rec::TextSpot;

struct Command {
  std::string name;
  std::vector<Svc> services;
  Guard guard;
  std::vector<std::string> arg_keys;
  std::function<json()> sample_args;                  // well-formed arguments, for tests
  std::function<std::vector<TextSpot>()> text_spots;  // every text among the arguments, for tests
  std::function<std::string(Ctx&, const json& args, bool bytes_payload)> run;
  // The command waits for an outside service (mail server, SMS gateway, card
  // service): the shell runs it beside the command thread, so no other
  // command waits behind it. Its database steps still take the lock one at a time.
  bool waits_on_service = false;
  // The command changes stored data. A command that changes nothing stored
  // (a read, the session's sign-out, a check against an outside service) is
  // declared with def_read(); every other counts as a write: while a restore
  // waits for the restart it is refused, so a new command is on the safe side.
  bool writes = true;
  // The command writes only to copy the shop out (a backup): it runs on what
  // the connection holds even once the files were lost under the program.
  bool copies_out = false;
  // The command stages a restore: a second one while the first is being
  // prepared hears that.
  bool restores = false;
};

class Table {
 public:
  Command& add(Command c);
  const Command* find(std::string_view name) const;
  const std::map<std::string, Command, std::less<>>& all() const { return cmds_; }

 private:
  std::map<std::string, Command, std::less<>> cmds_;
};

// The table of every command of the program (built once).
const Table& table();

// Runs a request; none when the name is unknown (the shell answers "Command {name} not found").
std::optional<Outcome> dispatch_command(Services& s, std::string_view name, const json& args,
                                        bool bytes_payload = false);

// The database's refusals of a write (core/db_state.h).
using tavrel::kRestorePreparing;
using tavrel::kRestoreWaiting;

// Error string of one refused request, as the bridge sends it.
std::string error_json(std::string_view text);

// ------------------------------------------------------------ argument decoding

struct ArgError {
  std::string text;
};

// An argument's key, with the length limit of a text the command stores.
struct ArgKey {
  std::string_view key;
  text::Limit limit{};
  constexpr ArgKey(const char* k) : key(k) {}
  constexpr ArgKey(std::string_view k, text::Limit l = {}) : key(k), limit(l) {}
};
constexpr ArgKey short_text(std::string_view key, std::string_view label) { return {key, text::short_text(label)}; }
constexpr ArgKey long_text(std::string_view key, std::string_view label) { return {key, text::long_text(label)}; }
constexpr ArgKey date_arg(std::string_view key) { return {key, text::date()}; }

template <class T>
T decode_arg(std::string_view cmd, std::string_view key, const json& args, bool bytes_payload) {
  auto fail = [&](const std::string& detail) {
    return ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + detail};
  };
  if (bytes_payload)
    throw fail("command " + std::string(cmd) + " expected a value for key " + std::string(key) +
               " but the IPC call used a bytes payload");
  const json* v = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) v = &*it;
  }
  if constexpr (rec::is_optional<T>::value) {
    if (!v || v->is_null()) return T{};
  } else {
    if (!v) throw fail("command " + std::string(cmd) + " missing required key " + std::string(key));
  }
  try {
    T out{};
    rec::read_value(*v, out);
    return out;
  } catch (const rec::ReadError& e) {
    throw fail(e.text);
  }
}

template <class R>
std::string encode_result(const R& r) {
  return rec::to_json(r);
}

template <class... A, class F, size_t... I>
std::string invoke_with_args(F& fn, Ctx& c, const Guard& g, const std::array<ArgKey, sizeof...(A)>& keys,
                             [[maybe_unused]] const json& args, [[maybe_unused]] bool bytes,
                             std::index_sequence<I...>) {
  // Braced initialisation decodes the arguments strictly in declared order.
  std::tuple<A...> decoded{decode_arg<A>(c.command, keys[I].key, args, bytes)...};
  check_guard(g, c);
  (rec::check_texts(std::get<I>(decoded), keys[I].limit), ...);
  using R = decltype(fn(c, std::move(std::get<I>(decoded))...));
  if constexpr (std::is_void_v<R>) {
    fn(c, std::move(std::get<I>(decoded))...);
    return "null";
  } else {
    return encode_result(fn(c, std::move(std::get<I>(decoded))...));
  }
}

// Registers a command whose arguments have the types A... under the keys given.
template <class... A, class F>
Command& def(Table& t, std::string name, std::vector<Svc> services, Guard g, std::array<ArgKey, sizeof...(A)> keys,
             F fn) {
  Command c;
  c.name = std::move(name);
  c.services = std::move(services);
  c.guard = g;
  for (auto k : keys) c.arg_keys.emplace_back(k.key);
  if constexpr (sizeof...(A) == 0) {
    c.sample_args = [] { return json::object(); };
    c.text_spots = [] { return std::vector<TextSpot>{}; };
  } else {
    c.sample_args = [keys] {
      json o = json::object();
      size_t i = 0;
      ((o[std::string(keys[i++].key)] = rec::sample<A>()), ...);
      return o;
    };
    c.text_spots = [keys] {
      std::vector<TextSpot> out;
      size_t i = 0;
      (
          [&] {
            std::vector<TextSpot> inner;
            rec::text_spots<A>(inner, keys[i].limit);
            const std::string key(keys[i++].key);
            for (auto& s : inner) {
              s.path = "/" + key + s.path;
              s.put = [put = s.put, key](json& args, const json& t) { put(args[key], t); };
              out.push_back(std::move(s));
            }
          }(),
          ...);
      return out;
    };
  }
  c.run = [fn, g, keys](Ctx& ctx, const json& args, bool bytes) mutable {
    return invoke_with_args<A...>(fn, ctx, g, keys, args, bytes, std::index_sequence_for<A...>{});
  };
  return t.add(std::move(c));
}

// Registers a command that changes nothing stored, as def() does.
template <class... A, class F>
Command& def_read(Table& t, std::string name, std::vector<Svc> services, Guard g, std::array<ArgKey, sizeof...(A)> keys,
                  F fn) {
  Command& c = def<A...>(t, std::move(name), std::move(services), std::move(g), keys, std::move(fn));
  c.writes = false;
  return c;
}

// Each area's commands register themselves into the table.
void register_app_commands(Table& t);
void register_backup_commands(Table& t);
void register_staff_commands(Table& t);
void register_shell_commands(Table& t);
void register_item_type_commands(Table& t);
void register_ticket_commands(Table& t);
void register_signature_commands(Table& t);
void register_customer_commands(Table& t);
void register_attachment_commands(Table& t);
void register_inventory_commands(Table& t);
void register_purchasing_commands(Table& t);
void register_sale_commands(Table& t);
void register_payment_commands(Table& t);
void register_appointment_commands(Table& t);
void register_reminder_commands(Table& t);
void register_report_commands(Table& t);
void register_document_commands(Table& t);
void register_notify_commands(Table& t);

}  // namespace commands
}  // namespace tavrel

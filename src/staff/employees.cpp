// Staff records, password hashing, sign-in with lock-out and the sign-in log.
#include "staff/employees.h"

#include <sodium.h>

#include <map>
#include <mutex>
#include <utility>

#include "core/error.h"
#include "core/json_out.h"

namespace tavrel::employees {

namespace {

constexpr std::string_view kEmployeeColumns =
    "id, name, role, pin_hash IS NOT NULL, active, permissions, avatar, locked";

constexpr const char* kLockedText =
    "Your account is locked after too many failed sign-in attempts. Please ask the Owner to unlock it.";

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw AppError::message("password hashing is unavailable");
}

// Stored permissions as parsed; text that is not JSON reads as an empty object.
nlohmann::json parse_permissions(const std::string& text) {
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) return nlohmann::json::object();
  return v;
}

// Columns in the order of kEmployeeColumns, from `first` on.
Employee employee_from_row(const sql::Stmt& s, int first = 0) {
  Employee e;
  e.id = s.int64(first + 0);
  e.name = s.text(first + 1);
  e.role = s.text(first + 2);
  e.has_pin = s.boolean(first + 3);
  e.active = s.boolean(first + 4);
  e.permissions = parse_permissions(s.text(first + 5));
  e.avatar = s.text(first + 6);
  e.locked = s.boolean(first + 7);
  return e;
}

LoginEvent login_event_from_row(const sql::Stmt& s) {
  LoginEvent e;
  e.id = s.int64(0);
  e.employee_id = s.opt_int64(1);
  e.employee_name = s.text(2);
  e.role = s.opt_text(3);
  e.outcome = s.text(4);
  e.at = s.text(5);
  return e;
}

// ------------------------------------------------------------ owner cool-down

std::mutex clock_mu;
Clock current_clock;

std::chrono::system_clock::time_point now() {
  std::lock_guard<std::mutex> l(clock_mu);
  return current_clock ? current_clock() : std::chrono::system_clock::now();
}

// When each employee's latest checked wrong password happened, with the
// failure count it brought, per open database. Kept in memory only: when no
// time is known for a count that calls for a wait (after a restart), the wait
// starts at the next attempt, so restarting never shortens it.
struct Failure {
  int64_t count = 0;
  std::chrono::system_clock::time_point at;
};
std::mutex failures_mu;
std::map<std::pair<const DbState*, int64_t>, Failure> failures;

void note_failure(const DbState& db, int64_t id, int64_t count, std::chrono::system_clock::time_point at) {
  std::lock_guard<std::mutex> l(failures_mu);
  failures[{&db, id}] = Failure{count, at};
}

void forget_failures(const DbState& db, int64_t id) {
  std::lock_guard<std::mutex> l(failures_mu);
  failures.erase({&db, id});
}

// The wait after `count` wrong passwords in a row: 30 s at the fifth,
// doubling with each further one, at most 15 minutes.
int64_t cooldown_seconds(int64_t count) {
  int64_t wait = kCooldownFirstSeconds;
  for (int64_t n = kMaxFailedAttempts; n < count && wait < kCooldownMaxSeconds; ++n) wait *= 2;
  return std::min(wait, kCooldownMaxSeconds);
}

// Seconds left of the wait (rounded up), 0 when the attempt may go on.
int64_t cooldown_left(const DbState& db, int64_t id, int64_t count, std::chrono::system_clock::time_point t) {
  if (count < kMaxFailedAttempts) return 0;
  std::chrono::system_clock::time_point since = t;
  {
    std::lock_guard<std::mutex> l(failures_mu);
    auto it = failures.find({&db, id});
    if (it != failures.end() && it->second.count == count)
      since = it->second.at;
    else
      failures[{&db, id}] = Failure{count, t};
  }
  auto until = since + std::chrono::seconds(cooldown_seconds(count));
  if (t >= until) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - t).count();
  return (left + 999) / 1000;
}

bool verify_password(const std::string& stored, std::string_view password) {
  ensure_sodium();
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

Clock set_clock(Clock clock) {
  std::lock_guard<std::mutex> l(clock_mu);
  return std::exchange(current_clock, std::move(clock));
}

std::string hash_password(std::string_view password) {
  ensure_sodium();
  // libsodium draws a 16-byte salt from the operating system and writes the
  // PHC form: $argon2id$v=19$m=19456,t=2,p=1$<salt>$<32-byte hash>.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kHashOpsLimit, kHashMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw AppError::message("password hashing failed (out of memory)");
  return std::string(out);
}

int64_t create_employee(DbState& db, const NewEmployee& input) {
  std::optional<std::string> hash;
  if (input.password && !input.password->empty()) hash = hash_password(*input.password);
  return db.with_conn([&](sql::Connection& c) {
    // Counted under the same lock hold as the insert, so two first-run
    // requests cannot both skip the rule.
    if (input.role != "owner" && sql::query_int(c, "SELECT COUNT(*) FROM employees WHERE deleted_at IS NULL") == 0)
      throw AppError::message("The first account must be an Owner.");
    sql::Stmt s(c, "INSERT INTO employees (name, role, pin_hash) VALUES (?1, ?2, ?3)");
    s.bind_all(input.name, input.role, hash);
    s.run();
    return c.last_insert_rowid();
  });
}

bool is_only_owner(sql::Connection& c, int64_t id) {
  sql::Stmt s(c, "SELECT role, active FROM employees WHERE id = ?1 AND deleted_at IS NULL");
  s.bind(1, id);
  if (!s.step()) throw AppError::no_rows();
  if (s.text(0) != "owner" || !s.boolean(1)) return false;
  return sql::query_int(c, "SELECT COUNT(*) FROM employees WHERE role = 'owner' AND active = 1 AND deleted_at IS NULL") <
         2;
}

void update_employee(DbState& db, int64_t id, const std::string& name, const std::string& role) {
  db.with_conn([&](sql::Connection& c) {
    if (role != "owner" && is_only_owner(c, id))
      throw AppError::message("You can't change the only owner's role \xE2\x80\x94 promote another owner first.");
    sql::Stmt s(c, "UPDATE employees SET name = ?2, role = ?3, updated_at = datetime('now') WHERE id = ?1");
    s.bind_all(id, name, role);
    s.run();
  });
}

void set_employee_active(DbState& db, int64_t id, bool active) {
  db.with_conn([&](sql::Connection& c) {
    if (!active && is_only_owner(c, id)) throw AppError::message("You can't disable the only owner account.");
    sql::Stmt s(c, "UPDATE employees SET active = ?2, updated_at = datetime('now') WHERE id = ?1");
    s.bind_all(id, active);
    s.run();
  });
}

void set_employee_avatar(DbState& db, int64_t id, const std::string& avatar) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "UPDATE employees SET avatar = ?2, updated_at = datetime('now') WHERE id = ?1");
    s.bind_all(id, avatar);
    s.run();
  });
}

void set_employee_password(DbState& db, int64_t id, std::string_view password) {
  auto hash = hash_password(password);
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "UPDATE employees SET pin_hash = ?2, failed_attempts = 0, locked = 0, updated_at = datetime('now') "
                "WHERE id = ?1");
    s.bind_all(id, hash);
    s.run();
  });
}

void set_employee_permissions(DbState& db, int64_t id, const nlohmann::json& permissions) {
  std::string text;
  jsonout::put_value(text, permissions);
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "UPDATE employees SET permissions = ?2, updated_at = datetime('now') WHERE id = ?1");
    s.bind_all(id, text);
    s.run();
  });
}

void unlock_employee(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "UPDATE employees SET locked = 0, failed_attempts = 0, updated_at = datetime('now') WHERE id = ?1");
    s.bind(1, id);
    s.run();
  });
}

void delete_employee(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    if (is_only_owner(c, id)) throw AppError::message("You can't delete the only owner account.");
    sql::Stmt s(c, "UPDATE employees SET deleted_at = datetime('now'), active = 0 WHERE id = ?1");
    s.bind(1, id);
    s.run();
  });
}

std::vector<Employee> list_employees(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    sql::Stmt s(c, "SELECT " + std::string(kEmployeeColumns) +
                       " FROM employees WHERE deleted_at IS NULL ORDER BY CASE role WHEN 'owner' THEN 0 "
                       "WHEN 'manager' THEN 1 WHEN 'technician' THEN 2 ELSE 3 END, name");
    std::vector<Employee> out;
    while (s.step()) out.push_back(employee_from_row(s));
    return out;
  });
}

std::optional<Employee> find_employee(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) -> std::optional<Employee> {
    sql::Stmt s(c, "SELECT " + std::string(kEmployeeColumns) + " FROM employees WHERE id = ?1 AND deleted_at IS NULL");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return employee_from_row(s);
  });
}

int64_t employee_count(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::query_int(c, "SELECT COUNT(*) FROM employees WHERE deleted_at IS NULL");
  });
}

void record_login_event(sql::Connection& c, int64_t employee_id, const std::string& name,
                        const std::optional<std::string>& role, std::string_view outcome) {
  sql::Stmt s(c, "INSERT INTO login_events (employee_id, employee_name, role, outcome) VALUES (?1, ?2, ?3, ?4)");
  s.bind_all(employee_id, name, role, outcome);
  s.run();
}

Employee sign_in_employee(DbState& db, int64_t id, const std::optional<std::string>& password) {
  // One hold of the lock from the read to the last write, the password check included.
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "SELECT " + std::string(kEmployeeColumns) +
                       ", pin_hash, failed_attempts FROM employees WHERE id = ?1 AND deleted_at IS NULL");
    s.bind(1, id);
    if (!s.step()) throw AppError::no_rows();
    Employee e = employee_from_row(s);
    std::optional<std::string> stored = s.opt_text(8);
    int64_t failed = s.int64(9);
    const bool owner = e.role == "owner";

    if (!e.active) throw AppError::message("This account has been disabled. Ask the shop owner to re-enable it.");
    if (e.locked && !owner) {
      record_login_event(c, id, e.name, e.role, "locked_out");
      throw AppError::message(kLockedText);
    }
    if (!stored) {
      sql::Stmt r(c, "UPDATE employees SET failed_attempts = 0 WHERE id = ?1");
      r.bind(1, id);
      r.run();
      forget_failures(db, id);
      record_login_event(c, id, e.name, e.role, "success");
      return e;
    }

    auto t = now();
    if (owner) {
      // Owners are never locked out; a run of wrong passwords makes them wait.
      if (int64_t left = cooldown_left(db, id, failed, t); left > 0) {
        record_login_event(c, id, e.name, e.role, "failed");
        throw AppError::message("Too many attempts \xE2\x80\x94 try again in " + std::to_string(left) + " seconds.");
      }
    }

    if (!verify_password(*stored, password.value_or(std::string()))) {
      int64_t count = failed + 1;
      bool lock = !owner && count >= kMaxFailedAttempts;
      sql::Stmt u(c, "UPDATE employees SET failed_attempts = ?2, locked = ?3 WHERE id = ?1");
      u.bind_all(id, count, lock);
      u.run();
      note_failure(db, id, count, t);
      if (lock) {
        record_login_event(c, id, e.name, e.role, "locked_out");
        throw AppError::message(kLockedText);
      }
      record_login_event(c, id, e.name, e.role, "failed");
      throw AppError::message("Incorrect password.");
    }

    sql::Stmt ok(c, "UPDATE employees SET failed_attempts = 0, locked = 0 WHERE id = ?1");
    ok.bind(1, id);
    ok.run();
    forget_failures(db, id);
    record_login_event(c, id, e.name, e.role, "success");
    return e;
  });
}

std::vector<LoginEvent> list_login_events(DbState& db, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    sql::Stmt s(c,
                "SELECT id, employee_id, employee_name, role, outcome, at FROM login_events "
                "ORDER BY id DESC LIMIT ?1");
    s.bind(1, limit);
    std::vector<LoginEvent> out;
    while (s.step()) out.push_back(login_event_from_row(s));
    return out;
  });
}

}  // namespace tavrel::employees

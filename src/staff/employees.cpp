// Staff records, password hashing, sign-in with lock-out and the sign-in log.
#include "staff/employees.h"

#include <sodium.h>

#include <map>
#include <mutex>
#include <utility>

#include "core/error.h"
#include "core/json_out.h"
#include "core/pictures.h"
#include "core/sodium.h"

namespace tavrel::employees {

namespace {

// An employee row under the keys of Employee.
constexpr std::string_view kEmployeeSelect =
    "SELECT id, name, role, pin_hash IS NOT NULL AS has_pin, active, permissions, avatar, locked FROM employees ";

// The argument is appended as it stands, so it must bring its own WHERE or ORDER BY.
std::string select(std::string_view rest) { return std::string(kEmployeeSelect).append(rest); }

// What sign-in reads beside the employee.
struct StoredLogin {
  // Null means the employee has no password, and sign-in then skips the password check.
  std::optional<std::string> pin_hash;
  int64_t failed_attempts = 0;
};
TAVREL_RECORD(StoredLogin, OPT(pin_hash), REQ(failed_attempts))

constexpr const char* kLockedText =
    "Your account is locked after too many failed sign-in attempts. Please ask the Owner to unlock it.";

// Called before each libsodium hashing call here, since the library must be initialised first.
void require_sodium() {
  if (!ensure_sodium()) throw AppError::message("password hashing is unavailable");
}

std::optional<Employee> read_employee(sql::Connection& c, int64_t id) {
  return sql::one<Employee>(c, select("WHERE id = ?1 AND deleted_at IS NULL"), id);
}

int64_t count_employees(sql::Connection& c) {
  // COUNT yields a row even for an empty table, so the result can be dereferenced.
  return *sql::one<int64_t>(c, "SELECT COUNT(*) FROM employees WHERE deleted_at IS NULL");
}

// ------------------------------------------------------------ owner cool-down

std::mutex clock_mu;
// Guarded by clock_mu; empty means the system clock is used.
Clock current_clock;

std::chrono::system_clock::time_point now() {
  // The installed clock runs while this lock is held, so it must not call set_clock or it would
  // block on the same mutex.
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
// The database is part of the key because employee ids repeat between databases. Guarded by
// failures_mu.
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
  // Counts 5, 6, 7, 8 and 9 give 30, 60, 120, 240 and 480 seconds; count 10 doubles to 960 and is
  // cut to 900 below. The loop stops once the cap is reached, so a huge count cannot overflow.
  for (int64_t n = kMaxFailedAttempts; n < count && wait < kCooldownMaxSeconds; ++n) wait *= 2;
  return std::min(wait, kCooldownMaxSeconds);
}

// Seconds left of the wait (rounded up), 0 when the attempt may go on.
int64_t cooldown_left(const DbState& db, int64_t id, int64_t count, std::chrono::system_clock::time_point t) {
  // Below the threshold the map is not consulted, so an entry left over after the stored count is
  // reset has no effect.
  if (count < kMaxFailedAttempts) return 0;
  std::chrono::system_clock::time_point since = t;
  {
    std::lock_guard<std::mutex> l(failures_mu);
    auto it = failures.find({&db, id});
    // The remembered time counts only if it belongs to the failure count stored in the database.
    // On a mismatch the wait starts at t and is remembered, so later attempts measure from that
    // same moment instead of starting over.
    if (it != failures.end() && it->second.count == count)
      since = it->second.at;
    else
      failures[{&db, id}] = Failure{count, t};
  }
  auto until = since + std::chrono::seconds(cooldown_seconds(count));
  if (t >= until) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - t).count();
  // Rounds up to whole seconds: 29001 ms left gives 30, and 1 ms gives 1, so a running wait is not
  // reported as 0.
  return (left + 999) / 1000;
}

bool verify_password(const std::string& stored, std::string_view password) {
  require_sodium();
  // The salt and cost are read from the stored text, so hashes made with other cost limits still
  // verify after the constants change.
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

Clock set_clock(Clock clock) {
  std::lock_guard<std::mutex> l(clock_mu);
  // Handing back the old clock lets a caller put it back afterwards.
  return std::exchange(current_clock, std::move(clock));
}

std::string hash_password(std::string_view password) {
  require_sodium();
  // libsodium draws a 16-byte salt from the operating system and writes the
  // PHC form: $argon2id$v=19$m=19456,t=2,p=1$<salt>$<32-byte hash>.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kHashOpsLimit, kHashMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw AppError::message("password hashing failed (out of memory)");
  // The text in the buffer is zero-terminated, so the string ends there and leaves out the unused
  // rest.
  return std::string(out);
}

int64_t create_employee(DbState& db, const NewEmployee& input) {
  std::optional<std::string> hash;
  // Hashing is slow on purpose, so it happens before the connection is taken and does not hold up
  // other database work.
  if (input.password && !input.password->empty()) hash = hash_password(*input.password);
  return db.with_conn([&](sql::Connection& c) {
    // Counted under the same lock hold as the insert, so two first-run
    // requests cannot both skip the rule.
    if (input.role != "owner" && count_employees(c) == 0)
      throw AppError::message("The first account must be an Owner.");
    sql::exec(c, "INSERT INTO employees (name, role, pin_hash) VALUES (?1, ?2, ?3)", input.name, input.role, hash);
    return c.last_insert_rowid();
  });
}

bool is_only_owner(sql::Connection& c, int64_t id) {
  // Three outcomes: no value when the row is unknown or deleted, false for a non-owner or a
  // disabled owner, true for an enabled owner. Only the last needs the count below.
  auto enabled_owner =
      sql::one<bool>(c, "SELECT role = 'owner' AND active FROM employees WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!enabled_owner) throw AppError::no_rows();
  if (!*enabled_owner) return false;
  // The employee is already known to be an enabled owner and is counted too, so a count of 1 means
  // there is no other.
  return *sql::one<int64_t>(
             c, "SELECT COUNT(*) FROM employees WHERE role = 'owner' AND active = 1 AND deleted_at IS NULL") < 2;
}

void update_employee(DbState& db, int64_t id, const std::string& name, const std::string& role) {
  db.with_conn([&](sql::Connection& c) {
    // The check and the update share one hold of the connection, so two demotions cannot each see
    // the other owner still in place. Keeping the owner role skips the check, and with it the
    // error for an unknown id.
    if (role != "owner" && is_only_owner(c, id))
      throw AppError::message("You can't change the only owner's role \xE2\x80\x94 promote another owner first.");
    sql::exec(c, "UPDATE employees SET name = ?2, role = ?3, updated_at = datetime('now') WHERE id = ?1", id, name,
              role);
  });
}

void set_employee_active(DbState& db, int64_t id, bool active) {
  db.with_conn([&](sql::Connection& c) {
    // Only disabling can remove the last enabled owner, so enabling runs without the check.
    if (!active && is_only_owner(c, id)) throw AppError::message("You can't disable the only owner account.");
    sql::exec(c, "UPDATE employees SET active = ?2, updated_at = datetime('now') WHERE id = ?1", id, active);
  });
}

void set_employee_avatar(DbState& db, int64_t id, const std::string& avatar) {
  pictures::check_size(avatar, pictures::kProfileLimitMb);
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE employees SET avatar = ?2, updated_at = datetime('now') WHERE id = ?1", id, avatar);
  });
}

void set_employee_password(DbState& db, int64_t id, std::string_view password) {
  // Hashed before the connection is taken, as in create_employee; if hashing throws, the old
  // password stays.
  auto hash = hash_password(password);
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "UPDATE employees SET pin_hash = ?2, failed_attempts = 0, locked = 0, updated_at = datetime('now') "
              "WHERE id = ?1",
              id, hash);
  });
}

void set_employee_permissions(DbState& db, int64_t id, const nlohmann::json& permissions) {
  std::string text;
  jsonout::put_value(text, permissions);
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE employees SET permissions = ?2, updated_at = datetime('now') WHERE id = ?1", id, text);
  });
}

void unlock_employee(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    // Both columns must be cleared: with the count left at 5, the next wrong password would lock
    // the account again at once.
    sql::exec(c, "UPDATE employees SET locked = 0, failed_attempts = 0, updated_at = datetime('now') WHERE id = ?1",
              id);
  });
}

void delete_employee(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    // Runs before the row is marked deleted, because is_only_owner throws for deleted rows.
    if (is_only_owner(c, id)) throw AppError::message("You can't delete the only owner account.");
    sql::exec(c, "UPDATE employees SET deleted_at = datetime('now'), active = 0 WHERE id = ?1", id);
  });
}

std::vector<Employee> list_employees(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::collect<Employee>(c, select("WHERE deleted_at IS NULL ORDER BY CASE role WHEN 'owner' THEN 0 "
                                            "WHEN 'manager' THEN 1 WHEN 'technician' THEN 2 ELSE 3 END, name"));
  });
}

std::optional<Employee> find_employee(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) { return read_employee(c, id); });
}

int64_t employee_count(DbState& db) {
  return db.with_conn([](sql::Connection& c) { return count_employees(c); });
}

// Stores the name and role as passed, so the log entry does not depend on later changes to the
// employee row. Writes on the caller's connection, which lets sign-in log inside its own hold.
void record_login_event(sql::Connection& c, int64_t employee_id, const std::string& name,
                        const std::optional<std::string>& role, std::string_view outcome) {
  sql::exec(c, "INSERT INTO login_events (employee_id, employee_name, role, outcome) VALUES (?1, ?2, ?3, ?4)",
            employee_id, name, role, outcome);
}

Employee sign_in_employee(DbState& db, int64_t id, const std::optional<std::string>& password) {
  // One hold of the lock from the read to the last write, the password check included.
  return db.with_conn([&](sql::Connection& c) {
    auto found = read_employee(c, id);
    if (!found) throw AppError::no_rows();
    Employee e = std::move(*found);
    auto login = sql::one<StoredLogin>(c, "SELECT pin_hash, failed_attempts FROM employees WHERE id = ?1", id);
    if (!login) throw AppError::no_rows();
    const std::optional<std::string>& stored = login->pin_hash;
    const int64_t failed = login->failed_attempts;
    const bool owner = e.role == "owner";

    // Tested before the lock and the password, so a disabled account gets this message whatever
    // was typed, and no login event is written.
    if (!e.active) throw AppError::message("This account has been disabled. Ask the shop owner to re-enable it.");
    if (e.locked && !owner) {
      record_login_event(c, id, e.name, e.role, "locked_out");
      throw AppError::message(kLockedText);
    }
    // Without a stored hash any password passed in is ignored, and the attempt succeeds.
    if (!stored) {
      sql::exec(c, "UPDATE employees SET failed_attempts = 0 WHERE id = ?1", id);
      forget_failures(db, id);
      record_login_event(c, id, e.name, e.role, "success");
      return e;
    }

    // Read once, so the wait check and the recorded failure use the same moment.
    auto t = now();
    if (owner) {
      // Owners are never locked out; a run of wrong passwords makes them wait.
      if (int64_t left = cooldown_left(db, id, failed, t); left > 0) {
        // An attempt during the wait is logged, but the password is not checked and neither the
        // count nor the failure time changes, so trying early does not lengthen the wait.
        record_login_event(c, id, e.name, e.role, "failed");
        throw AppError::message("Too many attempts \xE2\x80\x94 try again in " + std::to_string(left) + " seconds.");
      }
    }

    // A missing password is checked as the empty text, which matches only if the hash was made
    // from the empty text.
    if (!verify_password(*stored, password.value_or(std::string()))) {
      int64_t count = failed + 1;
      // With 4 earlier failures the count becomes 5 and a non-owner is locked at once. An owner at
      // 5 is told the password is wrong, and the 30-second wait applies from the next attempt.
      bool lock = !owner && count >= kMaxFailedAttempts;
      sql::exec(c, "UPDATE employees SET failed_attempts = ?2, locked = ?3 WHERE id = ?1", id, count, lock);
      // The count stored here must equal the one written to the row, since cooldown_left trusts
      // the time only when the two agree.
      note_failure(db, id, count, t);
      if (lock) {
        // The attempt that triggers the lock is logged as locked_out instead of failed, so it
        // leaves one event. It is written before the throw, which ends the function.
        record_login_event(c, id, e.name, e.role, "locked_out");
        throw AppError::message(kLockedText);
      }
      record_login_event(c, id, e.name, e.role, "failed");
      throw AppError::message("Incorrect password.");
    }

    sql::exec(c, "UPDATE employees SET failed_attempts = 0, locked = 0 WHERE id = ?1", id);
    // Drops the remembered failure together with the stored count, so the next run of wrong
    // passwords starts from zero.
    forget_failures(db, id);
    record_login_event(c, id, e.name, e.role, "success");
    return e;
  });
}

std::vector<LoginEvent> list_login_events(DbState& db, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<LoginEvent>(
        c, "SELECT id, employee_id, employee_name, role, outcome, at FROM login_events ORDER BY id DESC LIMIT ?1",
        limit);
  });
}

}  // namespace tavrel::employees

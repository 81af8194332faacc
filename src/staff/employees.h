// Staff records, password hashing, sign-in with lock-out and the sign-in log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "staff/staff_records.h"

namespace tavrel::employees {

// Argon2id cost of stored password hashes: 2 passes over 19456 KiB, one lane.
inline constexpr unsigned long long kHashOpsLimit = 2;
inline constexpr size_t kHashMemLimit = 19456u * 1024u;

// Wrong passwords in a row that lock a non-owner out, or start an owner's
// cool-down, and the cool-down's bounds.
inline constexpr int64_t kMaxFailedAttempts = 5;
inline constexpr int64_t kCooldownFirstSeconds = 30;
inline constexpr int64_t kCooldownMaxSeconds = 15 * 60;

// The clock the owner cool-down reads; tests replace it.
using Clock = std::function<std::chrono::system_clock::time_point()>;
// Installs a clock (an empty one restores the system clock); returns the previous one.
Clock set_clock(Clock clock);

// PHC text of an Argon2id hash of the password, with a fresh random salt.
std::string hash_password(std::string_view password);

// New employee's id. No password or the empty text stores no hash. While no
// employee exists, the role must be "owner".
int64_t create_employee(DbState& db, const NewEmployee& input);
void update_employee(DbState& db, int64_t id, const std::string& name, const std::string& role);
void set_employee_active(DbState& db, int64_t id, bool active);
// A photo over pictures::kProfileLimitMb is refused before anything is written.
void set_employee_avatar(DbState& db, int64_t id, const std::string& avatar);
// Stores a hash (also of the empty text) and clears the lock-out.
void set_employee_password(DbState& db, int64_t id, std::string_view password);
void set_employee_permissions(DbState& db, int64_t id, const nlohmann::json& permissions);
void unlock_employee(DbState& db, int64_t id);
// Soft delete; the row stays so names elsewhere keep resolving.
void delete_employee(DbState& db, int64_t id);

// Employees not deleted: owners, managers, technicians, then other roles, each by name.
std::vector<Employee> list_employees(DbState& db);
// The employee with that id unless deleted.
std::optional<Employee> find_employee(DbState& db, int64_t id);
// Employees not deleted.
int64_t employee_count(DbState& db);
// True when the id is the last enabled owner (not deleted); unknown or deleted
// id: "Query returned no rows".
bool is_only_owner(sql::Connection& c, int64_t id);

// Checks the password with the lock-out rules and logs the attempt; the
// employee as read before the attempt on success.
Employee sign_in_employee(DbState& db, int64_t id, const std::optional<std::string>& password);
void record_login_event(sql::Connection& c, int64_t employee_id, const std::string& name,
                        const std::optional<std::string>& role, std::string_view outcome);
// Newest first; a negative limit means all rows.
std::vector<LoginEvent> list_login_events(DbState& db, int64_t limit);

}  // namespace tavrel::employees

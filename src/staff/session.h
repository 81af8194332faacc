// The one signed-in employee of the running application and the access checks.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

struct Session {
  int64_t employee_id = 0;
  std::string role;
  nlohmann::json permissions;
};

class SessionState {
 public:
  std::optional<Session> get() const {
    std::lock_guard<std::mutex> l(mu_);
    return s_;
  }
  void set(std::optional<Session> s) {
    std::lock_guard<std::mutex> l(mu_);
    s_ = std::move(s);
  }
  // Reads and changes the state in one hold of the lock.
  void modify(const std::function<void(std::optional<Session>&)>& change) {
    std::lock_guard<std::mutex> l(mu_);
    change(s_);
  }

 private:
  mutable std::mutex mu_;
  std::optional<Session> s_;
};

namespace session {

void set_signed_in(SessionState& st, int64_t employee_id, std::string role, nlohmann::json permissions);
void sign_out(SessionState& st);
std::optional<int64_t> current_employee_id(const SessionState& st);
// Each throws AppError::message with the fixed texts. Areas and actions are
// those of values::permission_area and values::permission_action; any other
// is refused as unknown.
void require_signed_in(const SessionState& st);                    // "Not signed in."
void require_area(const SessionState& st, std::string_view area);  // "You don't have access to {area}."
void require_action(const SessionState& st,
                    std::string_view action);  // "You're not allowed to do that — ask an owner."
bool is_owner(const SessionState& st);
// When the employee is the one signed in, the session takes the new role and
// permissions at once, or ends when `still_allowed` is false (disabled or deleted).
void follow_employee(SessionState& st, int64_t employee_id, bool still_allowed, std::string role,
                     nlohmann::json permissions);
// The text owner-only commands answer with.
inline constexpr std::string_view kOwnerRequired = "This action requires an Owner sign-in.";

}  // namespace session
}  // namespace tavrel

// The one signed-in employee of the running application and the access checks.
#include "staff/session.h"

#include "core/error.h"
#include "core/value_sets.h"

namespace tavrel::session {

namespace {
// Only an explicit JSON false under the key refuses; an owner passes every check.
bool denied(const Session& s, const std::string& key) {
  if (s.role == "owner") return false;
  if (!s.permissions.is_object()) return false;
  auto it = s.permissions.find(key);
  return it != s.permissions.end() && it->is_boolean() && !it->get<bool>();
}

// Areas and actions come from the program's own code, never from a caller:
// one outside the declared sets is a slip that no stored false could ever
// deny, so it fails loudly instead of letting everyone through.
void require_declared(std::string_view value, bool declared, const char* what) {
  if (!declared) throw AppError::message("unknown permission " + std::string(what) + " `" + std::string(value) + "`");
}
}  // namespace

void set_signed_in(SessionState& st, int64_t employee_id, std::string role, nlohmann::json permissions) {
  st.set(Session{employee_id, std::move(role), std::move(permissions)});
}

void sign_out(SessionState& st) { st.set(std::nullopt); }

std::optional<int64_t> current_employee_id(const SessionState& st) {
  auto s = st.get();
  if (!s) return std::nullopt;
  return s->employee_id;
}

void require_signed_in(const SessionState& st) {
  if (!st.get()) throw AppError::message("Not signed in.");
}

void require_area(const SessionState& st, std::string_view area) {
  require_declared(area, values::contains(values::permission_area::all, area), "area");
  auto s = st.get();
  if (!s) throw AppError::message("Not signed in.");
  if (denied(*s, std::string(area))) throw AppError::message("You don't have access to " + std::string(area) + ".");
}

void require_action(const SessionState& st, std::string_view action) {
  require_declared(action, values::contains(values::permission_action::all, action), "action");
  auto s = st.get();
  if (!s) throw AppError::message("Not signed in.");
  if (denied(*s, "action." + std::string(action)))
    throw AppError::message("You're not allowed to do that \xE2\x80\x94 ask an owner.");
}

bool is_owner(const SessionState& st) {
  auto s = st.get();
  return s && s->role == "owner";
}

void follow_employee(SessionState& st, int64_t employee_id, bool still_allowed, std::string role,
                     nlohmann::json permissions) {
  st.modify([&](std::optional<Session>& s) {
    if (!s || s->employee_id != employee_id) return;
    if (!still_allowed) {
      s.reset();
      return;
    }
    s->role = std::move(role);
    s->permissions = std::move(permissions);
  });
}

}  // namespace tavrel::session

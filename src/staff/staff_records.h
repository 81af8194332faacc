// Records of staff, the sign-in log and the audit trail at the command
// boundary. The password hash never leaves the core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace tavrel {

// Argument `input` of create_employee. No password or the empty text means
// the employee signs in without one.
struct NewEmployee {
  std::string name;
  std::string role;  // EmployeeRole; checked by the database
  std::optional<std::string> password;
};
TAVREL_RECORD(NewEmployee, REQ(name).short_text("Name"), REQ(role), OMIT(password))

// One employee as the front end sees it.
struct Employee {
  int64_t id = 0;
  std::string name;
  std::string role;
  bool has_pin = false;
  bool active = true;
  nlohmann::json permissions = nlohmann::json::object();
  std::string avatar;
  bool locked = false;
};
TAVREL_RECORD(Employee, REQ(id), REQ(name), REQ(role), REQ(has_pin), REQ(active), REQ(permissions), REQ(avatar),
              REQ(locked))

// One row of the sign-in log.
struct LoginEvent {
  int64_t id = 0;
  std::optional<int64_t> employee_id;
  std::string employee_name;
  std::optional<std::string> role;
  std::string outcome;  // LoginOutcome
  std::string at;       // UTC, "YYYY-MM-DD HH:MM:SS"
};
TAVREL_RECORD(LoginEvent, REQ(id), OPT(employee_id), REQ(employee_name), OPT(role), REQ(outcome), REQ(at))

// One row of the audit trail.
struct AuditEntry {
  int64_t id = 0;
  std::string at;  // local wall-clock time, "YYYY-MM-DD HH:MM:SS"
  std::optional<std::string> actor_name;
  std::string action;
  std::optional<std::string> entity;
  std::optional<std::string> entity_id;
  std::optional<std::string> detail;
};
TAVREL_RECORD(AuditEntry, REQ(id), REQ(at), OPT(actor_name), REQ(action), OPT(entity), OPT(entity_id), OPT(detail))

}  // namespace tavrel

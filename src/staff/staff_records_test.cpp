// The staff records at the command boundary: their declared fields.
#include <gtest/gtest.h>

#include "staff/staff_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// expect_fields runs while this constant is initialised, not in a TEST body, and nothing reads the
// result, hence maybe_unused. Each string gives a field's key, type and mode, so a changed
// TAVREL_RECORD needs the same change here.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"NewEmployee", {"name text req", "role text req", "password text omit"}},
    {"Employee",
     {"id int req", "name text req", "role text req", "has_pin bool req", "active bool req", "permissions json req",
      "avatar text req", "locked bool req"}},
    {"LoginEvent",
     {"id int req", "employee_id int opt", "employee_name text req", "role text opt", "outcome text req",
      "at text req"}},
    {"AuditEntry",
     {"id int req", "at text req", "actor_name text opt", "action text req", "entity text opt", "entity_id text opt",
      "detail text opt"}},
});

}  // namespace
}  // namespace tavrel

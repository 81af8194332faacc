// The list of boundary records as data, its groups' parts in order (each
// compiled in its own file), and the registry of the areas' expected field
// tables.
#include "support/boundary_records.h"

#include <iterator>
#include <stdexcept>

namespace tavrel::testing {

namespace {
template <class... Group>
std::vector<BoundaryRecord> all_groups(RecordList<Group...>) {
  std::vector<BoundaryRecord> all;
  auto append = [&](std::vector<BoundaryRecord> part) {
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  };
  (append(boundary_records(Group{})), ...);
  return all;
}
}  // namespace

const std::vector<BoundaryRecord>& boundary_records() {
  static const std::vector<BoundaryRecord> all = all_groups(BoundaryRecords{});
  return all;
}

const BoundaryRecord* find_boundary_record(const std::string& name) {
  for (const auto& r : boundary_records())
    if (r.name == name) return &r;
  return nullptr;
}

namespace {
FieldTable& field_tables() {
  static FieldTable tables;
  return tables;
}
}  // namespace

bool expect_fields(FieldTable table) {
  for (auto& [name, fields] : table)
    if (!field_tables().emplace(name, std::move(fields)).second)
      throw std::logic_error("expected fields of " + name + " registered twice");
  return true;
}

const FieldTable& expected_fields() { return field_tables(); }

}  // namespace tavrel::testing

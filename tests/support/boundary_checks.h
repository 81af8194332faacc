// GoogleTest checks over the boundary records of support/boundary_records.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/boundary_records.h"

namespace tavrel::testing {

// A reading case: the record, the input as JSON text, and "ok" or the first error.
struct ReadCase {
  const char* record;
  std::string input;
  const char* result;
};

// Reads each case's input with its record's reader and compares the outcome.
inline void expect_read_results(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    const BoundaryRecord* r = find_boundary_record(c.record);
    if (!r) {
      ADD_FAILURE() << c.record << " is not in BoundaryRecords";
      continue;
    }
    EXPECT_EQ(r->read_error(json::parse(c.input)), c.result) << c.record << " " << c.input;
  }
}

}  // namespace tavrel::testing

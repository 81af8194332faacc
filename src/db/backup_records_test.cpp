// The backup records at the command boundary: their declared fields.
#include <gtest/gtest.h>

#include "db/backup_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"BackupFile", {"name text req", "path text req", "size_kb int req"}},
    {"BackupProgress", {"copied int req", "total int req"}},
});

}  // namespace
}  // namespace tavrel

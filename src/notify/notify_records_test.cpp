// The message log's record at the command boundary: its declared fields
// (the boundary-records suite checks the record against them).
#include <gtest/gtest.h>

#include "notify/notify_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"MessageEntry",
     {"id int req", "customer_id int opt", "ticket_id int opt", "channel text req", "recipient text req",
      "subject text opt", "body text req", "status text req", "error text opt", "created_at text req",
      "sent_at text opt"}},
});

}  // namespace
}  // namespace tavrel

// The boundary records of one group, compiled apart from the others.
#include "support/boundary_records.h"

namespace tavrel::testing {
template std::vector<BoundaryRecord> boundary_records(groups::Repairs);
}  // namespace tavrel::testing

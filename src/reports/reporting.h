// The business report: sales figures with cost of goods and gross profit, the
// daily series, the best-selling lines, repair counts, sales per employee and
// the value of the stock, for a range of local calendar dates. Only reads.
#pragma once

#include <string>

#include "core/db_state.h"
#include "reports/report_records.h"

namespace tavrel::reporting {

// The report for the local dates `from` to `to` ("YYYY-MM-DD", both days
// included), compared as texts with the local date of each stored UTC time.
// Neither the form nor the order of the two dates is checked: a range that
// matches nothing gives zero figures. A counted sale is a completed, not
// deleted sale. Its sums of money (the sales, tax and discount, each day's,
// line's and employee's total, the cost of goods and the profit) are rounded
// to cents; the average sale is not. The stock figures and the open repairs
// ignore the range. The connection lock is held from the first statement to
// the last; the first failing statement ends the report with its database
// error.
BusinessReport business_report(DbState& db, const std::string& from, const std::string& to);

}  // namespace tavrel::reporting

// The records of the command boundary as a whole: every record declared in a
// header is listed in BoundaryRecords, every listed record has the expected
// keys, types and presence of its area's table (src/<area>/<x>_records_test.cpp),
// each round-trips in object and array form, and the value sets match the
// database checks that enforce them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/sql.h"
#include "core/value_sets.h"
#include "db/migrations.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::boundary_records;

[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"StartupTimings", {"db_open_ms int req", "backend_ready_ms int req"}},
    {"PrintPaper", {"width_mm real req", "height_mm real req"}},
});

// A record declared in a header but missing from the list would have no
// front-end type and no checks.
TEST(BoundaryRecords, EveryRecordOfTheHeadersIsListed) {
  std::set<std::string> listed;
  for (const auto& r : boundary_records()) EXPECT_TRUE(listed.insert(r.name).second) << r.name << " listed twice";
  const std::regex declared(R"(^TAVREL_RECORD\((\w+),)");
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(TAVREL_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, declared)) continue;
      ++seen;
      EXPECT_TRUE(listed.count(m[1].str())) << m[1].str() << " (" << entry.path().filename().string()
                                            << ") is missing from BoundaryRecords in tests/support/boundary_records.h";
    }
  }
  EXPECT_EQ(seen, listed.size());
}

TEST(BoundaryRecords, FieldsHaveTheirKeysTypesAndPresence) {
  const auto& expected = testing::expected_fields();
  for (const auto& r : boundary_records()) {
    auto it = expected.find(r.name);
    if (it == expected.end()) {
      ADD_FAILURE() << r.name << " has no expected field table";
      continue;
    }
    EXPECT_EQ(r.signature, it->second) << r.name;
  }
  EXPECT_EQ(boundary_records().size(), expected.size());
}

TEST(BoundaryRecords, EveryRecordRoundTripsInObjectAndArrayForm) {
  for (const auto& r : boundary_records()) {
    SCOPED_TRACE(r.name);
    try {
      auto t = r.round_trip();
      EXPECT_EQ(json::parse(t.from_object), t.object) << r.name;
      EXPECT_EQ(t.from_array, t.from_object) << r.name;
      EXPECT_EQ(t.from_text, t.from_object) << r.name;
      std::vector<std::string> written_keys;
      const auto written = nlohmann::ordered_json::parse(t.from_object);
      for (const auto& [k, v] : written.items()) written_keys.push_back(k);
      EXPECT_EQ(written_keys, r.keys) << r.name;
    } catch (const rec::ReadError& err) {
      ADD_FAILURE() << r.name << ": " << err.text;
    }
  }
}

// ------------------------------------------------------------ value sets

// The sets that a database check enforces hold exactly the values of that check.
TEST(BoundaryRecords, ValueSetsMatchTheDatabaseChecks) {
  auto conn = sql::Connection::open(":memory:");
  for (const auto& m : db::migrations()) conn.exec(m.sql);
  auto check_values = [&](const std::string& table, const std::string& column) {
    sql::Stmt s(conn, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
    s.bind(1, table);
    if (!s.step()) return std::vector<std::string>{"(no table " + table + ")"};
    std::string ddl = s.text(0);
    std::smatch m;
    std::regex re(column + R"(\s+TEXT[^,]*?CHECK\s*\(\s*)" + column + R"(\s+IN\s*\(([^)]*)\))");
    if (!std::regex_search(ddl, m, re)) return std::vector<std::string>{"(no check on " + column + ")"};
    std::vector<std::string> out;
    std::string list = m[1];
    std::regex item("'([^']*)'");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  };
  auto as_strings = [](const auto& set) { return std::vector<std::string>(set.begin(), set.end()); };
  struct Case {
    const char* table;
    const char* column;
    std::vector<std::string> values;
  } cases[] = {
      {"employees", "role", as_strings(values::employee_role::all)},
      {"custom_field_defs", "field_type", as_strings(values::field_type::all)},
      {"tickets", "priority", as_strings(values::ticket_priority::all)},
      {"products", "kind", as_strings(values::product_kind::all)},
      {"sales", "status", as_strings(values::sale_status::all)},
      {"payments", "method", as_strings(values::payment_method::all)},
      {"document_payments", "method", as_strings(values::payment_method::all)},
      {"appointments", "status", as_strings(values::appointment_status::all)},
      {"documents", "kind", as_strings(values::document_kind::all)},
      {"purchase_orders", "status", as_strings(values::purchase_order_status::all)},
      {"service_reminders", "status", as_strings(values::reminder_status::all)},
      {"login_events", "outcome", as_strings(values::login_outcome::all)},
      {"messages", "status", as_strings(values::message_status::all)},
      {"signatures", "kind", as_strings(values::signature_kind::all)},
      {"card_payments", "status", as_strings(values::card_payment_status::all)},
  };
  for (const auto& c : cases) EXPECT_EQ(check_values(c.table, c.column), c.values) << c.table << "." << c.column;

  EXPECT_TRUE(values::contains(values::employee_role::all, "owner"));
  EXPECT_FALSE(values::contains(values::employee_role::all, "Owner"));
  EXPECT_FALSE(values::contains(values::appointment_status::all, "canceled"));
  EXPECT_TRUE(values::contains(values::card_payment_status::all, "canceled"));
}

}  // namespace
}  // namespace tavrel

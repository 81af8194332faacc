// ui/src/lib/records.ts is generated from the field lists of the boundary
// records (tests/support/boundary_records.h): one exported interface per
// record, fields in declared order under their JSON keys. This test fails
// when the file differs from what the core declares. After changing or adding
// a record, rewrite the file and commit it with the record:
//
//   TAVREL_WRITE_RECORDS_TS=1 ctest --test-dir build -R RecordsTs
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "support/boundary_records.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

struct Inner {
  std::string label;
};
TAVREL_RECORD(Inner, REQ(label))

struct Shapes {
  int64_t id = 0;
  double amount = 0;
  uint16_t port = 0;
  bool flag = false;
  std::string text;
  json value;
  std::optional<json> maybe_value;
  std::optional<std::string> note;
  std::optional<int64_t> omitted;
  std::string kept;
  Inner inner;
  std::vector<Inner> inners;
  std::vector<std::optional<double>> maybe_numbers;
  std::map<std::string, Inner> by_key;
  std::optional<std::vector<std::string>> maybe_list;
  std::string odd_key;
};
TAVREL_RECORD(Shapes, REQ(id), REQ(amount), REQ(port), REQ(flag), REQ(text), REQ(value), OPT(maybe_value), OPT(note),
              OMIT(omitted), DEF(kept), REQ(inner), REQ(inners), REQ(maybe_numbers), DEF(by_key), OPT(maybe_list),
              REQ_K(odd_key, "odd-key"))

TEST(RecordsTs, MemberTypesAndPresenceBecomeTypeScript) {
  EXPECT_EQ(testing::ts_interface<Shapes>(),
            "export interface Shapes {\n"
            "  id: number;\n"
            "  amount: number;\n"
            "  port: number;\n"
            "  flag: boolean;\n"
            "  text: string;\n"
            "  value: unknown;\n"
            "  maybe_value?: unknown;\n"
            "  note?: string | null;\n"
            "  omitted?: number | null;\n"
            "  kept?: string;\n"
            "  inner: Inner;\n"
            "  inners: Inner[];\n"
            "  maybe_numbers: (number | null)[];\n"
            "  by_key?: Record<string, Inner>;\n"
            "  maybe_list?: string[] | null;\n"
            "  \"odd-key\": string;\n"
            "}\n");
}

std::string generated() {
  std::string out =
      "// The records of the command boundary as the core declares them: one type per record, its\n"
      "// fields in declared order under their JSON keys. A field marked `?` may be left out of an\n"
      "// argument (the core then takes none or its default); the core always writes every field.\n"
      "//\n"
      "// Generated from the core's field lists by tests/records_ts_test.cpp; do not edit. After a\n"
      "// record changes: TAVREL_WRITE_RECORDS_TS=1 ctest --test-dir build -R RecordsTs\n";
  for (const auto& r : testing::boundary_records()) out += "\n" + r.ts_interface;
  return out;
}

TEST(RecordsTs, EveryReferencedRecordHasItsOwnType) {
  std::set<std::string> names;
  for (const auto& r : testing::boundary_records()) names.insert(r.name);
  for (const auto& r : testing::boundary_records())
    for (const auto& ref : r.references)
      EXPECT_TRUE(names.count(ref)) << r.name << " refers to " << ref << ", which is not in BoundaryRecords";
}

TEST(RecordsTs, TheFrontEndsRecordsFileIsUpToDate) {
  const std::string path = std::string(TAVREL_SOURCE_DIR) + "/ui/src/lib/records.ts";
  const std::string want = generated();
  const char* write = std::getenv("TAVREL_WRITE_RECORDS_TS");
  if (write && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << want;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream have;
  have << in.rdbuf();
  EXPECT_EQ(have.str(), want) << "ui/src/lib/records.ts is out of date: rewrite it with\n"
                                 "  TAVREL_WRITE_RECORDS_TS=1 ctest --test-dir build -R RecordsTs";
}

}  // namespace
}  // namespace tavrel

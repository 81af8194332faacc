// tavrel_seed: writes a seeded shop to a new database file, encrypted with
// this machine's key as the program's own database is, so that
//   TAVREL_DATA_DIR=<its folder> tavrel --serve
// opens it (name the file tavrel.db, or give the folder). The benchmarks
// read copies of it through TAVREL_BENCH_DB.
//
//   tavrel_seed --out PATH --scale small|shop|large|decade [--seed N]
//   tavrel_seed --migrate PATH
//
// The second form brings a seeded file made by an older program up to this
// one's migrations in place, so the benchmarks' copies open without running
// them.
// The rows are written under PATH.partial and renamed to PATH once complete,
// so a stopped run never leaves a half-seeded database under the real name.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/db.h"
#include "support/seed_all.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;

int usage(std::string_view why) {
  fmt::print(stderr,
             "tavrel_seed: {}\nusage: tavrel_seed --out PATH --scale small|shop|large|decade [--seed N]\n"
             "       tavrel_seed --migrate PATH\n",
             why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> out;
  std::optional<testing::Scale> scale;
  std::string scale_name;
  uint64_t seed = 1;
  if (argc == 3 && std::string_view(argv[1]) == "--migrate") {
    try {
      const auto start = std::chrono::steady_clock::now();
      DbState db(db::open(argv[2]));
      db.with_conn([](sql::Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
      fmt::print(stderr, "tavrel_seed: migrated {} in {:.1f} s\n", argv[2],
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      return 0;
    } catch (const std::exception& e) {
      fmt::print(stderr, "tavrel_seed: {}\n", e.what());
      return 1;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage(fmt::format("{} needs a value", arg));
    const std::string value = argv[++i];
    if (arg == "--out") {
      out = value;
    } else if (arg == "--scale") {
      scale = testing::scale_named(value);
      scale_name = value;
      if (!scale) return usage(fmt::format("unknown scale \"{}\"", value));
    } else if (arg == "--seed") {
      char* end = nullptr;
      seed = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value.front() == '-') return usage(fmt::format("bad seed \"{}\"", value));
    } else {
      return usage(fmt::format("unknown option {}", arg));
    }
  }
  if (!out) return usage("--out is required");
  if (!scale) return usage("--scale is required");

  std::error_code ec;
  const fs::path target = fs::is_directory(*out, ec) ? *out / "tavrel.db" : *out;
  const auto start = std::chrono::steady_clock::now();
  try {
    testing::write_seeded_file(target, testing::whole_shop_sizes(*scale, seed), [](std::string_view stage, double s) {
      fmt::print(stderr, "tavrel_seed: {} ({:.1f} s)\n", stage, s);
    });
  } catch (const std::exception& e) {
    fmt::print(stderr, "tavrel_seed: {}\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fmt::print(stderr, "tavrel_seed: wrote {} ({} scale, seed {}) in {:.1f} s\n", target.string(), scale_name, seed,
             seconds);
  try {
    DbState db(db::open(target));
    std::string rows;
    for (const auto& [table, n] : testing::seeded_counts(db))
      rows += fmt::format("{}{} {}", rows.empty() ? "" : ", ", n, table);
    fmt::print(stderr, "tavrel_seed: rows: {}\n", rows);
  } catch (const std::exception& e) {
    fmt::print(stderr, "tavrel_seed: the written file does not open: {}\n", e.what());
    return 1;
  }
  return 0;
}

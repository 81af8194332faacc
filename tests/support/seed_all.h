// The whole shop at a chosen scale: every area's seeder in turn over one
// database (staff, customers, items and tickets; the stock room; the till;
// quotes and invoices; the diary; the outbox; the audit trail),
// deterministically from a seed. tavrel_seed writes it to a file and the
// benchmarks read copies of that file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db_state.h"
#include "support/seed.h"
#include "support/seed_diary.h"
#include "support/seed_documents.h"
#include "support/seed_inventory.h"
#include "support/seed_notify.h"
#include "support/seed_sales.h"

namespace tavrel::testing {

// "small" (a quick check that the seeders still work), "shop" (a busy shop of
// a few years), "large" (ten times the shop, for the growth figures) and
// "decade" (ten years of the shop's counter with the repairs' photos, about
// 1.5 GB: what the file-wide work of maintenance, backup and restore meets).
enum class Scale { Small, Shop, Large, Decade };
std::optional<Scale> scale_named(std::string_view name);

struct WholeShopSizes {
  SeedSizes shop;
  InventorySizes stock;
  SalesSeedSizes sales;
  DocumentSeedSizes documents;
  DiarySizes diary;
  NotifySeedSizes messages;
  int64_t audit_rows = 0;
  // Photos attached to repairs, each a data URL of about `photo_chars`
  // characters, as the screens store a reduced camera picture.
  int64_t photos = 0;
  int64_t photo_chars = 0;
};

// The sizes of every seeder at `scale`, each seeder's seed derived from `seed`.
WholeShopSizes whole_shop_sizes(Scale scale, uint64_t seed);

// Told of each stage as it ends: its name and the seconds it took.
using SeedProgress = std::function<void(std::string_view stage, double seconds)>;

// Seeds an empty, migrated database with every area at `sizes`, marks set-up
// complete under a shop name and refreshes the planner's statistics. The
// same sizes give the same rows, the seeded times and today's sales aside.
void seed_whole_shop(DbState& db, const WholeShopSizes& sizes, const SeedProgress& progress = nullptr);

// Writes the whole shop to a new database file at `target`, keyed as the
// program keys its own. The modules write into an unencrypted work file,
// "<target>.partial", on a connection that neither syncs nor journals to
// the disk: a commit there costs a few page writes to the OS instead of
// encrypting every page it touched into the WAL, which made seeding row by
// row through the modules (one transaction per sale, per ticket event, per
// audit row) take minutes. The program's own first open then encrypts the
// finished file with this machine's key, and only then is it renamed to
// `target`, so a run stopped halfway leaves nothing under the real name (the
// next run starts the work file afresh). Refuses a `target` that exists.
// Throws on failure.
void write_seeded_file(const std::filesystem::path& target, const WholeShopSizes& sizes,
                       const SeedProgress& progress = nullptr);

// Rows per seeded table, in the order of seeding ("customers", 20000), ...
std::vector<std::pair<std::string, int64_t>> seeded_counts(DbState& db);

// The ids seed_shop answers, read back from a seeded database: staff,
// customers, items and tickets in id order, the first customer as the busy one.
SeededShop read_seeded_shop(DbState& db);

}  // namespace tavrel::testing

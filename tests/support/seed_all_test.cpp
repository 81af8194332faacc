// tavrel_seed end to end at the small scale: the file it writes opens as the
// program's own database and passes the integrity check, holds every area at
// the sizes asked for with stock, ledger and payments agreeing, is the same
// for the same seed, and never appears under its name half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "settings/settings.h"
#include "support/seed_all.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::count;
using testing::TempDir;

// Runs tavrel_seed with `args` (its messages dropped); its exit status.
int seed_program(const std::vector<std::string>& args) {
  std::string cmd = TAVREL_SEED_BINARY;
  for (const auto& a : args) cmd += " '" + a + "'";
  int status = std::system((cmd + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The seeded rows that carry no clock time, as one text.
std::string rows_of(const fs::path& db_path) {
  sql::Connection c = db::open(db_path);
  return testing::lines_of(c,
                           {"SELECT group_concat(name || phone, ';') FROM customers",
                            "SELECT group_concat(number || status_key || customer_id, ';') FROM tickets",
                            "SELECT group_concat(kind || COALESCE(note, to_status), ';') FROM ticket_events",
                            "SELECT group_concat(number || status || total || COALESCE(customer_id, '-'), ';') "
                            "FROM sales",
                            "SELECT group_concat(description || qty || unit_price, ';') FROM sale_items",
                            "SELECT group_concat(product_id || delta || reason, ';') FROM stock_ledger",
                            "SELECT group_concat(kind || number || total || status, ';') FROM documents",
                            "SELECT group_concat(title || start_at || status, ';') FROM appointments",
                            "SELECT group_concat(recipient || status, ';') FROM messages",
                            "SELECT group_concat(action || entity || COALESCE(entity_id, '-'), ';') FROM audit_log"});
}

TEST(SeedProgram, SmallScaleFillsEveryAreaConsistently) {
  TempDir dir;
  const fs::path file = dir.path / "tavrel.db";
  // A folder as --out gets tavrel.db inside, as the program's data folder holds it.
  ASSERT_EQ(seed_program({"--out", dir.path.string(), "--scale", "small", "--seed", "3"}), 0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.string() + ".partial"));

  const auto z = testing::whole_shop_sizes(testing::Scale::Small, 3);
  DbState db(db::open(file));
  EXPECT_TRUE(settings::get_settings(db).setup_complete);
  db.with_conn([&](sql::Connection& c) {
    EXPECT_EQ(sql::one<std::string>(c, "PRAGMA quick_check").value(), "ok");
    EXPECT_GT(count(c, "SELECT COUNT(*) FROM sqlite_stat1"), 0);  // the planner's statistics came along
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM customers"), z.shop.customers);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM assets"), z.shop.items);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tickets"), z.shop.tickets);
    const int64_t events = count(c, "SELECT COUNT(*) FROM ticket_events");
    EXPECT_GE(events, z.shop.tickets * z.shop.min_events);
    EXPECT_LE(events, z.shop.tickets * z.shop.max_events);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM suppliers"), z.stock.suppliers);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products"), z.stock.products);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM purchase_orders"), z.stock.purchase_orders);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales"), z.sales.sales);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales WHERE created_at >= datetime('now', '-2 days')"), z.sales.today);
    const int64_t lines = count(c, "SELECT COUNT(*) FROM sale_items");
    EXPECT_GE(lines, z.sales.sales * z.sales.lines);
    EXPECT_LE(lines, z.sales.sales * z.sales.max_lines);
    EXPECT_GT(count(c, "SELECT COUNT(*) FROM sale_items WHERE product_id IS NULL"), 0);
    // Each sale has its tenders, fewer only where its total has fewer cents, and none is of 0.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM payments p WHERE p.sale_id = s.id) "
                    "!= min(?1, round(s.total * 100))",
                    z.sales.tenders),
              0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM payments WHERE amount <= 0"), 0);
    // Every sale is paid its total to the cent: the takings by method add up to the sales.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM sales s WHERE round(s.total * 100) != "
                    "(SELECT round(COALESCE(SUM(amount), 0) * 100) FROM payments p WHERE p.sale_id = s.id)"),
              0);
    EXPECT_GT(count(c, "SELECT COUNT(*) FROM sales WHERE tax > 0"), 0);
    // Every stock figure is the sum of its ledger rows, and the stocktake left none below zero.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM products p WHERE p.track_stock = 1 AND abs(p.stock_qty - "
                    "(SELECT COALESCE(SUM(delta), 0) FROM stock_ledger l WHERE l.product_id = p.id)) > 1e-9"),
              0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products WHERE track_stock = 1 AND stock_qty < 0"), 0);
    EXPECT_GT(count(c, "SELECT COUNT(*) FROM stock_ledger WHERE reason = 'sale'"), 0);
    EXPECT_GE(count(c, "SELECT COUNT(*) FROM documents"), z.documents.documents);
    EXPECT_GT(count(c, "SELECT COUNT(*) FROM document_items"), z.documents.documents);
    // What each invoice has been paid is the sum of its payments.
    EXPECT_GT(count(c, "SELECT COUNT(*) FROM document_payments"), 0);
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM documents d WHERE abs(d.amount_paid - "
                    "(SELECT COALESCE(SUM(amount), 0) FROM document_payments p WHERE p.document_id = d.id)) > 0.001"),
              0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM job_templates"), z.documents.templates);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM appointments"), z.diary.appointments);
    EXPECT_GE(count(c, "SELECT COUNT(*) FROM service_reminders"), z.diary.reminders);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM messages"), z.messages.messages);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM messages WHERE status = 'queued'"), 0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM audit_log"), z.audit_rows);
  });
}

TEST(SeedProgram, TheSameSeedWritesTheSameRows) {
  TempDir dir;
  const fs::path a = dir.path / "a.db", b = dir.path / "b.db", other = dir.path / "c.db";
  ASSERT_EQ(seed_program({"--out", a.string(), "--scale", "small", "--seed", "5"}), 0);
  ASSERT_EQ(seed_program({"--out", b.string(), "--scale", "small", "--seed", "5"}), 0);
  ASSERT_EQ(seed_program({"--out", other.string(), "--scale", "small", "--seed", "6"}), 0);
  EXPECT_EQ(rows_of(a), rows_of(b));
  EXPECT_NE(rows_of(a), rows_of(other));
}

TEST(SeedProgram, RefusesBadArgumentsAndNeverReplacesAFile) {
  TempDir dir;
  const fs::path taken = dir.path / "taken.db";
  std::ofstream(taken) << "someone's data";
  const std::string out = (dir.path / "new.db").string();
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--out", taken.string(), "--scale", "small"}, 1},
      {{"--out", out, "--scale", "huge"}, 2},
      {{"--scale", "small"}, 2},
      {{"--out", out}, 2},
      {{"--out", out, "--scale", "small", "--seed", "-4"}, 2},
      {{"--out", out, "--scale", "small", "--seed", "4x"}, 2},
      {{"--out", out, "--scale", "small", "--colour", "red"}, 2},
      {{"--out", out, "--scale"}, 2},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(seed_program(c.args), c.status) << shown;
  }
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone's data");
  EXPECT_FALSE(fs::exists(out));
}

TEST(SeedProgram, AKilledRunLeavesNothingUnderTheNameAndTheNextRunSucceeds) {
  TempDir dir;
  const fs::path file = dir.path / "tavrel.db";
  const fs::path partial = file.string() + ".partial";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    freopen("/dev/null", "w", stderr);
    execl(TAVREL_SEED_BINARY, TAVREL_SEED_BINARY, "--out", file.c_str(), "--scale", "shop", nullptr);
    _exit(127);
  }
  // Killed once the partial file has rows in it, however long the seeder takes to get there (the
  // shop scale writes far more than this); a seeder that ends first is reaped here.
  auto size = [&] {
    std::error_code ec;
    const auto n = fs::file_size(partial, ec);
    return ec ? 0 : n;
  };
  int status = 0;
  bool ended = false;
  while (!ended && size() < 4000000) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the seeder ended before it was killed";
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(file));

  ASSERT_EQ(seed_program({"--out", file.string(), "--scale", "small"}), 0);
  EXPECT_FALSE(fs::exists(partial));
  DbState db(db::open(file));
  db.with_conn([](sql::Connection& c) {
    EXPECT_EQ(sql::one<std::string>(c, "PRAGMA quick_check").value(), "ok");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM customers"),
              testing::whole_shop_sizes(testing::Scale::Small, 1).shop.customers);
  });
}

}  // namespace
}  // namespace tavrel

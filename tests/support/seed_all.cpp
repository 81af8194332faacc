// The whole-shop seeder: the area seeders in the order their rows depend on
// each other, then a stocktake of what the till sold below zero, the audit
// trail, the shop's settings and the statistics.
#include "support/seed_all.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/value_sets.h"
#include "db/db.h"
#include "db/files.h"
#include "inventory/inventory.h"
#include "repairs/attachments.h"
#include "settings/settings.h"
#include "staff/audit.h"
#include "staff/session.h"

namespace tavrel::testing {

namespace {

struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
};

// The shop scale; the others are multiples of it.
WholeShopSizes shop_scale() {
  WholeShopSizes z;
  z.shop.customers = 20000;
  z.shop.items = 30000;
  z.shop.tickets = 50000;
  // 6.5 asked for on average; a status move to the status a ticket already
  // has writes no event, which leaves about six: 300,000 events.
  z.shop.min_events = 4;
  z.shop.max_events = 9;
  z.shop.busy_customer_tickets = 200;
  z.stock.suppliers = 200;
  z.stock.products = 5000;
  z.stock.purchase_orders = 2000;
  z.sales.sales = 100000;
  z.sales.lines = 1;  // 2.5 lines a sale on average: 250,000 lines
  z.sales.max_lines = 4;
  z.sales.custom_share = 0.2;
  z.sales.today = 150;
  z.documents.documents = 10000;
  z.documents.payments = 8000;
  z.documents.templates = 200;
  z.diary.appointments = 5000;
  z.diary.reminders = 5000;
  z.messages.messages = 50000;
  z.audit_rows = 100000;
  return z;
}

void scale_by(WholeShopSizes& z, double f) {
  auto times = [f](int64_t& n) { n = std::max<int64_t>(static_cast<int64_t>(static_cast<double>(n) * f), 1); };
  for (int64_t* n : {&z.shop.customers, &z.shop.items, &z.shop.tickets, &z.shop.busy_customer_tickets,
                     &z.stock.suppliers, &z.stock.products, &z.stock.purchase_orders, &z.sales.sales, &z.sales.today,
                     &z.documents.documents, &z.documents.payments, &z.documents.templates, &z.diary.appointments,
                     &z.diary.reminders, &z.messages.messages, &z.audit_rows})
    times(*n);
}

// Actions the commands write to the trail, with the entity each names.
struct Action {
  std::string_view action, entity;
};
constexpr std::array<Action, 9> kActions = {{
    {"void_sale", "sale"},
    {"delete_customer", "customer"},
    {"merge_customers", "customer"},
    {"update_settings", "settings"},
    {"archive_product", "product"},
    {"delete_document", "document"},
    {"reconcile_payment", "document"},
    {"update_employee", "employee"},
    {"backup_database", "database"},
}};

// Audit rows through the audit module, signed in as the seeded staff in
// turn, then spread over the seeded two years in id order.
void seed_audit(DbState& db, const SeededShop& shop, int64_t rows, uint64_t seed) {
  Rng rng(seed);
  std::vector<SessionState> sessions(shop.employees.size());
  for (size_t i = 0; i < shop.employees.size(); ++i)
    session::set_signed_in(sessions[i], shop.employees[i], i == 0 ? "owner" : "manager", nlohmann::json::object());
  if (sessions.empty()) return;
  const int64_t first = db.with_conn([](sql::Connection& c) {
    return sql::one<int64_t>(c, "SELECT COALESCE(MAX(id), 0) + 1 FROM audit_log").value();
  });
  for (int64_t i = 0; i < rows; ++i) {
    const Action& a = kActions[static_cast<size_t>(rng.below(kActions.size()))];
    std::optional<int64_t> id;
    std::string detail;
    if (a.entity == "customer" && !shop.customers.empty()) {
      id = shop.customers[static_cast<size_t>(rng.below(shop.customers.size()))];
    } else if (a.entity == "employee") {
      id = shop.employees[static_cast<size_t>(rng.below(shop.employees.size()))];
    } else if (a.entity == "database") {
      detail = "/home/shop/backups/tavrel-" + std::to_string(1 + rng.below(700)) + ".db";
    } else if (a.entity != "settings") {
      id = 1 + rng.below(1000);
    }
    audit::record_action(db, sessions[static_cast<size_t>(rng.below(sessions.size()))], a.action, a.entity, id, detail);
  }
  db.with_conn([&](sql::Connection& c) {
    const int64_t step = std::max<int64_t>(2 * 365 * 24 * 3600 / std::max<int64_t>(rows, 1), 1);
    sql::exec(c,
              "UPDATE audit_log SET created_at = datetime('2023-01-01 00:00:00', '+' || ((id - ?1) * ?2) || ' seconds')"
              " WHERE id >= ?1",
              first, step);
  });
}

// Photos of repairs through the attachments module, each on a ticket drawn at
// random: a JPEG data URL as the screens make one (a picture reduced to 1600
// pixels at quality 0.82), its bytes random as a JPEG's look to the engine.
void seed_photos(DbState& db, const SeededShop& shop, int64_t photos, int64_t chars, uint64_t seed) {
  if (photos <= 0 || shop.tickets.empty()) return;
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::string_view kHead = "data:image/jpeg;base64,";
  Rng rng(seed);
  std::string data;
  for (int64_t i = 0; i < photos; ++i) {
    // Sizes vary by a quarter either way, as pictures do.
    const int64_t n = chars * 3 / 4 + rng.below(std::max<int64_t>(chars / 2, 1));
    data.assign(kHead);
    data.reserve(kHead.size() + static_cast<size_t>(n) + 8);
    uint64_t bits = 0;
    for (int64_t k = 0; k < n; ++k) {
      if (k % 10 == 0) bits = rng.g();
      data.push_back(kDigits[bits & 63]);
      bits >>= 6;
    }
    while ((data.size() - kHead.size()) % 4 != 0) data.push_back('=');
    const int64_t ticket = shop.tickets[static_cast<size_t>(rng.below(static_cast<int64_t>(shop.tickets.size())))];
    try {
      attachments::add_attachment(db, std::string(values::attachment_entity_type::ticket), ticket, data, std::nullopt);
    } catch (const AppError&) {
      // That repair holds its fill of pictures: the next one is drawn.
    }
  }
}

// A stocktake of every tracked product the till sold below zero, counted
// back to a shelf's worth through the module's adjustment.
void stocktake(DbState& db, int64_t employee, uint64_t seed) {
  Rng rng(seed);
  auto short_ = db.with_conn([](sql::Connection& c) {
    return sql::collect<int64_t>(c, "SELECT id FROM products WHERE track_stock = 1 AND stock_qty < 0 ORDER BY id");
  });
  for (int64_t id : short_) {
    const double qty = db.with_conn([&](sql::Connection& c) {
                           return sql::one<double>(c, "SELECT stock_qty FROM products WHERE id = ?1", id);
                         }).value_or(0);
    inventory::adjust_stock(db, id, static_cast<double>(rng.below(41)) - qty,
                            std::string(values::stock_reason::stocktake), std::string("Yearly count"), employee);
  }
}

}  // namespace

std::optional<Scale> scale_named(std::string_view name) {
  if (name == "small") return Scale::Small;
  if (name == "shop") return Scale::Shop;
  if (name == "large") return Scale::Large;
  if (name == "decade") return Scale::Decade;
  return std::nullopt;
}

WholeShopSizes whole_shop_sizes(Scale scale, uint64_t seed) {
  WholeShopSizes z = shop_scale();
  if (scale == Scale::Small) scale_by(z, 0.01);
  if (scale == Scale::Large) scale_by(z, 10);
  if (scale == Scale::Decade) {
    // Ten years of the shop's two; its photos bring the file to about 1.5 GB.
    scale_by(z, 5);
    z.photos = 2200;
    z.photo_chars = 400000;
  }
  // Each seeder its own stream, all from the one number.
  z.shop.seed = seed;
  z.stock.seed = seed * 1000 + 1;
  z.sales.seed = seed * 1000 + 2;
  z.documents.seed = seed * 1000 + 3;
  z.diary.seed = seed * 1000 + 4;
  z.messages.seed = seed * 1000 + 5;
  return z;
}

void seed_whole_shop(DbState& db, const WholeShopSizes& sizes, const SeedProgress& progress) {
  auto start = std::chrono::steady_clock::now();
  auto done = [&](std::string_view stage) {
    auto now = std::chrono::steady_clock::now();
    if (progress) progress(stage, std::chrono::duration<double>(now - start).count());
    start = now;
  };
  const SeededShop shop = seed_shop(db, sizes.shop);
  done("customers, items and tickets");
  const SeededInventory stock = seed_inventory(db, shop.employees, sizes.stock);
  done("suppliers, products and purchase orders");
  seed_sales(db, stock.products, shop.customers, shop.employees.front(), sizes.sales);
  done("sales");
  stocktake(db, shop.employees.front(), sizes.stock.seed + 1);
  done("stocktake");
  seed_documents(db, shop, sizes.documents);
  done("quotes and invoices");
  seed_diary(db, shop, sizes.diary);
  done("appointments and reminders");
  seed_messages(db, shop, sizes.messages);
  done("messages");
  seed_audit(db, shop, sizes.audit_rows, sizes.shop.seed * 1000 + 6);
  done("audit trail");
  seed_photos(db, shop, sizes.photos, sizes.photo_chars, sizes.shop.seed * 1000 + 7);
  if (sizes.photos > 0) done("photos");

  ShopSettings s = settings::get_settings(db);
  s.setup_complete = true;
  s.shop_name = "Seeded Repairs";
  s.trade_preset = "computer";
  s.tax_rate = 0.2;
  settings::save_settings(db, s);
  db.with_conn([](sql::Connection& c) { c.exec("ANALYZE"); });
  done("statistics");
}

void write_seeded_file(const std::filesystem::path& target, const WholeShopSizes& sizes, const SeedProgress& progress) {
  namespace fs = std::filesystem;
  if (fs::exists(target)) throw AppError::message(target.string() + " already exists; not replacing it");
  const fs::path partial = target.string() + ".partial";
  const fs::path schema = target.string() + ".schema";
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  db::detail::remove_with_journals(partial);
  db::detail::remove_with_journals(schema);
  // An empty database as the program makes one, copied out unencrypted.
  {
    sql::Connection empty = db::open(schema);
    db::detail::export_to(empty, partial, "", "plain");
  }
  db::detail::remove_with_journals(schema);
  {
    sql::Connection plain = sql::Connection::open(partial.string(), false);
    plain.exec(
        "PRAGMA foreign_keys = ON;\n"
        "PRAGMA journal_mode = MEMORY;\n"
        "PRAGMA synchronous = OFF;\n"
        "PRAGMA locking_mode = EXCLUSIVE;\n"
        "PRAGMA temp_store = MEMORY;\n"
        "PRAGMA cache_size = -16000;");
    DbState db(std::move(plain));
    seed_whole_shop(db, sizes, progress);
  }
  // The program's own first open encrypts a plain file with this machine's key.
  const auto start = std::chrono::steady_clock::now();
  {
    sql::Connection keyed = db::open(partial);
    keyed.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  if (progress) progress("encrypted", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  fs::rename(partial, target);
  db::detail::remove_with_journals(partial);
}

std::vector<std::pair<std::string, int64_t>> seeded_counts(DbState& db) {
  // Table names from this fixed list only.
  static constexpr std::array<std::string_view, 17> kTables = {
      "customers",         "assets",       "tickets",           "ticket_events", "suppliers", "products",
      "purchase_orders",   "sales",        "sale_items",        "stock_ledger",  "documents", "document_items",
      "document_payments", "appointments", "service_reminders", "messages",      "audit_log"};
  return db.with_conn([](sql::Connection& c) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (std::string_view t : kTables)
      out.emplace_back(std::string(t), sql::query_int(c, "SELECT COUNT(*) FROM " + std::string(t)));
    return out;
  });
}

SeededShop read_seeded_shop(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    SeededShop s;
    s.employees = sql::collect<int64_t>(c, "SELECT id FROM employees ORDER BY id");
    s.customers = sql::collect<int64_t>(c, "SELECT id FROM customers ORDER BY id");
    s.items = sql::collect<int64_t>(c, "SELECT id FROM assets ORDER BY id");
    s.tickets = sql::collect<int64_t>(c, "SELECT id FROM tickets ORDER BY id");
    if (!s.customers.empty()) s.busy_customer = s.customers.front();
    return s;
  });
}

}  // namespace tavrel::testing

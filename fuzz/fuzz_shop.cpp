// The fuzzed shop. The pristine shop is built once per process and closed;
// the commands run on a copy of it, and the copy is made again after any
// call that changed a row or a file, so every input starts from the same
// state and a saved input replays alone. Most fuzzed calls fail on their
// arguments or only read, so copies are rare.
#include "fuzz/fuzz_shop.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "db/db.h"
#include "support/seed.h"
#include "support/seed_diary.h"
#include "support/seed_documents.h"
#include "support/seed_inventory.h"
#include "support/seed_notify.h"
#include "support/seed_sales.h"

namespace tavrel::fuzzing {

namespace fs = std::filesystem;

namespace {

// A port nothing listens on: connections are refused at once.
constexpr const char* kClosedPort = "9";

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

Shop::Shop() {
  pristine_ = root_.path / "pristine";
  work_ = root_.path / "work";
  incoming_ = root_.path / "incoming";
  fs::path home = root_.path / "home";
  fs::create_directories(home);
  fs::create_directories(incoming_);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("TAVREL_DATA_DIR", work_.c_str(), 1);
  setenv("TAVREL_CARD_API_BASE", (std::string("http://127.0.0.1:") + kClosedPort + "/v1").c_str(), 1);
  setenv("TAVREL_SMS_API_BASE", (std::string("http://127.0.0.1:") + kClosedPort).c_str(), 1);
  unsetenv("TAVREL_TRACE");
  app_.data_dir = work_;
  build_pristine();
  open_work();
}

void Shop::build_pristine() {
  fs::create_directories(pristine_);
  {
    DbState db(db::open(pristine_ / "tavrel.db"));
    auto shop = testing::seed_shop(db, {.customers = 30, .items = 40, .tickets = 40, .busy_customer_tickets = 8});
    owner_ = shop.employees.front();
    auto stock = testing::seed_inventory(db, shop.employees, {.suppliers = 4, .products = 30, .purchase_orders = 12});
    testing::seed_sales(db, stock.products, shop.customers, owner_, {.sales = 30, .today = 6});
    testing::seed_documents(db, shop, {.documents = 20, .payments = 10, .templates = 4});
    testing::seed_diary(db, shop, {.appointments = 20, .reminders = 20, .days = 30});
    testing::seed_messages(db, shop, {.messages = 20, .busy_ticket_messages = 5});

    // The outside services are switched on, so their commands get as far as
    // the connection, and a backup waits to be restored.
    AppHandle app{pristine_, {}};
    commands::Services s{&db, &session_, &app, &timings_, &window_};
    session::set_signed_in(session_, owner_, "owner", json::object());
    auto must = [&](std::string_view name, const json& args) {
      auto out = commands::dispatch_command(s, name, args);
      if (!out || !out->ok)
        throw std::runtime_error("setting up the shop: " + std::string(name) + ": " + (out ? out->json : "unknown"));
      return json::parse(out->json);
    };
    must("save_notify_config", {{"config",
                                 {{"email_enabled", true},
                                  {"email_from", "shop@example.com"},
                                  {"smtp_host", "127.0.0.1"},
                                  {"smtp_port", std::atoi(kClosedPort)},
                                  {"sms_enabled", true},
                                  {"twilio_sid", "AC0123456789"},
                                  {"twilio_token", "token"},
                                  {"sms_from", "+15550100"}}}});
    must("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", "sk_test_fuzz"}}}});
    fs::path backup = must("backup_database", {{"passphrase", kBackupPassphrase}}).get<std::string>();
    fs::copy_file(backup, incoming_ / "backup.db");
  }
  // A restore is offered these besides the backup.
  write_file(incoming_ / "empty.db", "");
  write_file(incoming_ / "junk.db", std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a'));
  write_file(incoming_ / "notes.txt", "not a database\n");
}

void Shop::open_work() {
  db_.reset();
  fs::remove_all(work_);
  fs::copy(pristine_, work_, fs::copy_options::recursive);
  db_ = std::make_unique<DbState>(db::open(work_ / "tavrel.db"));
  services_ = {db_.get(), &session_, &app_, &timings_, &window_};
  changes_at_open_ = total_changes();
  folder_at_open_ = folder_state();
}

int64_t Shop::total_changes() {
  return db_->with_conn([](sql::Connection& c) { return static_cast<int64_t>(sqlite3_total_changes64(c.handle())); });
}

// Names and sizes of everything in the data folder: a backup, a staged
// restore, a log line or an attachment changes it.
std::string Shop::folder_state() const {
  std::string out;
  for (const auto& e : fs::recursive_directory_iterator(work_)) {
    out += e.path().string();
    if (e.is_regular_file()) out += ":" + std::to_string(e.file_size());
    out += '\n';
  }
  return out;
}

void Shop::confine(std::string_view name, json& args) const {
  if (name != "restore_database" || !args.is_object()) return;
  auto it = args.find("path");
  if (it == args.end() || !it->is_string()) return;
  // Only the last part of the name is kept, and looked for in incoming/.
  *it = (incoming_ / fs::path(it->get<std::string>()).filename()).string();
}

std::optional<commands::Outcome> Shop::call(std::string_view name, const json& args) {
  session::set_signed_in(session_, owner_, "owner", json::object());
  return commands::dispatch_command(services_, name, args);
}

void Shop::settle() {
  if (total_changes() != changes_at_open_ || folder_state() != folder_at_open_) open_work();
}

}  // namespace tavrel::fuzzing

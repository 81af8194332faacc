// The message log and the sender run on the prebuilt shop (20,000 customers,
// 50,000 tickets, 50,000 messages at the shop scale), each beside the bare SQL that answers
// it on the same connection; the sender run sends 25 e-mails to a loopback
// SMTP server (TLS from the first byte, login) beside the same 25 sends and
// statements made directly. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Notify --benchmark_enable_random_interleaving=true
#include <cstdlib>
#include <memory>

#include "bench_twin.h"
#include "notify/notify.h"
#include "support/peer.h"
#include "support/seed_notify.h"
#include "support/test_ca.h"

namespace {

using namespace tavrel;
using bench::json;

// The seeder gives the first ticket the longest message log.
testing::SeededOutbox g_outbox;

bench::SeededShop& shop() {
  static bench::SeededShop s([](bench::SeededShop& s) { g_outbox.busy_ticket = s.seeded.tickets.front(); });
  return s;
}

#define MESSAGE_COLUMNS                                                                                       \
  "SELECT id, customer_id, ticket_id, channel, recipient, subject, body, status, error, created_at, sent_at " \
  "FROM messages "

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, shop().services, name, args, std::forward<Work>(work));
}

void BM_Notify_ListNewest100_Command(benchmark::State& st) {
  bench::command(st, shop().services, "list_messages", json::object());
}
void BM_Notify_ListNewest100_Sql(benchmark::State& st) {
  twin(st, "list_messages", json::object(), [](sql::Connection& c) {
    return bench::step_all(c, MESSAGE_COLUMNS "ORDER BY id DESC LIMIT ?1", int64_t{100});
  });
}
void BM_Notify_ListTicket_Command(benchmark::State& st) {
  bench::command(st, shop().services, "list_messages", {{"ticketId", g_outbox.busy_ticket}, {"limit", 20}});
}
void BM_Notify_ListTicket_Sql(benchmark::State& st) {
  shop();
  twin(st, "list_messages", {{"ticketId", g_outbox.busy_ticket}, {"limit", 20}}, [](sql::Connection& c) {
    return bench::step_all(c, MESSAGE_COLUMNS "WHERE ticket_id = ?1 ORDER BY id DESC LIMIT ?2", g_outbox.busy_ticket,
                           int64_t{20});
  });
}

// The loopback SMTP server with its throw-away CA, trusted through TAVREL_CA_FILE.
struct Mail {
  testing::TestCa ca;
  std::unique_ptr<testing::Peer> server;
  NotifyConfig config;
  Mail() {
    auto cert = ca.server_cert("localhost");
    server = std::make_unique<testing::Peer>(
        "smtp_server.py",
        std::vector<std::string>{"--mode", "tls", "--cert", cert.cert.string(), "--key", cert.key.string()});
    setenv("TAVREL_CA_FILE", ca.ca_file().c_str(), 1);
    config.email_enabled = true;
    config.email_from = "Fixit <shop@fixit.test>";
    config.smtp_host = "localhost";
    config.smtp_port = static_cast<uint16_t>(server->port());
    config.smtp_user = "shop";
    config.smtp_pass = "secret";
    notify::save_config(*shop().db, config);
  }
};
Mail& mail() {
  static Mail m;
  return m;
}

constexpr const char* kSubject = "Ready \u2014 Fixit";
constexpr const char* kBody = "Hi Ann,\n\nYour repair is ready for pickup.\n\nFixit";

void queue_25() {
  for (int i = 0; i < 25; ++i)
    notify::enqueue_message(*shop().db, 1, g_outbox.busy_ticket, "email", "ann@example.com", kSubject, kBody);
}

void BM_Notify_Flush25_Command(benchmark::State& st) {
  mail();
  for (auto _ : st) {
    st.PauseTiming();
    queue_25();
    mail().server->clear_records();
    st.ResumeTiming();
    notify::flush_outbox(*shop().db);
  }
}

// The same batch read, claims, 25 sends and results, without the run around them.
void BM_Notify_Flush25_Bare(benchmark::State& st) {
  Mail& m = mail();
  DbState& db = *shop().db;
  for (auto _ : st) {
    st.PauseTiming();
    queue_25();
    m.server->clear_records();
    st.ResumeTiming();
    std::vector<std::pair<int64_t, std::string>> batch;
    db.with_conn([&](sql::Connection& c) {
      sql::Stmt q(c,
                  "SELECT id, recipient FROM messages WHERE status = 'queued' AND attempts < 6 ORDER BY id LIMIT 25");
      while (q.step()) batch.emplace_back(q.int64(0), q.text(1));
    });
    for (const auto& [id, to] : batch) {
      db.with_conn([&](sql::Connection& c) {
        sql::exec(c, "UPDATE messages SET status = 'sending', attempts = attempts + 1 WHERE id = ?1", id);
      });
      notify::send_email(m.config, to, kSubject, kBody);
      db.with_conn([&](sql::Connection& c) {
        sql::exec(c, "UPDATE messages SET status = 'sent', sent_at = datetime('now'), error = NULL WHERE id = ?1", id);
      });
    }
  }
}

TAVREL_BENCH(BM_Notify_ListNewest100_Command);
TAVREL_BENCH(BM_Notify_ListNewest100_Sql);
TAVREL_BENCH(BM_Notify_ListTicket_Command);
TAVREL_BENCH(BM_Notify_ListTicket_Sql);
BENCHMARK(BM_Notify_Flush25_Command)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Notify_Flush25_Bare)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

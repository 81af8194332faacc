// Outside services that fail, end to end through the program: each failing
// SMTP server, SMS gateway and card-payment service leaves the outbox row or
// the command's answer with the right status and text within the time-out,
// and while a command waits on such a peer the browser host still serves its
// files, the window's side of the bridge is never held, and the next command
// is answered as soon as the waiting one gives up.
//
// The senders' and the card client's time-outs are shortened for the whole
// file; each case also prints how long the command thread was busy.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "notify/notify.h"
#include "pos/payments.h"
#include "staff/employees.h"
#include "support/env_guard.h"
#include "support/peer.h"
#include "support/running_host.h"
#include "support/shell_fixture.h"
#include "support/support.h"
#include "support/test_ca.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::EnvGuard;
using testing::Peer;
using Clock = std::chrono::steady_clock;

constexpr int kSmtpStepMs = 1500, kSmtpTotalMs = 4000, kSmsTotalMs = 2000, kCardTotalMs = 2000;
// What a failing call may take beyond its time-out (process and peer start-up excluded).
constexpr int kSlackMs = 1500;
const std::string kKey = "sk_test_failing_peers";

testing::TestCa& ca() {
  static testing::TestCa* c = new testing::TestCa;
  return *c;
}
const testing::ServerCert& localhost_cert() {
  static testing::ServerCert c = ca().server_cert("localhost");
  return c;
}

Peer smtp(const std::string& mode) {
  return Peer("smtp_server.py",
              {"--mode", mode, "--cert", localhost_cert().cert.string(), "--key", localhost_cert().key.string()});
}

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// "text*" matches every text that starts with "text"; anything else matches only itself.
bool matches(const std::string& got, const std::string& want) {
  if (want.ends_with('*')) return got.starts_with(want.substr(0, want.size() - 1));
  return got == want;
}

// Short waits for every sender and the card client while a test runs.
struct QuickTimeouts {
  notify::Timeouts saved = notify::timeouts();
  EnvGuard env;
  QuickTimeouts() {
    notify::Timeouts t;
    t.smtp_step = std::chrono::milliseconds(kSmtpStepMs);
    t.smtp_total = std::chrono::milliseconds(kSmtpTotalMs);
    t.sms_connect = std::chrono::milliseconds(1500);
    t.sms_total = std::chrono::milliseconds(kSmsTotalMs);
    notify::set_timeouts(t);
    payments::set_request_timeouts(1500, kCardTotalMs);
    env.set("TAVREL_CA_FILE", ca().ca_file().string());
  }
  ~QuickTimeouts() {
    notify::set_timeouts(saved);
    payments::set_request_timeouts(10000, 30000);
  }
};

NotifyConfig mail_config(const Peer& server, bool starttls) {
  NotifyConfig c;
  c.email_enabled = true;
  c.email_from = "Fixit <shop@fixit.test>";
  c.smtp_host = "localhost";
  c.smtp_port = static_cast<uint16_t>(server.port());
  c.smtp_user = "shop";
  c.smtp_pass = "secret";
  c.smtp_starttls = starttls;
  return c;
}

NotifyConfig sms_config() {
  NotifyConfig c;
  c.sms_enabled = true;
  c.twilio_sid = "AC1";
  c.twilio_token = "tok";
  c.sms_from = "+1 999";
  return c;
}

// A shop signed in as its owner, with one customer to write to.
template <typename App>
int64_t open_shop(App& app) {
  int64_t owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
  app.sign_in_as(owner, "owner");
  return app.db->with_conn([](sql::Connection& c) {
    c.exec("INSERT INTO customers (name, phone, email) VALUES ('Ann', '+1 555', 'ann@example.com')");
    return c.last_insert_rowid();
  });
}

struct Row {
  std::string status, error;
  int64_t attempts = 0;
};

Row only_message(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM messages"), 1);
    sql::Stmt s(c, "SELECT status, COALESCE(error, ''), attempts FROM messages");
    EXPECT_TRUE(s.step());
    return Row{s.text(0), s.text(1), s.int64(2)};
  });
}

// ------------------------------------------------------------ the outbox

// A queued notice sent to a failing peer goes back to the queue with the
// sender's text and one attempt counted, and the run ends within the time-out.
TEST(FailingPeers, EachFailedSendLeavesTheMessageQueuedWithTheSendersText) {
  QuickTimeouts quick;
  Peer dropping = smtp("close");
  Peer silent = smtp("silent");
  Peer stalling = smtp("starttls");
  stalling.set_control({{"data_delay", 10}});
  Peer no_starttls = smtp("nostarttls");
  Peer refusing = smtp("refusetls");
  Peer tls = smtp("tls");
  Peer gateway("sms_gateway.py");
  EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());

  struct Case {
    const char* what;
    std::string channel;
    NotifyConfig config;
    json gateway;           // the SMS gateway's answer
    bool trust_ca = true;   // whether the test authority is trusted
    std::string want;       // the row's error ("*" ends a prefix)
    int budget_ms;          // the time-out that bounds the send
  };
  auto on_host = [](NotifyConfig c, const char* host) {
    c.smtp_host = host;
    return c;
  };
  const std::string html = "<html><body><h1>500 Internal Server Error</h1></body></html>";
  Case cases[] = {
      {"SMTP drops the connection in DATA", "email", mail_config(dropping, true), {}, true, "network error: *",
       kSmtpTotalMs},
      {"SMTP never says a word", "email", mail_config(silent, false), {}, true, "network error: *", kSmtpTotalMs},
      {"SMTP never answers the message", "email", mail_config(stalling, true), {}, true, "network error: *",
       kSmtpTotalMs},
      {"SMTP does not offer STARTTLS", "email", mail_config(no_starttls, true), {}, true,
       "tls error: STARTTLS not supported.", kSmtpTotalMs},
      {"SMTP refuses STARTTLS", "email", mail_config(refusing, true), {}, true, "transient error (454): 4.7.0 TLS not available",
       kSmtpTotalMs},
      {"SMTP certificate for another host", "email", on_host(mail_config(tls, false), "127.0.0.1"), {}, true,
       "tls error: *", kSmtpTotalMs},
      {"SMTP certificate of an unknown authority", "email", mail_config(tls, false), {}, false, "tls error: *",
       kSmtpTotalMs},
      {"SMS gateway slower than the time-out", "sms", sms_config(), {{"delay", 6}}, true,
       "Operation timed out after *", kSmsTotalMs},
      {"SMS gateway answers 500", "sms", sms_config(), {{"status", 500}, {"body", R"({"code":20500})"}}, true,
       R"(Twilio 500: {"code":20500})", kSmsTotalMs},
      {"SMS gateway answers an HTML page", "sms", sms_config(),
       {{"status", 500}, {"body", html}, {"content_type", "text/html"}}, true, "Twilio 500: " + html, kSmsTotalMs},
      {"SMS gateway redirects", "sms", sms_config(), {{"status", 302}, {"body", "moved"}}, true, "Twilio 302: moved",
       kSmsTotalMs},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    testing::TestApp app;
    int64_t customer = open_shop(app);
    NotifyConfig cfg = k.config;
    cfg.sms_enabled = true;
    cfg.twilio_sid = "AC1";
    cfg.twilio_token = "tok";
    app.ok("save_notify_config", {{"config", rec::to_value(cfg)}});
    gateway.set_control(k.gateway);
    gateway.clear_records();
    EnvGuard trust;
    if (!k.trust_ca) trust.set("TAVREL_CA_FILE", std::nullopt);
    notify::enqueue_message(*app.db, customer, std::nullopt, k.channel,
                            k.channel == "sms" ? "+1 555" : "ann@example.com", std::nullopt, "Your phone is ready");

    auto started = Clock::now();
    notify::flush_outbox(*app.db);
    int64_t busy = ms_since(started);

    Row row = only_message(*app.db);
    EXPECT_EQ(row.status, "queued");
    EXPECT_EQ(row.attempts, 1);
    EXPECT_TRUE(matches(row.error, k.want)) << row.error;
    EXPECT_LT(busy, k.budget_ms + kSlackMs);
    if (k.channel == "sms") {
      EXPECT_EQ(gateway.records().size(), 1u) << "one request, no redirect followed";
    }
    std::cout << "[outbox] " << k.what << ": " << row.status << ", \"" << row.error << "\", " << busy << " ms\n";
  }
  for (Peer* p : {&dropping, &no_starttls, &refusing, &tls}) EXPECT_TRUE(p->records().empty());
}

// ------------------------------------------------------------ card payments

// Each failing answer of the card-payment service is the command's error,
// exactly, for all three requests, and nothing is written locally.
TEST(FailingPeers, CardCommandsAnswerTheServicesFailureWithinTheTimeOut) {
  QuickTimeouts quick;
  Peer service("card_service.py");
  EnvGuard env;
  env.set("TAVREL_CARD_API_BASE", service.url("/v1"));
  testing::TestApp app;
  open_shop(app);
  app.ok("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", kKey}}}});

  struct Case {
    const char* what;
    json control;
    std::string want;
  } cases[] = {
      {"slower than the time-out", {{"mode", "ok"}, {"delay", 6}}, "Operation timed out after *"},
      {"500 with the service's message", {{"mode", "error500"}}, "Something went wrong on our side."},
      {"500 with an HTML page", {{"mode", "html500"}}, "Stripe error 500"},
      {"502 with an HTML page", {{"mode", "html502"}}, "Stripe error 502"},
      {"a redirect", {{"mode", "redirect"}}, "Stripe error 302"},
  };
  const std::pair<const char*, json> calls[] = {
      {"test_payment_key", json::object()},
      {"check_payment", {{"sessionId", "cs_test_1"}}},
      {"create_checkout", {{"amount", 25.5}, {"currency", "USD"}, {"description", "Repair"}, {"reference", "pos-sale"}}},
  };
  for (const auto& k : cases) {
    service.set_control(k.control);
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(std::string(k.what) + " / " + cmd);
      service.clear_records();
      auto started = Clock::now();
      std::string got = app.err(cmd, args);
      int64_t busy = ms_since(started);
      EXPECT_TRUE(matches(got, k.want)) << got;
      EXPECT_EQ(got.find(kKey), std::string::npos);
      EXPECT_LT(busy, kCardTotalMs + kSlackMs);
      EXPECT_EQ(service.records().size(), 1u) << "one request, no redirect followed";
      std::cout << "[card] " << k.what << " / " << cmd << ": \"" << got << "\", " << busy << " ms\n";
    }
  }
  EXPECT_EQ(app.db->with_conn([](sql::Connection& c) { return sql::query_int(c, "SELECT COUNT(*) FROM card_payments"); }),
            0);
}

// ------------------------------------------------------------ the command thread

// One command over the host's /invoke: the parsed answer, {"ok": ...} or {"err": ...}.
json invoke(const testing::RunningHost& h, const std::string& cmd, const json& args) {
  httplib::Client c = h.client();
  c.set_read_timeout(60, 0);
  auto r = c.Post("/invoke", h.bearer(), json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
  return r ? json::parse(r->body) : json{{"err", "(no answer)"}};
}

// While a command waits on a peer that does not answer: the host serves its
// files at once, a request handed to the bridge from the window's side comes
// back at once, and the commands queued behind it are answered, in order, as
// soon as the waiting one gives up with the peer's failure.
TEST(FailingPeers, AWaitingCommandHoldsOnlyTheCommandThreadAndOnlyUntilItsTimeOut) {
  QuickTimeouts quick;
  Peer stalling = smtp("starttls");
  stalling.set_control({{"data_delay", 10}});
  Peer gateway("sms_gateway.py");
  gateway.set_control({{"silent", true}});
  Peer card("card_service.py");
  card.set_control({{"mode", "silent"}});
  EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());
  env.set("TAVREL_CARD_API_BASE", card.url("/v1"));

  testing::RunningHost h;
  open_shop(h.f.app);
  NotifyConfig cfg = mail_config(stalling, true);
  cfg.sms_enabled = true;
  cfg.twilio_sid = "AC1";
  cfg.twilio_token = "tok";
  h.f.app.ok("save_notify_config", {{"config", rec::to_value(cfg)}});
  h.f.app.ok("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", kKey}}}});

  struct Case {
    const char* what;
    Peer* peer;
    std::string cmd;
    json args;
    std::string want;
    int budget_ms;
  } cases[] = {
      {"SMTP server that never answers the message", &stalling, "send_test_notification",
       {{"channel", "email"}, {"recipient", "ann@example.com"}}, "network error: *", kSmtpTotalMs},
      {"SMS gateway that never answers", &gateway, "send_test_notification",
       {{"channel", "sms"}, {"recipient", "+1 555"}}, "Operation timed out after *", kSmsTotalMs},
      {"card service that never answers", &card, "check_payment", {{"sessionId", "cs_test_1"}},
       "Operation timed out after *", kCardTotalMs},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.peer->clear_records();
    auto started = Clock::now();
    std::promise<Clock::time_point> first_done;
    std::jthread waiting([&] {
      json answer = invoke(h, k.cmd, k.args);
      first_done.set_value(Clock::now());
      ASSERT_TRUE(answer.contains("err")) << answer;
      EXPECT_TRUE(matches(answer["err"].get<std::string>(), k.want)) << answer;
    });
    auto first = first_done.get_future();
    for (int i = 0; i < 500 && k.peer->records().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(k.peer->records().size(), 1u) << "the request never reached the peer";

    // The files come from the host's own threads.
    auto t = Clock::now();
    auto file = h.client().Get("/index.html");
    EXPECT_TRUE(file && file->status == 200);
    EXPECT_LT(ms_since(t), 500);
    // Handing a request to the bridge, as the window's event loop does, does not wait for the command thread.
    auto queued_done = std::make_shared<std::promise<Clock::time_point>>();
    t = Clock::now();
    h.f.bridge->submit("plugin:app|version", json::object(), testing::Caller{}, nullptr,
                       [queued_done](testing::Reply r) {
                         EXPECT_TRUE(r.ok);
                         queued_done->set_value(Clock::now());
                       });
    EXPECT_LT(ms_since(t), 50);
    // A command over the host, sent while the first one waits, is answered right after it.
    json second = invoke(h, "notify_channels", json::object());
    auto second_at = Clock::now();
    EXPECT_EQ(second, json::parse(R"({"ok":{"email_enabled":true,"sms_enabled":true}})"));

    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto first_at = first.get();
    auto queued = queued_done->get_future();
    ASSERT_EQ(queued.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto queued_at = queued.get();
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    const int64_t busy = ms(first_at - started);
    EXPECT_LT(busy, k.budget_ms + kSlackMs);
    // Both later requests waited for the first one (the answers reach their
    // readers on different threads, so only their nearness is compared).
    EXPECT_GT(ms(queued_at - started), 1000);
    EXPECT_GT(ms(second_at - started), 1000);
    EXPECT_LT(std::abs(ms(queued_at - first_at)), 300);
    EXPECT_LT(std::abs(ms(second_at - first_at)), 300);
    std::cout << "[command thread] " << k.what << ": busy " << busy << " ms, the next command answered "
              << ms(second_at - first_at) << " ms after\n";
  }
}

}  // namespace
}  // namespace tavrel

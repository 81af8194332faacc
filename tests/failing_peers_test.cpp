// Outside services that fail, end to end through the program: each failing
// SMTP server, SMS gateway and card-payment service leaves the outbox row or
// the command's answer with the right status and text within the time-out,
// and while a command waits on such a peer every other command is answered at
// once; the ticket commands leave their notices to the sender's own thread.
//
// "At once" is told by order and by share, never by a fixed time, so a busy
// machine slows both sides alike: the other commands are answered before the
// held one, each in a small share of its wait. The times themselves are
// measured by bench/peers_bench.cpp.
//
// The senders' and the card client's time-outs are shortened for the whole
// file; each case also prints how long the command thread was busy.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "db/db.h"
#include "notify/notify.h"
#include "pos/payments.h"
#include "staff/employees.h"
#include "support/env_guard.h"
#include "support/peer.h"
#include "support/running_host.h"
#include "support/shell_fixture.h"
#include "support/support.h"
#include "support/test_ca.h"
#include "workers.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::EnvGuard;
using testing::Peer;
using Clock = std::chrono::steady_clock;

constexpr int kSmtpStepMs = 1500, kSmtpTotalMs = 4000, kSmsTotalMs = 2000, kCardTotalMs = 2000;
// A failing call ends within this many times the time-out that bounds it.
constexpr int kPastTimeOut = 2;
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
  return testing::insert(*app.db,
                         "INSERT INTO customers (name, phone, email) VALUES ('Ann', '+1 555', 'ann@example.com')");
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
    json gateway;          // the SMS gateway's answer
    bool trust_ca = true;  // whether the test authority is trusted
    std::string want;      // the row's error ("*" ends a prefix)
    int budget_ms;         // the time-out that bounds the send
  };
  auto on_host = [](NotifyConfig c, const char* host) {
    c.smtp_host = host;
    return c;
  };
  const std::string html = "<html><body><h1>500 Internal Server Error</h1></body></html>";
  Case cases[] = {
      {"SMTP drops the connection in DATA",
       "email",
       mail_config(dropping, true),
       {},
       true,
       "network error: *",
       kSmtpTotalMs},
      {"SMTP never says a word", "email", mail_config(silent, false), {}, true, "network error: *", kSmtpTotalMs},
      {"SMTP never answers the message",
       "email",
       mail_config(stalling, true),
       {},
       true,
       "network error: *",
       kSmtpTotalMs},
      {"SMTP does not offer STARTTLS",
       "email",
       mail_config(no_starttls, true),
       {},
       true,
       "tls error: STARTTLS not supported.",
       kSmtpTotalMs},
      {"SMTP refuses STARTTLS",
       "email",
       mail_config(refusing, true),
       {},
       true,
       "transient error (454): 4.7.0 TLS not available",
       kSmtpTotalMs},
      {"SMTP certificate for another host",
       "email",
       on_host(mail_config(tls, false), "127.0.0.1"),
       {},
       true,
       "tls error: *",
       kSmtpTotalMs},
      {"SMTP certificate of an unknown authority",
       "email",
       mail_config(tls, false),
       {},
       false,
       "tls error: *",
       kSmtpTotalMs},
      {"SMS gateway slower than the time-out",
       "sms",
       sms_config(),
       {{"delay", 6}},
       true,
       "Operation timed out after *",
       kSmsTotalMs},
      {"SMS gateway answers 500",
       "sms",
       sms_config(),
       {{"status", 500}, {"body", R"({"code":20500})"}},
       true,
       R"(Twilio 500: {"code":20500})",
       kSmsTotalMs},
      {"SMS gateway answers an HTML page",
       "sms",
       sms_config(),
       {{"status", 500}, {"body", html}, {"content_type", "text/html"}},
       true,
       "Twilio 500: " + html,
       kSmsTotalMs},
      {"SMS gateway redirects",
       "sms",
       sms_config(),
       {{"status", 302}, {"body", "moved"}},
       true,
       "Twilio 302: moved",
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
    EXPECT_LT(busy, kPastTimeOut * k.budget_ms);
    if (k.channel == "sms") {
      EXPECT_EQ(gateway.records().size(), 1u) << "one request, no redirect followed";
    }
    std::cout << "[outbox] " << k.what << ": " << row.status << ", \"" << row.error << "\", " << busy << " ms\n";
  }
  for (Peer* p : {&dropping, &no_starttls, &refusing, &tls}) EXPECT_TRUE(p->records().empty());
}

// ------------------------------------------------------------ card payments

// A shop signed in as its owner with card payments on, whose card service is
// the fake of the test, under the short time-outs.
struct CardShop {
  QuickTimeouts quick;
  Peer service{"card_service.py"};
  EnvGuard env;
  testing::TestApp app;
  CardShop() {
    env.set("TAVREL_CARD_API_BASE", service.url("/v1"));
    open_shop(app);
    app.ok("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", kKey}}}});
  }
};

// Each failing answer of the card-payment service is the command's error,
// exactly, for all three requests, and nothing is written locally.
TEST(FailingPeers, CardCommandsAnswerTheServicesFailureWithinTheTimeOut) {
  CardShop shop;
  Peer& service = shop.service;
  testing::TestApp& app = shop.app;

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
      {"create_checkout",
       {{"amount", 25.5}, {"currency", "USD"}, {"description", "Repair"}, {"reference", "pos-sale"}}},
  };
  for (const auto& k : cases) {
    service.set_control(k.control);
    for (const auto& [cmd, args] : calls) {
      SCOPED_TRACE(std::string(k.what) + " / " + cmd);
      service.clear_records();
      auto started = Clock::now();
      std::string got = app.err(cmd, args);
      int64_t busy = ms_since(started);
      // A read of a session that gets no answer says so in the program's words.
      const bool silent_read = std::string(cmd) == "check_payment" && k.want.rfind("Operation timed out", 0) == 0;
      EXPECT_TRUE(matches(got, silent_read ? "The card service didn't answer in *" : k.want)) << got;
      EXPECT_EQ(got.find(kKey), std::string::npos);
      EXPECT_LT(busy, kPastTimeOut * kCardTotalMs);
      EXPECT_EQ(service.records().size(), 1u) << "one request, no redirect followed";
      std::cout << "[card] " << k.what << " / " << cmd << ": \"" << got << "\", " << busy << " ms\n";
    }
  }
  EXPECT_EQ(testing::count(*app.db, "SELECT COUNT(*) FROM card_payments"), 0);
}

// What the card service is sent and what is taken from its answer: a
// currency that is not three letters never reaches it, and a session id or a
// checkout address that could not be used (one that could never be polled,
// one that names a user and password, one too long to hand on) is refused
// with nothing stored, however the service came to send it.
TEST(FailingPeers, CardCheckoutsSendOnlyACurrencyCodeAndKeepOnlyUsableAnswers) {
  CardShop shop;
  Peer& service = shop.service;
  testing::TestApp& app = shop.app;
  auto checkout = [&](const std::string& currency) {
    return app.call("create_checkout",
                    {{"amount", 25.5}, {"currency", currency}, {"description", "Repair"}, {"reference", "pos-sale"}});
  };
  const std::string kNotUnderstood = "The card service's answer was not understood.";
  const std::string address = "https://checkout.example/pay/";
  struct Case {
    const char* what;
    std::string currency;
    json control;
    std::string error;  // "" when the checkout is made and stored
    size_t requests;
  } cases[] = {
      {"a currency with a form field after it", "usd&mode=subscription", json::object(), "That isn't a currency code.",
       0},
      {"5,000 characters of currency", std::string(5000, 'u'), json::object(), "That isn't a currency code.", 0},
      {"two letters", "US", json::object(), "That isn't a currency code.", 0},
      {"a digit", "us1", json::object(), "That isn't a currency code.", 0},
      {"no currency", "", json::object(), "That isn't a currency code.", 0},
      {"a code in capitals", "GBP", json::object(), "", 1},
      {"a session id of 5,000 characters", "usd", {{"checkout_id", std::string(5000, 'c')}}, kNotUnderstood, 1},
      {"a session id of 256 characters", "usd", {{"checkout_id", std::string(256, 'c')}}, kNotUnderstood, 1},
      {"a session id of 255 characters", "usd", {{"checkout_id", std::string(255, 'c')}}, "", 1},
      {"an address with a user and password",
       "usd",
       {{"checkout_url", "https://till:secret@checkout.example/pay/1"}},
       kNotUnderstood,
       1},
      {"an address with a user", "usd", {{"checkout_url", "https://till@checkout.example/pay/1"}}, kNotUnderstood, 1},
      {"an address of 100,000 characters",
       "usd",
       {{"checkout_url", address + std::string(100000 - address.size(), 'p')}},
       kNotUnderstood,
       1},
      {"an address of 2,049 characters",
       "usd",
       {{"checkout_url", address + std::string(2049 - address.size(), 'p')}},
       kNotUnderstood,
       1},
      {"an address of 2,048 characters",
       "usd",
       {{"checkout_url", address + std::string(2048 - address.size(), 'p')}},
       "",
       1},
      {"an @ in the address's path", "usd", {{"checkout_url", "https://checkout.example/pay/a@b"}}, "", 1},
  };
  int64_t stored = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    service.set_control(k.control);
    service.clear_records();
    auto a = checkout(k.currency);
    EXPECT_EQ(service.records().size(), k.requests);
    if (k.error.empty()) {
      ASSERT_TRUE(a.ok) << a.error();
      ++stored;
      std::string id = k.control.value("checkout_id", "");
      if (!id.empty()) {
        EXPECT_EQ(a.value["session_id"], id);
      }
      continue;
    }
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.error(), k.error);
  }
  EXPECT_EQ(testing::count(*app.db, "SELECT COUNT(*) FROM card_payments"), stored);
  EXPECT_EQ(testing::count(*app.db, "SELECT COUNT(*) FROM card_payments WHERE currency = 'gbp'"), 1);
  EXPECT_EQ(testing::count(*app.db, "SELECT MAX(length(session_id)) FROM card_payments"), 255);
  EXPECT_EQ(testing::count(*app.db, "SELECT MAX(length(url)) FROM card_payments"), 2048);
}

// ------------------------------------------------------------ the command thread

// One command over the host's /invoke: the parsed answer, {"ok": ...} or
// {"err": ...}, and how long it took to come.
struct Answer {
  json body;
  int64_t ms = 0;
};
Answer invoke(const testing::RunningHost& h, const std::string& cmd, const json& args) {
  httplib::Client c = h.client();
  c.set_read_timeout(60, 0);
  auto started = Clock::now();
  auto r = c.Post("/invoke", h.bearer(), json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
  return {r ? json::parse(r->body) : json{{"err", "(no answer)"}}, ms_since(started)};
}

// Waits up to `ms` for `done`.
bool eventually(int ms, const std::function<bool()>& done) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Every other command is answered in less than this share of what the
// peer holds a command for.
constexpr int64_t kAtOnceShare = 4;

const json kSale = {
    {"sale",
     {{"items", {{{"description", "Labour"}, {"kind", "service"}, {"qty", 1}, {"unit_price", 20}, {"taxable", false}}}},
      {"payments", {{{"method", "cash"}, {"amount", 20}}}}}}};

// The browser host over a shop with the mail server, the SMS gateway and the
// card service of the test, and the notification sender running.
struct PeeredShop {
  EnvGuard env;
  testing::RunningHost h;
  int64_t customer = 0;
  std::optional<workers::NotificationWorker> sender;

  // `changes` are laid over the notification settings last.
  PeeredShop(const NotifyConfig& mail, const Peer& gateway, const Peer* card, const json& changes = json::object()) {
    env.set("TAVREL_SMS_API_BASE", gateway.url());
    if (card) env.set("TAVREL_CARD_API_BASE", card->url("/v1"));
    customer = open_shop(h.f.app);
    json cfg = rec::to_value(mail);
    cfg["sms_enabled"] = true;
    cfg["twilio_sid"] = "AC1";
    cfg["twilio_token"] = "tok";
    cfg.update(changes);
    h.f.app.ok("save_notify_config", {{"config", cfg}});
    h.f.app.ok("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", kKey}}}});
    sender.emplace(*h.f.app.db);
  }
};

// While a command waits on a peer that says nothing, a read and a sale are
// answered at once, and the waiting command still answers with the peer's
// failure within its time-out.
TEST(FailingPeers, ACommandWaitingOnASilentPeerHoldsUpNoOtherCommand) {
  QuickTimeouts quick;
  Peer mail = smtp("silent");
  Peer gateway("sms_gateway.py");
  gateway.set_control({{"silent", true}});
  Peer card("card_service.py");
  card.set_control({{"mode", "silent"}});
  PeeredShop s(mail_config(mail, false), gateway, &card);
  const int64_t invoice = testing::insert(
      *s.h.f.app.db, "INSERT INTO documents (kind, number, total, status) VALUES ('invoice', 1, 30, 'sent')");
  payments::record_checkout_session(*s.h.f.app.db, "cs_test_9", 3000, "usd", "Repair",
                                    "invoice:" + std::to_string(invoice), "https://pay.example/cs_test_9");

  const json email = {{"channel", "email"}, {"recipient", "ann@example.com"}};
  const json sms = {{"channel", "sms"}, {"recipient", "+1 555"}};
  auto link = [](json to) {
    to["url"] = "https://pay.example/cs_test_9";
    return to;
  };
  const std::string timed_out = "Operation timed out after *";
  struct Case {
    const char* peer_name;
    Peer* peer;
    std::string cmd;
    json args;
    json want;  // {"err": text ("*" ends a prefix)} or {"ok": value}
    int budget_ms;
  } cases[] = {
      {"mail server", &mail, "send_test_notification", email, {{"err", "network error: *"}}, kSmtpTotalMs},
      {"mail server", &mail, "send_payment_link", link(email), {{"err", "network error: *"}}, kSmtpTotalMs},
      {"SMS gateway", &gateway, "send_test_notification", sms, {{"err", timed_out}}, kSmsTotalMs},
      {"SMS gateway", &gateway, "send_payment_link", link(sms), {{"err", timed_out}}, kSmsTotalMs},
      {"card service", &card, "test_payment_key", json::object(), {{"err", timed_out}}, kCardTotalMs},
      {"card service",
       &card,
       "check_payment",
       {{"sessionId", "cs_test_1"}},
       {{"err", "The card service didn't answer in *"}},
       kCardTotalMs},
      {"card service",
       &card,
       "cancel_payment",
       {{"sessionId", "cs_test_9"}},
       {{"err", "The card service didn't answer in *"}},
       kCardTotalMs},
      {"card service",
       &card,
       "create_checkout",
       {{"amount", 25.5}, {"currency", "USD"}, {"description", "Repair"}, {"reference", "pos-sale"}},
       {{"err", timed_out}},
       kCardTotalMs},
      {"card service", &card, "reconcile_document_payments", {{"documentId", invoice}}, {{"ok", 0}}, kCardTotalMs},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.peer_name) + " / " + k.cmd);
    k.peer->clear_records();
    auto waiting = std::async(std::launch::async, [&] { return invoke(s.h, k.cmd, k.args); });
    ASSERT_TRUE(eventually(5000, [&] { return !k.peer->records().empty(); })) << "the request never reached the peer";

    // The files come from the host's own threads; the commands from the bridge.
    auto t = Clock::now();
    auto file = s.h.client().Get("/index.html");
    EXPECT_TRUE(file && file->status == 200);
    const int64_t file_ms = ms_since(t);
    Answer read = invoke(s.h, "get_settings", json::object());
    Answer sale = invoke(s.h, "create_sale", kSale);
    EXPECT_TRUE(read.body.contains("ok")) << read.body;
    EXPECT_TRUE(sale.body.contains("ok")) << sale.body;
    // Answered before the held command, which is still waiting.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the peer's silence did not hold the command";

    Answer held = waiting.get();
    if (k.want.contains("err")) {
      ASSERT_TRUE(held.body.contains("err")) << held.body;
      EXPECT_TRUE(matches(held.body["err"].get<std::string>(), k.want["err"].get<std::string>())) << held.body;
    } else {
      EXPECT_EQ(held.body, k.want);
    }
    EXPECT_LT(held.ms, kPastTimeOut * k.budget_ms);
    // And in a small share of the held command's wait.
    for (const auto& [what, ms] : {std::pair{"a file", file_ms}, {"a read", read.ms}, {"a sale", sale.ms}})
      EXPECT_LT(ms * kAtOnceShare, held.ms) << what << " took " << ms << " ms";
    std::cout << "[silent " << k.peer_name << "] " << k.cmd << " answered after " << held.ms
              << " ms; meanwhile a file took " << file_ms << " ms, a read " << read.ms << " ms and a sale " << sale.ms
              << " ms\n";
  }
  EXPECT_EQ(testing::count(*s.h.f.app.db, "SELECT COUNT(*) FROM card_payments WHERE status = 'pending'"), 1);
}

// The ticket commands that notify the customer answer as soon as the ticket
// and the queued notice are stored, whatever the peer does; the sender sends
// each notice on its own thread, once, when the peer answers.
TEST(FailingPeers, TicketCommandsAnswerAtOnceAndTheSenderSendsEachNoticeOnce) {
  QuickTimeouts quick;
  struct Case {
    const char* what;
    std::string mode;  // the SMTP server's, or "sms"
    json control;
    std::string want;  // the first notice's error once tried; empty: every notice sent
    int64_t hold_ms;   // how long one send holds whoever waits for it
  } cases[] = {
      {"mail server that says nothing", "silent", json::object(), "network error: *", kSmtpStepMs},
      {"mail server that holds each message a second", "starttls", {{"data_delay", 1.0}}, "", 1000},
      {"SMS gateway that says nothing", "sms", {{"silent", true}}, "Operation timed out after *", kSmsTotalMs},
      {"SMS gateway that holds each request a second", "sms", {{"delay", 1.0}}, "", 1000},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const bool by_sms = k.mode == "sms";
    Peer mail = smtp(by_sms ? "starttls" : k.mode);
    Peer gateway("sms_gateway.py");
    Peer& peer = by_sms ? gateway : mail;
    peer.set_control(k.control);
    // E-mail alone for the mail server, or the automatic notices would go by SMS.
    PeeredShop s(mail_config(mail, k.mode == "starttls"), gateway, nullptr,
                 {{"sms_enabled", by_sms}, {"auto_notify_received", true}, {"auto_notify_ready", true}});
    const std::string channel = by_sms ? "sms" : "email";

    Answer created = invoke(s.h, "create_ticket", {{"input", {{"customer_id", s.customer}}}});
    ASSERT_TRUE(created.body.contains("ok")) << created.body;
    const int64_t ticket = created.body["ok"].get<int64_t>();
    std::vector<std::pair<std::string, Answer>> answers = {{"create_ticket", created}};
    answers.emplace_back("set_ticket_status",
                         invoke(s.h, "set_ticket_status", {{"ticketId", ticket}, {"statusKey", "ready"}}));
    for (int i = 0; i < 3; ++i)
      answers.emplace_back("notify_ticket", invoke(s.h, "notify_ticket",
                                                   {{"ticketId", ticket}, {"channel", channel}, {"event", "ready"}}));
    answers.emplace_back("get_settings", invoke(s.h, "get_settings", json::object()));
    for (const auto& [cmd, a] : answers) {
      EXPECT_EQ(a.body.contains("ok"), true) << cmd << ": " << a.body;
      // A command that waited for a send would take at least the send's
      // hold; each takes less than half of it.
      EXPECT_LT(2 * a.ms, k.hold_ms) << cmd;
      std::cout << "[" << k.what << "] " << cmd << " answered after " << a.ms << " ms\n";
    }

    auto messages = [&] { return notify::list_messages(*s.h.f.app.db, ticket, 100); };
    ASSERT_EQ(messages().size(), 5u);
    if (k.want.empty()) {
      ASSERT_TRUE(eventually(20000, [&] {
        auto m = messages();
        return std::all_of(m.begin(), m.end(), [](const MessageEntry& e) { return e.status == "sent"; });
      })) << "not every notice was sent";
      s.sender.reset();
      EXPECT_EQ(peer.records().size(), 5u) << "each notice reached the peer once";
      EXPECT_EQ(testing::count(*s.h.f.app.db, "SELECT COUNT(*) FROM messages WHERE attempts = 1"), 5);
    } else {
      ASSERT_TRUE(eventually(10000, [&] { return messages().back().error.has_value(); }));
      EXPECT_TRUE(matches(*messages().back().error, k.want)) << *messages().back().error;
      // Refused from now on, so the sender's run ends soon.
      peer.stop();
      s.sender.reset();
      for (const auto& m : messages()) EXPECT_TRUE(m.status == "queued" || m.status == "failed") << m.status;
    }
  }
}

// ------------------------------------------------------------ a restore while writes wait on a peer

const std::string kRestoreWaiting = "A restore is waiting for Tavrel to restart.";
const std::string kRestorePreparing = "A restore is being prepared; try again in a moment.";

std::string error_of(const Answer& a) { return a.body.contains("err") ? a.body["err"].get<std::string>() : ""; }

// Whether writes are shut for a restore: a write without its arguments meets that refusal
// before it reads them, and otherwise fails on them, writing nothing.
// While the restore is prepared, and once it is staged, the refusal says which.
bool writes_shut(const testing::RunningHost& h, const std::string& refusal = kRestoreWaiting) {
  return error_of(invoke(h, "create_customer", json::object())) == refusal;
}

// Long time-outs for every peer: in these tests a request ends when the peer is let go.
struct HeldTimeouts : QuickTimeouts {
  HeldTimeouts() {
    notify::Timeouts t = notify::timeouts();
    t.smtp_step = t.smtp_total = t.sms_connect = t.sms_total = std::chrono::milliseconds(60000);
    notify::set_timeouts(t);
    payments::set_request_timeouts(60000, 60000);
  }
};

// One command over the host on a thread of its own, with its answer's place among the answers
// that `order` counts.
struct Placed {
  Answer answer;
  int place = 0;
};
std::future<Placed> invoke_beside(const testing::RunningHost& h, std::atomic<int>& order, std::string cmd, json args) {
  return std::async(std::launch::async, [&h, &order, cmd = std::move(cmd), args = std::move(args)] {
    Answer a = invoke(h, cmd, args);
    return Placed{std::move(a), ++order};
  });
}
bool answered(std::future<Placed>& f) { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

std::filesystem::path pending_restore(testing::RunningHost& h) {
  return db::pending_restore_path(h.f.app.dir.path / "tavrel.db");
}

// A command that writes and waits on the card service or the mail server when a restore is asked
// for answers first, and the restore is staged only then: while it waits, a new write is refused,
// reads answer and nothing is staged.
TEST(FailingPeers, ARestoreIsStagedOnlyOnceTheWritesWaitingOnAPeerHaveAnswered) {
  HeldTimeouts held;
  Peer mail = smtp("starttls");
  Peer gateway("sms_gateway.py");
  Peer card("card_service.py");
  const json paid = {{"cs_test_9", {{"payment_status", "paid"}, {"status", "complete"}}}};
  struct Case {
    std::string cmd;
    Peer* peer;
    json args;
    json control;  // the peer's answer once let go
    json want;     // the command's answer, when it is a value
  } cases[] = {
      {"create_checkout",
       &card,
       {{"amount", 25.5}, {"currency", "USD"}, {"description", "Repair"}, {"reference", "pos-sale"}},
       {{"checkout_id", "cs_test_new"}},
       nullptr},
      {"check_payment", &card, {{"sessionId", "cs_test_9"}}, {{"sessions", paid}}, "paid"},
      {"send_payment_link",
       &mail,
       {{"channel", "email"}, {"recipient", "ann@example.com"}, {"url", "https://pay.example/cs_test_9"}},
       json::object(),
       nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.cmd);
    PeeredShop s(mail_config(mail, true), gateway, &card);
    testing::TestApp& app = s.h.f.app;
    payments::record_checkout_session(*app.db, "cs_test_9", 3000, "usd", "Repair", "pos-sale",
                                      "https://pay.example/cs_test_9");
    const std::string backup = app.ok("backup_database", {{"passphrase", "restore-pass"}}).get<std::string>();
    json control = k.control;
    control["hold"] = true;
    k.peer->set_control(control);
    k.peer->clear_records();

    std::atomic<int> order{0};
    auto command = invoke_beside(s.h, order, k.cmd, k.args);
    ASSERT_TRUE(eventually(10000, [&] { return !k.peer->records().empty(); })) << "the request never reached the peer";
    auto restore = invoke_beside(s.h, order, "restore_database", {{"path", backup}, {"passphrase", "restore-pass"}});
    ASSERT_TRUE(eventually(10000, [&] { return writes_shut(s.h, kRestorePreparing) || answered(restore); }));
    if (answered(restore)) ADD_FAILURE() << "the restore answered while " << k.cmd << " waited on its peer";
    EXPECT_FALSE(std::filesystem::exists(pending_restore(s.h)));
    EXPECT_TRUE(invoke(s.h, "get_settings", json::object()).body.contains("ok"));
    EXPECT_TRUE(invoke(s.h, "list_payments", json::object()).body.contains("ok"));

    control.erase("hold");
    k.peer->set_control(control);
    Placed done = command.get();
    Placed restored = restore.get();
    ASSERT_TRUE(done.answer.body.contains("ok")) << done.answer.body;
    if (!k.want.is_null()) {
      EXPECT_EQ(done.answer.body["ok"], k.want);
    }
    EXPECT_EQ(restored.answer.body, json({{"ok", nullptr}}));
    EXPECT_LT(done.place, restored.place) << "the restore answered before " << k.cmd;
    EXPECT_TRUE(std::filesystem::exists(pending_restore(s.h)));
    EXPECT_TRUE(writes_shut(s.h));
  }
}

// A write that is still waiting on its peer when the restore's wait is over makes the restore
// refuse with a text that says why; writes go on as before, and once the write has answered the
// restore asked again is staged.
TEST(FailingPeers, ARestoreRefusesWhenAWriteOutlastsItsWaitAndWritesGoOn) {
  HeldTimeouts held;
  struct ShortWait {
    std::chrono::milliseconds saved = db::restore_wait();
    ShortWait() { db::set_restore_wait(std::chrono::milliseconds(50)); }
    ~ShortWait() { db::set_restore_wait(saved); }
  } wait;
  Peer mail = smtp("starttls");
  Peer gateway("sms_gateway.py");
  Peer card("card_service.py");
  PeeredShop s(mail_config(mail, true), gateway, &card);
  const std::string backup = s.h.f.app.ok("backup_database", {{"passphrase", "restore-pass"}}).get<std::string>();
  const json restore = {{"path", backup}, {"passphrase", "restore-pass"}};
  card.set_control({{"hold", true}});

  std::atomic<int> order{0};
  auto command =
      invoke_beside(s.h, order, "create_checkout",
                    {{"amount", 25.5}, {"currency", "USD"}, {"description", "Repair"}, {"reference", "pos-sale"}});
  ASSERT_TRUE(eventually(10000, [&] { return !card.records().empty(); })) << "the request never reached the peer";
  EXPECT_EQ(error_of(invoke(s.h, "restore_database", restore)),
            "Other work is still being saved (a card payment or a message can wait a while for its service), so the "
            "backup wasn't restored. Try again in a minute.");
  EXPECT_FALSE(std::filesystem::exists(pending_restore(s.h)));
  EXPECT_FALSE(writes_shut(s.h));
  EXPECT_TRUE(invoke(s.h, "create_customer", {{"input", {{"name", "Bea"}}}}).body.contains("ok"));

  card.set_control(json::object());
  EXPECT_TRUE(command.get().answer.body.contains("ok"));
  EXPECT_EQ(invoke(s.h, "restore_database", restore).body, json({{"ok", nullptr}}));
  EXPECT_TRUE(std::filesystem::exists(pending_restore(s.h)));
}

// A notice being sent when a restore is asked for is sent, and its outcome stored, before the
// restore is staged; from then on the sender sends nothing more until the restart.
TEST(FailingPeers, ARestoreWaitsForTheNoticeBeingSentAndThenTheSenderSendsNothing) {
  HeldTimeouts held;
  Peer mail = smtp("starttls");
  Peer gateway("sms_gateway.py");
  PeeredShop s(mail_config(mail, true), gateway, nullptr, {{"sms_enabled", false}});
  testing::TestApp& app = s.h.f.app;
  const std::string backup = app.ok("backup_database", {{"passphrase", "restore-pass"}}).get<std::string>();
  mail.set_control({{"hold", true}});
  for (const char* subject : {"First", "Second"})
    notify::enqueue_message(*app.db, s.customer, std::nullopt, "email", "ann@example.com", std::string(subject),
                            "Your phone is ready");
  auto outbox = [&] {
    return app.db->with_conn([](sql::Connection& c) {
      std::vector<std::pair<std::string, int64_t>> out;
      sql::Stmt q(c, "SELECT status, attempts FROM messages ORDER BY id");
      while (q.step()) out.emplace_back(q.text(0), q.int64(1));
      return out;
    });
  };
  using Outbox = std::vector<std::pair<std::string, int64_t>>;

  notify::wake_sender();
  ASSERT_TRUE(eventually(10000, [&] { return !mail.records().empty(); }))
      << "the first notice never reached the server";
  std::atomic<int> order{0};
  auto restore = invoke_beside(s.h, order, "restore_database", {{"path", backup}, {"passphrase", "restore-pass"}});
  ASSERT_TRUE(eventually(10000, [&] { return writes_shut(s.h, kRestorePreparing) || answered(restore); }));
  if (answered(restore)) ADD_FAILURE() << "the restore answered while a notice was being sent";
  EXPECT_FALSE(std::filesystem::exists(pending_restore(s.h)));

  mail.set_control(json::object());
  EXPECT_EQ(restore.get().answer.body, json({{"ok", nullptr}}));
  EXPECT_EQ(outbox(), (Outbox{{"sent", 1}, {"queued", 0}}));
  // Paused until the restart: a round now, woken or not, sends nothing.
  notify::wake_sender();
  workers::notification_cycle(*app.db);
  s.sender.reset();
  EXPECT_EQ(outbox(), (Outbox{{"sent", 1}, {"queued", 0}}));
  ASSERT_EQ(mail.records().size(), 1u);
  EXPECT_EQ(mail.records()[0]["subject"], "First");
}

}  // namespace
}  // namespace tavrel

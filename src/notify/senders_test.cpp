// The e-mail and SMS senders against real loopback peers: aiosmtpd in both
// TLS modes with a login required, servers that drop the connection in DATA
// or never answer, a throw-away CA for the certificates, and the fake SMS
// gateway that records each request.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "notify/notify.h"
#include "notify/phone_numbers.h"
#include "settings/settings.h"
#include "staff/employees.h"
#include "support/env_guard.h"
#include "support/peer.h"
#include "support/support.h"
#include "support/test_ca.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::EnvGuard;
using testing::Peer;
using testing::TestCa;

// One CA for the whole file: making keys takes a moment.
TestCa& ca() {
  static TestCa* c = new TestCa;
  return *c;
}
const testing::ServerCert& localhost_cert() {
  static testing::ServerCert c = ca().server_cert("localhost");
  return c;
}

Peer smtp(const std::string& mode, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> a = {
      "--mode", mode, "--cert", localhost_cert().cert.string(), "--key", localhost_cert().key.string()};
  a.insert(a.end(), extra.begin(), extra.end());
  return Peer("smtp_server.py", a);
}

NotifyConfig mail_config(int port, bool starttls) {
  NotifyConfig c;
  c.email_enabled = true;
  c.email_from = "Fixit Repairs <shop@fixit.test>";
  c.smtp_host = "localhost";
  c.smtp_port = static_cast<uint16_t>(port);
  c.smtp_user = "shop";
  c.smtp_pass = "secret";
  c.smtp_starttls = starttls;
  return c;
}

// The failure text of one send, or "" on success.
std::string send_mail(const NotifyConfig& c, const std::string& to = "ann@example.com",
                      const std::string& subject = "Hello", const std::string& body = "Body") {
  try {
    notify::send_email(c, to, subject, body);
    return "";
  } catch (const AppError& e) {
    return e.display();
  }
}

// Short waits so the unresponsive peers fail quickly.
struct QuickTimeouts {
  notify::Timeouts saved = notify::timeouts();
  QuickTimeouts() {
    notify::Timeouts t;
    t.smtp_step = std::chrono::milliseconds(1500);
    t.smtp_total = std::chrono::milliseconds(4000);
    t.sms_connect = std::chrono::milliseconds(1500);
    t.sms_total = std::chrono::milliseconds(2000);
    notify::set_timeouts(t);
  }
  ~QuickTimeouts() { notify::set_timeouts(saved); }
};

struct Trusted {
  EnvGuard env;
  Trusted() { env.set("TAVREL_CA_FILE", ca().ca_file().string()); }
};

TEST(EmailSender, DeliversInBothTlsModesWithTheLogin) {
  Trusted trust;
  struct Case {
    const char* mode;
    bool starttls;
    const char* mechanisms;
    const char* used;
  } cases[] = {
      {"starttls", true, "PLAIN LOGIN", "PLAIN"},
      {"tls", false, "PLAIN LOGIN", "PLAIN"},
      {"starttls", true, "LOGIN", "LOGIN"},
      {"tls", false, "CRAM-MD5 LOGIN", "LOGIN"},
  };
  for (const auto& c : cases) {
    Peer server = smtp(c.mode, {"--mechanisms", c.mechanisms});
    EXPECT_EQ(send_mail(mail_config(server.port(), c.starttls)), "") << c.mode << " " << c.mechanisms;
    auto seen = server.records();
    ASSERT_EQ(seen.size(), 1u) << c.mode;
    EXPECT_EQ(seen[0]["mechanism"], c.used);
    EXPECT_EQ(seen[0]["user"], "shop");
    EXPECT_EQ(seen[0]["mail_from"], "shop@fixit.test");
    EXPECT_EQ(seen[0]["rcpt_tos"], json::array({"ann@example.com"}));
    EXPECT_EQ(seen[0]["ehlo"], "[127.0.0.1]");
    EXPECT_EQ(seen[0]["from_name"], "Fixit Repairs");
    EXPECT_EQ(seen[0]["from_addr"], "shop@fixit.test");
  }
}

TEST(EmailSender, HeadersAreSanitisedAndTheBodyArrivesIntact) {
  Trusted trust;
  Peer server = smtp("starttls");
  NotifyConfig c = mail_config(server.port(), true);
  c.email_from = "Caf\u00e9 \"Fix\" <shop@fixit.test>";
  struct Case {
    std::string to, subject, body;
    std::string want_subject, want_body, want_encoding;
  } cases[] = {
      {"Ann <ann@example.com>", "Your phone is ready \u2014 Fixit", "Hi Ann,\n\nGr\u00fc\u00dfe \u2014 ready.\nFixit",
       "Your phone is ready \u2014 Fixit", "Hi Ann,\r\n\r\nGr\u00fc\u00dfe \u2014 ready.\r\nFixit", "base64"},
      {"ann@example.com", "Hi\r\nBcc: evil@example.com", "a\nb\rc\r\n.d\n", "Hi  Bcc: evil@example.com",
       "a\r\nb\r\nc\r\n.d", "7bit"},
      {"ann@example.com", "", "x", "", "x", "7bit"},
  };
  for (const auto& k : cases) {
    server.clear_records();
    ASSERT_EQ(send_mail(c, k.to, k.subject, k.body), "") << k.subject;
    auto seen = server.records();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["subject"], k.want_subject);
    std::string body = seen[0]["body"];
    while (body.ends_with("\r\n")) body.resize(body.size() - 2);
    EXPECT_EQ(body, k.want_body);
    EXPECT_EQ(seen[0]["encoding"], k.want_encoding);
    EXPECT_EQ(seen[0]["from_name"], "Caf\u00e9 \"Fix\"");
    EXPECT_EQ(seen[0]["from_addr"], "shop@fixit.test");
    EXPECT_EQ(seen[0]["rcpt_tos"], json::array({"ann@example.com"}));
    for (const auto& h : seen[0]["headers"]) EXPECT_NE(h, "bcc");
    // Every line end on the wire is CRLF.
    std::string raw = seen[0]["data"];
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\n') {
        EXPECT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
      }
    }
  }
}

// The header lines of a message as sent, unfolded nowhere.
std::vector<std::string> header_lines(const std::string& data) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find("\r\n", at);
    if (end == std::string::npos || end == at) break;  // the empty line ends the headers
    lines.push_back(data.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  while (n--) out += s;
  return out;
}

// Long subjects and names are folded to lines of 78 characters that a server
// takes and a reader unfolds to the text as written, encoded words cut
// between whole characters; every message has its own Message-ID at the
// sender's domain.
TEST(EmailSender, LongHeadersAreFoldedAndEveryMessageHasItsOwnId) {
  Trusted trust;
  Peer server = smtp("starttls");
  const std::string words = repeat("Your repair is ready ", 100).substr(0, 1999) + ".";  // 2,000 characters
  struct Case {
    const char* what;
    std::string from_name, subject;
  } cases[] = {
      {"words", "Fixit Repairs", words},
      {"one unbroken word", "Fixit Repairs", std::string(2000, 'x')},
      {"accents and dashes", "Fixit Repairs", repeat("Gr\u00fc\u00dfe \u2014 fertig. ", 100)},
      {"characters of three bytes across the cuts", "Fixit Repairs", "a" + repeat("\u20ac", 700)},
      {"characters of four bytes", "Fixit Repairs", repeat("ab\U0001F527", 300)},
      {"a long quoted name", repeat("Fixit, the repair shop, ", 6) + "Fixit", "Hello"},
      {"a long name in accents", repeat("Caf\u00e9 R\u00e9parations ", 6) + "Fixit", "Hello"},
      {"short", "Fixit Repairs", "Ready"},
  };
  std::set<std::string> ids;
  for (const auto& k : cases) {
    server.clear_records();
    NotifyConfig c = mail_config(server.port(), true);
    c.email_from = "\"" + k.from_name + "\" <shop@fixit.test>";
    ASSERT_EQ(send_mail(c, k.from_name + " <ann@example.com>", k.subject), "") << k.what;
    auto seen = server.records();
    ASSERT_EQ(seen.size(), 1u) << k.what;
    EXPECT_EQ(seen[0]["subject"], k.subject) << k.what;
    EXPECT_EQ(seen[0]["from_name"], k.from_name) << k.what;
    EXPECT_EQ(seen[0]["from_addr"], "shop@fixit.test") << k.what;
    EXPECT_EQ(seen[0]["rcpt_tos"], json::array({"ann@example.com"})) << k.what;
    const std::string data = seen[0]["data"];
    for (const auto& line : header_lines(data)) EXPECT_LE(line.size(), 78u) << k.what << ": " << line;
    ASSERT_TRUE(seen[0]["message_id"].is_string()) << k.what;
    const std::string id = seen[0]["message_id"];
    EXPECT_TRUE(id.starts_with("<") && id.ends_with("@fixit.test>") && id.size() > 20) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), std::size(cases)) << "a Message-ID was used twice";
}

TEST(EmailSender, RefusalsAndFailuresAreTheClientsTexts) {
  Trusted trust;
  QuickTimeouts quick;
  Peer starttls = smtp("starttls");
  Peer tls = smtp("tls");
  Peer only_cram = smtp("tls", {"--mechanisms", "CRAM-MD5"});
  Peer dropping = smtp("close");
  Peer silent = smtp("silent");
  Peer busy = smtp("starttls");
  busy.set_control({{"data_reply", "451 4.3.0 Try again later"}});

  auto with = [](NotifyConfig c, auto change) {
    change(c);
    return c;
  };
  struct Case {
    const char* what;
    NotifyConfig config;
    std::string to;
    std::string want;  // the whole text, or its start when it ends in "*"
  } cases[] = {
      {"switched off", with(mail_config(starttls.port(), true), [](auto& c) { c.email_enabled = false; }),
       "ann@example.com", "email not configured"},
      {"no host", with(mail_config(starttls.port(), true), [](auto& c) { c.smtp_host = ""; }), "ann@example.com",
       "email not configured"},
      {"empty From", with(mail_config(starttls.port(), true), [](auto& c) { c.email_from = ""; }), "ann@example.com",
       "bad From address"},
      {"From with a line break", with(mail_config(starttls.port(), true), [](auto& c) { c.email_from = "a@b.c\r\n"; }),
       "ann@example.com", "bad From address"},
      {"a phone number", mail_config(starttls.port(), true), "+44 7700 900123", "bad recipient address"},
      {"two recipients", mail_config(starttls.port(), true), "a@b.c, d@e.f", "bad recipient address"},
      {"recipient with a line break", mail_config(starttls.port(), true), "ann@example.com\nBcc: x@y.z",
       "bad recipient address"},
      {"wrong password", with(mail_config(starttls.port(), true), [](auto& c) { c.smtp_pass = "nope"; }),
       "ann@example.com", "permanent error (535): 5.7.8 Authentication credentials invalid"},
      {"empty login", with(mail_config(tls.port(), false), [](auto& c) { c.smtp_user = c.smtp_pass = ""; }),
       "ann@example.com", "permanent error (*"},
      {"no usable mechanism", mail_config(only_cram.port(), false), "ann@example.com",
       "internal client error: No compatible authentication mechanism was found"},
      {"DATA refused for now", mail_config(busy.port(), true), "ann@example.com",
       "transient error (451): 4.3.0 Try again later"},
      {"TLS asked of a STARTTLS port", mail_config(starttls.port(), false), "ann@example.com", "*"},
      {"STARTTLS asked of a TLS port", mail_config(tls.port(), true), "ann@example.com", "*"},
      {"the wrong host name", with(mail_config(tls.port(), false), [](auto& c) { c.smtp_host = "127.0.0.1"; }),
       "ann@example.com", "tls error: *"},
      {"dropped in DATA", mail_config(dropping.port(), true), "ann@example.com", "network error: *"},
      {"never answers", mail_config(silent.port(), false), "ann@example.com", "network error: *"},
      {"a host with a path", with(mail_config(tls.port(), false), [](auto& c) { c.smtp_host = "localhost/x"; }),
       "ann@example.com", "Connection error: *"},
      {"a host with a user", with(mail_config(tls.port(), false), [](auto& c) { c.smtp_host = "u@localhost"; }),
       "ann@example.com", "Connection error: *"},
  };
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    std::string got = send_mail(c.config, c.to);
    if (c.want.ends_with("*"))
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 1)) && !got.empty()) << c.what << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6)) << c.what;
  }
  for (Peer* p : {&starttls, &tls, &only_cram, &dropping}) EXPECT_TRUE(p->records().empty());
  EXPECT_EQ(busy.records().size(), 1u);
}

TEST(EmailSender, AnUnknownAuthorityIsRefused) {
  Peer server = smtp("tls");
  EnvGuard env;
  env.set("TAVREL_CA_FILE", std::nullopt);
  std::string got = send_mail(mail_config(server.port(), false));
  EXPECT_TRUE(got.starts_with("tls error: ")) << got;
  EXPECT_TRUE(server.records().empty());
}

TEST(EmailSender, TheOutboxSendsThroughTheServerAndTheTestMessageTooTheSubjectDefaultsToEmpty) {
  Trusted trust;
  Peer server = smtp("tls");
  testing::TestApp app;
  int64_t owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
  app.sign_in_as(owner, "owner");
  app.ok("save_notify_config", {{"config", rec::to_value(mail_config(server.port(), false))}});
  app.db->with_conn(
      [](sql::Connection& c) { c.exec("INSERT INTO customers (name, email) VALUES ('Ann', 'ann@example.com')"); });
  notify::enqueue_message(*app.db, 1, std::nullopt, "email", "ann@example.com", std::nullopt, "no subject");
  notify::flush_outbox(*app.db);
  auto msgs = notify::list_messages(*app.db, std::nullopt, 10);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].status, "sent");
  EXPECT_TRUE(msgs[0].sent_at);

  app.ok("send_test_notification", {{"channel", "email"}, {"recipient", "ann@example.com"}});
  auto seen = server.records();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["subject"], "");
  EXPECT_EQ(seen[0]["body"], "no subject\r\n");
  EXPECT_EQ(seen[1]["subject"], "Test \u2014 your shop");
  EXPECT_TRUE(
      seen[1]["body"].get<std::string>().starts_with("Test message from your shop \u2014 notifications are working."));
}

TEST(EmailSender, APaymentLinkGoesOutAtOnceOnEitherChannel) {
  Trusted trust;
  Peer server = smtp("tls");
  Peer gateway("sms_gateway.py");
  EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());
  testing::TestApp app;
  int64_t owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
  app.sign_in_as(owner, "owner");
  NotifyConfig cfg = mail_config(server.port(), false);
  cfg.sms_enabled = true;
  cfg.twilio_sid = "AC1";
  cfg.twilio_token = "tok";
  app.ok("save_notify_config", {{"config", rec::to_value(cfg)}});
  app.ok("send_payment_link",
         {{"channel", "email"}, {"recipient", "ann@example.com"}, {"url", "https://pay.test/cs_1"}});
  app.ok("send_payment_link", {{"channel", "sms"}, {"recipient", "+1 555 0100"}, {"url", "https://pay.test/cs_1"}});
  auto mail = server.records();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]["subject"], "Payment request \u2014 our shop");
  EXPECT_TRUE(
      mail[0]["body"].get<std::string>().starts_with("our shop: tap to pay securely \u2014 https://pay.test/cs_1"));
  auto texts = gateway.records();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]["form"][2], json::array({"Body", "our shop: tap to pay securely \u2014 https://pay.test/cs_1"}));
  gateway.set_control({{"status", 400}, {"body", "bad"}});
  EXPECT_EQ(app.err("send_payment_link", {{"channel", "sms"}, {"recipient", "+15"}, {"url", "u"}}), "Twilio 400: bad");
  EXPECT_EQ(app.db->with_conn([](sql::Connection& c) { return sql::query_int(c, "SELECT COUNT(*) FROM messages"); }),
            0);
}

// ------------------------------------------------------------ SMS

NotifyConfig sms_config() {
  NotifyConfig c;
  c.sms_enabled = true;
  c.twilio_sid = "AC/1 x";
  c.twilio_token = "tok:en";
  c.sms_from = "+1 999";
  return c;
}

std::string send_text(const NotifyConfig& c, const std::string& to, const std::string& body) {
  try {
    notify::send_sms(c, to, body);
    return "";
  } catch (const AppError& e) {
    return e.display();
  }
}

TEST(SmsSender, TheRequestIsExactlyTheGatewaysAndOnly2xxIsSuccess) {
  QuickTimeouts quick;
  Peer gateway("sms_gateway.py");
  EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());

  EXPECT_EQ(send_text(sms_config(), "+44 7700 900123", "Fix = done + paid & ready"), "");
  auto seen = gateway.records();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/2010-04-01/Accounts/AC%2F1%20x/Messages.json");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Basic QUMvMSB4OnRvazplbg==");  // "AC/1 x:tok:en"
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0]["form"],
            json::parse(R"([["To","+447700900123"],["From","+1999"],["Body","Fix = done + paid & ready"]])"));

  struct Case {
    json control;
    std::string want;
  } cases[] = {
      {{{"status", 200}}, ""},
      {{{"status", 400}, {"body", R"({"code":21211,"message":"Invalid 'To'"})"}},
       R"(Twilio 400: {"code":21211,"message":"Invalid 'To'"})"},
      {{{"status", 401}, {"body", R"({"code":20003})"}}, R"(Twilio 401: {"code":20003})"},
      {{{"status", 302}, {"body", "moved"}}, "Twilio 302: moved"},
      {{{"status", 500}, {"body", ""}}, "Twilio 500: "},
  };
  for (const auto& c : cases) {
    gateway.clear_records();
    gateway.set_control(c.control);
    EXPECT_EQ(send_text(sms_config(), "+15", "b"), c.want) << c.control;
    EXPECT_EQ(gateway.records().size(), 1u) << "one request, no redirect followed";
  }

  gateway.clear_records();
  gateway.set_control({{"silent", true}});
  auto started = std::chrono::steady_clock::now();
  std::string silent = send_text(sms_config(), "+15", "b");
  EXPECT_FALSE(silent.empty());
  EXPECT_EQ(silent.find("Twilio"), std::string::npos) << silent;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The gateway takes international numbers only. Every number goes through
// one rule, whichever way it was written and whatever sends it: a notice
// from the outbox, the settings card's test, a payment link, and the sender's
// own number. What is stored stays as typed.
TEST(SmsSender, NumbersGoInInternationalFormAndAnUnreadableOneIsRefused) {
  QuickTimeouts quick;
  Peer gateway("sms_gateway.py");
  EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());
  const std::string uk_refusal =
      "isn't one Tavrel can read for the shop's country (United Kingdom): write it with its country code, starting "
      "with +44.";
  struct Case {
    const char* country;
    std::string typed;
    std::string to;  // what the gateway is sent, or the end of the refusal
    bool sent = true;
  } cases[] = {
      {"GB", "07700 900123", "+447700900123"},
      {"GB", "07700 901000", "+447700901000"},
      {"GB", "07700-900-123", "+447700900123"},
      {"GB", " 07700\u00a0900\u2013123 ", "+447700900123"},
      {"GB", "+44 7700 900777", "+447700900777"},
      {"GB", "0044 7700 900777", "+447700900777"},
      {"GB", "+1 (212) 555-0101", "+12125550101"},
      {"US", "(212) 555-0101", "+12125550101"},
      {"US", "212.555.0101", "+12125550101"},
      {"DE", "030 1234567", "+49301234567"},
      {"IE", "087 123 4567", "+353871234567"},
      {"GB", "12", "\"12\" " + uk_refusal, false},
      {"GB", "07700 9001234567", "\"07700 9001234567\" " + uk_refusal, false},
      {"GB", "0800 FLOWERS", "\"0800 FLOWERS\" " + uk_refusal, false},
      {"GB", "07700 900123 ext 4", "\"07700 900123 ext 4\" " + uk_refusal, false},
      {"GB", "", "\"\" " + uk_refusal, false},
      {"US", "555-0101", "\"555-0101\" isn't one Tavrel can read for the shop's country (United States)", false},
      {"", "07700 900123", "\"07700 900123\" can't be read: write it with its country code, starting with +.", false},
      {"GB", "+44 7700 9001x",
       "\"+44 7700 9001x\" can't be read: after its + it may hold only digits, spaces and punctuation.", false},
      {"GB", "+", "\"+\" can't be read: after its + it may hold only digits, spaces and punctuation.", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.country) + " / " + k.typed);
    gateway.clear_records();
    NotifyConfig cfg = sms_config();
    cfg.country = k.country;
    const std::string failure = send_text(cfg, k.typed, "Ready");
    if (k.sent) {
      EXPECT_EQ(failure, "");
      auto seen = gateway.records();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0]["form"][0], json::array({"To", k.to}));
    } else {
      EXPECT_TRUE(failure.starts_with("The phone number ")) << failure;
      EXPECT_NE(failure.find(k.to), std::string::npos) << failure;
      EXPECT_TRUE(gateway.records().empty());
    }
  }

  // The sender's own number goes in the same form; a sender name as it is written.
  for (const auto& [from, sent] : std::vector<std::pair<std::string, std::string>>{
           {"07700 900000", "+447700900000"}, {"+44 7700 900000", "+447700900000"}, {"MyShop", "MyShop"}}) {
    gateway.clear_records();
    NotifyConfig cfg = sms_config();
    cfg.country = "GB";
    cfg.sms_from = from;
    EXPECT_EQ(send_text(cfg, "07700 900123", "Ready"), "");
    auto seen = gateway.records();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["form"][1], json::array({"From", sent})) << from;
  }

  // The shop's country comes from its settings; the queued message, the settings card's test
  // and a payment link all go to the international number, and the message keeps the one typed.
  testing::TestApp app;
  int64_t owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
  app.sign_in_as(owner, "owner");
  NotifyConfig cfg = sms_config();
  cfg.sms_from = "MyShop";
  app.ok("save_notify_config", {{"config", rec::to_value(cfg)}});
  app.db->with_conn([](sql::Connection& c) {
    settings::set_setting(c, "shop.country", "GB");
    c.exec("INSERT INTO customers (name, phone) VALUES ('Ann', '07700 900123')");
  });
  gateway.clear_records();
  notify::enqueue_message(*app.db, 1, std::nullopt, "sms", "07700 900123", std::nullopt, "Ready");
  notify::enqueue_message(*app.db, 1, std::nullopt, "sms", "7", std::nullopt, "Ready");
  notify::flush_outbox(*app.db);
  app.ok("send_test_notification", {{"channel", "sms"}, {"recipient", "07700 900124"}});
  app.ok("send_payment_link", {{"channel", "sms"}, {"recipient", "07700 900125"}, {"url", "https://pay.test/cs_1"}});
  EXPECT_EQ(app.err("send_test_notification", {{"channel", "sms"}, {"recipient", "7"}}),
            "The phone number \"7\" " + uk_refusal);
  std::vector<std::string> to;
  for (const auto& r : gateway.records()) to.push_back(r["form"][0][1]);
  EXPECT_EQ(to, (std::vector<std::string>{"+447700900123", "+447700900124", "+447700900125"}));
  auto messages = notify::list_messages(*app.db, std::nullopt, 10);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].recipient, "07700 900123");
  EXPECT_EQ(messages[1].status, "sent");
  EXPECT_EQ(messages[0].recipient, "7");
  EXPECT_NE(messages[0].status, "sent");
  EXPECT_EQ(messages[0].error, "The phone number \"7\" " + uk_refusal);
}

TEST(SmsSender, NothingIsSentWithoutAnAccountOrWithUnsafeSettings) {
  Peer gateway("sms_gateway.py");
  EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());
  NotifyConfig off = sms_config();
  off.sms_enabled = false;
  NotifyConfig no_sid = sms_config();
  no_sid.twilio_sid = "";
  NotifyConfig bad_token = sms_config();
  bad_token.twilio_token = "tok\r\nX-Evil: 1";
  EXPECT_EQ(send_text(off, "+15", "b"), "sms not configured");
  EXPECT_EQ(send_text(no_sid, "+15", "b"), "sms not configured");
  EXPECT_FALSE(send_text(bad_token, "+15", "b").empty());
  env.set("TAVREL_SMS_API_BASE", "http://example.com");
  EXPECT_FALSE(send_text(sms_config(), "+15", "b").empty());
  EXPECT_TRUE(gateway.records().empty());
}

}  // namespace
}  // namespace tavrel

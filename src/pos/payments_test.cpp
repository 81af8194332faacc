// Card payments against a loopback fake of the card-payment service: the
// refusals and their order, the requests exactly as sent, every kind of
// failed answer, TLS with a test authority, the local ledger of sessions,
// reconciliation into invoice payments, and the card-payment commands.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "pos/payments.h"
#include "support/env_guard.h"
#include "support/peer.h"
#include "support/shop.h"
#include "support/test_ca.h"
#include "staff/employees.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::Peer;

// Serves as CardShop's default configuration, as the expected Authorization header, and as the
// text searched for in refusals, where it must not turn up.
const std::string kKey = "sk_test_4eC39HqLyjWDarjtT1zdp7dc";
// One text covers three states: switched off, a key that is empty or only blanks, and no stored
// configuration at all.
const std::string kNotSetUp = "Card payments aren't set up (Settings \u2192 Card payments).";

// Turns an operation into a comparable text: the display text of the AppError it throws, or "ok"
// when it returns. Other exception types aren't caught here, so they escape to the caller. Where
// the exact wording belongs to a library, the tests only require something other than "ok".
std::string refusal(const std::function<void()>& op) {
  try {
    op();
  } catch (const AppError& e) {
    return e.display();
  }
  return "ok";
}

// A shop whose card-payment service is the fake.
struct CardShop : testing::ShopFixture {
  Peer service{"card_service.py"};
  testing::EnvGuard env;

  // The base fixture is already built when this body runs, so configure can write to its database.
  // The address has to be set before the first request, or the code under test would not ask the
  // fake.
  CardShop() {
    // The "/v1" is part of the base address, which is why the recorded paths below start with it.
    env.set("TAVREL_CARD_API_BASE", service.url("/v1"));
    configure(true, kKey);
    // Two seconds bounds each test that uses a silent service, and also fixes the wording those
    // tests expect: "didn't answer in 2 seconds". Changing the number means changing these texts
    // too.
    payments::set_request_timeouts(2000, 2000);
  }
  // The time-outs belong to the process and not to a shop, so they outlive this object. Without
  // this reset a later test would run with the short ones.
  ~CardShop() { payments::set_request_timeouts(10000, 30000); }

  DbState& db() { return *app.db; }
  // Stores the configuration as it is given, past the command layer. That matters for a blank key:
  // here it is stored blank, while the save_payment_config command keeps the earlier key.
  void configure(bool enabled, const std::string& key) {
    payments::save_payment_config(db(), rec::to_json(PaymentConfig{enabled, key}));
  }
  void mode(const std::string& m) { service.set_control({{"mode", m}}); }
  // Reads the first column of the first row as text. SQL NULL gives "null" and an empty result
  // gives "no row", so a missing session can be told from one with an unset column.
  std::string text(const std::string& q) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt s(c, q);
      return s.step() ? (s.is_null(0) ? std::string("null") : s.text(0)) : std::string("no row");
    });
  }
  // Inserts a document directly, skipping the document commands. The defaults give a sent invoice;
  // other arguments give the quotes and the void invoice that some tests need.
  int64_t invoice(double total, const char* kind = "invoice", const char* status = "sent") {
    return app.db->with_conn([&](sql::Connection& c) {
      // The number is one more than the count of existing documents of every kind, so the first
      // document of a shop gets 1 and a quote uses up a number as well. The texts that expect
      // "invoice #1" rely on this.
      sql::exec(c,
                "INSERT INTO documents (kind, number, total, status) "
                "VALUES (?1, (SELECT COUNT(*) FROM documents) + 1, ?2, ?3)",
                kind, total, status);
      // Read inside the same with_conn call as the insert, so that it is the id of this row.
      return c.last_insert_rowid();
    });
  }
  // A session row as create_checkout leaves it.
  void session(const std::string& id, int64_t amount, const std::string& reference, const char* status = "pending") {
    // Uses the real recording function, so the reference is tied to its invoice just as for a
    // checkout started at the service. The currency is always usd here, whatever the invoice.
    payments::record_checkout_session(db(), id, amount, "usd", "Repair", reference, "https://pay.example/" + id);
    // The conversion to std::string compares the characters; comparing the two pointers would not.
    // The update writes the status alone, so a session made "paid" this way has not gone through
    // mark_session_paid.
    if (std::string(status) != "pending")
      app.db->with_conn([&](sql::Connection& c) {
        sql::exec(c, "UPDATE card_payments SET status = ?2 WHERE session_id = ?1", id, status);
      });
  }
};

// The fake records the form as a list of name and value pairs. Keeping it a list, not a map, lets
// one comparison check the order, the exact set of fields and any repeated name.
std::vector<std::pair<std::string, std::string>> form_of(const json& rec) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : rec["form"]) out.emplace_back(f[0], f[1]);
  return out;
}

// Several rows break more than one rule at once, so the expected text shows which check comes
// first. The currency is valid throughout and can't be the cause of a refusal.
TEST(CardClient, RefusesBeforeAnyRequestInItsOrder) {
  CardShop s;
  struct Case {
    bool enabled;
    std::string key;
    double amount;
    std::string error;
  } cases[] = {
      {false, kKey, 0, kNotSetUp},  // set-up before the amount
      {true, "", 10, kNotSetUp},
      {true, " \t ", 10, kNotSetUp},
      {false, kKey, 10, kNotSetUp},
      {true, kKey, 0, "Amount must be greater than zero."},
      {true, kKey, -5, "Amount must be greater than zero."},
      {true, kKey, 1e300, "Amount must be between -1,000,000,000,000 and 1,000,000,000,000."},
      {true, kKey, 1e12 + 0.01, "Amount must be between -1,000,000,000,000 and 1,000,000,000,000."},
      {true, kKey, 0.004, "Amount is too small for a card payment."},
      {true, kKey, 0.001, "Amount is too small for a card payment."},
      {true, kKey, 1e-300, "Amount is too small for a card payment."},
  };
  // The amounts sit close to the limits: 1e12 + 0.01 is just over the largest, and 0.004 is 0.4 of
  // a minor unit and refused, while the next test sends 0.005 as 1. The values 1e300 and 1e-300
  // check that extreme doubles get a refusal as well.
  for (const auto& k : cases) {
    s.configure(k.enabled, k.key);
    EXPECT_EQ(refusal([&] { payments::create_checkout(s.db(), k.amount, "usd", "x", "pos-sale"); }), k.error)
        << k.enabled << " '" << k.key << "' " << k.amount;
  }
  // With the row gone the defaults apply, and they are off. This must read the same as a stored
  // configuration that is switched off.
  s.exec("DELETE FROM settings WHERE key = 'pay.config'");
  EXPECT_EQ(refusal([&] { payments::create_checkout(s.db(), 10, "usd", "x", "pos-sale"); }), kNotSetUp);
  // The key test takes its key as an argument, so a blank one has its own refusal and does not
  // speak of the set-up.
  EXPECT_EQ(refusal([&] { payments::test_payment_key("  "); }), "Enter your Stripe secret key first.");
  // Checked once after all the cases: had any of them sent a request or stored a session before
  // its refusal, it would still show here.
  EXPECT_TRUE(s.service.records().empty());
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments"), 0);
}

// Each case is followed from the call to the form sent and then to the ledger row. For example
// 12.345 USD is sent as 1235 with currency usd, the half unit rounding up, and the ledger holds
// the same 1235.
TEST(CardClient, CheckoutSendsTheFormInOrderAndRecordsTheSession) {
  CardShop s;
  struct Case {
    double amount;
    std::string currency, description;
    // What the service must be sent, except that stored_currency is checked in the ledger as well.
    // A description of only blanks is sent as "Payment", because the product needs a name, while
    // other descriptions keep their outer blanks.
    std::string unit_amount, sent_name, stored_currency;
  } cases[] = {
      {12.345, "USD", "Screen repair", "1235", "Screen repair", "usd"},
      {19.99, "gbp", "  Battery & case ", "1999", "  Battery & case ", "gbp"},
      {0.5, "Eur", "   ", "50", "Payment", "eur"},
      {0.005, "usd", "Tiny", "1", "Tiny", "usd"},  // the smallest amount that is one minor unit
      {1e12, "usd", "Largest", "100000000000000", "Largest", "usd"},
  };
  // Follows the fake's own numbering of sessions. Clearing the records does not restart that
  // numbering, so the counter runs across all the cases.
  int n = 0;
  for (const auto& k : cases) {
    s.service.clear_records();
    CheckoutLink link = payments::create_checkout(s.db(), k.amount, k.currency, k.description, "pos-sale");
    ++n;
    EXPECT_EQ(link.session_id, "cs_test_" + std::to_string(n));
    EXPECT_EQ(link.url, "https://checkout.example/pay/" + link.session_id);
    auto seen = s.service.records();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/v1/checkout/sessions");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + kKey);
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
    // The second field is the success address. The test leaves its value open, but requires https
    // and, through the list below, the same address for a cancelled payment.
    std::string ret = seen[0]["form"][1][1];
    EXPECT_EQ(ret.rfind("https://", 0), 0u);
    std::vector<std::pair<std::string, std::string>> want = {
        {"mode", "payment"},
        {"success_url", ret},
        {"cancel_url", ret},
        {"line_items[0][quantity]", "1"},
        {"line_items[0][price_data][currency]", k.stored_currency},
        {"line_items[0][price_data][unit_amount]", k.unit_amount},
        {"line_items[0][price_data][product_data][name]", k.sent_name},
    };
    EXPECT_EQ(form_of(seen[0]), want) << k.amount;
    // The description is stored exactly as given, blanks included.
    auto rows = payments::list_payments(s.db(), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].session_id, link.session_id);
    // The ledger keeps minor units, the very number that was sent: 19.99 is stored as 1999.
    // Comparing the two as text avoids any rounding in the test itself.
    EXPECT_EQ(std::to_string(rows[0].amount), k.unit_amount);
    EXPECT_EQ(rows[0].currency, k.stored_currency);
    EXPECT_EQ(rows[0].description, k.description);
    EXPECT_EQ(rows[0].reference, "pos-sale");
    EXPECT_EQ(rows[0].status, "pending");
    EXPECT_EQ(rows[0].url, link.url);
    EXPECT_FALSE(rows[0].paid_at);
  }
}

// Every failed answer is a message error, and none leaves a local row.
TEST(CardClient, FailedAnswersAreRefusalsAndWriteNothing) {
  CardShop s;
  struct Case {
    std::string mode, error;
  } cases[] = {
      {"declined", "Your card was declined."},
      {"html502", "Stripe error 502"},
      {"redirect", "Stripe error 302"},
      {"no_url", "Stripe did not return a checkout URL."},
  };
  for (const auto& k : cases) {
    s.mode(k.mode);
    EXPECT_EQ(refusal([&] { payments::create_checkout(s.db(), 10, "usd", "x", "pos-sale"); }), k.error) << k.mode;
    // The key test reads the balance and expects no checkout address, so "no_url" is a failure for
    // a checkout only. The other modes must give the same text for both requests.
    EXPECT_EQ(refusal([&] { payments::test_payment_key(kKey); }), k.mode == "no_url" ? "ok" : k.error) << k.mode;
  }
  // A session id that would not stay one path segment, or an address the
  // opener must not be handed: refused, and no pending row that could never settle.
  const std::pair<json, const char*> odd_answers[] = {
      {{{"checkout_id", "../../x?y"}}, "session id with a path"},
      {{{"checkout_id", "cs test"}}, "session id with a space"},
      {{{"checkout_id", "cs_t\u00e9st"}}, "session id beyond ASCII"},
      {{{"checkout_url", "javascript:alert(1)"}}, "javascript: address"},
      {{{"checkout_url", "http://checkout.example/pay/1"}}, "plain http address"},
      {{{"checkout_url", "https://"}}, "scheme alone"},
      {{{"checkout_url", "https://checkout.example/pay/1\nX: y"}}, "address with a line break"},
  };
  // Each control changes one part of an otherwise good answer, so the refusal can only come from
  // the check on that part. All share one text, which does not repeat the odd value.
  for (const auto& [control, what] : odd_answers) {
    s.service.set_control(control);
    EXPECT_EQ(refusal([&] { payments::create_checkout(s.db(), 10, "usd", "x", "pos-sale"); }),
              "The card service's answer was not understood.")
        << what;
  }
  // A success whose body is not JSON: the reader's own description.
  s.mode("not_json");
  // The wording comes from the JSON reader and is not fixed here. It must be a refusal, though,
  // and must not be presented as a database error.
  std::string not_json = refusal([&] { payments::create_checkout(s.db(), 10, "usd", "x", "pos-sale"); });
  EXPECT_NE(not_json, "ok");
  EXPECT_EQ(not_json.find("database error"), std::string::npos);
  // No answer at all ends at the time-out.
  s.mode("silent");
  // A steady clock is used because it does not jump when the system time is changed. The bound of
  // ten seconds lies between the two-second time-out and the usual thirty, so passing it shows
  // that the short time-out was in force.
  auto started = std::chrono::steady_clock::now();
  std::string silent = refusal([&] { payments::check_payment(s.db(), "cs_test_1"); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(silent, "The card service didn't answer in 2 seconds.");
  // Nothing listening: the transport's text.
  s.service.stop();
  // The transport's wording can differ between systems, so the test asks only that there is a
  // refusal.
  std::string closed = refusal([&] { payments::test_payment_key(kKey); });
  EXPECT_NE(closed, "ok");
  // These three texts come from a parser or from the transport, and not from the service's own
  // message, so each is checked for the key that went out with the request.
  for (const std::string& e : {not_json, silent, closed}) EXPECT_EQ(e.find(kKey), std::string::npos) << e;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments"), 0);
}

// The command waits for the service without holding the database: other
// work goes on while a request hangs.
TEST(CardClient, NoDatabaseLockIsHeldWhileTheServiceIsAsked) {
  CardShop s;
  s.mode("silent");
  // Written by the waiting thread and read by the test's own thread while both run, so it has to
  // be atomic.
  std::atomic<bool> answered{false};
  std::thread waiting([&] {
    refusal([&] { payments::check_payment(s.db(), "cs_test_1"); });
    answered = true;
  });
  // Waits until the fake has the request, looking every 10 ms for at most 200 rounds, about two
  // seconds. Reading the database any earlier would prove nothing, as the request might not have
  // been sent yet.
  for (int i = 0; i < 200 && s.service.records().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(s.service.records().size(), 1u);
  // The read is answered while the request still waits for its time-out.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments"), 0);
  // If the count above had needed a lock held by the request, it would have returned only after
  // the time-out, and the flag would then most likely be set.
  EXPECT_FALSE(answered) << "the read waited for the service";
  // The thread uses the shop by reference, so it must end before the shop is destroyed.
  waiting.join();
  EXPECT_TRUE(answered);
}

// The table has two separate results: what the caller is told, and what the ledger holds
// afterwards. They differ in the last row: the service says expired, the caller hears "canceled",
// but a row that is already paid stays paid. The other way round is allowed, so a canceled row
// becomes paid when the service reports the money.
TEST(CardClient, SessionStatusMovesTheLocalRow) {
  CardShop s;
  struct Case {
    // A payment_status of paid decides on its own, even when status is absent. A member of the
    // wrong type, such as the number 5, counts as not paid, and then status decides.
    json answer;  // what the service says of the session
    std::string before, result, after;
  } cases[] = {
      {{{"payment_status", "paid"}, {"status", "complete"}}, "pending", "paid", "paid"},
      {{{"payment_status", "no_payment_required"}, {"status", "complete"}}, "pending", "paid", "paid"},
      {{{"payment_status", "unpaid"}, {"status", "expired"}}, "pending", "canceled", "canceled"},
      {{{"payment_status", "unpaid"}, {"status", "open"}}, "pending", "pending", "pending"},
      {json::object(), "pending", "pending", "pending"},  // missing members: unpaid and open
      {{{"payment_status", 5}, {"status", "expired"}}, "pending", "canceled", "canceled"},
      {{{"payment_status", "paid"}}, "canceled", "paid", "paid"},
      {{{"payment_status", "unpaid"}, {"status", "expired"}}, "paid", "canceled", "paid"},
  };
  int n = 0;
  for (const auto& k : cases) {
    std::string id = "cs_case_" + std::to_string(++n);
    s.session(id, 1000, "pos-sale", k.before.c_str());
    // The fake looks up its answers by session id, so each case needs an id of its own.
    s.service.set_control({{"sessions", {{id, k.answer}}}});
    s.service.clear_records();
    EXPECT_EQ(payments::check_payment(s.db(), id), k.result) << k.answer.dump();
    EXPECT_EQ(s.text("SELECT status FROM card_payments WHERE session_id = '" + id + "'"), k.after) << k.answer.dump();
    auto seen = s.service.records();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(seen[0]["path"], "/v1/checkout/sessions/" + id);
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + kKey);
  }
  // The first case began as pending, so this time was written by marking the session paid and not
  // by the test's set-up.
  EXPECT_NE(s.text("SELECT paid_at FROM card_payments WHERE session_id = 'cs_case_1'"), "null");
  // Switched off, the stored key still asks; an unknown session changes nothing locally.
  s.configure(false, kKey);
  s.service.set_control({{"sessions", {{"cs_unknown", {{"payment_status", "paid"}}}}}});
  EXPECT_EQ(payments::check_payment(s.db(), "cs_unknown"), "paid");
  // Marking a session updates a row that exists and never adds one: "paid" is answered for a
  // session that the ledger still doesn't know.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE session_id = 'cs_unknown'"), 0);
}

// A session id becomes part of the request path and the key becomes part of a header. Characters
// that would change either one are refused before anything is sent.
TEST(CardClient, UnsafeSessionIdsAndKeysNeverReachTheService) {
  CardShop s;
  // Slash, question mark and percent sign would change the path or its query, and an empty id
  // would address the whole collection of sessions.
  for (const std::string id : {"", "../balance", "cs_1/x", "cs 1", "cs_1?x=1", "cs%2F"})
    EXPECT_NE(refusal([&] { payments::check_payment(s.db(), id); }), "ok") << id;
  for (const std::string key : {"sk\r\nX-Evil: 1", "sk\n", "sk\x01"}) {
    s.configure(true, key);
    std::string e = refusal([&] { payments::create_checkout(s.db(), 10, "usd", "x", "pos-sale"); });
    EXPECT_NE(e, "ok");
    // The refusal may say that the key is unusable but must not quote it, since the text is shown
    // to the user.
    EXPECT_EQ(e.find(key), std::string::npos);
    EXPECT_NE(refusal([&] { payments::test_payment_key(key); }), "ok");
  }
  EXPECT_TRUE(s.service.records().empty());
}

// No shop is needed because test_payment_key takes its key as an argument. The three parts change
// one thing at a time: the host name in the certificate, the trusted authority, and the scheme of
// the address.
TEST(CardClient, TlsTrustsTheGivenAuthorityForTheRightHostOnly) {
  testing::TestCa ca;
  // Both certificates come from the same authority and differ only in the host they name, so the
  // second server can be refused for its name alone.
  auto good = ca.server_cert("127.0.0.1");
  auto wrong = ca.server_cert("wrong.example");
  Peer secure("card_service.py", {"--tls-cert", good.cert.string(), "--tls-key", good.key.string()});
  Peer misnamed("card_service.py", {"--tls-cert", wrong.cert.string(), "--tls-key", wrong.key.string()});
  testing::EnvGuard env;
  payments::set_request_timeouts(2000, 3000);
  env.set("TAVREL_CARD_API_BASE", secure.url("/v1", "https"));
  env.set("TAVREL_CA_FILE", ca.ca_file().string());
  EXPECT_EQ(refusal([&] { payments::test_payment_key(kKey); }), "ok");
  // The one request that gets through. The count is compared again after the authority is taken
  // away, where it must still be one.
  ASSERT_EQ(secure.records().size(), 1u);
  EXPECT_EQ(secure.records()[0]["path"], "/v1/balance");
  EXPECT_EQ(secure.records()[0]["headers"]["authorization"], "Bearer " + kKey);
  // A valid chain for another host name.
  env.set("TAVREL_CARD_API_BASE", misnamed.url("/v1", "https"));
  EXPECT_NE(refusal([&] { payments::test_payment_key(kKey); }), "ok");
  // The certificate is checked during the handshake, before the request is written. An empty
  // record therefore shows that the key was not sent to the misnamed host.
  EXPECT_TRUE(misnamed.records().empty());
  // The right host, but an authority nobody trusts.
  env.set("TAVREL_CARD_API_BASE", secure.url("/v1", "https"));
  env.set("TAVREL_CA_FILE", std::nullopt);
  EXPECT_NE(refusal([&] { payments::test_payment_key(kKey); }), "ok");
  EXPECT_EQ(secure.records().size(), 1u);
  // Plain http only to the loopback address.
  env.set("TAVREL_CARD_API_BASE", "http://example.org/v1");
  EXPECT_EQ(refusal([&] { payments::test_payment_key(kKey); }),
            "TAVREL_CARD_API_BASE must be an https:// address, or http:// to 127.0.0.1 or ::1.");
  // This test has no CardShop whose destructor would put the usual time-outs back.
  payments::set_request_timeouts(10000, 30000);
}

// Both kinds of reference and both statuses are mixed, so a list that left one of them out would
// come up short. With twelve sessions and a limit of ten, the newest is cs_12 and the last one
// shown is cs_3.
TEST(CardLedger, ListIsNewestFirstWithinTheLimit) {
  CardShop s;
  const std::string ref = payments::invoice_reference(s.invoice(50));
  for (int i = 1; i <= 12; ++i)
    s.session("cs_" + std::to_string(i), i * 100, i % 2 ? "pos-sale" : ref, i % 3 ? "pending" : "paid");
  auto ten = payments::list_payments(s.db(), 10);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.front().session_id, "cs_12");
  EXPECT_EQ(ten.back().session_id, "cs_3");
  EXPECT_EQ(payments::list_payments(s.db(), 100).size(), 12u);
}

// Follows one invoice of 30.00 through three rounds. Each round applies only the sessions that are
// paid by then and not yet marked, and a round with nothing pending or unapplied sends no request.
TEST(Reconcile, AppliesPaidSessionsOnceAsCardPayments) {
  CardShop s;
  int64_t inv = s.invoice(30);
  std::string ref = "invoice:" + std::to_string(inv);
  // Nothing to do: no request.
  EXPECT_EQ(payments::reconcile_document_payments(s.db(), inv), 0);
  EXPECT_TRUE(s.service.records().empty());

  s.session("cs_a", 1000, ref, "paid");
  s.session("cs_b", 550, ref);
  s.session("cs_c", 1999, ref);  // the service fails on this one: stays pending
  s.session("cs_d", 700, ref);   // still open
  s.session("cs_pos", 5000, "pos-sale", "paid");
  // Only cs_b turns paid. The failure for cs_c must not stop the others from being applied, and
  // cs_d, which has no entry here, still reads as open.
  s.service.set_control({{"sessions", {{"cs_b", {{"payment_status", "paid"}}}}}, {"fail", {"cs_c"}}});
  // The session cs_a gives 10.00 and cs_b gives 5.50, together 15.50. That is less than the total
  // of 30.00, so the invoice becomes "partial".
  EXPECT_DOUBLE_EQ(payments::reconcile_document_payments(s.db(), inv), 15.5);
  EXPECT_EQ(s.service.records().size(), 3u);  // the three pending sessions
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_payments WHERE method = 'card'"), 2);
  EXPECT_DOUBLE_EQ(std::stod(s.text("SELECT amount_paid FROM documents WHERE id = " + std::to_string(inv))), 15.5);
  EXPECT_EQ(s.text("SELECT status FROM documents WHERE id = " + std::to_string(inv)), "partial");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE reconciled_at IS NOT NULL"), 2);
  EXPECT_EQ(s.text("SELECT status FROM card_payments WHERE session_id = 'cs_c'"), "pending");

  // Again: only what became paid since, paid in full past the balance.
  s.service.set_control(
      {{"sessions", {{"cs_c", {{"payment_status", "paid"}}}, {"cs_d", {{"payment_status", "paid"}}}}}});
  // Now cs_c adds 19.99 and cs_d adds 7.00, together 26.99. Only 14.50 was still owed, yet the
  // whole sum is recorded, because the customer has paid it: 15.50 + 26.99 = 42.49.
  EXPECT_DOUBLE_EQ(payments::reconcile_document_payments(s.db(), inv), 26.99);
  EXPECT_DOUBLE_EQ(std::stod(s.text("SELECT amount_paid FROM documents WHERE id = " + std::to_string(inv))), 42.49);
  EXPECT_EQ(s.text("SELECT status FROM documents WHERE id = " + std::to_string(inv)), "paid");
  s.service.clear_records();
  EXPECT_EQ(payments::reconcile_document_payments(s.db(), inv), 0);
  EXPECT_TRUE(s.service.records().empty());
  // Reconciling an invoice must leave a payment at the till alone, even one that is paid and
  // recorded nowhere.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE session_id = 'cs_pos' AND reconciled_at IS NULL"), 1);
}

// A refusal of the invoice, or a failed write after some rows were applied,
// leaves no payment recorded and no session marked.
TEST(Reconcile, AFailureAppliesNothing) {
  // The void invoice is refused as a whole. The two triggers let the first session through and
  // stop the second: the first write counts zero earlier rows and passes, the next counts one and
  // fails.
  struct Case {
    const char* what;
    const char* status;
    const char* trigger;
    std::string error;
  } cases[] = {
      {"a void invoice", "void", "", "invoice is void"},
      {"the second payment fails", "sent",
       "CREATE TEMP TRIGGER second BEFORE INSERT ON document_payments "
       "WHEN (SELECT COUNT(*) FROM document_payments) >= 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END",
       "database error: disk full"},
      {"the second mark fails", "sent",
       "CREATE TEMP TRIGGER mark BEFORE UPDATE OF reconciled_at ON card_payments "
       "WHEN (SELECT COUNT(*) FROM card_payments WHERE reconciled_at IS NOT NULL) >= 1 "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
       "database error: disk full"},
  };
  for (const auto& k : cases) {
    // A new shop for each case, so that triggers and payments from one case can't affect the next.
    CardShop s;
    int64_t inv = s.invoice(100, "invoice", k.status);
    std::string ref = "invoice:" + std::to_string(inv);
    // Both sessions are already paid in the ledger, so no answer from the service is needed and
    // the failure lies in the applying itself.
    s.session("cs_1", 1000, ref, "paid");
    s.session("cs_2", 2000, ref, "paid");
    if (*k.trigger) s.exec(k.trigger);
    EXPECT_EQ(refusal([&] { payments::reconcile_document_payments(s.db(), inv); }), k.error) << k.what;
    // RAISE(ABORT) undoes only the statement that failed. The first session's payment is gone as
    // well only if the surrounding transaction was rolled back, and that is what these counts
    // check.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_payments"), 0) << k.what;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE reconciled_at IS NOT NULL"), 0) << k.what;
    EXPECT_EQ(s.text("SELECT amount_paid FROM documents WHERE id = " + std::to_string(inv)), "0.0") << k.what;
  }
}

TEST(CardCommands, ConfigurationKeepsTheKeyInside) {
  CardShop s;
  s.exec("DELETE FROM settings WHERE key = 'pay.config'");
  s.app.sign_in_as(s.owner, "owner");
  // The key itself is not given out: secret_key stays blank whatever is stored, and secret_key_set
  // tells whether there is one.
  EXPECT_EQ(s.app.ok("get_payment_config"), json({{"enabled", false}, {"secret_key", ""}, {"secret_key_set", false}}));
  EXPECT_EQ(s.app.err("create_checkout", {{"amount", 0}, {"currency", "usd"}, {"description", ""}, {"reference", "x"}}),
            kNotSetUp);
  s.app.ok("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", kKey}}}});
  EXPECT_EQ(s.app.ok("get_payment_config"), json({{"enabled", true}, {"secret_key", ""}, {"secret_key_set", true}}));
  // A blank key keeps the stored one; a new one replaces it.
  s.app.ok("save_payment_config", {{"config", {{"enabled", false}, {"secret_key", ""}}}});
  EXPECT_EQ(payments::load_payment_config(s.db()).secret_key, kKey);
  EXPECT_FALSE(payments::load_payment_config(s.db()).enabled);
  s.app.ok("save_payment_config", {{"config", {{"enabled", true}, {"secret_key", "sk_new"}}}});
  EXPECT_EQ(payments::load_payment_config(s.db()).secret_key, "sk_new");
  // Compares the exact stored text, so renaming a member would fail here before it made stored
  // configurations unreadable.
  EXPECT_EQ(s.text("SELECT value FROM settings WHERE key = 'pay.config'"), R"({"enabled":true,"secret_key":"sk_new"})");
  s.exec("UPDATE settings SET value = 'not json' WHERE key = 'pay.config'");
  EXPECT_FALSE(payments::load_payment_config(s.db()).enabled);
  // Any signed-in employee reads the flag, even with a blank key.
  s.configure(true, "");
  s.app.sign_in_as(s.tech, "technician");
  // The flag reports only the switch. With a blank key it is true while a checkout is still
  // refused as not set up, as the lines below show.
  EXPECT_EQ(s.app.ok("payment_enabled"), json(true));
  EXPECT_EQ(s.app.err("get_payment_config"), "This action requires an Owner sign-in.");
  EXPECT_EQ(s.app.err("create_checkout", {{"amount", 5}, {"currency", "usd"}, {"description", ""}, {"reference", "x"}}),
            kNotSetUp);
  // The key test uses the stored key.
  s.app.sign_in_as(s.owner, "owner");
  EXPECT_EQ(s.app.err("test_payment_key"), "Enter your Stripe secret key first.");
  // Switching card payments off does not stop the key test, so an owner can try a key before
  // switching them on.
  s.configure(false, kKey);
  EXPECT_EQ(s.app.ok("test_payment_key"), json());
  EXPECT_EQ(s.service.records().back()["headers"]["authorization"], "Bearer " + kKey);
}

// Amounts change their unit on the way through the commands: 12.5 goes in as major units, and 1250
// minor units come back in both the link and the list.
TEST(CardCommands, CheckoutPollAndList) {
  CardShop s;
  s.app.sign_in_as(s.tech, "technician");
  json link = s.app.ok("create_checkout",
                       {{"amount", 12.5}, {"currency", "USD"}, {"description", "Till"}, {"reference", "pos-sale"}});
  EXPECT_EQ(link, json({{"session_id", "cs_test_1"},
                        {"url", "https://checkout.example/pay/cs_test_1"},
                        {"status", "pending"},
                        {"amount", 1250}}));
  EXPECT_EQ(s.app.ok("check_payment", {{"sessionId", "cs_test_1"}}), "pending");
  s.service.set_control({{"sessions", {{"cs_test_1", {{"payment_status", "paid"}}}}}});
  EXPECT_EQ(s.app.ok("check_payment", {{"sessionId", "cs_test_1"}}), "paid");
  json list = s.app.ok("list_payments");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["amount"], 1250);
  EXPECT_EQ(list[0]["status"], "paid");
  EXPECT_TRUE(list[0]["paid_at"].is_string());
  EXPECT_TRUE(list[0]["reconciled_at"].is_null());  // paid, and nothing records it yet
  s.mode("declined");
  // The local row is paid by now, yet the service is still asked and its refusal is passed on
  // unchanged. The check does not answer from the ledger.
  EXPECT_EQ(s.app.err("check_payment", {{"sessionId", "cs_test_1"}}), "Your card was declined.");
}

// Closing a waiting card dialog expires its checkout at the service; one
// paid in the meantime is answered "paid" so the till holds it.
TEST(CardCommands, CancelExpiresAnOpenCheckoutAndAnswersOnePaidMeanwhile) {
  // The order matters: the expire request comes first, and the session is read only if that fails,
  // to tell one that was paid in the meantime from one that still waits. A session the ledger
  // already has as paid needs neither request.
  const std::string expire = "POST /v1/checkout/sessions/cs_1/expire", read = "GET /v1/checkout/sessions/cs_1";
  struct Case {
    const char* what;
    const char* local;   // the ledger's status of cs_1 ("" for none)
    bool recorded;       // a sale or invoice records it
    json control;        // the service
    std::string answer;  // or the refusal
    std::string after;   // the ledger's status afterwards
    std::vector<std::string> requests;
  } cases[] = {
      {"open", "pending", false, json::object(), "canceled", "canceled", {expire}},
      {"paid meanwhile",
       "pending",
       false,
       {{"sessions", {{"cs_1", {{"payment_status", "paid"}, {"status", "complete"}}}}}},
       "paid",
       "paid",
       {expire, read}},
      {"recorded", "paid", true, json::object(), "paid", "paid", {}},
      {"paid, not yet recorded", "paid", false, json::object(), "paid", "paid", {}},
      {"the service fails",
       "pending",
       false,
       {{"mode", "error500"}},
       "The card service failed (Something went wrong on our side.); the payment is still waiting.",
       "pending",
       {expire, read}},
      {"the service fails with a page",
       "pending",
       false,
       {{"mode", "html502"}},
       "The card service failed (Stripe error 502); the payment is still waiting.",
       "pending",
       {expire, read}},
      {"a redirect, never followed",
       "pending",
       false,
       {{"mode", "redirect"}},
       "Stripe error 302",
       "pending",
       {expire, read}},
      {"unknown", "", false, json::object(), "This card payment isn't one Tavrel started.", "no row", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CardShop s;
    s.app.sign_in_as(s.tech, "technician");
    if (*k.local) s.session("cs_1", 1000, "pos-sale", k.local);
    // There is no WHERE because this shop holds just the one session.
    if (k.recorded) s.exec("UPDATE card_payments SET reconciled_at = datetime('now')");
    s.service.set_control(k.control);
    auto a = s.app.call("cancel_payment", {{"sessionId", "cs_1"}});
    // The value exists only on success, so the outcome is chosen first. One column of the table
    // can then hold either an answer or a refusal.
    EXPECT_EQ(a.ok ? a.value.get<std::string>() : a.error(), k.answer);
    EXPECT_EQ(s.text("SELECT status FROM card_payments WHERE session_id = 'cs_1'"), k.after);
    std::vector<std::string> seen;
    for (const auto& r : s.service.records()) {
      seen.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
      EXPECT_EQ(r["headers"]["authorization"], "Bearer " + kKey);
    }
    EXPECT_EQ(seen, k.requests);
  }
}

// A service that does not answer the expire is not asked again: the till
// hears it once, in the program's words, and the checkout stays waiting.
TEST(CardCommands, CancelThatGetsNoAnswerAsksOnce) {
  // Differs from the failing services above, where a read follows the expire request. After a
  // time-out a read would only make the till wait for another two seconds.
  CardShop s;
  s.session("cs_1", 1000, "pos-sale");
  s.mode("silent");
  std::string e = refusal([&] { payments::cancel_payment(s.db(), "cs_1"); });
  EXPECT_EQ(e, "The card service didn't answer in 2 seconds; the payment is still waiting.");
  ASSERT_EQ(s.service.records().size(), 1u);
  EXPECT_EQ(s.service.records()[0]["path"], "/v1/checkout/sessions/cs_1/expire");
  EXPECT_EQ(s.text("SELECT status FROM card_payments"), "pending");
}

// Nothing is set at the fake between the calls, so the later "canceled" comes from the fake having
// expired the session itself and not from a prepared answer.
TEST(CardCommands, ACanceledCheckoutReadsExpiredAfterwards) {
  CardShop s;
  s.app.sign_in_as(s.tech, "technician");
  json link = s.app.ok("create_checkout",
                       {{"amount", 12.5}, {"currency", "usd"}, {"description", "Till"}, {"reference", "pos-sale"}});
  const std::string id = link["session_id"];
  EXPECT_EQ(s.app.ok("cancel_payment", {{"sessionId", id}}), "canceled");
  EXPECT_EQ(s.app.ok("check_payment", {{"sessionId", id}}), "canceled");
  // Closed twice (a second tab): still canceled.
  EXPECT_EQ(s.app.ok("cancel_payment", {{"sessionId", id}}), "canceled");
  // The form of the id is checked before the ledger is searched; otherwise this would say that the
  // payment isn't one Tavrel started.
  EXPECT_EQ(s.app.err("cancel_payment", {{"sessionId", "../balance"}}), "That isn't a card-payment session id.");
  EXPECT_EQ(s.text("SELECT status FROM card_payments"), "canceled");
  // Signing in again without the pos area shows that canceling is tied to access to the till.
  s.app.sign_in_as(s.tech, "technician", {{"pos", false}});
  EXPECT_EQ(s.app.err("cancel_payment", {{"sessionId", id}}), "You don't have access to pos.");
}

// The list says which sale or invoice records each paid payment.
TEST(CardLedger, ListNamesTheSaleOrInvoiceThatRecordsEachPayment) {
  CardShop s;
  int64_t inv = s.invoice(40);
  const std::string ref = "invoice:" + std::to_string(inv);
  s.session("cs_sold", 2500, "pos-sale", "paid");
  s.session("cs_invoiced", 1500, ref, "paid");
  s.session("cs_invoice_taken_by_sale", 1000, ref, "paid");
  s.session("cs_held", 700, "pos-sale", "paid");
  s.session("cs_held_too", 1000, "pos-sale", "paid");
  s.session("cs_open", 300, "pos-sale");
  s.app.sign_in_as(s.tech, "technician");
  // Builds a sale of one untaxed item whose price equals its card tender, so the sale is fully
  // paid by the session. The amount has to match the ledger's minor units: 25 goes with the
  // session of 2500.
  auto sale_with = [](const char* session, double amount) {
    return json{
        {"sale",
         {{"items",
           {{{"description", "Part"}, {"kind", "custom"}, {"qty", 1}, {"unit_price", amount}, {"taxable", false}}}},
          {"payments", {{{"method", "card"}, {"amount", amount}, {"session_id", session}}}}}}};
  };
  int64_t sale = s.app.ok("create_sale", sale_with("cs_sold", 25)).get<int64_t>();
  // A sale never records an invoice's checkout; one a sale recorded before
  // that rule (an older ledger) stays the sale's.
  EXPECT_EQ(s.app.err("create_sale", sale_with("cs_invoice_taken_by_sale", 10)),
            "This card payment is for invoice #1.");
  // This sale is made only to have a second sale row. The updates below release its own session,
  // which becomes unrecorded again, and give the sale the invoice's session, a state that
  // create_sale refuses to produce.
  int64_t other = s.app.ok("create_sale", sale_with("cs_held_too", 10)).get<int64_t>();
  s.exec("UPDATE card_payments SET sale_id = NULL, reconciled_at = NULL WHERE session_id = 'cs_held_too'");
  s.exec(
      "UPDATE card_payments SET sale_id = ?1, reconciled_at = datetime('now') "
      "WHERE session_id = 'cs_invoice_taken_by_sale'",
      other);
  // The invoice takes only what no sale records.
  EXPECT_DOUBLE_EQ(payments::reconcile_document_payments(s.db(), inv), 15);
  // One payment only: the 15.00 of cs_invoiced. The other session of this invoice, for 10.00, is
  // already recorded by a sale and must not be counted twice.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_payments"), 1);

  std::map<std::string, json> by_session;
  // Keyed by session id because the order of the list is tested elsewhere.
  for (const auto& row : s.app.ok("list_payments")) by_session[row["session_id"].get<std::string>()] = row;
  ASSERT_EQ(by_session.size(), 6u);
  // Uses at(), which throws for an absent member. A column missing from the answer therefore can't
  // pass for one that is null.
  auto names = [](const json& row) {
    json out;
    for (const char* key : {"sale_id", "sale_number", "invoice_id", "invoice_number"}) out[key] = row.at(key);
    return out;
  };
  const json nothing = {
      {"sale_id", nullptr}, {"sale_number", nullptr}, {"invoice_id", nullptr}, {"invoice_number", nullptr}};
  EXPECT_EQ(names(by_session["cs_sold"]),
            json({{"sale_id", sale}, {"sale_number", 1001}, {"invoice_id", nullptr}, {"invoice_number", nullptr}}));
  EXPECT_EQ(names(by_session["cs_invoice_taken_by_sale"]),
            json({{"sale_id", other}, {"sale_number", 1002}, {"invoice_id", nullptr}, {"invoice_number", nullptr}}));
  EXPECT_EQ(names(by_session["cs_invoiced"]),
            json({{"sale_id", nullptr}, {"sale_number", nullptr}, {"invoice_id", inv}, {"invoice_number", 1}}));
  EXPECT_EQ(names(by_session["cs_held"]), nothing);
  EXPECT_EQ(names(by_session["cs_held_too"]), nothing);
  EXPECT_EQ(names(by_session["cs_open"]), nothing);
  for (const char* recorded : {"cs_sold", "cs_invoiced", "cs_invoice_taken_by_sale"})
    EXPECT_TRUE(by_session[recorded]["reconciled_at"].is_string()) << recorded;
  EXPECT_TRUE(by_session["cs_held"]["reconciled_at"].is_null());
  // A sale refused for an invoice's session names the invoice as the documents show it.
  EXPECT_EQ(s.app.err("create_sale", sale_with("cs_invoiced", 15)),
            "This card payment is already recorded on invoice #1.");
}

// An invoice has one checkout that can take its money: charging it again
// first asks the card service about the one that waits.
TEST(InvoiceCheckout, AWaitingCheckoutIsAskedAboutBeforeAnotherStarts) {
  // These request lines show when a charge costs a read, a new checkout or both. Up to the session
  // id the two paths are the same, so the method and the whole path are compared.
  const std::string read = "GET /v1/checkout/sessions/cs_test_1", start = "POST /v1/checkout/sessions";
  const json paid = {{"sessions", {{"cs_test_1", {{"payment_status", "paid"}, {"status", "complete"}}}}}};
  // Has no payment_status, which reads as unpaid, so the expired status decides and the invoice is
  // free for a new checkout.
  const json expired = {{"sessions", {{"cs_test_1", {{"status", "expired"}}}}}};
  struct Case {
    const char* what;
    const char* before;  // what happened to the first checkout, by SQL ("" for nothing)
    json control;
    double amount;
    std::string answer;  // "{session} {status} {amount}", or the refusal
    std::vector<std::string> requests;
    std::string ledger;  // each session's status, oldest first
  } cases[] = {
      {"open, the same amount", "", json::object(), 60, "cs_test_1 pending 6000", {read}, "cs_test_1 pending"},
      {"open, another amount",
       "",
       json::object(),
       40,
       "A card payment of 60.00 is already waiting for invoice #1: show it again, or cancel it before charging 40.00.",
       {read},
       "cs_test_1 pending"},
      {"expired", "", expired, 40, "cs_test_2 pending 4000", {read, start}, "cs_test_1 canceled, cs_test_2 pending"},
      {"paid meanwhile", "", paid, 60, "cs_test_1 paid 6000", {read}, "cs_test_1 paid"},
      {"paid meanwhile, asked for another amount", "", paid, 25, "cs_test_1 paid 6000", {read}, "cs_test_1 paid"},
      {"seen paid before, nothing records it yet",
       "UPDATE card_payments SET status = 'paid'",
       json::object(),
       60,
       "cs_test_1 paid 6000",
       {},
       "cs_test_1 paid"},
      {"recorded by the invoice",
       "UPDATE card_payments SET status = 'paid', reconciled_at = datetime('now')",
       json::object(),
       60,
       "cs_test_2 pending 6000",
       {start},
       "cs_test_1 paid, cs_test_2 pending"},
      {"canceled",
       "UPDATE card_payments SET status = 'canceled'",
       json::object(),
       60,
       "cs_test_2 pending 6000",
       {start},
       "cs_test_1 canceled, cs_test_2 pending"},
      {"the service is silent",
       "",
       {{"mode", "silent"}},
       60,
       "A card payment of 60.00 is waiting for invoice #1, and the card service didn't answer in 2 seconds, so no "
       "other was started.",
       {read},
       "cs_test_1 pending"},
      {"the service fails",
       "",
       {{"fail", {"cs_test_1"}}},
       60,
       "A card payment of 60.00 is waiting for invoice #1, and the card service couldn't say how it stands "
       "(Something went wrong on our side.), so no other was started.",
       {read},
       "cs_test_1 pending"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CardShop s;
    // The first document of the shop, so the refusals name it as invoice #1. The other invoice
    // below becomes #2.
    const int64_t inv = s.invoice(60);
    const std::string ref = payments::invoice_reference(inv);
    // The till's waiting checkout and another invoice's are no part of this invoice.
    s.session("cs_till", 6000, "pos-sale");
    s.session("cs_other_invoice", 6000, payments::invoice_reference(s.invoice(60)));
    // Starts the first checkout through the real function while the fake still answers normally.
    // Each case then changes what has become of that checkout before the invoice is charged again.
    EXPECT_EQ(payments::create_checkout(s.db(), 60, "gbp", "Invoice #1", ref).session_id, "cs_test_1");
    // The SQL has no WHERE and so changes the other two sessions as well. This does no harm, as
    // the comparison at the end looks at this invoice alone.
    if (*k.before) s.exec(k.before);
    s.service.clear_records();
    s.service.set_control(k.control);
    std::string answer;
    try {
      // For a checkout that was paid meanwhile, the link carries the amount that was paid and not
      // the one asked for: charging 25 answers 6000 when the first checkout of 60.00 has been
      // paid.
      CheckoutLink link = payments::create_checkout(s.db(), k.amount, "gbp", "Invoice #1", ref);
      answer = fmt::format("{} {} {}", link.session_id, link.status, link.amount);
    } catch (const AppError& e) {
      answer = e.display();
    }
    EXPECT_EQ(answer, k.answer);
    std::vector<std::string> seen;
    for (const auto& r : s.service.records())
      seen.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    EXPECT_EQ(seen, k.requests);
    // The inner query puts the rows in order before they are joined into one text, so the oldest
    // session comes first.
    EXPECT_EQ(s.text("SELECT group_concat(session_id || ' ' || status, ', ') FROM (SELECT * FROM card_payments "
                     "WHERE document_id = " +
                     std::to_string(inv) + " ORDER BY id)"),
              k.ledger);
  }
}

// One recording for sales and invoices: a paid session nothing records yet
// is recorded once, by a sale when it was started for no invoice, else by
// its own invoice only.
TEST(RecordSession, ASessionIsRecordedOnceByWhatItIsFor) {
  CardShop s;
  const int64_t inv = s.invoice(60), other = s.invoice(60);
  // Inserted directly, because only the id is needed to record a session and a sale made by the
  // command would bring a tender of its own.
  const int64_t sale = s.insert("INSERT INTO sales (number, total) VALUES (1001, 60)");
  const std::string recorded = "This card payment is already recorded.";
  struct Case {
    const char* what;
    std::string reference;
    const char* status;
    bool by_sale;         // else by the invoice `inv`
    // Every mismatch gives the same text, whether the session is unpaid, canceled or meant for
    // something else. The callers' earlier checks give the more exact reasons.
    std::string outcome;  // "ok" or the refusal
  } cases[] = {
      {"the till's, by a sale", "pos-sale", "paid", true, "ok"},
      {"the till's, by an invoice", "pos-sale", "paid", false, recorded},
      {"the invoice's, by that invoice", payments::invoice_reference(inv), "paid", false, "ok"},
      {"the invoice's, by a sale", payments::invoice_reference(inv), "paid", true, recorded},
      {"another invoice's", payments::invoice_reference(other), "paid", false, recorded},
      {"not paid yet", payments::invoice_reference(inv), "pending", false, recorded},
      {"canceled", "pos-sale", "canceled", true, recorded},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string id = "cs_r" + std::to_string(++n);
    s.session(id, 6000, k.reference, k.status);
    // Exactly one of the two ids is set. Which one decides whether the session must have been
    // started for no invoice or for this very invoice.
    const payments::RecordedBy by =
        k.by_sale ? payments::RecordedBy{sale, std::nullopt} : payments::RecordedBy{std::nullopt, inv};
    auto once = [&] {
      return refusal([&] { s.app.db->with_conn([&](sql::Connection& c) { payments::record_session(c, id, by); }); });
    };
    EXPECT_EQ(once(), k.outcome);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE session_id = ?1 AND reconciled_at IS NOT NULL", id),
              k.outcome == "ok" ? 1 : 0);
    // Never twice.
    if (k.outcome == "ok") {
      // The first call has set reconciled_at, so the same call with the same sale or invoice is
      // now refused.
      EXPECT_EQ(once(), recorded);
    }
  }
}

// There are three ways to name no live invoice: an id that does not exist, a document that is a
// quote, and an invoice that was deleted. All three are refused before the service is asked.
TEST(InvoiceCheckout, AReferenceMustNameALiveInvoice) {
  CardShop s;
  const int64_t quote = s.invoice(10, "quote", "draft"), gone = s.invoice(10);
  s.exec("UPDATE documents SET deleted_at = datetime('now') WHERE id = ?1", gone);
  for (const std::string& ref :
       {std::string("invoice:999"), payments::invoice_reference(quote), payments::invoice_reference(gone)})
    EXPECT_EQ(refusal([&] { payments::create_checkout(s.db(), 10, "gbp", "x", ref); }), "That invoice doesn't exist.")
        << ref;
  EXPECT_TRUE(s.service.records().empty());
  // Texts that only look like an invoice's reference name none: a checkout of their own, as before.
  for (const char* ref : {"invoice:", "invoice:01", "invoice:1x", "invoice:-1", "Invoice:1", "pos-sale"})
    EXPECT_FALSE(payments::invoice_of(ref)) << ref;
  // A round trip through both functions. Only the form that invoice_reference writes is read back,
  // so a leading zero, a sign or a capital letter makes the text name no invoice.
  EXPECT_EQ(payments::invoice_of(payments::invoice_reference(42)), 42);
}

// Two clients charging one invoice at the same moment start one checkout
// between them, and both show it.
TEST(InvoiceCheckout, TwoClientsChargingOneInvoiceAtOnceStartOneCheckout) {
  CardShop s;
  // A slower answer keeps the first checkout under way for longer, which makes it more likely that
  // the second client arrives in the middle of it.
  s.service.set_control({{"delay", 0.02}});
  // A race does not show itself on every run, so it is tried fifteen times, each time with a new
  // invoice that has no sessions yet.
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    const std::string ref = payments::invoice_reference(s.invoice(60));
    s.service.clear_records();
    std::atomic<int> ready{0};
    // Each thread writes only its own element, and both are read after the joins, so no lock is
    // needed.
    std::string ids[2];
    auto charge = [&](int i) {
      // Both threads wait here until the other has arrived, so that the two calls start as nearly
      // together as possible.
      ++ready;
      while (ready < 2) std::this_thread::yield();
      ids[i] = payments::create_checkout(s.db(), 60, "gbp", "Invoice", ref).session_id;
    };
    std::thread a(charge, 0), b(charge, 1);
    a.join();
    b.join();
    EXPECT_EQ(ids[0], ids[1]);
    // Counts only requests whose path is exactly the collection, which are the ones that start a
    // checkout. The second client may read the first one's session, but that path is longer and is
    // not counted.
    int started = 0;
    for (const auto& r : s.service.records()) started += r["path"] == "/v1/checkout/sessions";
    EXPECT_EQ(started, 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE reference = '" + ref + "'"), 1);
  }
}

// The channel names are matched exactly, so "Email" is unknown while "email" gets as far as the
// missing set-up. Neither refusal may leave a message behind.
TEST(CardCommands, PaymentLinkChannels) {
  CardShop s;
  s.app.sign_in_as(s.tech, "technician");
  struct Case {
    std::string channel, error;
  } cases[] = {
      {"email", "email not configured"}, {"sms", "sms not configured"}, {"Email", "unknown channel"},
      {"SMS", "unknown channel"},        {"", "unknown channel"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(s.app.err("send_payment_link", {{"channel", k.channel}, {"recipient", "a@b.c"}, {"url", "https://p"}}),
              k.error)
        << k.channel;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages"), 0);
}

// The area that must be open depends on the kind of document, so the kind has to be read first. An
// id without a live document therefore fails on that read, before any question of who is signed
// in.
TEST(CardCommands, ReconcileGuardsByTheDocumentAndAuditsWhatItApplied) {
  CardShop s;
  int64_t inv = s.invoice(50), quote = s.invoice(50, "quote", "draft");
  s.session("cs_i", 1250, "invoice:" + std::to_string(inv), "paid");
  s.session("cs_q", 900, "quote:" + std::to_string(quote), "paid");
  const std::string no_rows = "database error: Query returned no rows";
  // The kind is read before the sign-in check.
  EXPECT_EQ(s.app.err("reconcile_document_payments", {{"documentId", 999}}), no_rows);
  EXPECT_EQ(s.app.err("reconcile_document_payments", {{"documentId", inv}}), "Not signed in.");
  s.exec("UPDATE documents SET deleted_at = datetime('now') WHERE id = " + std::to_string(quote));
  s.app.sign_in_as(s.owner, "owner");
  EXPECT_EQ(s.app.err("reconcile_document_payments", {{"documentId", quote}}), no_rows);
  s.exec("UPDATE documents SET deleted_at = NULL");
  s.app.sign_in_as(s.tech, "technician", {{"invoices", false}});
  EXPECT_EQ(s.app.err("reconcile_document_payments", {{"documentId", inv}}), "You don't have access to invoices.");
  // A quote needs its own area and looks only for invoice references.
  EXPECT_EQ(s.app.ok("reconcile_document_payments", {{"documentId", quote}}), json(0.0));
  // The areas are separate: without quotes the quote is refused, while the invoice can still be
  // reconciled by the same employee.
  s.app.sign_in_as(s.tech, "technician", {{"quotes", false}});
  EXPECT_EQ(s.app.err("reconcile_document_payments", {{"documentId", quote}}), "You don't have access to quotes.");
  EXPECT_EQ(s.app.ok("reconcile_document_payments", {{"documentId", inv}}), json(12.5));
  EXPECT_EQ(s.app.ok("reconcile_document_payments", {{"documentId", inv}}), json(0.0));
  // The calls that applied nothing, on the quote and on the invoice the second time, write no
  // audit entry. The single entry belongs to the 12.50 that was applied.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_log WHERE action = 'reconcile_payment'"), 1);
  EXPECT_EQ(s.text("SELECT entity || ' ' || entity_id || ' ' || detail FROM audit_log WHERE action = "
                   "'reconcile_payment'"),
            "document " + std::to_string(inv) + " 12.50 card payment reconciled");
}

}  // namespace
}  // namespace tavrel

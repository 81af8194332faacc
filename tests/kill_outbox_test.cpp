// A sender killed in the middle of its run over the outbox, sending texts to
// a loopback SMS gateway: after the start-up sweep of the next start no
// message is left 'sending', none has reached the gateway twice, and each
// row's state says what the gateway saw.
#include <gtest/gtest.h>

#include <map>

#include "kill_harness.h"
#include "notify/notify.h"
#include "support/env_guard.h"
#include "support/peer.h"

namespace tavrel {
namespace {

using testing::count;
using testing::KillChild;
using testing::Killer;
using testing::Peer;

TEST(KilledSender, NoMessageIsSentTwiceOrLeftSending) {
  const int kMessages = 1200;
  Peer gateway("sms_gateway.py");
  testing::EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());
  testing::KillDatabase shop([](DbState& db) {
    NotifyConfig cfg;
    cfg.sms_enabled = true;
    cfg.twilio_sid = "AC1";
    cfg.twilio_token = "tok";
    cfg.sms_from = "+1 999";
    notify::save_config(db, cfg);
    testing::exec(db, "INSERT INTO customers (id, name) VALUES (1, 'Ann')");
    for (int i = 1; i <= kMessages; ++i)
      notify::enqueue_message(db, 1, std::nullopt, "sms", "+44 7700", std::nullopt, "Message " + std::to_string(i));
  });
  const auto& path = shop.path;

  Killer killer(shop, 8080);
  int64_t swept = 0;
  for (int round = 0; round < 10; ++round) {
    killer.round([](KillChild& child, int64_t) { notify::flush_outbox(child.db); }, 0, 2);
    // The next start: the sweep, then the checks.
    {
      DbState db(db::open(path));
      swept += notify::fail_interrupted_sends(db);
    }
    sql::Connection c = testing::reopen_checked(path);
    SCOPED_TRACE("round " + std::to_string(round));

    std::map<int64_t, int> reached;  // message id -> requests the gateway saw
    for (const auto& r : gateway.records()) {
      const std::string body = r["form"][2][1].get<std::string>();
      ++reached[std::stoll(body.substr(std::string("Message ").size()))];
    }
    for (const auto& [id, n] : reached) EXPECT_EQ(n, 1) << "message " << id << " reached the gateway " << n << " times";
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM messages WHERE status NOT IN ('queued', 'sent', 'failed')"), 0);
    // A sent row reached the gateway; a queued one never did and was never tried.
    sql::Stmt rows(c, "SELECT id, status, attempts, sent_at IS NOT NULL, COALESCE(error, '') FROM messages");
    int64_t sent = 0;
    while (rows.step()) {
      const int64_t id = rows.int64(0);
      const std::string status = rows.text(1);
      const bool seen = reached.count(id) > 0;
      if (status == "sent") {
        ++sent;
        EXPECT_TRUE(seen && rows.boolean(3) && rows.text(4).empty()) << "sent message " << id;
      } else if (status == "queued") {
        EXPECT_TRUE(!seen && rows.int64(2) == 0) << "queued message " << id;
      } else {
        // Cut off during its send: it may have reached the customer, and is never sent again.
        EXPECT_EQ(rows.text(4), "[interrupted before send could be confirmed \u2014 not resent]") << id;
        EXPECT_EQ(rows.int64(2), 1) << id;
      }
    }
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM messages WHERE status = 'failed'"), swept);
    EXPECT_LE(swept, killer.rounds()) << "more than one message was in flight at a kill";
    EXPECT_LT(sent + swept, kMessages) << "more messages are needed";
  }
  std::cout << "[kill] outbox: " << gateway.records().size() << " texts reached the gateway, " << swept
            << " interrupted sends failed at start-up\n";
  killer.summary("outbox run", 4);
}

}  // namespace
}  // namespace tavrel

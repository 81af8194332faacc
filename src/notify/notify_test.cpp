// Notifications without the network: the settings and their secrets, the
// templates and the renderer, the outbox's claim and result rules, the ticket
// notices with their refusals, the automatic notices, the appointment
// reminders under fixed time zones, and the notification worker's round.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "notify/notify.h"
#include "settings/settings.h"
#include "support/env_guard.h"
#include "staff/employees.h"
#include "support/shop.h"
#include "workers.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;

// The text a command answers with when the ticket it names does not exist; the table of refusals
// expects it for ticket 9999.
const std::string kNoRows = "database error: Query returned no rows";

// A shop with an owner, three customers (reachable by phone and e-mail, by
// nothing, by a phone of blanks) and a repair for each.
struct Shop : testing::AppFixture {
  // All ids stay 0 until the constructor has inserted the rows. They are database row ids, which
  // is what the commands take as ticketId, and are not the repair numbers.
  int64_t owner = 0, ann = 0, bob = 0, cal = 0;
  int64_t ann_ticket = 0, bob_ticket = 0, cal_ticket = 0;

  // The order matters: the owner must exist before signing in, since the commands these tests call
  // are guarded, and the customers must exist before the item and the repairs that refer to them
  // by id.
  Shop() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    app.sign_in_as(owner, "owner");
    // The leading blank in the phone is deliberate. Later checks expect " 555-0101" as the
    // recipient, so a change that trims the stored number on its way into the queue would show.
    ann = insert("INSERT INTO customers (name, phone, email) VALUES ('Ann', ' 555-0101', 'ann@example.com')");
    bob = insert("INSERT INTO customers (name) VALUES ('Bob')");
    // Both details are present but hold nothing but blanks, so this customer has to be treated
    // like one with no phone and no address. It tells a non_blank() test apart from a mere test
    // for a stored value.
    cal = insert("INSERT INTO customers (name, phone, email) VALUES ('Cal', '   ', '  ')");
    int64_t item = insert("INSERT INTO assets (customer_id, name) VALUES (" + std::to_string(ann) + ", 'iPhone 12')");
    ann_ticket = ticket(ann, item, 1001);
    bob_ticket = ticket(bob, std::nullopt, 1002);
    cal_ticket = ticket(cal, std::nullopt, 1003);
  }

  // Returns the new row's id, not `number`, which is what the message texts print as "#1001". The
  // id is read inside the same with_conn call as the insert, so no other insert on the connection
  // can come between them.
  int64_t ticket(int64_t customer, std::optional<int64_t> item, int64_t number) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::exec(c, "INSERT INTO tickets (number, customer_id, asset_id, status_key) VALUES (?1, ?2, ?3, 'intake')",
                number, customer, item);
      return c.last_insert_rowid();
    });
  }
  // Writes the settings text straight into the table, past save_config() and its rule of keeping
  // blank secrets. The whole text is replaced, so a field left out of `cfg` falls back to its
  // default: configuring e-mail alone also switches SMS off.
  void configure(const json& cfg) {
    app.db->with_conn([&](sql::Connection& c) { settings::set_setting(c, "notify.config", cfg.dump()); });
  }
  // The newest message comes first, so index 0 is the last one queued. The limit of 1000 is far
  // above what any test here queues.
  std::vector<MessageEntry> messages() { return notify::list_messages(*app.db, std::nullopt, 1000); }
  // Queues `n` messages on a channel straight into the table.
  void queue(int n, const std::string& channel = "sms") {
    // The bodies run from "m0" upwards. The messages table starts empty in a new Shop, so the
    // first one queued gets id 1; several tests below name ids 1 and 2 on that ground.
    for (int i = 0; i < n; ++i)
      notify::enqueue_message(*app.db, ann, ann_ticket, channel, "555", std::nullopt, "m" + std::to_string(i));
  }
};

// The message log's record carries no attempt count, so the tests of the retry rules read the row
// themselves through this type.
struct Row {
  std::string status;
  int64_t attempts;
  std::optional<std::string> error;
  std::optional<std::string> sent_at;
};
// Throws when the id is unknown, so a wrong id fails the test instead of comparing against an
// empty row. The column indexes 0 to 3 follow the order of the SELECT list and must change with
// it.
Row row(Shop& s, int64_t id) {
  return s.app.db->with_conn([&](sql::Connection& c) {
    sql::Stmt st(c, "SELECT status, attempts, error, sent_at FROM messages WHERE id = ?1");
    st.bind(1, id);
    if (!st.step()) throw AppError::no_rows();
    return Row{st.text(0), st.int64(1), st.opt_text(2), st.opt_text(3)};
  });
}

// A delivery that records what it was given and succeeds.
struct Recorder {
  // Copies of the messages, in the order they were handed over, so they can still be examined when
  // the run's own batch is gone.
  std::vector<notify::QueuedMessage> sent;
  std::optional<std::string> answer;
  // The returned function keeps a pointer to this Recorder, so the Recorder must outlive every run
  // it is passed to. With `answer` left unset a delivery counts as a success; a text set there
  // would be taken as the failure.
  notify::SendFn fn() {
    return [this](const NotifyConfig&, const notify::QueuedMessage& m) {
      sent.push_back(m);
      return answer;
    };
  }
};

// ------------------------------------------------------------ templates and settings

TEST(NotifyTemplates, RenderingFillsEveryKnownPlaceholderAndLeavesOtherBraces) {
  // `device` has an empty value on purpose: a known name with an empty value is replaced by
  // nothing ("your {device}." becomes "your ."), while an unknown name keeps its braces.
  const notify::Variables vars{{"customer", "Ann"}, {"shop", "Fixit"}, {"ticket", "1001"}, {"device", ""}};
  // The odd braces fix the scan's edge cases. In "{{shop}} {shop" the inner "{shop}" is replaced
  // and the outer pair stays, giving "{Fixit}", while the unclosed "{shop" is left as text.
  // "{Customer}" stays too, as names are matched with their case.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Hi {customer}, {unknown} {Customer}", "Hi Ann, {unknown} {Customer}"},
      {"{shop}/{shop}/{shop}", "Fixit/Fixit/Fixit"},
      {"{{shop}} {shop", "{Fixit} {shop"},
      {"#{ticket}: your {device}.", "#1001: your ."},
      {"", ""},
      {"no placeholders", "no placeholders"},
  };
  for (const auto& c : cases) EXPECT_EQ(notify::render_template(c.text, vars), c.want) << c.text;

  // An inserted value is not scanned again for its own placeholder.
  EXPECT_EQ(notify::render_template("{customer} {customer}", {{"customer", "{customer}!"}}), "{customer}! {customer}!");
}

TEST(NotifyTemplates, StoredEntriesAreLaidOverTheBuiltInsAndShopNameFallsBack) {
  Shop s;
  json builtin = s.app.ok("get_notify_templates");
  ASSERT_EQ(builtin.size(), 3u);
  EXPECT_EQ(builtin["reminder"]["sms"],
            "Reminder from {shop}: you have an appointment coming up. See you soon, {customer}!");

  json ready = {{"sms", "R {customer}"}, {"email_subject", "S"}, {"email_body", "B"}};
  // One key overrides a built-in template and the other is new. The merged set therefore has 4
  // entries, three built-in keys plus "pickup", and "received" keeps its built-in text.
  s.app.ok("save_notify_templates", {{"templates", {{"ready", ready}, {"pickup", ready}}}});
  json got = s.app.ok("get_notify_templates");
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got["ready"], ready);
  EXPECT_EQ(got["received"], builtin["received"]);
  // The whole stored set is replaced by the next save.
  s.app.ok("save_notify_templates", {{"templates", {{"ready", ready}}}});
  // Back to 3 because "pickup" was not in the second save. A caller that wants to keep its own
  // events has to send them all again.
  EXPECT_EQ(s.app.ok("get_notify_templates").size(), 3u);

  // An entry lacking one text is refused at the door, so nothing is stored.
  EXPECT_EQ(s.app.err("save_notify_templates", {{"templates", {{"ready", {{"sms", "x"}}}}}}),
            "invalid args `templates` for command `save_notify_templates`: missing field `email_subject`");

  EXPECT_EQ(notify::shop_name(*s.app.db), "our shop");
  EXPECT_EQ(notify::test_shop_name(*s.app.db), "your shop");
  // An empty name that is stored differs from no name at all: the fallbacks "our shop" and "your
  // shop" stand in for a missing row, and a stored empty text is returned as it is.
  s.exec("INSERT INTO settings (key, value) VALUES ('shop.name', '')");
  EXPECT_EQ(notify::shop_name(*s.app.db), "");
  EXPECT_EQ(notify::test_shop_name(*s.app.db), "");
}

TEST(NotifySettings, ArgumentsDecodeStrictlyAndSecretsNeverComeBack) {
  Shop s;
  // The refusal names the argument and the command before the field's own fault, so the cases
  // below list just the last part.
  const std::string prefix = "invalid args `config` for command `save_notify_config`: ";
  struct Case {
    json config;
    std::string error;
  } bad[] = {
      {{{"smtp_port", 70000}}, "invalid value: integer `70000`, expected u16"},
      {{{"smtp_port", -1}}, "invalid value: integer `-1`, expected u16"},
      {{{"smtp_port", nullptr}}, "invalid type: null, expected u16"},
      {{{"email_enabled", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"smtp_host", 5}}, "invalid type: integer `5`, expected a string"},
  };
  // A port must fit 16 unsigned bits, 0 to 65535, so 70000 and -1 are both refused while decoding.
  // An explicit null is refused as well; it does not stand for the default.
  for (const auto& c : bad)
    EXPECT_EQ(s.app.err("save_notify_config", {{"config", c.config}}), prefix + c.error) << c.config;

  // Read after the refused saves, so it also shows that none of them stored anything.
  json defaults = s.app.ok("get_notify_config");
  EXPECT_EQ(defaults["email_enabled"], false);
  EXPECT_EQ(defaults["smtp_pass_set"], false);
  EXPECT_EQ(s.app.ok("notify_channels"), json({{"email_enabled", false}, {"sms_enabled", false}}));

  // The extra "unknown" field is accepted and dropped; the comparison of the stored keys at the
  // end of the test would find it if it had been written.
  json cfg = {{"email_enabled", true}, {"smtp_host", "mail.test"}, {"smtp_port", 465},      {"smtp_pass", "hunter2"},
              {"sms_enabled", true},   {"twilio_sid", "AC1"},      {"twilio_token", "tok"}, {"unknown", 1}};
  s.app.ok("save_notify_config", {{"config", cfg}});
  json got = s.app.ok("get_notify_config");
  EXPECT_EQ(got["smtp_pass"], "");
  EXPECT_EQ(got["twilio_token"], "");
  EXPECT_EQ(got["smtp_pass_set"], true);
  EXPECT_EQ(got["twilio_token_set"], true);
  EXPECT_EQ(got["smtp_port"], 465);
  // Searches the whole answer and not one field, so the password cannot come back under some other
  // name either.
  EXPECT_EQ(got.dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(s.app.ok("notify_channels"), json({{"email_enabled", true}, {"sms_enabled", true}}));

  // The form sends back what it was given: blank secrets keep the stored ones.
  got["smtp_host"] = "mail2.test";
  // `got` is the view as the form received it, with both secrets blank and the two "_set" flags
  // added. Saving it has to change the host, keep both secrets and ignore the flags.
  s.app.ok("save_notify_config", {{"config", got}});
  NotifyConfig stored = notify::load_config(*s.app.db);
  EXPECT_EQ(stored.smtp_pass, "hunter2");
  EXPECT_EQ(stored.twilio_token, "tok");
  EXPECT_EQ(stored.smtp_host, "mail2.test");
  // The two secrets are decided separately: the token is replaced by "new" while the password,
  // still blank in `got`, keeps its stored value.
  got["twilio_token"] = "new";
  s.app.ok("save_notify_config", {{"config", got}});
  EXPECT_EQ(notify::load_config(*s.app.db).twilio_token, "new");
  EXPECT_EQ(notify::load_config(*s.app.db).smtp_pass, "hunter2");

  // The stored text holds exactly the settings' own fields, never the view's flags.
  auto text = s.app.db->with_conn([](sql::Connection& c) { return settings::get_setting(c, "notify.config"); });
  ASSERT_TRUE(text);
  std::vector<std::string> keys;
  // Held in a named variable because items() refers to the object it walks; a temporary written in
  // the loop header could be gone before the first pass.
  const json stored_json = json::parse(*text);
  for (const auto& [k, v] : stored_json.items()) keys.push_back(k);
  std::vector<std::string> want = rec::field_keys<NotifyConfig>();
  // A JSON object of this type yields its keys in sorted order, while the record lists its fields
  // in declaration order, so the expected list is sorted before the two are compared.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
}

// The settings and the templates sent together are stored together: a
// refusal of either, or a write that fails halfway, leaves both as they were.
TEST(NotifySettings, SettingsAndTemplatesSavedTogetherAreStoredAllOrNothing) {
  Shop s;
  const json tpl = {{"sms", "Hi {customer}"}, {"email_subject", "Ready"}, {"email_body", "Come by"}};
  s.app.ok("save_notify_config", {{"config", {{"smtp_host", "old.test"}}}, {"templates", {{"ready", tpl}}}});
  // Reads one field from each half, so a save that stored only one of them changes the pair. at()
  // throws when the "ready" entry is missing, which fails the test too.
  auto stored = [&] {
    return std::make_pair(notify::load_config(*s.app.db).smtp_host,
                          notify::load_templates(*s.app.db).at("ready").email_subject);
  };
  ASSERT_EQ(stored(), std::make_pair(std::string("old.test"), std::string("Ready")));

  json long_subject = tpl;
  // 201 characters is the first length over the limit of 200; the event name and the host below
  // use the same boundary.
  long_subject["email_subject"] = std::string(201, 's');
  json long_event = {{std::string(201, 'e'), tpl}};
  // The first two cases pair good settings with a bad template set, and the third pairs a bad host
  // with good templates. Whichever half is refused, the other must not be stored.
  struct Case {
    const char* what;
    json config, templates;
    std::string error;
  } refused[] = {
      {"a subject over 200 characters",
       {{"smtp_host", "new.test"}},
       {{"ready", long_subject}},
       "Email subject is too long (at most 200 characters)."},
      {"an event name over 200 characters",
       {{"smtp_host", "new.test"}},
       long_event,
       "Event is too long (at most 200 characters)."},
      {"a host over 200 characters",
       {{"smtp_host", std::string(201, 'h')}},
       {{"ready", {{"sms", "x"}, {"email_subject", "New"}, {"email_body", "y"}}}},
       "SMTP host is too long (at most 200 characters)."},
  };
  for (const auto& k : refused) {
    EXPECT_EQ(s.app.err("save_notify_config", {{"config", k.config}, {"templates", k.templates}}), k.error) << k.what;
    EXPECT_EQ(stored(), std::make_pair(std::string("old.test"), std::string("Ready"))) << k.what;
  }

  // The templates' row fails after the settings' row was written.
  s.exec(
      "CREATE TRIGGER no_templates BEFORE INSERT ON settings WHEN NEW.key = 'notify.templates' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // The templates row already exists from the first save, so updates are blocked as well as
  // inserts. The write then fails whichever of the two statements it uses.
  s.exec(
      "CREATE TRIGGER no_templates_update BEFORE UPDATE ON settings WHEN NEW.key = 'notify.templates' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // The subject differs from the stored "Ready", so a write that slipped through would be visible
  // in stored().
  json renamed = tpl;
  renamed["email_subject"] = "Ready now";
  EXPECT_NE(
      s.app.err("save_notify_config", {{"config", {{"smtp_host", "new.test"}}}, {"templates", {{"ready", renamed}}}})
          .find("disk full"),
      std::string::npos);
  // The host is "old.test" again although its row was written before the failure: the two writes
  // share one transaction, and the failed second write takes the first back with it.
  EXPECT_EQ(stored(), std::make_pair(std::string("old.test"), std::string("Ready")));

  // Without templates, only the settings change, as before.
  s.exec("DROP TRIGGER no_templates");
  s.exec("DROP TRIGGER no_templates_update");
  s.app.ok("save_notify_config", {{"config", {{"smtp_host", "new.test"}}}});
  EXPECT_EQ(stored(), std::make_pair(std::string("new.test"), std::string("Ready")));
}

// ------------------------------------------------------------ the outbox

TEST(Outbox, OneRunSendsTheOldestTwentyFiveOnceEach) {
  Shop s;
  // This uses the real delivery, which is harmless with nothing queued: the batch read returns no
  // rows and the loop body does not run.
  EXPECT_NO_THROW(notify::flush_outbox(*s.app.db));  // an empty outbox
  // 30 is one full batch of kBatchSize (25) and 5 more, so the first run must stop at its limit,
  // the second takes the remaining 5 and the third finds nothing.
  s.queue(30);
  Recorder r;
  notify::flush_outbox_with(*s.app.db, r.fn());
  ASSERT_EQ(r.sent.size(), 25u);
  auto msgs = s.messages();
  for (const auto& m : msgs) {
    // The log is newest first and the batch is oldest first, so the rows are matched by id and not
    // by position: those up to the last id sent belong to the first batch.
    bool first = m.id <= r.sent.back().id;
    EXPECT_EQ(m.status, first ? "sent" : "queued") << m.id;
    EXPECT_EQ(m.sent_at.has_value(), first);
  }
  for (size_t i = 1; i < r.sent.size(); ++i) EXPECT_LT(r.sent[i - 1].id, r.sent[i].id);
  notify::flush_outbox_with(*s.app.db, r.fn());
  EXPECT_EQ(r.sent.size(), 30u);
  notify::flush_outbox_with(*s.app.db, r.fn());
  EXPECT_EQ(r.sent.size(), 30u);
  // One attempt on each of the 30 rows shows that no message was claimed twice over the three
  // runs.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages WHERE status = 'sent' AND error IS NULL AND attempts = 1"), 30);
}

TEST(Outbox, FailuresGoBackToTheQueueUntilTheSixthAttempt) {
  Shop s;
  // enqueue_message() does not check the channel. The mistake surfaces in deliver(), which
  // compares the exact text, so the message is retried and failed like any other.
  s.queue(1, "EMAIL");  // neither "email" nor "sms"
  notify::enqueue_message(*s.app.db, s.ann, std::nullopt, "email", "ann@example.com", std::nullopt, "b");
  // Run 1 claims at 0 attempts, making 1, and the failure returns the row to 'queued'. Run 6 makes
  // it 6, and as 6 >= kMaxAttempts the row becomes 'failed'. Run 7 finds nothing queued, so both
  // the count and the state stay put.
  for (int run = 1; run <= 7; ++run) {
    notify::flush_outbox(*s.app.db);
    Row odd = row(s, 1), mail = row(s, 2);
    EXPECT_EQ(odd.attempts, std::min(run, 6)) << run;
    EXPECT_EQ(odd.status, run < 6 ? "queued" : "failed") << run;
    EXPECT_EQ(odd.error, "unknown channel");
    EXPECT_EQ(mail.error, "email not configured");  // e-mail is switched off
    EXPECT_EQ(mail.attempts, std::min(run, 6));
  }
  // A queued row that has used its attempts is never picked up again.
  s.exec("INSERT INTO messages (customer_id, channel, recipient, body, attempts) VALUES (1, 'sms', '5', 'b', 6)");
  // The row inserted above has 6 attempts, and the batch read asks for attempts below 6. Being
  // 'queued' is therefore not enough to be picked up.
  Recorder r;
  notify::flush_outbox_with(*s.app.db, r.fn());
  EXPECT_TRUE(r.sent.empty());
}

TEST(Outbox, ASendHoldsNoDatabaseLockAndASecondRunReturnsAtOnce) {
  Shop s;
  s.queue(2);
  std::atomic<int> inner_sends{0};
  // Plain bools will do here: the future returned by std::async waits for its thread when it is
  // destroyed at the end of the delivery, so both writes are finished before the checks read them.
  bool reached_db = false, second_returned = false;
  notify::flush_outbox_with(*s.app.db, [&](const NotifyConfig&, const notify::QueuedMessage& m) {
    // The nested run is tried during the first message's send; the second message just succeeds,
    // which shows that the outer run carries on afterwards.
    if (m.id != 1) return std::optional<std::string>();
    // Another thread reaches the database and starts its own run meanwhile.
    auto other = std::async(std::launch::async, [&] {
      s.app.db->with_conn([](sql::Connection& c) { sql::query_int(c, "SELECT COUNT(*) FROM messages"); });
      reached_db = true;
      // The second run has to come from another thread: the run lock is a plain mutex, and trying
      // it again on the thread that owns it is undefined. Here the try fails, the run returns, and
      // its delivery is not called.
      notify::flush_outbox_with(*s.app.db, [&](const NotifyConfig&, const notify::QueuedMessage&) {
        ++inner_sends;
        return std::optional<std::string>();
      });
      second_returned = true;
    });
    // If the run held the connection lock across the send, the other thread would be stuck in
    // with_conn and this wait would time out after 5 seconds.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return std::optional<std::string>();
  });
  EXPECT_TRUE(reached_db);
  EXPECT_TRUE(second_returned);
  EXPECT_EQ(inner_sends, 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages WHERE status = 'sent'"), 2);
}

TEST(Outbox, AResultIsRecordedOnlyOnARowThatIsStillSending) {
  Shop s;
  s.queue(1);
  // Another process starts up during the send and fails the row it finds 'sending'.
  notify::flush_outbox_with(*s.app.db, [&](const NotifyConfig&, const notify::QueuedMessage&) {
    // The claim has already set the row to 'sending' when the delivery is called, so the sweep
    // finds exactly this one. The delivery then reports success, but record_send_result() matches
    // no row and the 'failed' state stands.
    EXPECT_EQ(notify::fail_interrupted_sends(*s.app.db), 1);
    return std::optional<std::string>();
  });
  Row r = row(s, 1);
  EXPECT_EQ(r.status, "failed");
  EXPECT_FALSE(r.sent_at);
  // The row had no earlier error, so the note is the whole text, without the space that would join
  // it to one.
  EXPECT_EQ(r.error, "[interrupted before send could be confirmed \u2014 not resent]");

  // A claim is a compare-and-set: the second claim of a row finds it taken.
  s.queue(1);
  EXPECT_TRUE(notify::claim_message(*s.app.db, 2));
  EXPECT_FALSE(notify::claim_message(*s.app.db, 2));
  // The claim counted as attempt 1 of 6, so the failure puts the row back to 'queued'. The late
  // success that follows finds it no longer 'sending', returns false and changes nothing.
  EXPECT_TRUE(notify::record_send_result(*s.app.db, 2, "boom"));
  EXPECT_FALSE(notify::record_send_result(*s.app.db, 2, std::nullopt));
  EXPECT_EQ(row(s, 2).status, "queued");
}

// The program holds its database alone (a second connection on the file is
// refused); the senders that meet are the worker and a send asked for at the
// same time, on the one connection, each in its own thread.
TEST(Outbox, TwoSendersOnOneDatabaseSendNoMessageTwice) {
  Shop s;
  // 60 messages need three full runs, 25 + 25 + 10, so there is still work left when one sender
  // finishes a run and the other gets its turn.
  s.queue(60);
  std::mutex mu;
  // A multiset keeps repeated ids, so a message sent twice would raise the total above 60 and its
  // own count above 1. A plain set would hide it.
  std::multiset<int64_t> ids;
  std::vector<std::thread> senders;
  for (int k = 0; k < 2; ++k)
    senders.emplace_back([&] {
      for (int run = 0; run < 4; ++run)
        notify::flush_outbox_with(*s.app.db, [&](const NotifyConfig&, const notify::QueuedMessage& m) {
          {
            std::lock_guard<std::mutex> l(mu);
            ids.insert(m.id);
          }
          // The pause stretches each send so that the two threads really overlap and meet at the
          // run lock.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return std::optional<std::string>();
        });
    });
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(ids.size(), 60u);
  for (int64_t id : ids) EXPECT_EQ(ids.count(id), 1u) << id;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages WHERE status = 'sent' AND attempts = 1"), 60);
}

TEST(Outbox, TheLogListsNewestFirstPerTicketOrAll) {
  Shop s;
  // The rows alternate, so Ann's messages get ids 1, 3 and 5 and Bob's 2, 4 and 6. The list for
  // one ticket must skip the other's rows: with a limit of 2 it gives 5 and 3.
  for (int i = 0; i < 3; ++i) {
    notify::enqueue_message(*s.app.db, s.ann, s.ann_ticket, "sms", "5", std::nullopt, "a");
    notify::enqueue_message(*s.app.db, s.bob, s.bob_ticket, "email", "b@x.y", "subj", "b");
  }
  json all = s.app.ok("list_messages");
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0]["id"], 6);
  EXPECT_EQ(all[0]["subject"], "subj");
  EXPECT_EQ(all[0]["status"], "queued");
  EXPECT_TRUE(all[0]["sent_at"].is_null());
  json ann = s.app.ok("list_messages", {{"ticketId", s.ann_ticket}, {"limit", 2}});
  ASSERT_EQ(ann.size(), 2u);
  EXPECT_EQ(ann[0]["id"], 5);
  EXPECT_EQ(ann[1]["id"], 3);
  // A limit of 0 is a real limit and gives an empty list; the default of 100 applies when the
  // argument is absent or null.
  EXPECT_EQ(s.app.ok("list_messages", {{"limit", 0}}), json::array());
  EXPECT_EQ(s.app.ok("list_messages", {{"ticketId", s.cal_ticket}}), json::array());
  s.queue(120);
  // The table now holds 126 messages. Null for both arguments means every ticket and the default
  // limit, hence 100.
  EXPECT_EQ(s.app.ok("list_messages", {{"ticketId", nullptr}, {"limit", nullptr}}).size(), 100u);
}

// ------------------------------------------------------------ ticket notices

// Counts the sender's wake-ups while it lives.
struct CountedWakeups {
  int count = 0;
  // The registration is one for the whole process and its callback points at this object. The
  // destructor must clear it before `count` goes away, and two of these alive at once would
  // replace each other's callback.
  CountedWakeups() {
    notify::set_sender_wakeup([this] { ++count; });
  }
  ~CountedWakeups() { notify::set_sender_wakeup(nullptr); }
};

TEST(TicketNotices, RefusalsComeInTheirOrderAndQueueNothing) {
  Shop s;
  // This local name hides the namespace of the same name inside the test, so the body reaches the
  // module through the command alone.
  auto notify = [&](int64_t ticket, const char* channel, const char* event) {
    return s.app.call("notify_ticket", {{"ticketId", ticket}, {"channel", channel}, {"event", event}});
  };
  // Rows with two things wrong fix the order of the checks. A switched-off channel is refused
  // before an unknown event, an unknown event before a missing ticket, a missing ticket before an
  // unknown channel such as "fax", and the customer's contact details come last.
  struct Case {
    json config;
    int64_t ticket;
    const char* channel;
    const char* event;
    std::string error;
  } cases[] = {
      {json::object(), s.ann_ticket, "email", "ready", "Email isn't set up yet (Settings \u2192 Notifications)."},
      {{{"email_enabled", true}}, s.ann_ticket, "sms", "nope", "SMS isn't set up yet (Settings \u2192 Notifications)."},
      {json::object(), 9999, "fax", "pickup", "No template for that event."},
      {json::object(), 9999, "fax", "ready", kNoRows},
      {json::object(), s.ann_ticket, "Email", "ready", "Unknown channel."},
      {{{"sms_enabled", true}}, s.cal_ticket, "sms", "ready", "This customer has no phone number."},
      {{{"email_enabled", true}}, s.cal_ticket, "email", "ready", "This customer has no email address."},
      {{{"email_enabled", true}}, s.bob_ticket, "email", "received", "This customer has no email address."},
  };
  for (const auto& c : cases) {
    s.configure(c.config);
    auto a = notify(c.ticket, c.channel, c.event);
    EXPECT_FALSE(a.ok) << c.error;
    EXPECT_EQ(a.error(), c.error);
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages"), 0);
}

TEST(TicketNotices, ANoticeIsRenderedQueuedAndSentOnceWithoutFailingTheCommand) {
  Shop s;
  // Registered before the first command so that no wake-up is missed. The callback just counts, so
  // nothing is sent until the test calls flush_outbox() itself.
  CountedWakeups wakes;
  s.configure({{"sms_enabled", true}, {"email_enabled", true}});
  s.exec("INSERT INTO settings (key, value) VALUES ('shop.name', 'Fixit')");
  EXPECT_EQ(s.app.ok("notify_ticket", {{"ticketId", s.ann_ticket}, {"channel", "sms"}, {"event", "received"}}), json());
  EXPECT_EQ(s.app.ok("notify_ticket", {{"ticketId", s.ann_ticket}, {"channel", "email"}, {"event", "ready"}}), json());
  // A soft-deleted repair without an item still gets its notice.
  s.exec("UPDATE tickets SET deleted_at = datetime('now') WHERE id = " + std::to_string(s.bob_ticket));
  // Bob has no phone at first, and an SMS notice would be refused; this gives him one for the next
  // command.
  s.exec("UPDATE customers SET phone = '07' WHERE id = " + std::to_string(s.bob));
  EXPECT_EQ(s.app.ok("notify_ticket", {{"ticketId", s.bob_ticket}, {"channel", "sms"}, {"event", "ready"}}), json());

  auto msgs = s.messages();
  ASSERT_EQ(msgs.size(), 3u);
  // The last notice queued comes first, so the order is the reverse of the commands. These are
  // references into `msgs` and must not be used after the vector is assigned again below.
  const MessageEntry &bob = msgs[0], &mail = msgs[1], &text = msgs[2];
  EXPECT_EQ(text.recipient, " 555-0101");  // as stored
  EXPECT_EQ(text.channel, "sms");
  EXPECT_FALSE(text.subject);
  EXPECT_EQ(text.customer_id, s.ann);
  EXPECT_EQ(text.ticket_id, s.ann_ticket);
  EXPECT_EQ(text.body, "Hi Ann, we've booked in your iPhone 12 as repair #1001 at Fixit. We'll keep you posted.");
  EXPECT_EQ(mail.subject, "Your iPhone 12 is ready for pickup \u2014 Fixit");
  EXPECT_EQ(mail.body,
            "Hi Ann,\n\nGood news \u2014 your iPhone 12 (repair #1001) is ready for pickup at Fixit.\n\n"
            "Thanks for choosing us!\nFixit");
  // The repair has no item, so {device} is filled with the default word "device".
  EXPECT_EQ(bob.body, "Hi Bob, good news \u2014 your device (repair #1002) is ready for pickup at Fixit. Thanks!");
  // Each command woke the sender and sent nothing itself; the sender's run
  // then leaves the failures (no SMS account, no SMTP host) on the messages,
  // to be retried.
  EXPECT_EQ(wakes.count, 3);
  // Zero attempts on all three rows shows that the commands left them untouched in the queue after
  // waking the sender.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages WHERE status = 'queued' AND attempts = 0 AND error IS NULL"), 3);
  // Both channels are switched on but have no account or host, so the real delivery refuses before
  // it reaches the network.
  notify::flush_outbox(*s.app.db);
  msgs = s.messages();
  for (const auto& m : msgs) {
    EXPECT_EQ(m.status, "queued");
    EXPECT_EQ(m.error, m.channel == "sms" ? "sms not configured" : "email not configured");
  }
  // The smallest attempt count being 1 means all three messages were tried, not just some of them.
  EXPECT_EQ(s.count("SELECT MIN(attempts) FROM messages"), 1);

  // A template saved under a new name becomes an event of its own.
  s.app.ok(
      "save_notify_templates",
      {{"templates", {{"pickup", {{"sms", "{customer}, {shop}, {x}"}, {"email_subject", "s"}, {"email_body", "b"}}}}}});
  s.app.ok("notify_ticket", {{"ticketId", s.ann_ticket}, {"channel", "sms"}, {"event", "pickup"}});
  EXPECT_EQ(s.messages()[0].body, "Ann, Fixit, {x}");
}

TEST(TicketNotices, AutomaticNoticesFollowTheSwitchesAndNeverFailTheCommand) {
  Shop s;
  CountedWakeups wakes;
  // Creates a repair without an item and returns its id. The command must succeed whether or not a
  // notice can be queued.
  auto create = [&](int64_t customer) {
    auto a = s.app.call("create_ticket", {{"input", {{"customer_id", customer}}}});
    EXPECT_TRUE(a.ok) << a.error();
    return a.value.get<int64_t>();
  };
  auto status = [&](int64_t ticket, const char* key) {
    auto a = s.app.call("set_ticket_status", {{"ticketId", ticket}, {"statusKey", key}});
    EXPECT_TRUE(a.ok) << a.error();
  };

  // Off: nothing is queued.
  s.configure({{"sms_enabled", true}, {"email_enabled", true}});
  // Both channels are on, but the two auto_notify switches are absent and so off. Having a channel
  // is not enough for an automatic notice.
  int64_t t1 = create(s.ann);
  status(t1, "ready");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages"), 0);

  // SMS first; a customer without a phone is told by e-mail.
  s.configure(
      {{"sms_enabled", true}, {"email_enabled", true}, {"auto_notify_received", true}, {"auto_notify_ready", true}});
  // This repair gets three notices: one on creation, none for "in_progress", and one for each of
  // the two "ready" changes. Newest first, index 2 is the booking notice and index 0 the last
  // "ready" one.
  int64_t t2 = create(s.ann);
  status(t2, "in_progress");
  status(t2, "ready");
  status(t2, "ready");  // a repeated ready status sends again
  // With the phone gone the route falls through to e-mail although SMS is still on, so the next
  // repair's two notices both go to the address.
  s.exec("UPDATE customers SET phone = NULL WHERE id = " + std::to_string(s.ann));
  int64_t t3 = create(s.ann);
  status(t3, "ready");

  auto msgs = notify::list_messages(*s.app.db, t2, 10);
  ASSERT_EQ(msgs.size(), 3u);
  for (const auto& m : msgs) EXPECT_EQ(m.channel, "sms");
  EXPECT_TRUE(msgs[2].body.starts_with("Hi Ann, we've booked in your device"));
  EXPECT_TRUE(msgs[0].body.starts_with("Hi Ann, good news"));
  msgs = notify::list_messages(*s.app.db, t3, 10);
  ASSERT_EQ(msgs.size(), 2u);
  for (const auto& m : msgs) EXPECT_EQ(m.channel, "email");

  // E-mail alone.
  s.configure({{"email_enabled", true}, {"auto_notify_received", true}});
  // The switch for "received" is on and SMS is off, so creating the repair queues a single e-mail.
  int64_t t4 = create(s.ann);
  msgs = notify::list_messages(*s.app.db, t4, 10);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].channel, "email");
  EXPECT_EQ(msgs[0].recipient, "ann@example.com");
  // The sender was woken for each notice queued, and only then.
  EXPECT_EQ(wakes.count, 6);
}

// ------------------------------------------------------------ appointment reminders

using testing::ScopedTz;

// "YYYY-MM-DD HH:MM" of UTC now plus `minutes`, written as a wall-clock text.
std::string utc_wall(int minutes) {
  std::time_t t = std::time(nullptr) + minutes * 60;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

struct Diary : Shop {
  // A `customer` of 0 is stored as NULL, a booking without a customer. The end is set equal to the
  // start, as ?2 is bound once and used for both.
  int64_t book(int64_t customer, const std::string& start_at, const std::string& status = "booked") {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::exec(
          c, "INSERT INTO appointments (customer_id, title, start_at, end_at, status) VALUES (?1, 'Fit', ?2, ?2, ?3)",
          customer ? std::optional<int64_t>(customer) : std::nullopt, start_at, status);
      return c.last_insert_rowid();
    });
  }
  // Local wall clock of now plus `minutes`, as the database computes it.
  std::string local(int minutes) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt st(c, "SELECT strftime('%Y-%m-%d %H:%M', 'now', 'localtime', ?1)");
      st.bind(1, std::to_string(minutes) + " minutes");
      st.step();
      return st.text(0);
    });
  }
  bool reminded(int64_t id) {
    return count("SELECT reminder_sent FROM appointments WHERE id = " + std::to_string(id)) == 1;
  }
};

// A repair's automatic notice and an appointment's reminder go to a customer the same way: by
// SMS when SMS is on and the customer has a phone, else by e-mail when e-mail is on and the
// customer has an address, else not at all.
TEST(AutomaticNotices, RepairNoticesAndRemindersFollowOneChannelRule) {
  const json both = {{"sms_enabled", true}, {"email_enabled", true}};
  const json sms = {{"sms_enabled", true}};
  const json email = {{"email_enabled", true}};
  const std::string kPhone = " 555-0101", kAddress = "ann@example.com";
  // The blank phone case is the one where a stored value must not win: SMS is on, but three blanks
  // do not count as a phone, so the message goes by e-mail.
  struct Case {
    const char* what;
    json channels;
    std::optional<std::string> phone, address;
    std::string want;  // "channel recipient", or "" for none
  } cases[] = {
      {"both on, phone and address", both, kPhone, kAddress, "sms " + kPhone},
      {"both on, address only", both, std::nullopt, kAddress, "email " + kAddress},
      {"both on, phone only", both, kPhone, std::nullopt, "sms " + kPhone},
      {"both on, a blank phone and an address", both, "   ", kAddress, "email " + kAddress},
      {"both on, neither", both, std::nullopt, std::nullopt, ""},
      {"SMS on, address only", sms, std::nullopt, kAddress, ""},
      {"SMS on, phone and address", sms, kPhone, kAddress, "sms " + kPhone},
      {"e-mail on, phone and address", email, kPhone, kAddress, "email " + kAddress},
      {"e-mail on, phone only", email, kPhone, std::nullopt, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Diary d;
    json cfg = k.channels;
    // Adds the two automatic switches to the case's channels; without them neither the notice nor
    // the reminder would be queued whatever the route.
    cfg.update({{"auto_notify_received", true}, {"auto_notify_appointment", true}});
    d.configure(cfg);
    // A customer of its own for each case, so the contact details are exactly those of the table
    // and the query below picks up no one else's messages.
    const int64_t customer =
        d.insert("INSERT INTO customers (name, phone, email) VALUES ('Dee', ?1, ?2)", k.phone, k.address);
    auto created = d.app.call("create_ticket", {{"input", {{"customer_id", customer}}}});
    ASSERT_TRUE(created.ok) << created.error();
    // 90 minutes ahead lies well inside the one-day window, so the route alone decides whether a
    // reminder is queued.
    d.book(customer, d.local(90));
    notify::queue_appointment_reminders(*d.app.db);

    // A reminder is queued without a ticket and a repair's notice with one, so the extra condition
    // separates the two messages of the same customer.
    auto route = [&](const char* which) {
      return testing::texts(
          *d.app.db,
          std::string("SELECT channel || ' ' || recipient FROM messages WHERE customer_id = ?1 AND ") + which,
          customer);
    };
    const std::vector<std::string> want = k.want.empty() ? std::vector<std::string>{} : std::vector{k.want};
    EXPECT_EQ(route("ticket_id IS NOT NULL"), want) << "the repair's notice";
    EXPECT_EQ(route("ticket_id IS NULL"), want) << "the appointment's reminder";
  }
}

TEST(Reminders, TheWindowIsTheNextDayInLocalTime) {
  // The appointment's time is UTC now plus the offset, written as a wall
  // clock: whether it is due depends on the zone it is read in.
  struct Case {
    // In these zone strings the sign runs against the usual one: "XYZ-14" is 14 hours ahead of UTC
    // and "ABC+10" is 10 behind. A start at UTC now + 30 h is thus read in "XYZ-14" as local now +
    // 16 h, which is due.
    const char* tz;
    int utc_offset_minutes;
    bool due;
  } cases[] = {
      {"UTC0", 23 * 60, true},      {"UTC0", 25 * 60, false},
      {"UTC0", -2, false},          {"XYZ-14", 30 * 60, true},  // 14 hours ahead: local now + 16 h
      {"XYZ-14", 10 * 60, false},                               // local now - 4 h
      {"ABC+10", -5 * 60, true},                                // 10 hours behind: local now + 5 h
      {"ABC+10", 20 * 60, false},                               // local now + 30 h
      {"IST-5:30", 29 * 60, true},                              // local now + 23.5 h
      {"IST-5:30", 30 * 60, false},                             // local now + 24.5 h
  };
  for (const auto& c : cases) {
    // The zone has to be in force before the appointment query runs, since that is what decides
    // the local time it compares with.
    ScopedTz zone(c.tz);
    Diary d;
    d.configure({{"email_enabled", true}, {"auto_notify_appointment", true}});
    int64_t id = d.book(d.ann, utc_wall(c.utc_offset_minutes));
    notify::queue_appointment_reminders(*d.app.db);
    EXPECT_EQ(d.reminded(id), c.due) << c.tz << " " << c.utc_offset_minutes;
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM messages"), c.due ? 1 : 0) << c.tz;
  }
}

TEST(Reminders, OnlyLiveBookingsWithACustomerGetOneReminderOnTheirChannel) {
  ScopedTz zone("CET-1CEST,M3.5.0,M10.5.0/3");
  Diary d;
  d.configure({{"email_enabled", true}, {"auto_notify_appointment", true}});
  d.exec("INSERT INTO settings (key, value) VALUES ('shop.name', 'Fixit')");
  // 23 hours ahead is inside the window with an hour to spare, so a booking at this time that gets
  // no reminder is left out for another reason.
  const std::string soon = d.local(23 * 60);
  int64_t booked = d.book(d.ann, soon);
  int64_t confirmed = d.book(d.ann, d.local(3), "confirmed");
  // Written to the minute without seconds, this start is not later than the present moment, so it
  // counts as already begun.
  int64_t this_minute = d.book(d.ann, d.local(0));
  // Two minutes past the one-day window, so the clock may tick over to the next minute during the
  // test without bringing the booking inside.
  int64_t later = d.book(d.ann, d.local(24 * 60 + 2));
  std::vector<int64_t> never;
  // A reminder goes to "booked" and "confirmed" bookings; these four states must not get one even
  // at a time that is due.
  for (const char* st : {"arrived", "completed", "cancelled", "no_show"}) never.push_back(d.book(d.ann, soon, st));
  never.push_back(d.book(0, soon));
  int64_t deleted = d.book(d.ann, soon);
  d.exec("UPDATE appointments SET deleted_at = datetime('now') WHERE id = " + std::to_string(deleted));
  never.push_back(deleted);
  int64_t nobody = d.book(d.bob, soon);  // neither phone nor e-mail
  int64_t blanks = d.book(d.cal, soon);  // both only blanks
  // Its customer is then changed to an id that does not exist. Foreign keys are switched off
  // around that update because the database would otherwise refuse it.
  int64_t gone = d.book(d.ann, soon);
  d.exec("PRAGMA foreign_keys = OFF; UPDATE appointments SET customer_id = 9999 WHERE id = " + std::to_string(gone) +
         "; PRAGMA foreign_keys = ON");

  notify::queue_appointment_reminders(*d.app.db);
  EXPECT_TRUE(d.reminded(booked));
  EXPECT_TRUE(d.reminded(confirmed));
  EXPECT_FALSE(d.reminded(this_minute));
  EXPECT_FALSE(d.reminded(later));
  for (int64_t id : never) EXPECT_FALSE(d.reminded(id)) << id;
  // A customer who cannot be reached gets no message, yet the booking is marked, so later rounds
  // do not take it up again. A booking whose customer row is missing stays unmarked.
  EXPECT_TRUE(d.reminded(nobody));
  EXPECT_TRUE(d.reminded(blanks));
  EXPECT_FALSE(d.reminded(gone));  // looked at again while it is due

  auto msgs = d.messages();
  // Only the "booked" and the "confirmed" booking of Ann lead to a message.
  ASSERT_EQ(msgs.size(), 2u);
  for (const auto& m : msgs) {
    EXPECT_EQ(m.channel, "email");
    EXPECT_EQ(m.recipient, "ann@example.com");
    EXPECT_FALSE(m.ticket_id);
    EXPECT_EQ(m.subject, "Appointment reminder \u2014 Fixit");
    EXPECT_EQ(m.body,
              "Hi Ann,\n\nThis is a friendly reminder of your upcoming appointment at Fixit.\n\nSee you soon!\nFixit");
  }

  // Moved to a later day after its reminder: no second one. SMS on: the phone wins.
  d.exec("UPDATE appointments SET start_at = '" + d.local(20 * 60) + "' WHERE id = " + std::to_string(booked));
  // Both channels are on now and Ann has a phone, so the new booking is reminded by SMS. The moved
  // booking keeps its mark and adds nothing, which gives 2 + 1 = 3 messages.
  d.configure({{"email_enabled", true}, {"sms_enabled", true}, {"auto_notify_appointment", true}});
  int64_t texted = d.book(d.ann, soon);
  notify::queue_appointment_reminders(*d.app.db);
  msgs = d.messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].channel, "sms");
  EXPECT_EQ(msgs[0].recipient, " 555-0101");
  EXPECT_EQ(msgs[0].body, "Reminder from Fixit: you have an appointment coming up. See you soon, Ann!");
  EXPECT_TRUE(d.reminded(texted));

  // Automatic reminders off, or no channel on: nothing more.
  for (json cfg : {json{{"email_enabled", true}}, json{{"auto_notify_appointment", true}}}) {
    // The first pass has a channel but no reminder switch, the second the switch but no channel.
    // In both the booking stays unmarked, so it would still be due once the settings allow
    // reminders.
    d.configure(cfg);
    int64_t id = d.book(d.ann, soon);
    notify::queue_appointment_reminders(*d.app.db);
    EXPECT_FALSE(d.reminded(id));
  }
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM messages"), 3);
}

TEST(Reminders, AFailedMarkLeavesNoMessageBehind) {
  Diary d;
  d.configure({{"sms_enabled", true}, {"auto_notify_appointment", true}});
  // An hour ahead, so the booking is still due for the second try after the trigger is dropped.
  int64_t id = d.book(d.ann, d.local(60));
  d.exec(
      "CREATE TRIGGER no_mark BEFORE UPDATE OF reminder_sent ON appointments BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END");
  try {
    // The message and the mark are written in one transaction, and the trigger aborts the mark.
    // The error reaches the caller, and the message goes back with it; otherwise the next round
    // would queue a second one.
    notify::queue_appointment_reminders(*d.app.db);
    FAIL() << "the failed mark was not reported";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "database error: disk full");
  }
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_FALSE(d.reminded(id));
  d.exec("DROP TRIGGER no_mark");
  // Nothing of the failed try was left, so this one queues exactly one message and sets the mark.
  notify::queue_appointment_reminders(*d.app.db);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_TRUE(d.reminded(id));
}

TEST(Reminders, TheWorkerRoundQueuesThenSends) {
  Diary d;
  d.configure({{"sms_enabled", true}, {"auto_notify_appointment", true}});
  d.book(d.ann, d.local(90));
  // One cycle does both steps in order, so the reminder it queues is already part of the batch
  // that the sender reads.
  workers::notification_cycle(*d.app.db);
  auto msgs = d.messages();
  ASSERT_EQ(msgs.size(), 1u);
  // Queued and tried in the same round; the missing account keeps it queued.
  EXPECT_EQ(row(d, msgs[0].id).attempts, 1);
  EXPECT_EQ(msgs[0].error, "sms not configured");

  // A failing reminder step does not keep the round from sending; each failure is one line.
  d.exec("ALTER TABLE appointments RENAME TO appointments_gone");
  ::testing::internal::CaptureStderr();
  // With the appointments table renamed the reminder step throws. Its line comes first on standard
  // error, and the sender still makes the second attempt on the message left queued.
  workers::notification_cycle(*d.app.db);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[notify] queueing the due reminders failed: database error: no such table: appointments\n"
            "[notify] message " +
                std::to_string(msgs[0].id) + " by sms was not sent: sms not configured\n");
  EXPECT_EQ(row(d, msgs[0].id).attempts, 2);
}

// A failed send writes one line to standard error: the message, its channel and the failure's
// kind, never the rest of its text, where a server may quote the address, the message or a
// secret; a sent message writes nothing.
TEST(Outbox, EachFailedSendWritesOneLineThatQuotesNoServer) {
  Shop s;
  struct Case {
    // The texts with server words hold an address, a phone number, a password or the message
    // itself after the first ": ", which is where failure_kind() cuts.
    std::string failure;  // as the delivery gave it; none: sent
    // A text without ": " is kept whole, and 300 characters are cut to 120 with three dots added.
    // A line break inside the kind is written as a space, so the report stays on one line.
    std::string kind;     // what the line says of it
  } cases[] = {
      {"permanent error (550): 5.1.1 <ann@example.com>: Recipient address rejected", "permanent error (550)"},
      {"transient error (421): 4.7.0 Try again, login shop / pass hunter2", "transient error (421)"},
      {R"(Twilio 400: {"message":"The 'To' number  555-0101 is not valid","body":"Your phone is ready"})",
       "Twilio 400"},
      {"network error: Operation timed out after 2000 milliseconds with 0 bytes received", "network error"},
      {"email not configured", "email not configured"},
      {"the first line\nof two: the rest", "the first line of two"},
      {std::string(300, 'x'), std::string(120, 'x') + "..."},
      {"", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.failure);
    notify::enqueue_message(*s.app.db, s.ann, std::nullopt, "email", "ann@example.com", std::nullopt,
                            "Your phone is ready");
    // The message just queued has the highest id; the expected line names it.
    const int64_t id = s.count("SELECT MAX(id) FROM messages");
    ::testing::internal::CaptureStderr();
    notify::flush_outbox_with(*s.app.db, [&](const NotifyConfig&, const notify::QueuedMessage&) {
      // The table uses an empty text for a successful send, which the delivery reports as no
      // failure; nothing may then be written.
      return k.failure.empty() ? std::nullopt : std::optional<std::string>(k.failure);
    });
    const std::string line = ::testing::internal::GetCapturedStderr();
    if (k.failure.empty()) {
      EXPECT_EQ(line, "");
      continue;
    }
    EXPECT_EQ(line, "[notify] message " + std::to_string(id) + " by email was not sent: " + k.kind + "\n");
    // All four fragments are looked for in each failed case, not just the one its own text
    // contains.
    for (const char* secret : {"ann@example.com", "555-0101", "hunter2", "Your phone"})
      EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    // A first failure puts the message back to 'queued', and the next case's run would send it
    // again and write a second line. Taking it out of the queue keeps one message to a case.
    s.exec("UPDATE messages SET status = 'failed'");
  }
}

TEST(NotifyCommands, TheTestMessageIsSentAtOnceAndNeverQueued) {
  Shop s;
  // The recipient "555" is no e-mail address; the e-mail cases below rely on that.
  auto test = [&](const char* channel) {
    return s.app.err("send_test_notification", {{"channel", channel}, {"recipient", "555"}});
  };
  EXPECT_EQ(test("sms"), "sms not configured");
  EXPECT_EQ(test("email"), "email not configured");
  EXPECT_EQ(test("SMS"), "unknown channel");
  s.configure({{"email_enabled", true}, {"smtp_host", "mail.test"}, {"email_from", "Shop <shop@fixit.test>"}});
  // The host and the From address are in order here, so the recipient is what gets refused, before
  // any connection is made.
  EXPECT_EQ(test("email"), "bad recipient address");
  s.configure({{"email_enabled", true}, {"smtp_host", "mail.test"}, {"email_from", "shop"}});
  // The recipient is still a bad one, yet the answer names the From address: the sender is checked
  // first.
  EXPECT_EQ(test("email"), "bad From address");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM messages"), 0);
}

}  // namespace
}  // namespace tavrel

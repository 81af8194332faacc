// Staff, sign-in with lock-out and the owner cool-down, the sign-in log, the
// session's checks and how it follows changes, and the audit trail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/value_sets.h"
#include "staff/audit.h"
#include "staff/employees.h"
#include "staff/session.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;
using namespace std::chrono_literals;

// The tests compare these texts whole, so rewording a message means changing it here as well.
const std::string kLocked =
    "Your account is locked after too many failed sign-in attempts. Please ask the Owner to unlock it.";
const std::string kDisabled = "This account has been disabled. Ask the shop owner to re-enable it.";
// Written out instead of taken from session::kOwnerRequired, so a changed constant in the header
// shows up as failing tests.
const std::string kOwnerRequired = "This action requires an Owner sign-in.";
// The answer when a lookup by id finds nothing, for an id that never existed as well as for a
// deleted employee.
const std::string kNoRows = "database error: Query returned no rows";

// Replaces the cool-down clock for one test; time moves only when told to.
struct FakeClock {
  // Starts 500000 hours, about 57 years, after the clock's epoch, so the times handed out are far
  // from zero.
  std::chrono::system_clock::time_point t = std::chrono::system_clock::time_point{} + std::chrono::hours(500000);
  employees::Clock previous;
  FakeClock() {
    // The lambda captures `this` and reads `t` at each call, so advance() takes effect at once.
    // The object must stay where it is while its clock is installed.
    previous = employees::set_clock([this] { return t; });
  }
  // Without this, later tests would call a lambda that points at a destroyed object.
  ~FakeClock() { employees::set_clock(previous); }
  void advance(std::chrono::seconds s) { t += s; }
};

// Outcomes of the sign-in log, oldest first.
std::vector<std::string> outcomes(TestApp& app) {
  std::vector<std::string> out;
  // A limit of -1 fetches the whole log. It arrives newest first, so the loop walks it backwards.
  auto events = employees::list_login_events(*app.db, -1);
  for (auto it = events.rbegin(); it != events.rend(); ++it) out.push_back(it->outcome);
  return out;
}

// A shop whose first owner (no password) is signed in; others are added by that owner.
struct Shop : testing::AppFixture {
  int64_t owner = 0;
  Shop() {
    // Passes without a session because no employee exists yet. The audit entry for this creation
    // therefore has no actor.
    owner = app.ok("create_employee", {{"input", {{"name", "Olive"}, {"role", "owner"}}}}).get<int64_t>();
    // Goes through the real command and so leaves one "success" row in the sign-in log, which
    // tests that count rows must include.
    app.ok("sign_in_employee", {{"id", owner}});
  }
  // Needs an owner in the session, so a test that signed in somebody else must switch back before
  // calling it. Without a password the key is left out of the input.
  int64_t add(const std::string& name, const std::string& role, std::optional<std::string> password = {}) {
    json input = {{"name", name}, {"role", role}};
    if (password) input["password"] = *password;
    return app.ok("create_employee", {{"input", input}}).get<int64_t>();
  }
  // Expects a refusal and returns its text. A refused sign-in leaves the session alone, so the
  // owner stays signed in and can run owner commands afterwards.
  std::string sign_in_error(int64_t id, std::optional<std::string> password) {
    json args = {{"id", id}};
    if (password) args["password"] = *password;
    return app.err("sign_in_employee", args);
  }
  // Reads the column directly, which also works for a deleted employee whom the lookup by id no
  // longer finds.
  int64_t failed_attempts(int64_t id) { return count("SELECT failed_attempts FROM employees WHERE id = ?1", id); }
  bool locked(int64_t id) { return count("SELECT locked FROM employees WHERE id = ?1", id) != 0; }
};

// ------------------------------------------------------------------ first run

TEST(StaffFirstRun, FirstAccountMustBeOwnerAndLaterOnesNeedAnOwner) {
  // The bare fixture is used because Shop would already have created the first owner.
  testing::AppFixture f;
  EXPECT_EQ(f.app.err("create_employee", {{"input", {{"name", "Tom"}, {"role", "technician"}}}}),
            "The first account must be an Owner.");
  // The refusal must leave no row behind, or the first-run pass would be closed for the next call.
  EXPECT_EQ(employees::employee_count(*f.app.db), 0);

  auto id = f.app.ok("create_employee", {{"input", {{"name", "Olive"}, {"role", "owner"}}}});
  ASSERT_TRUE(id.is_number_integer());
  // Nobody is signed in: the first-run pass is over once an employee exists.
  EXPECT_EQ(f.app.err("create_employee", {{"input", {{"name", "Ann"}, {"role", "owner"}}}}), kOwnerRequired);

  // The first owner has no password and signs in at once.
  auto e = f.app.ok("sign_in_employee", {{"id", id}, {"password", nullptr}});
  EXPECT_EQ(e["has_pin"], false);
  // Creating accounts and being refused write nothing to the sign-in log; only the sign-in does.
  EXPECT_EQ(outcomes(f.app), std::vector<std::string>{"success"});

  auto entries = audit::list_audit(*f.app.db, -1);
  // Only the creation that went through is audited. The two refused ones and the sign-in leave no
  // entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, "create_employee");
  EXPECT_EQ(entries[0].detail, "Olive (owner)");
  EXPECT_EQ(entries[0].entity_id, std::to_string(id.get<int64_t>()));
  // Nobody was signed in when the first owner was created, so the actor is absent both in the
  // record and in the stored column.
  EXPECT_FALSE(entries[0].actor_name.has_value());
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM audit_log WHERE employee_id IS NULL AND id = ?1", entries[0].id), 1);
}

TEST(StaffFirstRun, DeletedEmployeesDoNotCountAsExisting) {
  Shop s;
  // A second owner has to exist first, because deleting the only one is refused.
  int64_t second = s.add("Otto", "owner");
  s.app.ok("delete_employee", {{"id", s.owner}});
  // Deleting the signed-in owner has already ended the session, so the check below holds with or
  // without this line.
  s.app.session.set(std::nullopt);
  // One employee is left, so the first-run pass stays closed.
  EXPECT_EQ(s.app.err("create_employee", {{"input", {{"name", "X"}, {"role", "owner"}}}}), kOwnerRequired);
  EXPECT_EQ(employees::employee_count(*s.app.db), 1);
  (void)second;
}

// ------------------------------------------------------------------ passwords

TEST(StaffPasswords, CreationStoresAHashOnlyForANonEmptyPassword) {
  Shop s;
  struct Case {
    // The two levels keep apart a missing key (nullopt) and an explicit null (json(nullptr)). Both
    // must mean no password.
    std::optional<json> password;  // none: the key is left out
    bool has_pin;
  };
  // The single blank counts as a password, so the text is not trimmed before the test for
  // emptiness.
  const std::vector<Case> cases = {
      {std::nullopt, false}, {json(nullptr), false}, {json(""), false}, {json(" "), true}, {json("1234"), true}};
  for (const auto& c : cases) {
    json input = {{"name", "E"}, {"role", "cashier"}};
    if (c.password) input["password"] = *c.password;
    int64_t id = s.app.ok("create_employee", {{"input", input}}).get<int64_t>();
    auto e = employees::find_employee(*s.app.db, id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->has_pin, c.has_pin) << (c.password ? c.password->dump() : "absent");
  }
  // The array form without the password element.
  int64_t id = s.app.ok("create_employee", {{"input", {"Arr", "technician"}}}).get<int64_t>();
  // In the array form the elements follow the declared field order: name, role, password. Leaving
  // out the last one is the same as leaving out the key.
  EXPECT_FALSE(employees::find_employee(*s.app.db, id)->has_pin);
}

TEST(StaffPasswords, HashesAreArgon2idPhcWithFreshSalt) {
  auto a = employees::hash_password("secret");
  auto b = employees::hash_password("secret");
  // Equal passwords give different hashes because each call draws its own salt, so hashes can't be
  // compared with each other to check a password.
  EXPECT_NE(a, b);
  for (const auto& h : {a, b}) {
    // Pins the algorithm, version and cost settings as text, so changing the cost of hashing fails
    // here.
    const std::string prefix = "$argon2id$v=19$m=19456,t=2,p=1$";
    ASSERT_EQ(h.rfind(prefix, 0), 0u) << h;
    auto rest = h.substr(prefix.size());
    auto dollar = rest.find('$');
    ASSERT_NE(dollar, std::string::npos);
    // Six bits go into each Base64 character: 128 bits need 22 characters and 256 bits need 43.
    // With padding the lengths would be 24 and 44.
    EXPECT_EQ(dollar, 22u);                    // 16-byte salt, unpadded Base64
    EXPECT_EQ(rest.size() - dollar - 1, 43u);  // 32-byte hash, unpadded Base64
    EXPECT_EQ(h.find('='), prefix.find('='));  // no padding anywhere after the parameters
  }
  // The hash is never part of what the front end sees.
  Shop s;
  int64_t id = s.add("P", "cashier", "secret");
  auto listed = s.app.ok("list_employees");
  // Searches the whole serialised answer, so a hash would be found under whatever key it appeared.
  EXPECT_EQ(listed.dump().find("argon2"), std::string::npos);
  // Index 0 is the shop's owner, since owners are listed before cashiers.
  EXPECT_EQ(listed[1]["id"], id);
  EXPECT_EQ(listed[1]["has_pin"], true);
}

// ------------------------------------------------------------------ sign-in

TEST(StaffSignIn, OutcomesOfSingleAttempts) {
  Shop s;
  int64_t pw = s.add("Pat", "technician", "right");
  int64_t open = s.add("Nia", "cashier");
  int64_t off = s.add("Dee", "manager", "right");
  // Disabled through the command, so the row still exists and keeps its password hash.
  s.app.ok("set_employee_active", {{"id", off}, {"active", false}});
  int64_t gone = s.add("Gus", "cashier");
  s.app.ok("delete_employee", {{"id", gone}});
  int64_t bad = s.add("Bea", "cashier", "right");
  // Written with SQL because set_employee_password would store a proper hash. Text that can't be
  // read as a hash must count as a wrong password, not as an internal error.
  s.exec("UPDATE employees SET pin_hash = 'not a phc string' WHERE id = " + std::to_string(bad));

  struct Case {
    const char* what;
    int64_t id;
    std::optional<std::string> password;
    std::string error;  // empty: success
    // The rows this one attempt adds to the sign-in log. It is empty where the refusal comes
    // before any logging.
    std::vector<std::string> logged;
  };
  // The cases share accounts and run in order. The first two leave two failures on `pw`, well
  // below the five that lock it, and the third clears them.
  const std::vector<Case> cases = {
      {"wrong password", pw, "wrong", "Incorrect password.", {"failed"}},
      {"no password for a hashed account", pw, std::nullopt, "Incorrect password.", {"failed"}},
      {"right password", pw, "right", "", {"success"}},
      {"no stored hash ignores the password", open, "anything", "", {"success"}},
      {"disabled, even with the right password", off, "right", kDisabled, {}},
      {"deleted", gone, std::nullopt, kNoRows, {}},
      {"unknown id", 9999, std::nullopt, kNoRows, {}},
      {"stored text that is not a hash", bad, "right", "Incorrect password.", {"failed"}},
  };
  for (const auto& c : cases) {
    auto before_events = employees::list_login_events(*s.app.db, -1).size();
    // Id 9999 has no row to read a count from, so it is left out here and in the comparison below.
    auto before_count = c.id == 9999 ? 0 : s.failed_attempts(c.id);
    // An earlier successful case replaced the session, so the owner is put back each time. This
    // adds no row to the sign-in log; otherwise the comparison of added rows would fail.
    s.app.sign_in_as(s.owner, "owner");
    json args = {{"id", c.id}};
    if (c.password) args["password"] = *c.password;
    auto answer = s.app.call("sign_in_employee", args);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << c.what << ": " << answer.error();
      // Success moves the session to the employee who signed in, while the refused cases must
      // leave the owner there.
      EXPECT_EQ(session::current_employee_id(s.app.session), c.id) << c.what;
    } else {
      EXPECT_EQ(answer.error(), c.error) << c.what;
      EXPECT_EQ(session::current_employee_id(s.app.session), s.owner) << c.what << ": session must stay";
    }
    auto all = outcomes(s.app);
    // outcomes() is oldest first, so the rows written by this attempt are those from position
    // `before_events` to the end.
    std::vector<std::string> added(all.begin() + static_cast<long>(before_events), all.end());
    EXPECT_EQ(added, c.logged) << c.what;
    // A disabled or deleted account is refused without counting the attempt, so repeated tries
    // can't push it towards the lock.
    if ((c.error == kDisabled || c.error == kNoRows) && c.id != 9999) {
      EXPECT_EQ(s.failed_attempts(c.id), before_count) << c.what;
    }
  }
  // The log names the employee and role at the attempt.
  auto latest = employees::list_login_events(*s.app.db, 1);
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0].employee_id, bad);
  EXPECT_EQ(latest[0].employee_name, "Bea");
  EXPECT_EQ(latest[0].role, "cashier");
}

TEST(StaffSignIn, EmptyPasswordSetLaterMustBePresented) {
  Shop s;
  int64_t id = s.add("Nia", "cashier");
  // Unlike creation, where the empty text stores no hash, setting an empty password stores the
  // hash of the empty text.
  s.app.ok("set_employee_password", {{"id", id}, {"password", ""}});
  EXPECT_TRUE(employees::find_employee(*s.app.db, id)->has_pin);
  EXPECT_EQ(s.sign_in_error(id, "x"), "Incorrect password.");
  // Sending no password is checked as the empty text, so it matches here. The account still
  // reports has_pin as true.
  auto e = s.app.ok("sign_in_employee", {{"id", id}});
  EXPECT_EQ(e["has_pin"], true);
}

TEST(StaffLockOut, FifthWrongPasswordLocksANonOwnerUntilUnlocked) {
  Shop s;
  int64_t tech = s.add("Tess", "technician", "right");
  // Four failures bring the count to 4, one short of the lock, and each gets the ordinary answer.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.sign_in_error(tech, "wrong"), "Incorrect password.");
  // A right password before the fifth failure starts the count again.
  s.app.ok("sign_in_employee", {{"id", tech}, {"password", "right"}});
  // Without this reset the first failure of the next loop would be the fifth and would lock the
  // account too early.
  EXPECT_EQ(s.failed_attempts(tech), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.sign_in_error(tech, "wrong"), "Incorrect password.");
  // The fifth failure itself already answers with the lock text, not with "Incorrect password."
  EXPECT_EQ(s.sign_in_error(tech, "wrong"), kLocked);
  EXPECT_TRUE(s.locked(tech));
  EXPECT_EQ(s.failed_attempts(tech), 5);

  // Locked: refused without looking at the password, the count stays.
  EXPECT_EQ(s.sign_in_error(tech, "right"), kLocked);
  EXPECT_EQ(s.failed_attempts(tech), 5);
  auto log = outcomes(s.app);
  ASSERT_GE(log.size(), 2u);
  // The last two rows are the fifth failure and the refused right password, both logged as
  // "locked_out". That leaves 4 + 4 = 8 rows marked "failed".
  EXPECT_EQ(log[log.size() - 1], "locked_out");
  EXPECT_EQ(log[log.size() - 2], "locked_out");
  EXPECT_EQ(std::count(log.begin(), log.end(), "failed"), 8);

  // The list shows the lock; only an owner clears it.
  auto listed = s.app.ok("list_employees");
  EXPECT_EQ(listed[1]["locked"], true);
  // Puts the technician straight into the session. The sign-in command would refuse this locked
  // account.
  s.app.sign_in_as(tech, "technician");
  EXPECT_EQ(s.app.err("unlock_employee", {{"id", tech}}), kOwnerRequired);
  s.app.sign_in_as(s.owner, "owner");
  s.app.ok("unlock_employee", {{"id", tech}});
  EXPECT_FALSE(s.locked(tech));
  EXPECT_EQ(s.failed_attempts(tech), 0);
  // Signing in proves that unlocking restored the account with its old password.
  s.app.ok("sign_in_employee", {{"id", tech}, {"password", "right"}});

  // Setting a password unlocks too.
  s.app.sign_in_as(s.owner, "owner");
  // The count starts from 0 again after the sign-in above, so five failures are needed. They leave
  // the owner in the session, who then sets the password.
  for (int i = 0; i < 5; ++i) s.sign_in_error(tech, "wrong");
  ASSERT_TRUE(s.locked(tech));
  s.app.ok("set_employee_password", {{"id", tech}, {"password", "fresh"}});
  EXPECT_FALSE(s.locked(tech));
  EXPECT_EQ(s.failed_attempts(tech), 0);
  s.app.ok("sign_in_employee", {{"id", tech}, {"password", "fresh"}});
}

TEST(StaffLockOut, DisabledLockedAccountAnswersDisabledAndKeepsItsCounters) {
  Shop s;
  int64_t tech = s.add("Tess", "technician", "right");
  // Three failures stay below the limit, so the count has a value other than zero that the later
  // steps could disturb.
  for (int i = 0; i < 3; ++i) s.sign_in_error(tech, "wrong");
  s.app.ok("set_employee_active", {{"id", tech}, {"active", false}});
  auto before = outcomes(s.app).size();
  EXPECT_EQ(s.sign_in_error(tech, "wrong"), kDisabled);
  // A disabled account's attempt adds no row to the log, and the answer is about the account, not
  // the password.
  EXPECT_EQ(outcomes(s.app).size(), before);
  s.app.ok("set_employee_active", {{"id", tech}, {"active", true}});
  // Neither disabling, the refused attempt nor enabling touches the count. It is still the 3 from
  // the loop.
  EXPECT_EQ(s.failed_attempts(tech), 3);
}

// ------------------------------------------------------------------ owner cool-down

TEST(StaffOwnerCooldown, WaitStartsAtTheFifthFailureAndDoublesToFifteenMinutes) {
  // Declared before the shop and so destroyed after it, which keeps the fake clock installed for
  // the shop's whole life.
  FakeClock clock;
  Shop s;
  // A second owner with a password, because the shop's own owner has none and could never give a
  // wrong one.
  int64_t boss = s.add("Bo", "owner", "right");
  auto wait_text = [](int n) {
    return "Too many attempts \xE2\x80\x94 try again in " + std::to_string(n) + " seconds.";
  };

  // For an owner even the fifth failure answers "Incorrect password."; the wait shows only on the
  // next attempt. A technician would be locked at this point.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.sign_in_error(boss, "wrong"), "Incorrect password.") << i;
  EXPECT_FALSE(s.locked(boss));

  // During the wait even the right password is refused, logged as failed,
  // and the count does not move.
  auto before = outcomes(s.app).size();
  EXPECT_EQ(s.sign_in_error(boss, "right"), wait_text(30));
  EXPECT_EQ(outcomes(s.app).size(), before + 1);
  EXPECT_EQ(outcomes(s.app).back(), "failed");
  // If attempts during the wait were counted, simply retrying would lengthen it.
  EXPECT_EQ(s.failed_attempts(boss), 5);
  clock.advance(10s);
  // 10 of the 30 seconds have passed, so 20 remain. The text gives the time left, not the full
  // length of the wait.
  EXPECT_EQ(s.sign_in_error(boss, "right"), wait_text(20));
  // Trying during the wait does not restart it.
  clock.advance(20s);

  // Each further wrong password doubles the wait, up to 900 seconds.
  const std::vector<int> waits = {60, 120, 240, 480, 900, 900};
  // Each round adds one counted failure, so the count runs from 6 to 11. The wait is 30 seconds at
  // 5 failures and doubles with each more: 60 at 6, 480 at 9. At 10 it would be 960 and is held at
  // 900.
  for (int w : waits) {
    EXPECT_EQ(s.sign_in_error(boss, "wrong"), "Incorrect password.");
    // This second wrong password falls inside the wait and isn't counted. Otherwise each round
    // would double the wait twice.
    EXPECT_EQ(s.sign_in_error(boss, "wrong"), wait_text(w));
    clock.advance(std::chrono::seconds(w - 1));
    // One second before the end the right password is still refused, which pins the exact length
    // of the wait. The last second then lets the next round begin.
    EXPECT_EQ(s.sign_in_error(boss, "right"), wait_text(1));
    clock.advance(1s);
  }
  // Eleven counted failures and still no lock: owners only ever wait here.
  EXPECT_FALSE(s.locked(boss));

  // After the wait the right password works and clears the count.
  auto e = s.app.ok("sign_in_employee", {{"id", boss}, {"password", "right"}});
  EXPECT_EQ(e["locked"], false);
  // The count goes from 11 back to 0, so the next failures start with no wait.
  EXPECT_EQ(s.failed_attempts(boss), 0);
  s.app.sign_in_as(s.owner, "owner");
  EXPECT_EQ(s.sign_in_error(boss, "wrong"), "Incorrect password.");
  // With the old count in place this second attempt would have met a wait of 900 seconds.
  EXPECT_EQ(s.sign_in_error(boss, "wrong"), "Incorrect password.");
}

TEST(StaffOwnerCooldown, OwnerWithoutKnownFailureTimeWaitsFromTheNextAttempt) {
  // A count left from an earlier run of the program: the wait is not skipped.
  FakeClock clock;
  Shop s;
  int64_t boss = s.add("Bo", "owner", "right");
  // Sets the count alone, so no time of the last failure is known. Six failures stand for a wait
  // of 60 seconds.
  s.exec("UPDATE employees SET failed_attempts = 6 WHERE id = " + std::to_string(boss));
  // The right password is refused because the wait begins with this attempt. Once 60 seconds have
  // passed, the same password works.
  EXPECT_EQ(s.sign_in_error(boss, "right"), "Too many attempts \xE2\x80\x94 try again in 60 seconds.");
  clock.advance(60s);
  s.app.ok("sign_in_employee", {{"id", boss}, {"password", "right"}});
}

TEST(StaffOwnerCooldown, LockedTechnicianPromotedToOwnerSignsInAfterTheWait) {
  FakeClock clock;
  Shop s;
  int64_t tech = s.add("Tess", "technician", "right");
  // Five failures lock the technician and also leave the count at 5, which is what the owner rules
  // go by after the promotion.
  for (int i = 0; i < 5; ++i) s.sign_in_error(tech, "wrong");
  ASSERT_TRUE(s.locked(tech));
  // The role changes, but the lock flag and the count stay in the row.
  s.app.ok("update_employee", {{"id", tech}, {"name", "Tess"}, {"role", "owner"}});
  // Lets the 30 seconds that belong to five failures pass, so the next attempt reaches the
  // password check.
  clock.advance(30s);
  // An owner's row carrying the lock flag is not refused for it; a wrong
  // password writes the row unlocked.
  EXPECT_EQ(s.sign_in_error(tech, "wrong"), "Incorrect password.");
  EXPECT_FALSE(s.locked(tech));
  // The wrong password above was the sixth failure, which calls for 60 seconds before the right
  // one is accepted.
  clock.advance(60s);
  auto e = s.app.ok("sign_in_employee", {{"id", tech}, {"password", "right"}});
  EXPECT_EQ(e["role"], "owner");
}

// ------------------------------------------------------------------ sign-in log

TEST(StaffSignInLog, NewestFirstWithLimitsAndOwnerOnly) {
  Shop s;
  int64_t id = s.add("Nia", "cashier");
  // This also moves the session from the owner to the cashier, so the next call is made by
  // somebody who may not read the log.
  s.app.ok("sign_in_employee", {{"id", id}});
  EXPECT_EQ(s.app.err("list_login_events"), kOwnerRequired);
  s.app.session.set(std::nullopt);
  // With nobody signed in the refusal is the same text as for a cashier.
  EXPECT_EQ(s.app.err("list_login_events", {{"limit", 3}}), kOwnerRequired);

  // The name at the attempt stays after a rename; a row without a role reads null.
  s.app.sign_in_as(s.owner, "owner");
  // The sign-in row written earlier must keep "Nia"; the check near the end of this test reads it
  // back.
  s.app.ok("update_employee", {{"id", id}, {"name", "Nina"}, {"role", "cashier"}});
  s.app.db->with_conn([&](sql::Connection& c) {
    // 205 rows are enough to pass the default limit of 200. They are written directly, without a
    // role, to give rows where it reads null.
    for (int i = 0; i < 205; ++i)
      employees::record_login_event(c, id, "Bulk " + std::to_string(i), std::nullopt, "failed");
  });

  auto all = s.app.ok("list_login_events");
  ASSERT_EQ(all.size(), 200u);
  // The loop counts from 0, so the last row written is number 204, and it comes first.
  EXPECT_EQ(all[0]["employee_name"], "Bulk 204");
  EXPECT_TRUE(all[0]["role"].is_null());
  // Ids fall from row to row, which gives a fixed order even for rows written within the same
  // second.
  EXPECT_GT(all[0]["id"].get<int64_t>(), all[1]["id"].get<int64_t>());
  EXPECT_EQ(s.app.ok("list_login_events", {{"limit", 3}}).size(), 3u);
  // Zero is a real limit and returns nothing; it does not fall back to the default of 200.
  EXPECT_EQ(s.app.ok("list_login_events", {{"limit", 0}}).size(), 0u);

  auto every = employees::list_login_events(*s.app.db, -1);
  // One sign-in by the shop's owner, one by the cashier and 205 bulk rows make 207. Putting the
  // owner back into the session added none.
  ASSERT_EQ(every.size(), 207u);
  EXPECT_EQ(every.back().employee_name, "Olive");
  EXPECT_EQ(every[every.size() - 2].employee_name, "Nia");
  EXPECT_EQ(every[every.size() - 2].role, "cashier");
  // UTC to the second, date and time with a blank between.
  ASSERT_EQ(every.back().at.size(), 19u);
  // The date takes positions 0 to 9, the blank position 10 and the time the last 8, which makes 19
  // characters.
  EXPECT_EQ(every.back().at[10], ' ');
}

// ------------------------------------------------------------------ staff records

TEST(StaffRecords, ListOrderPermissionsAndAvatar) {
  Shop s;
  // Names are added out of order and with mixed case, so the order of insertion can't pass for the
  // sorted one.
  int64_t z = s.add("zed", "cashier");
  s.add("Amy", "cashier");
  s.add("bob", "technician");
  s.add("Bob", "technician");
  s.add("Max", "manager");
  int64_t extra = s.add("Ann", "owner");
  std::vector<std::string> names;
  for (const auto& e : s.app.ok("list_employees")) names.push_back(e["name"]);
  // Roles come first: owner, manager, technician, cashier. Within a role names sort without regard
  // to case, so "Amy" precedes "zed". "Bob" comes before "bob" although it was added later, so
  // insertion order doesn't settle that tie.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Olive", "Max", "Bob", "bob", "Amy", "zed"}));

  // Stored permissions as parsed: sorted object, array kept, non-JSON as {}.
  s.app.ok("set_employee_permissions",
           {{"id", z}, {"permissions", json::parse(R"({"repairs":false,"action.delete":false})")}});
  // The keys were sent as "repairs", then "action.delete", and are stored in sorted order.
  EXPECT_EQ(s.text("SELECT permissions FROM employees WHERE name = ?1", "zed"),
            R"({"action.delete":false,"repairs":false})");
  s.app.ok("set_employee_permissions", {{"id", extra}, {"permissions", json::array({1, "x"})}});
  // An array is accepted and kept as it is. The access checks look only at objects, so it refuses
  // nothing.
  EXPECT_EQ(employees::find_employee(*s.app.db, extra)->permissions, json::array({1, "x"}));
  // Written with SQL, because the command stores only what has already been parsed as JSON.
  s.exec("UPDATE employees SET permissions = 'not json' WHERE id = " + std::to_string(z));
  auto e = employees::find_employee(*s.app.db, z);
  // Unreadable permissions turn into an empty object and don't make the employee impossible to
  // load. With no stored false, no area or action is refused.
  EXPECT_EQ(e->permissions, json::object());
  EXPECT_EQ(e->avatar, "");
  s.app.ok("set_employee_avatar", {{"id", z}, {"avatar", "data:image/jpeg;base64,AAAA"}});
  EXPECT_EQ(employees::find_employee(*s.app.db, z)->avatar, "data:image/jpeg;base64,AAAA");

  // Roles outside the set are refused by the database.
  EXPECT_EQ(s.app.err("create_employee", {{"input", {{"name", "Q"}, {"role", "Owner"}}}}).rfind("database error: ", 0),
            0u);
  // Only the start of the message is compared, as the rest is the database's own wording.
  EXPECT_EQ(s.app.err("update_employee", {{"id", z}, {"name", "zed"}, {"role", "boss"}}).rfind("database error: ", 0),
            0u);
}

TEST(StaffRecords, DeletionHidesTheEmployeeButKeepsTheRow) {
  Shop s;
  int64_t id = s.add("Nia", "cashier");
  int64_t off = s.add("Dee", "cashier");
  // Gives the test a disabled employee beside the deleted one: the first stays in the count and
  // the list, the second leaves both.
  s.app.ok("set_employee_active", {{"id", off}, {"active", false}});
  EXPECT_EQ(employees::employee_count(*s.app.db), 3);  // disabled ones count
  s.app.ok("delete_employee", {{"id", id}});
  // Of Olive, Nia and Dee only the deleted Nia drops out, which leaves two.
  EXPECT_EQ(employees::employee_count(*s.app.db), 2);
  EXPECT_EQ(s.app.ok("list_employees").size(), 2u);
  // The row can still be read by id, now with deleted_at filled and active at 0, so deletion also
  // disables.
  EXPECT_EQ(s.count("SELECT active FROM employees WHERE id = ?1 AND deleted_at IS NOT NULL", id), 0);
  // A deleted employee counts as missing, so a second deletion fails and doesn't quietly succeed.
  EXPECT_EQ(s.app.err("delete_employee", {{"id", id}}), kNoRows);
  // Updates by id of a missing employee change nothing and succeed.
  for (const char* cmd : {"unlock_employee"}) s.app.ok(cmd, {{"id", 424242}});
  s.app.ok("set_employee_avatar", {{"id", 424242}, {"avatar", ""}});
  // Disabling a missing employee fails, while enabling one on the next line succeeds without
  // changing anything.
  EXPECT_EQ(s.app.err("set_employee_active", {{"id", 424242}, {"active", false}}), kNoRows);
  s.app.ok("set_employee_active", {{"id", 424242}, {"active", true}});
  // Only a change away from "owner" looks the employee up first.
  EXPECT_EQ(s.app.err("update_employee", {{"id", 424242}, {"name", "N"}, {"role", "manager"}}), kNoRows);
  // The role stays "owner" here, so no lookup takes place and the update matches no row.
  s.app.ok("update_employee", {{"id", 424242}, {"name", "N"}, {"role", "owner"}});
}

TEST(StaffRecords, NewEmployeeReading) {
  Shop s;
  // The failing cases all begin with this text, which names the argument and the command; only the
  // reason after it differs.
  const std::string pre = "invalid args `input` for command `create_employee`: ";
  struct Case {
    json input;
    std::string error;  // empty: read (and created)
  };
  // A missing field is reported in declared order: `name` for the empty object, `role` once the
  // name is there. The array form takes two or three elements, since only the last field may be
  // left out.
  const std::vector<Case> cases = {
      {{{"name", "A"}, {"role", "cashier"}, {"password", 12}}, pre + "invalid type: integer `12`, expected a string"},
      {{{"name", "A"}}, pre + "missing field `role`"},
      {json::object(), pre + "missing field `name`"},
      {json::array({"A"}), pre + "invalid length 1, expected struct NewEmployee with 3 elements"},
      {json::array({"A", "cashier", "pw", "x"}), pre + "invalid length 4, expected fewer elements in array"},
      {json::array({"A", "cashier", nullptr}), ""},
      {json::array({"A", "cashier"}), ""},
  };
  // Both passing cases create an employee called "A" in the same shop, so names need not be
  // unique.
  for (const auto& c : cases) {
    auto a = s.app.call("create_employee", {{"input", c.input}});
    if (c.error.empty())
      EXPECT_TRUE(a.ok) << c.input.dump() << ": " << a.error();
    else
      EXPECT_EQ(a.error(), c.error) << c.input.dump();
  }
  // Output records: declared key order, nulls where a value may be absent.
  EXPECT_EQ(
      rec::to_json(Employee{7, "A", "cashier", false, true, json::object(), "", false}),
      R"({"id":7,"name":"A","role":"cashier","has_pin":false,"active":true,"permissions":{},"avatar":"","locked":false})");
  // An absent employee id or role is written as null and the key stays, so a reader finds the same
  // keys in each row.
  EXPECT_EQ(
      rec::to_json(LoginEvent{1, std::nullopt, "A", std::nullopt, "failed", "2026-01-02 03:04:05"}),
      R"({"id":1,"employee_id":null,"employee_name":"A","role":null,"outcome":"failed","at":"2026-01-02 03:04:05"})");
  // A null entity_id and an empty detail stay distinct in the output: absent is null, empty text
  // is "".
  EXPECT_EQ(
      rec::to_json(AuditEntry{2, "2026-01-02 03:04:05", std::nullopt, "update_settings", "settings", std::nullopt, ""}),
      R"({"id":2,"at":"2026-01-02 03:04:05","actor_name":null,"action":"update_settings","entity":"settings","entity_id":null,"detail":""})");
}

// ------------------------------------------------------------------ only-owner rule

TEST(StaffOnlyOwner, LastEnabledOwnerCannotBeDemotedDisabledOrDeleted) {
  Shop s;
  const std::string demote = "You can't change the only owner's role \xE2\x80\x94 promote another owner first.";
  const std::string disable = "You can't disable the only owner account.";
  const std::string remove = "You can't delete the only owner account.";
  // Tries the three ways to lose the last enabled owner. It is called several times on the same
  // employee, so each refusal must leave the row as it was.
  auto refused = [&](int64_t id) {
    EXPECT_EQ(s.app.err("update_employee", {{"id", id}, {"name", "X"}, {"role", "manager"}}), demote);
    EXPECT_EQ(s.app.err("set_employee_active", {{"id", id}, {"active", false}}), disable);
    EXPECT_EQ(s.app.err("delete_employee", {{"id", id}}), remove);
  };
  refused(s.owner);
  // Renaming while keeping the role, and enabling, are fine.
  s.app.ok("update_employee", {{"id", s.owner}, {"name", "Olivia"}, {"role", "owner"}});
  // Enabling an owner who is already enabled is accepted and still writes an "enable_employee"
  // entry, which the loop below has to allow for.
  s.app.ok("set_employee_active", {{"id", s.owner}, {"active", true}});

  // A disabled second owner does not count.
  int64_t second = s.add("Otto", "owner");
  s.app.ok("set_employee_active", {{"id", second}, {"active", false}});
  // Two owner rows exist now, but only one is enabled, so the first is still protected.
  refused(s.owner);
  // The disabled owner itself may be demoted or deleted.
  s.app.ok("update_employee", {{"id", second}, {"name", "Otto"}, {"role", "manager"}});
  s.app.ok("delete_employee", {{"id", second}});

  // With two enabled owners either may go.
  int64_t third = s.add("Tia", "owner");
  s.app.ok("set_employee_active", {{"id", third}, {"active", false}});
  // Enabled again, this owner counts once more, and deleting either of the two would leave one.
  s.app.ok("set_employee_active", {{"id", third}, {"active", true}});
  s.app.ok("delete_employee", {{"id", third}});
  // With the third owner deleted, the first is the only one again and the protection is back.
  refused(s.owner);

  // None of the refusals wrote an audit entry or changed the row.
  for (const auto& e : audit::list_audit(*s.app.db, -1))
    EXPECT_FALSE(e.entity_id == std::to_string(s.owner) && e.action != "create_employee" &&
                 e.action != "update_employee" && e.action != "enable_employee")
        << e.action;
  // Checks the row itself, as an update could have gone through even though the command answered
  // with an error.
  auto me = employees::find_employee(*s.app.db, s.owner);
  EXPECT_EQ(me->role, "owner");
  EXPECT_TRUE(me->active);
}

// ------------------------------------------------------------------ session

TEST(StaffSession, AreaAndActionChecks) {
  // Works on a bare SessionState with no shop or database, since the checks read nothing but the
  // session.
  SessionState st;
  const std::string no_pos = "You don't have access to pos.";
  const std::string no_action = "You're not allowed to do that \xE2\x80\x94 ask an owner.";
  // The unary plus turns each lambda into a plain function pointer. The three then share one type,
  // which the braced list needs. "repairs" and "delete" are declared values, so the error comes
  // from the missing sign-in.
  for (auto check : {+[](SessionState& x) { session::require_signed_in(x); },
                     +[](SessionState& x) { session::require_area(x, "repairs"); },
                     +[](SessionState& x) { session::require_action(x, "delete"); }}) {
    try {
      check(st);
      // Reached only if the check returns normally; without it a check that never throws would
      // pass unnoticed.
      ADD_FAILURE() << "signed out passed";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), "Not signed in.");
    }
  }
  EXPECT_FALSE(session::is_owner(st));
  EXPECT_FALSE(session::current_employee_id(st));

  struct Case {
    std::string role;
    json permissions;
    std::string area;    // checked area
    std::string action;  // checked action
    std::string area_error;
    std::string action_error;
  };
  // Only a JSON false refuses: "false" as text, null and 0 all pass. An action is looked up as
  // "action.delete", so a plain "delete" key has no effect. The role "Owner" with a capital isn't
  // the owner and gets no exemption.
  const std::vector<Case> cases = {
      {"owner", {{"repairs", false}, {"action.delete", false}}, "repairs", "delete", "", ""},
      {"manager", json::object(), "repairs", "delete", "", ""},
      {"technician", {{"pos", false}}, "pos", "delete", no_pos, ""},
      {"technician", {{"pos", false}}, "repairs", "delete", "", ""},
      {"technician", {{"pos", "false"}}, "pos", "discount", "", ""},
      {"technician", {{"pos", nullptr}}, "pos", "discount", "", ""},
      {"technician", {{"pos", 0}}, "pos", "discount", "", ""},
      {"cashier", {{"action.delete", false}}, "customers", "delete", "", no_action},
      {"cashier", {{"delete", false}}, "customers", "delete", "", ""},
      {"cashier", json::array({false}), "pos", "void_refund", "", ""},
      {"Owner", {{"pos", false}}, "pos", "delete", no_pos, ""},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole session, so nothing carries over from the one before.
    session::set_signed_in(st, 3, c.role, c.permissions);
    // Turns a check into the text it fails with, or the empty text if it passes, so both outcomes
    // compare as strings.
    auto run = [&](auto f) -> std::string {
      try {
        f();
        return "";
      } catch (const AppError& e) {
        return e.display();
      }
    };
    EXPECT_EQ(run([&] { session::require_area(st, c.area); }), c.area_error) << c.role << c.permissions.dump();
    EXPECT_EQ(run([&] { session::require_action(st, c.action); }), c.action_error) << c.role << c.permissions.dump();
    EXPECT_EQ(session::is_owner(st), c.role == "owner");
  }
  session::sign_out(st);
  // Signing out with nobody signed in is allowed and changes nothing.
  session::sign_out(st);
  EXPECT_FALSE(st.get());
}

// A check of an area or action that is not declared could never deny anyone:
// it fails for every caller, owners included.
TEST(StaffSession, UndeclaredAreasAndActionsAreRefused) {
  SessionState st;
  // An owner skips the stored permissions, so a refusal here shows that the declared-value check
  // runs before the role is looked at.
  session::set_signed_in(st, 1, "owner", json::object());
  auto text = [](auto f) -> std::string {
    try {
      f();
      return "";
    } catch (const AppError& e) {
      return e.display();
    }
  };
  // Values are matched whole and with their case, so a missing letter or a capital is enough to be
  // refused.
  EXPECT_EQ(text([&] { session::require_area(st, "repair"); }), "unknown permission area `repair`");
  EXPECT_EQ(text([&] { session::require_area(st, "Repairs"); }), "unknown permission area `Repairs`");
  // Callers pass the bare action name. require_action adds the "action." prefix itself when it
  // looks up the stored permission.
  EXPECT_EQ(text([&] { session::require_action(st, "action.delete"); }), "unknown permission action `action.delete`");
  // Covers the full declared sets, so an area or action added later is tested without a change
  // here.
  for (auto area : values::permission_area::all) EXPECT_EQ(text([&] { session::require_area(st, area); }), "");
  for (auto action : values::permission_action::all) EXPECT_EQ(text([&] { session::require_action(st, action); }), "");
}

TEST(StaffSession, SignInReplacesAndFailuresLeaveIt) {
  Shop s;
  int64_t a = s.add("Ann", "cashier");
  int64_t b = s.add("Ben", "technician", "pw");
  // Stored while the owner is signed in, so the session can get these permissions only from the
  // sign-in that follows.
  s.app.ok("set_employee_permissions", {{"id", a}, {"permissions", {{"pos", false}}}});
  s.app.ok("sign_in_employee", {{"id", a}});
  EXPECT_EQ(session::current_employee_id(s.app.session), a);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(s.app.session.get()->permissions, (json{{"pos", false}}));
  EXPECT_EQ(s.sign_in_error(b, "no"), "Incorrect password.");
  EXPECT_EQ(session::current_employee_id(s.app.session), a);
  // Replaces the cashier directly, with no sign-out in between.
  s.app.ok("sign_in_employee", {{"id", b}, {"password", "pw"}});
  EXPECT_EQ(session::current_employee_id(s.app.session), b);
  EXPECT_EQ(s.app.session.get()->role, "technician");
  // The handler returns nothing, which reaches the caller as null. A second sign-out answers the
  // same way.
  EXPECT_TRUE(s.app.ok("sign_out").is_null());
  EXPECT_TRUE(s.app.ok("sign_out").is_null());
  EXPECT_FALSE(session::current_employee_id(s.app.session));
}

TEST(StaffSession, FollowsChangesToTheSignedInEmployee) {
  Shop s;
  // Needed for the steps below: the signed-in owner can give up the role only while another
  // enabled owner exists.
  int64_t other = s.add("Otto", "owner");
  int64_t tech = s.add("Tess", "technician");

  // Changing someone else leaves the session alone.
  s.app.ok("set_employee_permissions", {{"id", tech}, {"permissions", {{"pos", false}}}});
  EXPECT_EQ(s.app.session.get()->permissions, json::object());

  // Own permissions and role take effect at once.
  s.app.ok("set_employee_permissions", {{"id", s.owner}, {"permissions", {{"repairs", false}}}});
  // The new permissions are in the session without another sign-in.
  EXPECT_EQ(s.app.session.get()->permissions, (json{{"repairs", false}}));
  s.app.ok("update_employee", {{"id", s.owner}, {"name", "Olive"}, {"role", "manager"}});
  EXPECT_EQ(s.app.session.get()->role, "manager");
  // The guard sees the new role at once, so the former owner can no longer run owner commands.
  EXPECT_EQ(s.app.err("unlock_employee", {{"id", tech}}), kOwnerRequired);
  try {
    // The false under "repairs" was stored while this employee was an owner and had no effect
    // then. As a manager the same entry refuses.
    session::require_area(s.app.session, "repairs");
    ADD_FAILURE() << "stored permissions not applied";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "You don't have access to repairs.");
  }

  // Disabling or deleting the signed-in employee ends the session; the
  // audit entry still names who did it.
  s.app.ok("sign_in_employee", {{"id", other}});
  // Makes Olive an owner again first; otherwise Otto would be the only one and couldn't be
  // disabled in the next step.
  s.app.ok("update_employee", {{"id", s.owner}, {"name", "Olive"}, {"role", "owner"}});
  s.app.ok("set_employee_active", {{"id", other}, {"active", false}});
  EXPECT_FALSE(s.app.session.get());
  // The entry is written while Otto is still in the session, and only then does the session end.
  EXPECT_EQ(audit::list_audit(*s.app.db, 1)[0].actor_name, "Otto");
  // Nobody is signed in any more, so Otto can't undo this; Olive has to sign in for it.
  EXPECT_EQ(s.app.err("set_employee_active", {{"id", other}, {"active", true}}), kOwnerRequired);

  s.app.ok("sign_in_employee", {{"id", s.owner}});
  s.app.ok("set_employee_active", {{"id", other}, {"active", true}});
  s.app.ok("sign_in_employee", {{"id", other}});
  // Deletes the employee who is signed in, which must end the session just as disabling did.
  s.app.ok("delete_employee", {{"id", other}});
  EXPECT_FALSE(s.app.session.get());
}

// ------------------------------------------------------------------ audit trail

TEST(StaffAudit, EntriesOfTheStaffCommands) {
  Shop s;
  int64_t id = s.add("Nia", "cashier");
  s.app.ok("update_employee", {{"id", id}, {"name", "Nina"}, {"role", "manager"}});
  s.app.ok("set_employee_active", {{"id", id}, {"active", false}});
  s.app.ok("set_employee_active", {{"id", id}, {"active", true}});
  s.app.ok("set_employee_password", {{"id", id}, {"password", "x"}});
  s.app.ok("set_employee_permissions", {{"id", id}, {"permissions", json::object()}});
  // The avatar, the unlocking and the sign-in below are absent from the expected list, because
  // those commands write no audit entry.
  s.app.ok("set_employee_avatar", {{"id", id}, {"avatar", "data:image/png;base64,AA"}});
  s.app.ok("unlock_employee", {{"id", id}});
  s.app.ok("sign_in_employee", {{"id", s.owner}});
  s.app.ok("set_employee_password", {{"id", 4242}, {"password", "x"}});  // no such employee: still audited
  s.app.ok("delete_employee", {{"id", id}});
  s.app.err("delete_employee", {{"id", id}});  // refused: no entry

  auto entries = audit::list_audit(*s.app.db, -1);
  std::vector<std::string> got;
  // Entries arrive newest first and are turned round to match the order of the calls. The fallback
  // texts tell an absent value from an empty one: "[]" is stored empty text, "[(null)]" would be
  // no value.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    got.push_back(it->action + " " + it->entity.value_or("-") + " " + it->entity_id.value_or("-") + " [" +
                  it->detail.value_or("(null)") + "] " + it->actor_name.value_or("(none)"));
  const std::string n = std::to_string(id);
  // Employee 1 is the shop's owner, the first row of a fresh database. That creation is the only
  // entry without an actor.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "create_employee employee 1 [Olive (owner)] (none)",
                     "create_employee employee " + n + " [Nia (cashier)] Olive",
                     "update_employee employee " + n + " [Nina (manager)] Olive",
                     "disable_employee employee " + n + " [] Olive",
                     "enable_employee employee " + n + " [] Olive",
                     "reset_password employee " + n + " [] Olive",
                     "set_permissions employee " + n + " [] Olive",
                     "reset_password employee 4242 [] Olive",
                     "delete_employee employee " + n + " [] Olive",
                 }));
  // Of the nine entries all but the first were written with the owner signed in, which leaves
  // eight.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_log WHERE employee_id = ?1", s.owner), 8);

  // The name is the one at the time of writing.
  s.app.ok("update_employee", {{"id", s.owner}, {"name", "Olivia"}, {"role", "owner"}});
  // The newest entry is the rename itself. The new name was stored before the entry was written,
  // so it already reads "Olivia", while the entry before it keeps "Olive".
  entries = audit::list_audit(*s.app.db, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].actor_name, "Olivia");
  EXPECT_EQ(entries[1].actor_name, "Olive");
  EXPECT_GT(entries[0].id, entries[1].id);
  // As with the sign-in log, a limit of 0 returns nothing.
  EXPECT_TRUE(audit::list_audit(*s.app.db, 0).empty());
}

TEST(StaffAudit, StampIsLocalWallClockTime) {
  const char* old = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  // In this notation the number is what must be added to local time to reach UTC, so places east
  // of it have a negative one.
  setenv("TZ", "TVL-3", 1);  // three hours east of UTC, no daylight saving
  // Makes the C library take up the changed variable before any stamp is written.
  tzset();
  Shop s;
  audit::record_action(*s.app.db, s.app.session, "update_settings", "settings", std::nullopt, "");
  auto e = audit::list_audit(*s.app.db, 1)[0];
  // SQLite reads the stamp as if it were UTC, so subtracting the current time leaves the zone's
  // offset: 3 * 3600 = 10800 seconds.
  int64_t diff = s.count("SELECT CAST(strftime('%s', ?1) AS INTEGER) - CAST(strftime('%s', 'now') AS INTEGER)", e.at);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The zone is put back before the expectations below, so a failed one can't leave later tests
  // running in the wrong zone.
  tzset();
  // The 5 seconds of tolerance cover the time between writing the entry and running the query.
  EXPECT_NEAR(static_cast<double>(diff), 3 * 3600.0, 5.0) << e.at;
  EXPECT_FALSE(e.entity_id.has_value());
  EXPECT_EQ(e.detail, "");
  // Unlike the entity id, which was passed as absent, the actor is filled in from the signed-in
  // owner.
  EXPECT_EQ(e.actor_name, "Olive");
}

TEST(StaffAudit, AFailingTrailNeverFailsTheCommand) {
  Shop s;
  int64_t id = s.add("Nia", "cashier");
  // From here on each attempt to write an audit entry fails, because its table is gone.
  s.exec("DROP TABLE audit_log");
  s.app.ok("set_employee_permissions", {{"id", id}, {"permissions", {{"pos", false}}}});
  // The command answered with success, and the change is stored too: a failed entry doesn't undo
  // it.
  EXPECT_EQ(employees::find_employee(*s.app.db, id)->permissions, (json{{"pos", false}}));
  // A limit of the wrong type is refused as a bad argument and doesn't fall back to the default.
  EXPECT_TRUE(s.app.err("list_login_events", {{"limit", "x"}}).rfind("invalid args `limit`", 0) == 0);
  // Only writing to the trail hides its failures; reading it reports them.
  EXPECT_THROW(audit::list_audit(*s.app.db, 5), AppError);
}

}  // namespace
}  // namespace tavrel

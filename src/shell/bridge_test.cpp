// The bridge: request routing and argument decoding through the real command
// table, progress channels and the command thread.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "notify/notify.h"
#include "core/platform.h"
#include "core/record.h"
#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/navigation.h"
#include "shell/serve.h"
#include "shell/startup.h"
#include "support/support.h"
#include "support/shell_fixture.h"

namespace tavrel {
namespace {

using shell::Bridge;
using shell::Caller;
using shell::Reply;
using testing::TestApp;
using json = nlohmann::json;

using testing::ShellFixture;

// ----------------------------------------------------------------- requests

TEST(ShellRequest, TextIsReadWithTheStoredTextNestingLimit) {
  // Builds arrays inside each other: nested(2) is "[[]]".
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Adds one level of its own, the request object around the arguments.
  auto request = [](const std::string& args) { return R"({"cmd":"x","args":)" + args + "}"; };
  // The yardstick for the loop below: the same text is given to the stored-text reader, and a
  // ReadError counts as a refusal.
  auto stored_text_reads = [](const std::string& text) {
    try {
      rec::parse_text(text);
      return true;
    } catch (const rec::ReadError&) {
      return false;
    }
  };
  // The limit is the stored-text reader's, counted over the whole text.
  for (size_t depth : {126u, 127u, 128u, 40000u}) {
    // One level less because the request object adds it back. At 127 there are 126 arrays in one
    // object and the text is read; at 128 it is refused. The 40000 case shows that very deep text
    // gets an ordinary refusal too.
    std::string text = request(nested(depth - 1));
    std::string error;
    auto r = shell::read_request(text, &error);
    EXPECT_EQ(r.has_value(), stored_text_reads(text)) << depth;
    // Pins the border to the constant as well, so the two readers can't drift away from it
    // together.
    EXPECT_EQ(r.has_value(), depth < rec::kNestingLimit) << depth;
    if (!r) {
      EXPECT_EQ(error, "the request is nested more than 127 levels deep") << depth;
    }
  }
  struct Case {
    std::string text;
    std::string name;  // empty: refused as not a request
    // json{1} is the array [1], not the number, and nullptr stands for a request without "args".
    json args;
  } cases[] = {
      {R"({"cmd":"a","args":{"k":[1,{"x":null}]}})", "a", json{{"k", {1, {{"x", nullptr}}}}}},
      {R"({"args":[1],"cmd":"b"})", "b", json{1}},
      {R"({"cmd":"c"})", "c", nullptr},
      {R"({"cmd":"d","args":"t","cmd":"e"})", "e", "t"},  // a repeated key keeps its last value
      {R"({"cmd":5})", "", nullptr},
      {R"(["cmd","x"])", "", nullptr},
      {"not json", "", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    auto r = shell::read_request(c.text, &error);
    // A refused request must also give the exact reason; the loop then moves on, since r holds
    // nothing to compare.
    if (c.name.empty()) {
      EXPECT_FALSE(r) << c.text;
      EXPECT_EQ(error, R"(the body must be a JSON object {"cmd": NAME, "args": ARGS})") << c.text;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below read through r.
    ASSERT_TRUE(r) << c.text << ": " << error;
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->args, c.args) << c.text;
  }
}

// ------------------------------------------------------------------ routing

TEST(ShellRouting, UnknownNamesAreNotFoundExactlyAsSent) {
  ShellFixture f;
  // Names are neither trimmed nor matched without case, so a trailing blank or a capital makes
  // another name. The empty name is echoed too, which leaves two blanks in the text.
  for (std::string name : {"Search", "startup_timings ", "startup_timing", "STARTUP_TIMINGS", ""})
    EXPECT_EQ(f.err(name), "Command " + name + " not found");
  // A built-in that the table permits but this shell does not carry.
  EXPECT_EQ(f.err("plugin:event|listen"), "Command plugin:event|listen not found");
}

TEST(ShellRouting, ArgumentRefusalsComeBeforeTheGuardAndNameTheFirstBadKey) {
  ShellFixture f;  // nobody signed in: the guards would refuse every one of these
  struct Case {
    const char* cmd;
    json args;
    std::string text;
  };
  // Arguments sent as an array carry no keys, so the id counts as missing. Where both id and
  // active are wrong, the text names id, which shows the order of decoding. Key names are compared
  // with case: FirstRenderMs leaves firstRenderMs missing. A value of -1 is an integer but out of
  // range for u64, so it reads "invalid value" instead of "invalid type".
  const std::vector<Case> cases = {
      {"delete_employee", json::object(),
       "invalid args `id` for command `delete_employee`: command delete_employee missing required key id"},
      {"delete_employee", json::array({7}),
       "invalid args `id` for command `delete_employee`: command delete_employee missing required key id"},
      {"delete_employee",
       {{"id", 2.5}},
       "invalid args `id` for command `delete_employee`: invalid type: floating point `2.5`, expected i64"},
      {"delete_employee",
       {{"id", "3"}},
       "invalid args `id` for command `delete_employee`: invalid type: string \"3\", expected i64"},
      {"set_employee_active",
       {{"id", 1}, {"active", 1}},
       "invalid args `active` for command `set_employee_active`: invalid type: integer `1`, expected a boolean"},
      {"set_employee_active",
       {{"id", "x"}, {"active", 1}},
       "invalid args `id` for command `set_employee_active`: invalid type: string \"x\", expected i64"},
      {"set_employee_password",
       {{"id", 1}, {"password", false}},
       "invalid args `password` for command `set_employee_password`: invalid type: boolean `false`, expected a "
       "string"},
      {"list_audit",
       {{"limit", true}},
       "invalid args `limit` for command `list_audit`: invalid type: boolean `true`, expected i64"},
      {"record_first_render",
       {{"firstRenderMs", -1}},
       "invalid args `firstRenderMs` for command `record_first_render`: invalid value: integer `-1`, expected u64"},
      {"record_first_render",
       {{"FirstRenderMs", 5}},
       "invalid args `firstRenderMs` for command `record_first_render`: command record_first_render missing "
       "required key firstRenderMs"},
      {"create_employee",
       {{"input", "Ann"}},
       "invalid args `input` for command `create_employee`: invalid type: string \"Ann\", expected struct "
       "NewEmployee"},
      {"set_employee_permissions",
       {{"id", 1}},
       "invalid args `permissions` for command `set_employee_permissions`: command set_employee_permissions missing "
       "required key permissions"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.err(c.cmd, c.args), c.text) << c.cmd << " " << c.args.dump();
}

TEST(ShellRouting, RecordsReadFromObjectAndArrayFormsAndResultsKeepTheirForm) {
  ShellFixture f;
  // First run: the first owner is created from the array form.
  json id1 = f.ok("create_employee", {{"input", json::array({"Ann", "owner", "123456"})}});
  // The array supplied the name, role and password by position, and the result is the new id,
  // needed for the sign-in below.
  ASSERT_TRUE(id1.is_number_integer());
  // Creating an employee does not sign anyone in, so the session is set here and the following
  // calls run as the owner.
  f.app.sign_in_as(id1.get<int64_t>(), "owner");
  // Keys in any order, unknown keys ignored.
  json id2 = f.ok("create_employee", {{"input", {{"role", "technician"}, {"name", "Bob"}, {"extra", 1}}}});
  ASSERT_TRUE(id2.is_number_integer());
  json list = f.ok("list_employees");
  // The entries are indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::string> names{list[0]["name"], list[1]["name"]};
  // Sorted first because the order of the list is not what is being tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob"}));
  // A command without a result answers null, never an empty object.
  EXPECT_EQ(f.call("sign_out").json, "null");
  // Results are written in declared key order.
  EXPECT_EQ(f.call("startup_timings").json, R"({"db_open_ms":12,"backend_ready_ms":34})");
}

TEST(ShellRouting, ErrorsReachThePageAsOneText) {
  ShellFixture f;
  // Sets up an owner but leaves nobody signed in, so list_audit below meets its owner guard.
  f.ok("create_employee", {{"input", {{"name", "Ann"}, {"role", "owner"}, {"password", "123456"}}}});
  // A message error is the text alone.
  EXPECT_EQ(f.err("list_audit"), "This action requires an Owner sign-in.");
  // Expected on platforms other than macOS; this refusal comes from the command itself, not from
  // the routing.
  EXPECT_EQ(f.err("native_print"), "native_print is only implemented on macOS");
  // A database error carries its prefix; the answer is one JSON string.
  auto r = f.call("sign_in_employee", {{"id", 9999}, {"password", "123456"}});
  EXPECT_FALSE(r.ok);
  // Compared as raw text with its quotes, since a parsed value would hide whether the answer is a
  // single JSON string.
  EXPECT_EQ(r.json, R"("database error: Query returned no rows")");
}

TEST(ShellRouting, ForeignPagesAreRefusedForEveryCommand) {
  ShellFixture f;
  // The window label is an ordinary one; the false marks the page as not the program's own, and
  // that alone decides.
  Caller foreign{"main", false};
  // Mixes core commands, built-ins and a name that does not exist: all get the same text, so the
  // refusal comes before any lookup.
  for (std::string name :
       {"app_bootstrap", "startup_timings", "no_such_command", "plugin:app|version", "plugin:opener|open_url"})
    EXPECT_EQ(f.err(name, json::object(), foreign), "Command " + name + " not allowed by ACL");
  // The opener must not have run, since the refusal has to come before the built-in and not merely
  // replace its answer.
  EXPECT_TRUE(f.opened.empty());
}

// --------------------------------------------------------- progress channels

TEST(ShellChannel, MessagesAreNumberedFromZeroAndEndOnceEvenOnFailure) {
  ShellFixture f;
  // Stands in for the updater and reports three messages, so the indexes 0, 1 and 2 are expected,
  // then the end marker.
  f.install = [](const json& args, const std::function<void(const json&)>& progress) {
    EXPECT_EQ(args["rid"], 3);
    progress({{"event", "Started"}, {"data", {{"contentLength", 10}}}});
    progress({{"event", "Progress"}, {"data", {{"chunkLength", 10}}}});
    progress({{"event", "Finished"}});
  };
  EXPECT_EQ(f.ok("plugin:updater|download_and_install", {{"onEvent", {{"$channel", 42}}}, {"rid", 3}}), json(nullptr));
  // Three messages and one end marker. The marker is sent once although both the built-in and the
  // channel's destructor close the channel.
  ASSERT_EQ(f.posted.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.posted[i].first, 42);
    EXPECT_EQ(json::parse(f.posted[i].second)["index"], i);
  }
  EXPECT_EQ(json::parse(f.posted[1].second)["message"]["data"]["chunkLength"], 10);
  // The end number is one past the last index, 2, which tells the page how many messages to wait
  // for.
  EXPECT_EQ(f.posted[3].second, R"({"end":3})");

  // The next call opens a new channel, which counts from 0 again, so the old payloads must not be
  // mixed in.
  f.posted.clear();
  // Fails after one message. The page should still get that message and {"end":1}, and the reply
  // should carry the exception's text unchanged.
  f.install = [](const json&, const std::function<void(const json&)>& progress) {
    progress({{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
    throw std::runtime_error("The signature verification failed");
  };
  EXPECT_EQ(f.err("plugin:updater|download_and_install", {{"onEvent", {{"$channel", 7}}}, {"rid", 1}}),
            "The signature verification failed");
  ASSERT_EQ(f.posted.size(), 2u);
  EXPECT_EQ(f.posted[1].second, R"({"end":1})");

  // The channel is checked before the updater is called, so the throwing install above isn't
  // reached and its text does not appear.
  EXPECT_EQ(f.err("plugin:updater|download_and_install", {{"rid", 1}}),
            "invalid args `onEvent` for command `download_and_install`: expected a progress channel");
}

TEST(ShellChannel, ChannelIdsAreReadOnlyFromTheirOwnForm) {
  // Only an object with that one key and an integer value counts. A digit string, an extra key or
  // a bare number gives none, so ordinary arguments aren't taken for channels.
  EXPECT_EQ(shell::channel_id(json{{"$channel", 5}}), 5);
  EXPECT_EQ(shell::channel_id(json{{"$channel", "5"}}), std::nullopt);
  EXPECT_EQ(shell::channel_id(json{{"$channel", 5}, {"x", 1}}), std::nullopt);
  EXPECT_EQ(shell::channel_id(json(5)), std::nullopt);
}

// ----------------------------------------------------------- command thread

TEST(ShellCommandThread, RequestsRunOneAtATimeInArrivalOrderOffTheCallersThread) {
  ShellFixture f;
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  // running counts the callbacks under way, and overlap goes up whenever one starts while another
  // has not finished. They are atomic so that the check itself would hold if callbacks did run
  // side by side.
  std::atomic<int> running{0}, overlap{0};
  std::promise<void> all;
  const int n = 40;
  // Alternates a built-in with a core command, so that both routes are shown to share one queue
  // and not just to keep order among themselves.
  for (int i = 0; i < n; ++i) {
    f.bridge->submit(i % 2 ? "startup_timings" : "plugin:app|version", json::object(), Caller{}, nullptr,
                     [&, i](Reply r) {
                       if (++running > 1) ++overlap;
                       EXPECT_TRUE(r.ok);
                       // Guards order and threads in case callbacks run on several threads, which
                       // is the failure this test looks for.
                       std::lock_guard<std::mutex> l(mu);
                       order.push_back(i);
                       threads.insert(std::this_thread::get_id());
                       --running;
                       // True for the 40th answer alone, so the promise is set just once; a second
                       // set_value would throw.
                       if (static_cast<int>(order.size()) == n) all.set_value();
                     });
  }
  // The time limit turns a lost answer into a failure instead of a hang. The promise is fulfilled
  // after the last entries are written, so the results can be read below without the lock.
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<int> expected(n);
  std::iota(expected.begin(), expected.end(), 0);
  // Equal to 0 to 39 in sequence: nothing lost, repeated or overtaken.
  EXPECT_EQ(order, expected);
  // One thread ran all callbacks, and the next line shows that it was not the one that submitted
  // them.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(overlap.load(), 0);
}

// An update download waits on the network on a thread of its own: the
// commands sent after it are answered while it is still going.
TEST(ShellCommandThread, AnUpdateDownloadDoesNotHoldUpTheCommands) {
  ShellFixture f;
  std::promise<void> release;
  // Shared because the lambda below goes into a std::function, which needs a copyable callable,
  // and a plain future can't be copied.
  std::shared_future<void> released = release.get_future().share();
  // Keeps the download busy until the test releases it, so the outcome does not depend on timing.
  f.install = [released](const json&, const std::function<void(const json&)>&) { released.wait(); };
  std::promise<Reply> download, version;
  f.bridge->submit(
      "plugin:updater|download_and_install", json{{"onEvent", {{"$channel", 1}}}}, Caller{},
      [](int64_t, std::string) {}, [&](Reply r) { download.set_value(std::move(r)); });
  // Sent while the download is blocked. On a shared thread it would sit behind the download and
  // the wait below would run out.
  f.bridge->submit("startup_timings", json::object(), Caller{}, nullptr,
                   [&](Reply r) { version.set_value(std::move(r)); });
  auto answered = version.get_future();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(answered.get().ok);
  auto finished = download.get_future();
  // A wait of zero only asks for the state: the download is still unanswered, so the other command
  // really did overtake it.
  EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Lets the download's thread go on; its answer has to arrive before the test ends, because the
  // callback writes to a local promise.
  release.set_value();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(finished.get().ok);
}

}  // namespace
}  // namespace tavrel

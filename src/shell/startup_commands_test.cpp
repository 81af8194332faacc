// The start-up commands, the start-up timings and the sending marks cleared at start.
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
#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/navigation.h"
#include "shell/serve.h"
#include "shell/startup.h"
#include "support/support.h"
#include "support/shell_fixture.h"
#include "support/test_app_internals.h"

namespace tavrel {
namespace {

using shell::Bridge;
using shell::Caller;
using shell::Reply;
using testing::TestApp;
using json = nlohmann::json;

using testing::ShellFixture;
// --------------------------------------------------------- start-up commands

TEST(ShellStartupCommands, FirstRenderIsLoggedOnePerLine) {
  // A test app's log begins absent here, and each call appends one line of its own.
  TestApp app;
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 321}}), json(nullptr));
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 0}}), json(nullptr));
  std::ifstream log(app.dir.path / "startup.log");
  std::string l1, l2, l3;
  std::getline(log, l1);
  std::getline(log, l2);
  // The third read has to fail: two calls give two lines, with nothing after the second newline.
  EXPECT_FALSE(std::getline(log, l3));
  // The whole line must match, so the pattern fixes the date format, the order of the fields and
  // the timings 12 and 34 expected of the test app. Its one group picks out the value passed in
  // the call.
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d db_open=12ms backend_ready=34ms first_render=(\d+)ms)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l1, m, line)) << l1;
  EXPECT_EQ(m[1], "321");
  ASSERT_TRUE(std::regex_match(l2, m, line)) << l2;
  EXPECT_EQ(m[1], "0");
}

TEST(ShellStartupCommands, TheLogIsCreatedReadableByTheUserAlone) {
  TestApp app;
  // With the umask cleared, the mode on disk is exactly the one asked for at creation. Under a
  // umask of 077 a log created with 0666 would also come out as 0600 and the check would prove
  // nothing.
  mode_t old = ::umask(0);
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 7}}), json(nullptr));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((app.dir.path / "startup.log").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the nine permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ShellStartupCommands, FirstRenderWithoutADataFolderOrAWritableLog) {
  TestApp app;
  app.app.data_dir.reset();
  // Having no data folder at all is an error for the caller, unlike a folder that is set but
  // cannot be written to.
  EXPECT_EQ(app.err("record_first_render", {{"firstRenderMs", 5}}), "unknown path");
  // A log that cannot be opened is ignored.
  app.app.data_dir = app.dir.path / "no" / "such" / "folder";
  EXPECT_EQ(app.ok("record_first_render", {{"firstRenderMs", 5}}), json(nullptr));
}

// ------------------------------------------------------- start-up timings

TEST(ShellStartup, TimingsAreWholeMillisecondsWithTheFractionDropped) {
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  struct Case {
    nanoseconds elapsed;
    int64_t ms;
  };
  // 999'900'000 ns is 999.9 ms and must give 999, where rounding would give 1000.
  for (auto c : std::vector<Case>{{nanoseconds(999'900'000), 999},
                                  {nanoseconds(999'999), 0},
                                  {nanoseconds(0), 0},
                                  {nanoseconds(1'000'000), 1},
                                  {nanoseconds(2'000'000'001), 2000},
                                  {nanoseconds(61'234'567'890), 61234}})
    EXPECT_EQ(shell::elapsed_ms(t0, t0 + c.elapsed), c.ms) << c.elapsed.count() << " ns";
}

// -------------------------------------------------------- interrupted sends

TEST(ShellStartup, InterruptedSendsAreFailedAndNeverResent) {
  TestApp app;
  // Two rows are caught while sending, one without an earlier error and one with "timeout"; the
  // queued and the sent row are there to show what must stay untouched.
  app.db->with_conn([](sql::Connection& c) {
    c.exec(
        "INSERT INTO messages (id, channel, recipient, body, status, error, attempts) VALUES "
        "(1, 'sms', '+1', 'a', 'sending', NULL, 1),"
        "(2, 'email', 'x@y', 'b', 'sending', 'timeout', 2),"
        "(3, 'sms', '+1', 'c', 'queued', NULL, 0),"
        "(4, 'sms', '+1', 'd', 'sent', NULL, 1)");
  });
  notify::fail_interrupted_sends(*app.db);
  const std::string note = "[interrupted before send could be confirmed \u2014 not resent]";
  app.db->with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "SELECT id, status, error, attempts FROM messages ORDER BY id");
    std::vector<std::tuple<int64_t, std::string, std::optional<std::string>, int64_t>> rows;
    while (s.step()) rows.emplace_back(s.int64(0), s.text(1), s.opt_text(2), s.int64(3));
    // Stops the lambda before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(rows.size(), 4u);
    // Without an earlier error the note stands alone; with one it follows the old text after a
    // space, as in "timeout [interrupted ...". The attempts stay at 1 and 2, so marking a row
    // failed does not count as a try.
    EXPECT_EQ(rows[0],
              std::make_tuple(int64_t{1}, std::string("failed"), std::optional<std::string>(note), int64_t{1}));
    EXPECT_EQ(rows[1], std::make_tuple(int64_t{2}, std::string("failed"), std::optional<std::string>("timeout " + note),
                                       int64_t{2}));
    EXPECT_EQ(std::get<1>(rows[2]), "queued");
    EXPECT_EQ(std::get<2>(rows[2]), std::nullopt);
    EXPECT_EQ(std::get<1>(rows[3]), "sent");
  });
}

}  // namespace
}  // namespace tavrel

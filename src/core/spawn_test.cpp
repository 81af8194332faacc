// Starting a handler program: what counts as started, and the failure texts.
#include "core/spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(Spawn, AFailureToStartOrAnEarlyFailingExitIsReportedWithTheProgramsWords) {
  struct Case {
    std::vector<std::string> argv;
    bool started;
    std::string error;
  };
  const Case cases[] = {
      {{"true"}, true, ""},
      {{"sh", "-c", "echo 'warming up' >&2; exit 0"}, true, ""},
      {{"sh", "-c", "printf '\\n  opener: no method available  \\nmore\\n' >&2; exit 3"},
       false,
       "opener: no method available"},
      {{"sh", "-c", "exit 3"}, false, "sh exited with status 3"},
      {{"sh", "-c", "kill -9 $$"}, false, "sh was ended by signal 9"},
      {{"no-such-handler-anywhere"}, false, "no-such-handler-anywhere: No such file or directory"},
      {{}, false, "no program to start"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(platform::spawn(c.argv, 5s, &error), c.started) << (c.argv.empty() ? "" : c.argv.back());
    EXPECT_EQ(error, c.error);
  }
}

TEST(Spawn, AHandlerStillRunningAfterTheSettleTimeCountsAsStarted) {
  auto start = std::chrono::steady_clock::now();
  std::string error;
  // It also keeps writing to standard error, and starts a program of its own
  // that outlives it with the same standard error.
  EXPECT_TRUE(platform::spawn({"sh", "-c", "(sleep 3; echo late >&2) & while :; do echo busy >&2; sleep 0.01; done"},
                              200ms, &error))
      << error;
  // Back before the program it started writes its late line, however busy the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(error, "");
}

// A started program (the desktop's opener) gets the environment it needs,
// never the program's own variables: the database key's context and the
// host's hand-on among them.
TEST(Spawn, AStartedProgramGetsTheEnvironmentWithoutTheProgramsOwnVariables) {
  testing::EnvGuard env;
  env.set("TAVREL_DB_KEY_CONTEXT", "context-of-the-key");
  env.set("TAVREL_HOST_RESUME", "4242:token");
  env.set("XDG_TEST_MARKER", "TAVREL_ in a value is kept");
  testing::TempDir dir;
  const auto seen = dir.path / "env";
  std::string error;
  ASSERT_TRUE(platform::spawn({"sh", "-c", "env > \"$0\"", seen.string()}, 5s, &error)) << error;
  std::ifstream in(seen);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  EXPECT_NE(all.find("XDG_TEST_MARKER=TAVREL_ in a value is kept\n"), std::string::npos) << all;
  EXPECT_NE(all.find("PATH="), std::string::npos) << all;
  EXPECT_EQ(all.find("TAVREL_DB_KEY_CONTEXT"), std::string::npos) << all;
  EXPECT_EQ(all.find("context-of-the-key"), std::string::npos) << all;
  EXPECT_EQ(all.find("TAVREL_HOST_RESUME"), std::string::npos) << all;
}

}  // namespace
}  // namespace tavrel

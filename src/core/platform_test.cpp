// The Linux platform layer: data folder, key context, private folders, reveal and restart.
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
#include "support/env_guard.h"

namespace tavrel {
namespace {

using shell::Bridge;
using shell::Caller;
using shell::Reply;
using testing::TestApp;
using json = nlohmann::json;

using testing::EnvGuard;
// ------------------------------------------------------------------ platform

// Sets environment variables for one test and puts them back afterwards.

TEST(ShellPlatform, DataFolderAndKeyContextFollowTheEnvironment) {
  EnvGuard env;
  env.set("TAVREL_DATA_DIR", "/data/tavrel");
  env.set("XDG_DATA_HOME", "/xdg");
  env.set("HOME", "/home/ann");
  EXPECT_EQ(platform::app_data_dir(), std::filesystem::path("/data/tavrel"));
  env.set("TAVREL_DATA_DIR", std::nullopt);
  EXPECT_EQ(platform::app_data_dir(), std::filesystem::path("/xdg/com.tavrel.app"));
  env.set("XDG_DATA_HOME", "");
  EXPECT_EQ(platform::app_data_dir(), std::filesystem::path("/home/ann/.local/share/com.tavrel.app"));
  env.set("HOME", std::nullopt);
  EXPECT_EQ(platform::app_data_dir(), std::nullopt);

  env.set("TAVREL_DB_KEY_CONTEXT", std::nullopt);
  EXPECT_EQ(platform::db_key_context().size(), 26u);
  env.set("TAVREL_DB_KEY_CONTEXT", "other-context");
  EXPECT_EQ(platform::db_key_context(), "other-context");
}

TEST(ShellPlatform, PrivateFolders) {
  testing::TempDir tmp;
  auto dir = tmp.path / "a" / "b";
  platform::create_private_dir(dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  platform::create_private_dir(dir);  // already there: fine
  std::ofstream(tmp.path / "file") << "x";
  EXPECT_THROW(platform::create_private_dir(tmp.path / "file"), AppError);
}

TEST(ShellPlatform, RevealRefusesAMissingItem) {
  std::string err;
  EXPECT_FALSE(platform::reveal_item("/no/such/file.db", &err));
  EXPECT_EQ(err, "Path does not exist: /no/such/file.db");
}

}  // namespace
}  // namespace tavrel


// A restart after an update must start the new program file, not the old
// image that /proc/<pid>/exe still points at once the file was replaced.
TEST(ShellPlatform, RestartFindsTheProgramFileThatReplacedTheRunningOne) {
  tavrel::testing::TempDir dir;
  auto prog = dir.path / "prog";
  std::filesystem::copy_file("/bin/sleep", prog);
  pid_t pid = fork();
  if (pid == 0) {
    execl(prog.c_str(), "prog", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 200 && tavrel::platform::program_path_of(link) != prog.string(); ++i) usleep(10000);
  EXPECT_EQ(tavrel::platform::program_path_of(link), prog.string());
  // Replace the file the way the updater does: a new file renamed over it.
  auto fresh = dir.path / "prog.new";
  std::filesystem::copy_file("/bin/sleep", fresh);
  std::filesystem::rename(fresh, prog);
  EXPECT_EQ(tavrel::platform::program_path_of(link), prog.string());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(tavrel::platform::program_path_of(dir.path / "missing"), std::nullopt);
}

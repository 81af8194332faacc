// The Linux platform layer: data folder, key context, private folders, reveal and restart.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
  // An existing open folder is tightened.
  ::chmod(dir.c_str(), 0755);
  platform::create_private_dir(dir);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder that cannot be made answers the system's own text.
  std::ofstream(tmp.path / "file") << "x";
  const std::pair<std::filesystem::path, std::string> refused[] = {
      {tmp.path / "file", std::strerror(EEXIST)},
      {tmp.path / "file" / "below", std::strerror(ENOTDIR)},
  };
  for (const auto& [path, text] : refused) {
    try {
      platform::create_private_dir(path);
      ADD_FAILURE() << path;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), text) << path;
    }
  }
}

// A folder whose mode cannot be changed (here: immutable) is used as it is.
TEST(ShellPlatform, AFolderWhoseModeCannotChangeIsUsedAsItIs) {
  testing::TempDir tmp;
  auto dir = tmp.path / "data";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "file flags not supported here";
  }
  int immutable = flags | FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a folder immutable here (needs privilege)";
  }
  EXPECT_NO_THROW(platform::create_private_dir(dir));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
}

// Desktop handlers that cannot start, or fail at once, make the opener and
// reveal fail with the handler's own words.
TEST(ShellPlatform, OpenerAndRevealReportAHandlerThatFails) {
  testing::TempDir tmp;
  auto bin = tmp.path / "bin";
  std::filesystem::create_directories(bin);
  auto script = [&](const char* name, const std::string& body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  };
  EnvGuard env;
  env.set("PATH", bin.string());
  std::string err;

  // None installed.
  EXPECT_FALSE(platform::open_url("https://example.com/", &err));
  EXPECT_NE(err.find("xdg-open: No such file or directory"), std::string::npos) << err;

  // Installed, but with nothing to open with.
  script("xdg-open", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
  script("gio", "exit 4");
  script("gdbus", "echo 'Error: no file manager' >&2; exit 1");
  err.clear();
  EXPECT_FALSE(platform::reveal_item(tmp.path, &err));
  EXPECT_NE(err.find("no method available"), std::string::npos) << err;
  EXPECT_NE(err.find("gio exited with status 4"), std::string::npos) << err;

  // A handler that works.
  script("xdg-open", "exit 0");
  EXPECT_TRUE(platform::open_url("https://example.com/", &err)) << err;
  EXPECT_TRUE(platform::reveal_item(tmp.path, &err)) << err;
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

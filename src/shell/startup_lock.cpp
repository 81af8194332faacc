// The data folder's lock (see startup_lock.h). flock() ties the lock to the
// open file, not to the process: the descriptor is closed on exec and never
// reaches a program the shell starts (a child holding it would keep the
// folder locked after this process ends), except across the restart, which
// keeps it open on purpose and names it in the environment.
#include "shell/startup_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tavrel::shell {

namespace {

constexpr const char* kHandOnVariable = "TAVREL_FOLDER_LOCK_FD";
int g_locked = -1;

// The descriptor a restart handed on, when it is still the lock file of
// `file`; -1 otherwise. The variable is cleared either way.
int take_handed_on(const std::filesystem::path& file) {
  const char* value = std::getenv(kHandOnVariable);
  if (!value) return -1;
  std::string text = value;
  ::unsetenv(kHandOnVariable);
  char* end = nullptr;
  long fd = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || !end || *end || fd < 3 || fd > INT_MAX) return -1;
  struct stat held {}, named {};
  if (::fstat(static_cast<int>(fd), &held) != 0 || ::stat(file.c_str(), &named) != 0) return -1;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

}  // namespace

FolderLock lock_data_folder(const std::filesystem::path& dir, std::string* error) {
  const std::filesystem::path file = dir / "tavrel.lock";
  int fd = take_handed_on(file);
  if (fd < 0) fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = std::strerror(errno);
    return FolderLock::failed;
  }
  // On the descriptor handed on this only confirms the lock it already holds.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return FolderLock::held_elsewhere;
    *error = std::strerror(e);
    return FolderLock::failed;
  }
  g_locked = fd;
  return FolderLock::taken;
}

int hand_on_folder_lock() {
  if (g_locked >= 0) ::setenv(kHandOnVariable, std::to_string(g_locked).c_str(), 1);
  return g_locked;
}

}  // namespace tavrel::shell

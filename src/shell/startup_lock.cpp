// The data folder's locks (see startup_lock.h). flock() ties a lock to the
// open file, not to the process: the descriptors are closed on exec and never
// reach a program the shell starts (a child holding one would keep the
// folder locked after this process ends), except across the restart, which
// keeps them open on purpose and names them in the environment.
//
// The file is locked before the folder: a program of an earlier version,
// which locks the file alone, is met first, and a restart from such a version
// hands on the file's lock, which the new program holds before it looks at
// the folder.
#include "shell/startup_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/db.h"

namespace tavrel::shell {

namespace {

constexpr const char* kHandOnVariable = "TAVREL_FOLDER_LOCK_FD";
int g_file = -1, g_folder = -1, g_database = -1;

struct HandedOn {
  int file = -1, folder = -1, database = -1;
};

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

// The descriptors a restart handed on ("N", "N,M" or "N,M,K") that are still
// the lock file `file`, the folder `dir` and the database file `database`;
// the others are left alone. The variable is cleared either way.
HandedOn take_handed_on(const std::filesystem::path& dir, const std::filesystem::path& file,
                        const std::filesystem::path& database) {
  HandedOn out;
  const char* value = std::getenv(kHandOnVariable);
  if (!value) return out;
  const std::string text = value;
  ::unsetenv(kHandOnVariable);
  struct stat file_st {
  }, dir_st{}, db_st{};
  const bool have_file = ::stat(file.c_str(), &file_st) == 0;
  const bool have_dir = ::stat(dir.c_str(), &dir_st) == 0;
  const bool have_db = ::stat(database.c_str(), &db_st) == 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    start = comma + 1;
    char* end = nullptr;
    const long fd = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || !end || *end || fd < 3 || fd > INT_MAX) continue;
    struct stat held {};
    if (::fstat(static_cast<int>(fd), &held) != 0) continue;
    auto same = [&](const struct stat& named) { return named.st_dev == held.st_dev && named.st_ino == held.st_ino; };
    int* slot = nullptr;
    if (have_file && S_ISREG(held.st_mode) && same(file_st)) slot = &out.file;
    if (have_dir && S_ISDIR(held.st_mode) && same(dir_st)) slot = &out.folder;
    if (have_db && S_ISREG(held.st_mode) && same(db_st)) slot = &out.database;
    if (!slot || *slot >= 0) continue;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    *slot = static_cast<int>(fd);
  }
  return out;
}

}  // namespace

FolderLock lock_data_folder(const std::filesystem::path& dir, std::string* error) {
  const std::filesystem::path file = dir / "tavrel.lock";
  const HandedOn handed = take_handed_on(dir, file, db::live_file(dir));
  int file_fd = handed.file, folder_fd = handed.folder;
  g_database = handed.database;
  auto give_up = [&](int e) {
    close_if_open(file_fd);
    close_if_open(folder_fd);
    if (e == EWOULDBLOCK) return FolderLock::held_elsewhere;
    *error = std::strerror(e);
    return FolderLock::failed;
  };
  if (file_fd < 0 && (file_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) < 0) return give_up(errno);
  if (folder_fd < 0 && (folder_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) return give_up(errno);
  // On a descriptor handed on this only confirms the lock it already holds.
  if (::flock(file_fd, LOCK_EX | LOCK_NB) != 0) return give_up(errno);
  if (::flock(folder_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return give_up(errno);
    // A file system that cannot lock a folder (some network ones) keeps the
    // file's lock alone.
    ::close(folder_fd);
    folder_fd = -1;
  }
  g_file = file_fd;
  g_folder = folder_fd;
  return FolderLock::taken;
}

int handed_on_database_lock() { return std::exchange(g_database, -1); }

std::vector<int> hand_on_folder_lock(int database_lock) {
  std::vector<int> held;
  for (int fd : {g_file, g_folder, database_lock})
    if (fd >= 0) held.push_back(fd);
  std::string text;
  for (int fd : held) text += (text.empty() ? "" : ",") + std::to_string(fd);
  if (!held.empty()) ::setenv(kHandOnVariable, text.c_str(), 1);
  return held;
}

}  // namespace tavrel::shell

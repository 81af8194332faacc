// The operating-system services on Linux: the application-data folder, the
// machine identifier, the database key context, opening addresses and
// revealing files with the desktop's handlers, and restarting the program.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/error.h"
#include "core/json_out.h"
#include "core/platform.h"
#include "core/spawn.h"

namespace tavrel::platform {

namespace fs = std::filesystem;

// The application identifier names the folder under the user's data folder.
static constexpr const char* kAppIdentifier = "com.tavrel.app";
// Mixed into the database key with the machine identifier (see db::database_key).
static constexpr const char* kDefaultKeyContext = "tavrel-local-db-key-ctx-v1";
static_assert(std::char_traits<char>::length(kDefaultKeyContext) == 26);

static std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> app_data_dir() {
  if (auto d = env("TAVREL_DATA_DIR")) return fs::path(*d);
  if (auto x = env("XDG_DATA_HOME")) return fs::path(*x) / kAppIdentifier;
  if (auto h = env("HOME")) return fs::path(*h) / ".local" / "share" / kAppIdentifier;
  return std::nullopt;
}

static std::optional<std::string> read_trimmed(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && is_space(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && is_space(s[start])) ++start;
  s.erase(0, start);
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> machine_id() {
  if (auto id = read_trimmed("/etc/machine-id")) return id;
  return read_trimmed("/var/lib/dbus/machine-id");
}

std::string db_key_context() {
  if (auto v = env("TAVREL_DB_KEY_CONTEXT")) return *v;
  return kDefaultKeyContext;
}

// How long a handler may take to fail before it counts as started: xdg-open
// and gio end as soon as they have handed the address on; the file manager's
// D-Bus call may first have to start the file manager.
static constexpr std::chrono::milliseconds kOpenerSettle{2000};
static constexpr std::chrono::milliseconds kFileManagerSettle{5000};

bool open_url(const std::string& url, std::string* error) {
  std::string e1, e2;
  if (spawn({"xdg-open", url}, kOpenerSettle, &e1)) return true;
  if (spawn({"gio", "open", url}, kOpenerSettle, &e2)) return true;
  if (error) *error = "no program to open the address: " + e1 + "; " + e2;
  return false;
}

static std::string file_uri(const fs::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool reveal_item(const fs::path& path, std::string* error) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec || !fs::exists(abs, ec)) {
    if (error) *error = "Path does not exist: " + path.string();
    return false;
  }
  // A folder is opened, to show what it holds (the backups folder, where a
  // backup brought from another computer goes).
  if (fs::is_directory(abs, ec)) return open_url(file_uri(abs), error);
  // The file manager's ShowItems selects the item in its folder.
  std::string uris = "['" + file_uri(abs) + "']";
  if (spawn({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
             "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", uris, ""},
            kFileManagerSettle, nullptr))
    return true;
  // Otherwise open the folder that holds it (never the item itself).
  return open_url(file_uri(abs.parent_path()), error);
}

std::optional<std::string> program_path_of(const std::string& exe_link) {
  char buf[4096];
  ssize_t n = ::readlink(exe_link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

std::string restart_process(const std::vector<int>& keep_open) {
  std::vector<std::string> argv;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) argv.push_back(arg);
  }
  if (argv.empty()) argv.push_back("tavrel");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Nothing of this process (database files, a listening socket) is handed on
  // but the one descriptor asked for.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  for (int fd : keep_open) ::fcntl(fd, F_SETFD, 0);
  // After an update the program file was renamed over: /proc/self/exe still
  // names the old, deleted file, so start the path it was loaded from.
  std::string program = program_path_of("/proc/self/exe").value_or("/proc/self/exe");
  execv(program.c_str(), args.data());
  return program + ": " + std::strerror(errno);
}

void protect_process_memory() {
  // The soft limit only: a program started for the user may raise it again.
  struct rlimit core {};
  if (::getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &core);
  }
  // A process that is not dumpable leaves no core (a system set to dump such
  // processes for root alone still meets the limit above, as do the crash
  // collectors), and its /proc entries belong to root.
  const char* keep = std::getenv("TAVREL_DUMPABLE");
  if (!keep || std::strcmp(keep, "1") != 0) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void create_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      fs::create_directories(parent, ec);
      if (ec) throw AppError::message(ec.message());
    }
    // Made private from the start, never briefly open to others.
    if (::mkdir(dir.c_str(), 0700) != 0) {
      int e = errno;
      if (e != EEXIST || !fs::is_directory(dir, ec)) throw AppError::message(std::strerror(e));
    }
  }
  // An existing folder is tightened when its mode can be changed; one that
  // cannot be (immutable, another user's) is used as it is.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
}

std::string path_text(const fs::path& p) { return jsonout::valid_utf8(p.native()); }

}  // namespace tavrel::platform

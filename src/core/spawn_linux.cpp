// Starting another program with posix_spawnp, its standard error captured
// through a pipe. A program still running after the settle time keeps that
// pipe: a background thread drains it (so a chatty handler, or a program it
// started, never blocks or dies of a broken pipe) and reaps the child.
#include "core/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tavrel::platform {

namespace {

// Reads from the pipe until nothing more is there now (or, on a blocking
// pipe, until its end), keeping at most `cap` bytes; false once the pipe has
// ended or failed.
bool read_pipe(int fd, std::string& into, size_t cap) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    if (into.size() < cap) into.append(buf, std::min(static_cast<size_t>(n), cap - into.size()));
  }
}

// The environment a started program gets: this process's, less the
// TAVREL_ variables (the database key's context, the host's hand-on, test
// and service settings), which are the program's own and never the desktop's.
std::vector<char*> handler_environment() {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TAVREL_", 7) != 0) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

std::string first_line(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  size_t end = text.find_first_of("\r\n", start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

}  // namespace

bool spawn(const std::vector<std::string>& argv, std::chrono::milliseconds settle, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(argv[0] + ": " + std::strerror(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 2);
  pid_t pid = 0;
  std::vector<char*> env = handler_environment();
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipe_fds[1]);
  int err_fd = pipe_fds[0];
  if (rc != 0) {
    ::close(err_fd);
    return fail(argv[0] + ": " + std::strerror(rc));
  }
  ::fcntl(err_fd, F_SETFL, O_NONBLOCK);

  constexpr size_t kCap = 4096;
  std::string text;
  bool open = true;
  int status = 0;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + settle;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) {
      ended = w == pid;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (open) {
      pollfd p{err_fd, POLLIN, 0};
      int wait_ms = static_cast<int>(std::min<long long>(left.count(), 20));
      if (::poll(&p, 1, wait_ms) > 0) open = read_pipe(err_fd, text, kCap);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 20)));
    }
  }
  // What it wrote before it ended is in the pipe already.
  if (open) open = read_pipe(err_fd, text, kCap);

  // The pipe (and, while it runs, the child) are looked after in the background.
  std::thread([pid, err_fd, open, ended] {
    if (open) {
      ::fcntl(err_fd, F_SETFL, 0);
      std::string sink;
      read_pipe(err_fd, sink, 0);
    }
    ::close(err_fd);
    if (!ended) {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }).detach();

  if (!ended) return true;  // still running: it started
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string line = first_line(text);
  if (!line.empty()) return fail(line);
  if (WIFSIGNALED(status)) return fail(argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return fail(argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace tavrel::platform

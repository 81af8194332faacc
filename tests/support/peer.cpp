// Starting, watching and stopping a peer script. The script is a child of
// the test process that dies with it (PR_SET_PDEATHSIG), so a crashed test
// never leaves a server behind.
#include "support/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef TAVREL_SOURCE_DIR
#error "TAVREL_SOURCE_DIR must name the source tree"
#endif

namespace tavrel::testing {

namespace fs = std::filesystem;

namespace {

// A file that is missing or can't be opened gives an empty string, not an error, so the start-up
// failure message can still be built when the script's standard error was never created.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

fs::path peers_dir() { return fs::path(TAVREL_SOURCE_DIR) / "tests" / "peers"; }

// All strings and paths are built before the fork, because the child may not allocate. The death
// signal follows the thread that forked, so a Peer must be made on a thread that outlives it.
Peer::Peer(const std::string& script, const std::vector<std::string>& extra_args) {
  std::vector<std::string> args = {"/usr/bin/python3",
                                   "-u",
                                   (peers_dir() / script).string(),
                                   "--record",
                                   (dir_.path / "record.jsonl").string(),
                                   "--control",
                                   (dir_.path / "control.json").string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // These pointers lead into the strings of `args`, which must stay unchanged until execv has used
  // them.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string err_path = (dir_.path / "stderr.txt").string();

  int out[2];
  // O_CLOEXEC closes both pipe ends at exec. The copy dup2 puts on descriptor 1 doesn't inherit
  // the flag, so the script keeps just that one.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(127);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    if (err >= 0) dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  // With the parent's write end closed, read returns 0 as soon as a failing script exits, instead
  // of waiting out the deadline.
  close(out[1]);

  // The first line: "LISTENING {port}".
  std::string line;
  // One deadline covers all reads: each poll gets only the time left, so output in small pieces
  // can't extend the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // 10 is the length of "LISTENING "; atoi stops at the newline, so "LISTENING 40123\n" gives
  // 40123.
  if (line.rfind("LISTENING ", 0) == 0) port_ = std::atoi(line.c_str() + 10);
  if (port_ <= 0) {
    // The destructor doesn't run when a constructor throws, so the child must be ended here.
    stop();
    throw std::runtime_error("peer " + script + " did not start: " + read_all(err_path));
  }
}

Peer::~Peer() { stop(); }

std::string Peer::url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

void Peer::set_control(const nlohmann::json& control) {
  // Written beside and renamed, so the script never reads half a file.
  fs::path tmp = dir_.path / "control.json.tmp";
  {
    // The inner scope closes the stream, flushing it before the rename.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << control.dump();
  }
  fs::rename(tmp, dir_.path / "control.json");
}

std::vector<nlohmann::json> Peer::records() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.path / "record.jsonl");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

void Peer::clear_records() { std::ofstream(dir_.path / "record.jsonl", std::ios::trunc); }

void Peer::stop() {
  // Makes a second call harmless, as when the destructor follows an explicit stop().
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 200 polls of 10 ms make the 2 s grace period; waitpid also reaps the child, leaving no zombie.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL can't be caught or ignored, so the blocking waitpid that follows will return.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tavrel::testing

// The built program, started as a process: a database that cannot be opened
// ends it with the fatal message and no timing line; the browser host prints
// its address, answers with the token and Host rules, and keeps its address
// across a restart; a stop by signal closes the database; a crash leaves no
// core file; one program per shop, even when the lock file is removed or the
// folder is linked or moved.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>

#include "support/env_guard.h"
#include "support/support.h"

extern char** environ;

namespace tavrel {
namespace {

using json = nlohmann::json;

// One run of the program with its own data folder; stdout and stderr are
// read through pipes. The process is ended when the object goes away.
struct Program {
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string out_buf, err_buf;
  int wait_status = 0;  // as waitpid() gave it, once the process has ended

  // `cwd`: the folder it starts in (the test's own when empty); `binary`: the
  // program file.
  Program(const std::filesystem::path& data_dir, std::vector<std::string> args, const std::filesystem::path& cwd = {},
          const std::string& binary = TAVREL_BINARY) {
    int po[2], pe[2];
    EXPECT_EQ(pipe(po), 0);
    EXPECT_EQ(pipe(pe), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, po[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
    posix_spawn_file_actions_addclose(&fa, po[0]);
    posix_spawn_file_actions_addclose(&fa, pe[0]);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TAVREL_DATA_DIR=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0) env_s.push_back(*e);
    env_s.push_back("TAVREL_DATA_DIR=" + data_dir.string());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(po[1]);
    close(pe[1]);
    out = po[0];
    err = pe[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(out);
    close(err);
  }

  // Reads what is available on both pipes for up to `ms` milliseconds, or
  // until `done` holds.
  void pump(int ms, const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
      pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      char buf[4096];
      bool open = false;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP)) {
          ssize_t n = read(fds[i].fd, buf, sizeof buf);
          if (n > 0) {
            (i ? err_buf : out_buf).append(buf, static_cast<size_t>(n));
            open = true;
          }
        } else {
          open = true;
        }
      }
      if (!open) break;  // both pipes closed
    }
  }
  // Waits for the process to end; its exit status, or -1 on a time-out.
  int wait_exit(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pump(50, [] { return false; });
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        wait_status = st;
        pump(200, [] { return false; });
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    return -1;
  }
};

TEST(Startup, ADatabaseThatCannotBeOpenedEndsTheProgramWithoutATimingLine) {
  testing::TempDir dir;
  std::ofstream(dir.path / "tavrel.db") << std::string(8192, 'x');  // not a database of any kind
  Program p(dir.path, {"--serve", "--port", "0"});
  int status = p.wait_exit(20000);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1) << "the program did not end";
  // The engine's own lines may come first: the fatal one begins a line.
  EXPECT_NE(("\n" + p.err_buf).find("\nfailed to open database: "), std::string::npos) << p.err_buf;
  EXPECT_EQ(p.err_buf.find("[startup]"), std::string::npos) << p.err_buf;
  EXPECT_EQ(p.out_buf.find("Tavrel is serving"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "startup.log"));
}

TEST(Startup, TheBrowserHostPrintsItsAddressAndAnswers) {
  testing::TempDir dir;
  auto data = dir.path / "data";  // created by the program, private
  Program p(data, {"--serve", "--port", "0"});
  p.pump(30000, [&] { return p.out_buf.find('\n') != std::string::npos; });
  std::string first = p.out_buf.substr(0, p.out_buf.find('\n'));
  std::smatch m;
  const std::regex line(R"(Tavrel is serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
  ASSERT_TRUE(std::regex_match(first, m, line)) << first << "\nstderr: " << p.err_buf;
  const int port = std::stoi(m[1]);
  const std::string token = m[2];
  EXPECT_NE(p.err_buf.find("[startup] db_open="), std::string::npos);
  EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  httplib::Client c("127.0.0.1", port);
  const std::string host = "127.0.0.1:" + std::to_string(port);

  // The printed address hands the token to the page in the fragment; no cookie carries it.
  auto r = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/#token=" + token);
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  EXPECT_EQ(c.Get("/?token=wrong")->status, 401);

  // Commands need the bearer token (401 without it, a cookie is not enough);
  // another host or origin: 403. The embedded files need no token.
  EXPECT_EQ(c.Post("/invoke", R"({"cmd":"startup_timings"})", "application/json")->status, 401);
  EXPECT_EQ(c.Post("/invoke", {{"Cookie", "tavrel_token=" + token}}, R"({"cmd":"startup_timings"})", "application/json")
                ->status,
            401);
  EXPECT_EQ(c.Get("/", {{"Host", "evil.example:" + std::to_string(port)}})->status, 403);
  EXPECT_EQ(c.Get("/", {{"Origin", "http://evil.example"}})->status, 403);

  // The entry page comes from the embedded files, with its security policy.
  auto page = c.Get("/settings");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_NE(page->body.find("<"), std::string::npos);

  // Commands: results and errors as {"ok"} / {"err"}, with cookie or bearer.
  const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
  auto call = [&](const std::string& body, const httplib::Headers& h) {
    auto res = c.Post("/invoke", h, body, "application/json");
    EXPECT_TRUE(res);
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
  };
  auto [st1, timings] = call(R"({"cmd":"startup_timings","args":{}})", bearer);
  EXPECT_EQ(st1, 200);
  auto tj = json::parse(timings);
  ASSERT_TRUE(tj.contains("ok")) << timings;
  EXPECT_GE(tj["ok"]["backend_ready_ms"].get<int64_t>(), tj["ok"]["db_open_ms"].get<int64_t>());
  EXPECT_EQ(call(R"({"cmd":"Startup_timings","args":{}})", bearer),
            std::make_pair(200, std::string(R"({"err":"Command Startup_timings not found"})")));
  EXPECT_EQ(
      call(R"({"cmd":"record_first_render","args":{"firstRenderMs":2.5}})", bearer).second,
      R"({"err":"invalid args `firstRenderMs` for command `record_first_render`: invalid type: floating point `2.5`, expected u64"})");
  EXPECT_EQ(call(R"({"cmd":"plugin:window|close","args":{}})", bearer).second,
            R"({"err":"Command plugin:window|close not allowed by ACL"})");
  EXPECT_EQ(call(R"({"cmd":"plugin:app|version","args":{}})", bearer).second, R"({"ok":"0.1.11"})");
  EXPECT_EQ(call(R"({"cmd":"record_first_render","args":{"firstRenderMs":77}})", bearer).second, R"({"ok":null})");
  std::ifstream log(data / "startup.log");
  std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("first_render=77ms\n"), std::string::npos) << logged;

  // Bodies that are not {"cmd": NAME, ...}: 400 with an error text.
  for (std::string bad : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", "\"startup_timings\""}) {
    auto [st, body] = call(bad, bearer);
    EXPECT_EQ(st, 400) << bad;
    auto bj = json::parse(body, nullptr, false);
    EXPECT_TRUE(bj.is_object() && bj.contains("err") && bj["err"].is_string()) << body;
  }
  // ARGS of any type reach the dispatcher as sent; the command judges them.
  const std::string missing =
      R"({"err":"invalid args `firstRenderMs` for command `record_first_render`: command record_first_render missing required key firstRenderMs"})";
  for (std::string args : {"[]", "\"77\"", "77", "null"})
    EXPECT_EQ(call(R"({"cmd":"record_first_render","args":)" + args + "}", bearer), std::make_pair(200, missing))
        << args;
  EXPECT_EQ(call(R"({"cmd":"startup_timings","args":[]})", bearer).first, 200);
  EXPECT_EQ(call(R"({"cmd":"plugin:window|close","args":"x"})", bearer).second,
            R"({"err":"Command plugin:window|close not allowed by ACL"})");
}

// A program serving a browser, with its address, token and a client.
struct Serving {
  int port = 0;
  std::string token;
  httplib::Headers bearer;
  // The result of one command, or its error as {"err": TEXT}.
  json call(const std::string& cmd, const json& args) const {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post("/invoke", bearer, json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
    if (!r) return json{{"err", "no answer"}};
    json body = json::parse(r->body, nullptr, false);
    return body.is_object() && body.contains("ok") ? body["ok"] : json{{"err", body}};
  }
};

// The port and token of the address line a program serving a browser
// prints; none when it prints none. The match is read while the line it
// points into is still there.
std::optional<Serving> serving(Program& p) {
  p.pump(30000, [&] { return p.out_buf.find('\n') != std::string::npos; });
  static const std::regex line(R"(Tavrel is serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
  const std::string first = p.out_buf.substr(0, p.out_buf.find('\n'));
  std::smatch m;
  if (!std::regex_match(first, m, line)) return std::nullopt;
  const std::string token = m[2];
  return Serving{std::stoi(m[1]), token, {{"Authorization", "Bearer " + token}}};
}

Serving serving_at(Program& p) {
  std::optional<Serving> s = serving(p);
  if (!s) {
    ADD_FAILURE() << p.out_buf << "\nstderr: " << p.err_buf;
    return {};
  }
  return *s;
}

// A stop by SIGTERM, SIGINT or SIGHUP (a closed terminal) ends the program
// with status 0 and the database closed: the journal is written back, so the
// database file alone (what a person copies to a stick) holds the customer
// just added. A connection kept
// open by the browser does not hold the stop up.
TEST(Startup, AStopBySignalClosesTheDatabaseAndEndsWithStatus0) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    testing::TempDir dir;
    const auto data = dir.path / "data";
    Program p(data, {"--serve", "--port", "0"});
    Serving s = serving_at(p);
    ASSERT_GT(s.port, 0);
    const json owner = s.call("create_employee", {{"input", {{"name", "Olivia Owner"}, {"role", "owner"}}}});
    ASSERT_TRUE(owner.is_number_integer()) << owner;
    ASSERT_FALSE(s.call("sign_in_employee", {{"id", owner}, {"password", nullptr}}).contains("err"));
    const json customer = s.call("create_customer", {{"input", {{"name", "Ann Stick"}, {"phone", "555 0100"}}}});
    ASSERT_TRUE(customer.is_number_integer()) << customer;
    ASSERT_TRUE(std::filesystem::exists(data / "tavrel.db-wal")) << "the writes went to the journal";

    httplib::Client idle("127.0.0.1", s.port);
    idle.set_keep_alive(true);
    ASSERT_TRUE(idle.Get("/"));  // the connection stays open, idle

    const auto asked = std::chrono::steady_clock::now();
    kill(p.pid, sig);
    EXPECT_EQ(p.wait_exit(20000), 0) << p.err_buf;
    // Held up by the idle connection, the stop would wait out the host's keep-alive.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND));
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(data / "tavrel.db-wal") ||
                std::filesystem::file_size(data / "tavrel.db-wal", ec) == 0);

    const auto stick = dir.path / "stick";
    std::filesystem::create_directories(stick);
    std::filesystem::copy_file(data / "tavrel.db", stick / "tavrel.db");
    sql::Connection copy = db::open(stick / "tavrel.db");
    EXPECT_EQ(testing::count(copy, "SELECT COUNT(*) FROM customers WHERE name = 'Ann Stick'"), 1);
    EXPECT_EQ(testing::count(copy, "SELECT COUNT(*) FROM employees WHERE name = 'Olivia Owner'"), 1);
  }
}

// A crash (a fault, or a quit from the terminal) leaves no core file with the
// database key, the host's token and the services' passwords in it, even
// where core files are on; and no other process of the user reads the
// program's memory or environment (its /proc entries are root's).
TEST(Startup, ACrashLeavesNoCoreFileAndNoOtherProcessReadsTheProgram) {
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < (rlim_t{1} << 30))
    GTEST_SKIP() << "core files can't be switched on here";
  struct Restore {
    struct rlimit limit;
    ~Restore() { setrlimit(RLIMIT_CORE, &limit); }
  } restore{saved};
  struct rlimit on = {saved.rlim_max, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &on), 0);
  // A build with the address sanitizer would take the fault as its own and end with status 1.
  testing::EnvGuard env;
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "handle_segv=0");
  for (int sig : {SIGSEGV, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    testing::TempDir dir;
    Program p(dir.path / "data", {"--serve", "--port", "0"}, dir.path);
    ASSERT_GT(serving_at(p).port, 0);
    struct stat st {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(p.pid) + "/mem").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the user's processes read the program's memory";
    kill(p.pid, sig);
    EXPECT_EQ(p.wait_exit(20000), 128 + sig);
    EXPECT_FALSE(WCOREDUMP(p.wait_status)) << "a core file was written";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
      EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
  }
}

// A second start on a data folder in use ends at once, before it touches the
// database; the first program goes on serving. The lock goes with the process
// that holds it, even when that one is killed.
TEST(Startup, OneProgramPerDataFolder) {
  testing::TempDir dir;
  const auto data = dir.path / "data";
  auto first = std::make_unique<Program>(data, std::vector<std::string>{"--serve", "--port", "0"});
  const std::optional<Serving> s = serving(*first);
  ASSERT_TRUE(s) << first->out_buf << "\nstderr: " << first->err_buf;
  httplib::Client c("127.0.0.1", s->port);
  const httplib::Headers bearer = s->bearer;

  Program second(data, {"--serve", "--port", "0"});
  EXPECT_EQ(second.wait_exit(20000), 1);
  EXPECT_EQ(second.err_buf, "Tavrel is already running with this data folder.\n");
  EXPECT_EQ(second.out_buf, "");
  auto r = c.Post("/invoke", bearer, R"({"cmd":"plugin:app|version","args":{}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"ok":"0.1.11"})");

  // A clean-up tool that removes the lock file does not open the folder to a second program.
  ASSERT_TRUE(std::filesystem::remove(data / "tavrel.lock"));
  Program after_removal(data, {"--serve", "--port", "0"});
  EXPECT_EQ(after_removal.wait_exit(20000), 1);
  EXPECT_EQ(after_removal.err_buf, "Tavrel is already running with this data folder.\n");
  EXPECT_TRUE(c.Post("/invoke", bearer, R"({"cmd":"plugin:app|version","args":{}})", "application/json"));

  kill(first->pid, SIGKILL);
  first.reset();
  Program next(data, {"--serve", "--port", "0"});
  EXPECT_TRUE(serving(next)) << next.out_buf << "\nstderr: " << next.err_buf;
}

// One program per shop, however its folder is reached: a copy of the folder
// made of hard links (as `cp -al` makes one, here without the lock file, as a
// clean-up tool may have left it), and the shop's files moved into a new
// folder of the old name while the program runs, both reach the file the
// first program holds. Each second start ends at once, and the first program
// goes on writing its shop.
TEST(Startup, OneProgramPerShopThroughALinkedOrMovedFolder) {
  testing::TempDir dir;
  const auto data = dir.path / "data";
  {
    Program once(data, {"--serve", "--port", "0"});
    ASSERT_GT(serving_at(once).port, 0);
    kill(once.pid, SIGTERM);
    ASSERT_EQ(once.wait_exit(20000), 0) << once.err_buf;
  }
  const auto linked = dir.path / "linked";
  std::filesystem::create_directory(linked);
  for (const auto& entry : std::filesystem::directory_iterator(data))
    if (entry.path().filename() != "tavrel.lock")
      std::filesystem::create_hard_link(entry.path(), linked / entry.path().filename());

  Program first(data, {"--serve", "--port", "0"});
  Serving s = serving_at(first);
  ASSERT_GT(s.port, 0);
  const json owner = s.call("create_employee", {{"input", {{"name", "Olivia Owner"}, {"role", "owner"}}}});
  ASSERT_TRUE(owner.is_number_integer()) << owner;
  ASSERT_FALSE(s.call("sign_in_employee", {{"id", owner}, {"password", nullptr}}).contains("err"));

  Program through_link(linked, {"--serve", "--port", "0"});
  EXPECT_EQ(through_link.wait_exit(20000), 1);
  EXPECT_EQ(through_link.err_buf, "Tavrel is already running with this data folder.\n");
  EXPECT_EQ(through_link.out_buf, "");

  std::filesystem::rename(data, dir.path / "away");
  std::filesystem::create_directory(data);
  // The journal's index lives in the program's memory: no tavrel.db-shm to move.
  for (const char* name : {"tavrel.db", "tavrel.db-wal"})
    std::filesystem::rename(dir.path / "away" / name, data / name);
  Program in_new_folder(data, {"--serve", "--port", "0"});
  EXPECT_EQ(in_new_folder.wait_exit(20000), 1);
  EXPECT_EQ(in_new_folder.err_buf, "Tavrel is already running with this data folder.\n");

  const json customer = s.call("create_customer", {{"input", {{"name", "Ann Link"}}}});
  EXPECT_TRUE(customer.is_number_integer()) << customer;
}

TEST(Startup, ARestartOfTheBrowserHostKeepsItsAddress) {
  testing::TempDir dir;
  Program p(dir.path / "data", {"--serve", "--port", "0"});
  auto lines = [&] { return std::count(p.out_buf.begin(), p.out_buf.end(), '\n'); };
  p.pump(30000, [&] { return lines() >= 1; });
  const std::string first = p.out_buf.substr(0, p.out_buf.find('\n'));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m,
                               std::regex(R"(Tavrel is serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
      << first << "\nstderr: " << p.err_buf;
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  const httplib::Headers bearer = {{"Authorization", "Bearer " + std::string(m[2])}};

  // The process replaces itself; the call is never answered.
  c.set_read_timeout(2, 0);
  c.Post("/invoke", bearer, R"({"cmd":"plugin:process|restart","args":{}})", "application/json");
  p.pump(30000, [&] { return lines() >= 2; });
  ASSERT_GE(lines(), 2) << p.out_buf << "\nstderr: " << p.err_buf;
  EXPECT_EQ(p.out_buf.substr(first.size() + 1), first + "\n") << "the same port and token";
  // The token does not stay readable in the new process's environment: no
  // other process of the user reads that environment at all.
  std::ifstream environ_file("/proc/" + std::to_string(p.pid) + "/environ", std::ios::binary);
  std::string env((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
  if (getuid() != 0) {
    EXPECT_FALSE(environ_file.is_open()) << "the environment is readable";
  }
  EXPECT_EQ(env.find(std::string(m[2])), std::string::npos);
  auto r = c.Post("/invoke", bearer, R"({"cmd":"plugin:app|version","args":{}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"ok":"0.1.11"})");
  // The new process holds the data folder as the old one did, even without the lock file.
  Program second(dir.path / "data", {"--serve", "--port", "0"});
  EXPECT_EQ(second.wait_exit(20000), 1);
  EXPECT_EQ(second.err_buf, "Tavrel is already running with this data folder.\n");
  ASSERT_TRUE(std::filesystem::remove(dir.path / "data" / "tavrel.lock"));
  Program third(dir.path / "data", {"--serve", "--port", "0"});
  EXPECT_EQ(third.wait_exit(20000), 1);
  EXPECT_EQ(third.err_buf, "Tavrel is already running with this data folder.\n");
  // And its database file, which another folder may reach.
  const auto linked = dir.path / "linked";
  std::filesystem::create_directory(linked);
  std::filesystem::create_hard_link(dir.path / "data" / "tavrel.db", linked / "tavrel.db");
  Program fourth(linked, {"--serve", "--port", "0"});
  EXPECT_EQ(fourth.wait_exit(20000), 1);
  EXPECT_EQ(fourth.err_buf, "Tavrel is already running with this data folder.\n");
}

// A restart that can't start the program (an update left a file in its place
// that is no program) says why on standard error and ends with status 1.
TEST(Startup, ARestartThatCannotStartTheProgramSaysWhyAndEndsWithStatus1) {
  testing::TempDir dir;
  const auto program = dir.path / "tavrel";
  std::filesystem::copy_file(TAVREL_BINARY, program);
  Program p(dir.path / "data", {"--serve", "--port", "0"}, {}, program.string());
  Serving s = serving_at(p);
  ASSERT_GT(s.port, 0);
  const auto broken = dir.path / "tavrel.new";
  std::ofstream(broken) << "not a program\n";
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  std::filesystem::rename(broken, program);

  httplib::Client c("127.0.0.1", s.port);
  c.set_read_timeout(2, 0);
  c.Post("/invoke", s.bearer, R"({"cmd":"plugin:process|restart","args":{}})", "application/json");
  EXPECT_EQ(p.wait_exit(20000), 1);
  EXPECT_NE(p.err_buf.find("Tavrel could not restart: " + program.string() + ": Exec format error\n"),
            std::string::npos)
      << p.err_buf;
}

}  // namespace
}  // namespace tavrel

// The browser host's request checks, its channel hand-over, and a host
// running in the test process: how it stands up to connections that send
// nothing, trickle their headers or wait on /channel, to large and deep
// bodies and unclear lengths, how it stops, and how it sends the embedded
// files.
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "shell/assets.h"
#include "shell/serve.h"
#include "support/env_guard.h"
#include "support/running_host.h"
#include "support/shell_fixture.h"
#include "support/support.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::ShellFixture;
using Clock = std::chrono::steady_clock;

const std::string kToken(64, 'a');

TEST(ShellHost, RequestChecks) {
  shell::HostCheck h{4321, "s3cret"};
  struct Case {
    const char* host;
    const char* origin;
    const char* auth;
    bool needs_token;
    int status;
  };
  for (auto c : std::vector<Case>{
           {"127.0.0.1:4321", "", "Bearer s3cret", true, 0},
           {"localhost:4321", "http://localhost:4321", "Bearer s3cret", true, 0},
           {"127.0.0.1:4321", "http://127.0.0.1:4321", "", false, 0},  // the embedded files
           {"127.0.0.1:4321", "", "", true, 401},
           {"127.0.0.1:4321", "", "Bearer s3cre", true, 401},
           {"127.0.0.1:4321", "", "Bearer ", true, 401},
           {"127.0.0.1:4321", "", "Basic s3cret", true, 401},
           {"127.0.0.1:4321", "", "s3cret", true, 401},
           {"127.0.0.1:4322", "", "Bearer s3cret", true, 403},
           {"evil.example:4321", "", "Bearer s3cret", true, 403},
           {"evil.example:4321", "", "", false, 403},
           {"127.0.0.1", "", "Bearer s3cret", true, 403},
           {"127.0.0.1:4321", "http://evil.example", "Bearer s3cret", true, 403},
           {"127.0.0.1:4321", "http://127.0.0.1:9999", "", false, 403},
           {"127.0.0.1:4321", "null", "Bearer s3cret", true, 403},
       })
    EXPECT_EQ(h.status(c.host, c.origin, c.auth, c.needs_token), c.status)
        << c.host << " | " << c.origin << " | " << c.auth << " | " << c.needs_token;
}

TEST(ShellHost, AcceptEncodingBrotli) {
  struct Case {
    const char* header;
    bool br;
  };
  for (auto c : std::vector<Case>{
           {"gzip, deflate, br", true},
           {"br", true},
           {"BR;q=0.5", true},
           {"gzip;q=1.0, br ; q=0.001", true},
           {"br;q=0", false},
           {"br;q=0.0, gzip", false},
           {"gzip, deflate", false},
           {"brotli", false},
           {"", false},
       })
    EXPECT_EQ(shell::accepts_brotli(c.header), c.br) << c.header;
}

TEST(ShellHost, ChannelPayloadsWaitForThePageInOrder) {
  shell::ChannelHub hub;
  EXPECT_TRUE(hub.take(1, std::chrono::milliseconds(10)).empty());
  hub.post(1, R"({"index":0,"message":"a"})");
  hub.post(2, R"({"end":0})");
  hub.post(1, R"({"index":1,"message":"b"})");
  EXPECT_EQ(hub.take(1, std::chrono::milliseconds(0)),
            (std::vector<std::string>{R"({"index":0,"message":"a"})", R"({"index":1,"message":"b"})"}));
  EXPECT_TRUE(hub.take(1, std::chrono::milliseconds(0)).empty());  // taken once
  // A page already waiting gets a payload posted from another thread.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub.post(1, R"({"end":2})");
  });
  auto t0 = Clock::now();
  EXPECT_EQ(hub.take(1, std::chrono::seconds(5)), std::vector<std::string>{R"({"end":2})"});
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
  later.join();
  EXPECT_EQ(hub.take(2, std::chrono::milliseconds(0)), std::vector<std::string>{R"({"end":0})"});
  // Closing wakes a waiting page at once.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub.close();
  });
  t0 = Clock::now();
  EXPECT_TRUE(hub.take(3, std::chrono::seconds(20)).empty());
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
  closer.join();
}

TEST(ShellHost, TheIdentityIsHandedOnToTheNextProcessAndWipedThere) {
  testing::EnvGuard guard;
  guard.set("TAVREL_HOST_RESUME", std::nullopt);
  const std::string token = shell::new_token();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(token, shell::new_token());
  shell::hand_on({40123, token});
  auto got = shell::take_handed_on();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->port, 40123);
  EXPECT_EQ(got->token, token);
  EXPECT_EQ(std::getenv("TAVREL_HOST_RESUME"), nullptr);
  EXPECT_FALSE(shell::take_handed_on());  // taken once
  // Anything but PORT:TOKEN is dropped (a fresh identity follows), and cleared all the same.
  for (std::string bad : std::vector<std::string>{"", "40123", ":" + token, "0:" + token, "70000:" + token,
                                                  "12x:" + token, "40123:abc", "40123:" + std::string(64, 'G')}) {
    ::setenv("TAVREL_HOST_RESUME", bad.c_str(), 1);
    EXPECT_FALSE(shell::take_handed_on()) << bad;
    EXPECT_EQ(std::getenv("TAVREL_HOST_RESUME"), nullptr) << bad;
  }
}

// ---------------------------------------------------------------- a host

using testing::RunningHost;

// A plain socket to the host: what a browser or an attacker sends, byte by byte.
struct Conn {
  int fd = -1;
  explicit Conn(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
  Conn(const Conn&) = delete;
  Conn(Conn&& o) noexcept : fd(o.fd) { o.fd = -1; }
  bool send(std::string_view s) const { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
  // Everything the host sends until it closes, or until `ms` pass; `closed` tells which.
  std::string receive(int ms, bool* closed = nullptr) const {
    std::string got;
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        return got;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    if (closed) *closed = false;
    return got;
  }
};

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(ShellHost, IdleSlowAndWaitingConnectionsHoldUpNoCommand) {
  RunningHost h;
  std::vector<Conn> idle, slow;
  for (int i = 0; i < 80; ++i) idle.emplace_back(h.port);
  for (int i = 0; i < 8; ++i) {
    slow.emplace_back(h.port);
    slow.back().send("GET / HTTP/1.1\r\nHost: " + h.host_header() + "\r\n");
  }
  std::vector<std::thread> polls;
  for (int i = 0; i < 8; ++i)
    polls.emplace_back([&h, i] {
      h.client().Post("/channel", h.bearer(), json{{"id", 100 + i}}.dump(), "application/json");
    });
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    // A header line every 300 ms, for as long as the host takes them.
    while (trickling) {
      for (auto& c : slow) c.send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto t0 = Clock::now();
  auto r = h.client().Post("/invoke", h.bearer(), R"({"cmd":"plugin:app|version","args":{}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::string(R"({"ok":")") + TAVREL_VERSION + "\"}");
  // Waiting behind them would take until the header time closes them.
  EXPECT_LT(2 * ms_since(t0), shell::kHeaderTime.count()) << "a command waited behind the open connections";

  // Headers get two seconds in all: the silent and the trickling connections
  // are closed then, however long they would go on.
  t0 = Clock::now();
  bool closed = false;
  idle.back().receive(5000, &closed);
  EXPECT_TRUE(closed);
  for (auto& c : slow) {
    std::string answer = c.receive(5000, &closed);
    EXPECT_TRUE(closed) << answer;
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
  }
  EXPECT_LT(ms_since(t0), 2 * shell::kHeaderTime.count());
  trickling = false;
  trickle.join();
  h.host.stop();  // ends the waiting polls
  for (auto& p : polls) p.join();
}

TEST(ShellHost, BodiesAreRefusedBeforeTheyAreReadWhenTooLargeOrWithoutALength) {
  RunningHost h;
  const std::string head = "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(h.port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
  struct Case {
    std::string headers;
    const char* status;
  } cases[] = {
      {auth + "Content-Length: " + std::to_string(shell::kMaxBody + 1) + "\r\n", "413"},
      {auth + "Content-Length: 200000000\r\n", "413"},
      {auth + "Content-Length: 99999999999999999999999\r\n", "413"},
      {auth + "Transfer-Encoding: chunked\r\n", "411"},
      {"Content-Length: 200000000\r\n", "401"},  // nothing of it is read without the token
  };
  for (const auto& c : cases) {
    Conn conn(h.port);
    conn.send(head + c.headers + "Content-Type: application/json\r\n\r\n{\"cmd\":");
    auto t0 = Clock::now();
    bool closed = false;
    std::string answer = conn.receive(3000, &closed);
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.headers << answer;
    EXPECT_NE(answer.find("{\"err\":\""), std::string::npos) << answer;
    EXPECT_TRUE(closed) << "the connection must not wait for the rest of the body";
    EXPECT_LT(ms_since(t0), 1500);
  }
}

// A request whose length or headers another reader could take differently is
// refused before anything of it is used, and its connection closed: two
// lengths, a length that is not a number, a length beside chunks, a header
// with a space before its colon (chunks that httplib would not see), a folded
// header line, a NUL or a CR without its line feed in a header; whatever the
// method, with or without the token.
TEST(ShellHost, ARequestWithAnUnclearLengthOrHeaderIsRefused) {
  RunningHost h;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(h.port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
  const std::string body = R"({"cmd":"plugin:app|version","args":{}})";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"two lengths, the first one right",
       "POST /invoke HTTP/1.1\r\n" + host + auth + length + "Content-Length: 5\r\n"},
      {"two lengths, the second one right",
       "POST /invoke HTTP/1.1\r\n" + host + auth + "Content-Length: 5\r\n" + length},
      {"two equal lengths", "POST /invoke HTTP/1.1\r\n" + host + auth + length + length},
      {"two lengths in one header", "POST /invoke HTTP/1.1\r\n" + host + auth + "Content-Length: " +
                                        std::to_string(body.size()) + ", " + std::to_string(body.size()) + "\r\n"},
      {"a length followed by text",
       "POST /invoke HTTP/1.1\r\n" + host + auth + "Content-Length: " + std::to_string(body.size()) + "x\r\n"},
      {"a length and chunks", "POST /invoke HTTP/1.1\r\n" + host + auth + length + "Transfer-Encoding: chunked\r\n"},
      {"two lengths on a file", "GET / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n"},
      {"a length and chunks on a file",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"},
      {"two lengths without the token", "POST /invoke HTTP/1.1\r\n" + host + length + length},
      {"chunks named with a space before the colon",
       "POST /invoke HTTP/1.1\r\n" + host + auth + length + "Transfer-Encoding : chunked\r\n"},
      {"a tab before the colon", "POST /invoke HTTP/1.1\r\n" + host + auth + length + "X-Note\t: a\r\n"},
      {"a folded header line", "POST /invoke HTTP/1.1\r\n" + host + auth + length + "X-Note: a\r\n b: c\r\n"},
      {"a line folded with a tab", "GET / HTTP/1.1\r\n" + host + "X-Note: a\r\n\tb: c\r\n"},
      {"a NUL in a value", "POST /invoke HTTP/1.1\r\n" + host + auth + length + std::string("X-Note: a\0b\r\n", 13)},
      {"a NUL in a name without the token", "GET / HTTP/1.1\r\n" + host + std::string("X-N\0te: a\r\n", 11)},
      {"a bare CR in a value", "POST /invoke HTTP/1.1\r\n" + host + auth + length + "X-Note: a\rb: c\r\n"},
      {"a bare CR ending a value", "GET / HTTP/1.1\r\n" + host + "X-Note: a\r\r\n"},
      {"a bare CR in a name", "GET / HTTP/1.1\r\n" + host + "X-N\rote: a\r\n"},
      {"a bare CR in the request line", "GET /\r HTTP/1.1\r\n" + host},
  };
  for (const auto& c : cases) {
    Conn conn(h.port);
    conn.send(c.request + "Content-Type: application/json\r\n\r\n" + body);
    bool closed = false;
    std::string answer = conn.receive(3000, &closed);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << c.what << "\n" << answer;
    EXPECT_NE(answer.find("{\"err\":\"the "), std::string::npos) << c.what << "\n" << answer;
    EXPECT_EQ(answer.find("0.1."), std::string::npos) << c.what << ": the command ran";
    EXPECT_TRUE(closed) << c.what << ": the connection was kept";
  }
  // One clear length is answered as ever.
  Conn conn(h.port);
  conn.send("POST /invoke HTTP/1.1\r\n" + host + auth + length + "Connection: close\r\n\r\n" + body);
  EXPECT_EQ(conn.receive(3000).substr(0, 15), "HTTP/1.1 200 OK");
}

// A request line another reader would split differently, or one httplib
// refuses before routing (it then reads nothing more of that request), is
// answered with a refusal and its connection closed: a request sent after it
// on the same connection is never read. The same for the heads httplib
// refuses before routing: a header line too long, a range it can't read.
TEST(ShellHost, ARequestLineFaultClosesTheConnection) {
  RunningHost h;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(h.port) + "\r\n";
  const std::string next = "GET / HTTP/1.1\r\n" + host + "\r\n";
  struct Case {
    const char* what;
    std::string head;
  } cases[] = {
      {"a CR after the method", "GET\r / HTTP/1.1\r\n" + host},
      {"a method in lower case", "get / HTTP/1.1\r\n" + host},
      {"an unknown method", "FETCH / HTTP/1.1\r\n" + host},
      {"no version", "GET /\r\n" + host},
      {"another version", "GET / HTTP/2.0\r\n" + host},
      {"a fourth part", "GET / HTTP/1.1 x\r\n" + host},
      {"a space in the target", "GET /a b HTTP/1.1\r\n" + host},
      {"two spaces after the method", "GET  / HTTP/1.1\r\n" + host},
      {"a space before the method", " GET / HTTP/1.1\r\n" + host},
      {"a tab after the method", "GET\t/ HTTP/1.1\r\n" + host},
      {"a tab in the target", "GET /\tx HTTP/1.1\r\n" + host},
      {"a DEL in the target", "GET /\x7f HTTP/1.1\r\n" + host},
      {"a byte over 127 in the target", "GET /\xc3\xa9 HTTP/1.1\r\n" + host},
      {"two question marks", "GET /?a?b HTTP/1.1\r\n" + host},
      {"a line feed without its CR", "GET / HTTP/1.1\n" + host},
      {"a target too long", "GET /" + std::string(9000, 'x') + " HTTP/1.1\r\n" + host},
      {"a header line too long", "GET / HTTP/1.1\r\n" + host + "X-Note: " + std::string(9000, 'x') + "\r\n"},
      {"a header ending in a bare line feed", "GET / HTTP/1.1\r\n" + host + "X-Note: a\n"},
      {"a range httplib can't read", "GET / HTTP/1.1\r\n" + host + "Range: bytes=x\r\n"},
  };
  for (const auto& c : cases) {
    Conn conn(h.port);
    conn.send(c.head + "\r\n" + next);
    bool closed = false;
    std::string answer = conn.receive(3000, &closed);
    EXPECT_EQ(answer.substr(0, 10), "HTTP/1.1 4") << c.what << "\n" << answer.substr(0, 300);
    EXPECT_NE(answer.find("{\"err\":\"the "), std::string::npos) << c.what << "\n" << answer.substr(0, 300);
    EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << c.what << ": the next request was answered";
    EXPECT_TRUE(closed) << c.what << ": the connection was kept";
  }
  // A well-formed request is followed by the next on its connection as ever.
  Conn conn(h.port);
  conn.send(next + "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  std::string answer = conn.receive(5000);
  const auto second = answer.find("HTTP/1.1 200", 1);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(second, std::string::npos) << answer.substr(0, 300);
}

// A stop ends the kept-alive connections that wait for their next request at
// once: run() returns without waiting for them to time out.
TEST(ShellHost, AStopDoesNotWaitForIdleConnections) {
  auto h = std::make_unique<RunningHost>();
  std::vector<Conn> idle;
  for (int i = 0; i < 4; ++i) {
    idle.emplace_back(h->port);
    idle.back().send("GET / HTTP/1.1\r\nHost: " + h->host_header() + "\r\n\r\n");
    EXPECT_EQ(idle.back().receive(500).substr(0, 15), "HTTP/1.1 200 OK");
  }
  const auto t0 = Clock::now();
  h.reset();  // stops the host and waits for run() to return
  EXPECT_LT(ms_since(t0), 1000);
  for (auto& c : idle) {
    bool closed = false;
    c.receive(1000, &closed);
    EXPECT_TRUE(closed);
  }
}

TEST(ShellHost, DeepRequestsAreRefusedAndTheHostGoesOn) {
  RunningHost h;
  auto nested = [](size_t depth, const std::string& leaf = "") {
    return std::string(depth, '[') + leaf + std::string(depth, ']');
  };
  auto call = [&](const std::string& body) {
    auto r = h.client().Post("/invoke", h.bearer(), body, "application/json");
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string("(no answer)"));
  };
  const auto too_deep =
      std::make_pair(400, std::string(R"({"err":"the request is nested more than 127 levels deep"})"));
  EXPECT_EQ(call(R"({"cmd":"startup_timings","args":)" + nested(100000) + "}"), too_deep);
  EXPECT_EQ(call(R"({"cmd":"set_employee_permissions","args":{"id":1,"permissions":)" + nested(40000) + "}}"),
            too_deep);
  // The same for text that is not even JSON, once it is too deep.
  EXPECT_EQ(call(R"({"cmd":"startup_timings","args":)" + std::string(100000, '[')), too_deep);
  // The host is still there, and the deepest accepted request reaches the command.
  EXPECT_EQ(call(R"({"cmd":"plugin:app|version","args":)" + nested(126) + "}"),
            std::make_pair(200, std::string(R"({"ok":")") + TAVREL_VERSION + "\"}"));
}

TEST(ShellHost, FilesGoAsStoredToBrowsersThatAcceptBrotliAndDecompressedToOthers) {
  RunningHost h;
  const auto& table = shell::assets::embedded();
  const auto* index = shell::assets::find(table, "/index.html");
  ASSERT_NE(index, nullptr);
  const std::string raw = shell::assets::decompress(*index);
  struct Case {
    const char* accept;  // nullptr: no header
    bool br;
  } cases[] = {
      {"gzip, deflate, br", true}, {"br", true}, {"gzip, deflate", false}, {"br;q=0", false}, {nullptr, false}};
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (c.accept) headers.emplace("Accept-Encoding", c.accept);
    auto r = h.client().Get("/index.html", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_NE(r->get_header_value("Content-Security-Policy"), "");
    if (c.br) {
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "br") << c.accept;
      EXPECT_EQ(r->body, shell::assets::stored(*index)) << c.accept;
      std::string out(raw.size(), '\0');
      size_t n = out.size();
      ASSERT_EQ(BrotliDecoderDecompress(r->body.size(), reinterpret_cast<const uint8_t*>(r->body.data()), &n,
                                        reinterpret_cast<uint8_t*>(out.data())),
                BROTLI_DECODER_RESULT_SUCCESS);
      EXPECT_EQ(out.substr(0, n), raw);
    } else {
      EXPECT_FALSE(r->has_header("Content-Encoding")) << (c.accept ? c.accept : "(none)");
      EXPECT_EQ(r->body, raw);
    }
  }
}

}  // namespace
}  // namespace tavrel

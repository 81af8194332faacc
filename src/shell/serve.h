// The browser host: `tavrel --serve [--port N]` serves the embedded front end
// and the bridge to an ordinary browser on 127.0.0.1.
//
//   - binds 127.0.0.1 only (port 0: a free one) and prints as the first line
//     on standard output "Tavrel is serving at http://127.0.0.1:PORT/?token=TOKEN";
//   - "/?token=TOKEN" redirects to "/#token=TOKEN": the page keeps the token
//     and sends "Authorization: Bearer TOKEN" with /invoke and /channel (else
//     401). No cookie carries it: a cookie for 127.0.0.1 reaches every port.
//     The embedded files are served without it. A Host other than
//     127.0.0.1:PORT or localhost:PORT, or a foreign Origin, gets 403;
//   - GET answers from the embedded files as the window does; a browser that
//     accepts brotli gets the stored bytes as they are;
//   - POST /invoke {"cmd": NAME, "args": ARGS} answers 200 {"ok": RESULT} or
//     {"err": "TEXT"}; a body that is not such an object gets 400 {"err": ...};
//   - POST /channel {"id": ID} waits up to 20 s for payloads of the progress
//     channel ID and answers {"ok": [PAYLOAD, ...]} (see bridge.h);
//   - a request's headers get two seconds in all (a connection that sends
//     nothing is closed), every connection has a thread of its own (up to
//     kMaxConnections), and a body must come with a Content-Length of at
//     most kMaxBody: larger ones are refused (413) before they are read;
//   - a request with more than one Content-Length, a Content-Length that is
//     not a number, or a Content-Length beside a Transfer-Encoding: 400, and
//     the connection is closed;
//   - a restart of the program keeps the port and the token (see hand_on).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.h"

namespace tavrel::shell {

inline constexpr size_t kMaxBody = size_t{64} << 20;
inline constexpr std::chrono::milliseconds kHeaderTime{2000};
inline constexpr size_t kMaxConnections = 256;

// Where the host listens and the token its page must present.
struct HostIdentity {
  int port = 0;
  std::string token;
};

// A fresh random token (64 hexadecimal digits).
std::string new_token();

// A restart replaces the process: the identity is handed to the new one in
// its environment and taken out of it (and wiped) as the new one starts.
void hand_on(const HostIdentity& id);
std::optional<HostIdentity> take_handed_on();

struct HostCheck {
  int port = 0;
  std::string token;
  // 0 when the request may go on, else the status to answer (401 or 403).
  // Commands and channels need the bearer token; the embedded files only
  // pass the Host and Origin checks.
  int status(std::string_view host, std::string_view origin, std::string_view authorization, bool needs_token) const;
};

// Whether an Accept-Encoding header accepts brotli ("br" with a weight above 0).
bool accepts_brotli(std::string_view accept_encoding);

// Keeps the payloads of progress channels until the page collects them.
class ChannelHub {
 public:
  void post(int64_t id, std::string payload);
  // Everything pending for the channel, in the order posted; waits up to
  // `wait` for the first payload (less once the hub is closed). What is
  // taken is forgotten.
  std::vector<std::string> take(int64_t id, std::chrono::milliseconds wait);
  // Wakes every waiting page; later takes no longer wait.
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int64_t, std::vector<std::string>> pending_;
  bool closed_ = false;
};

// The HTTP side of the host; runs until stopped.
class Host {
 public:
  Host(Bridge& bridge, std::string token);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Binds 127.0.0.1:port (0: a free one); the port, or -1.
  int bind(int port);
  const HostIdentity& identity() const;
  // Serves on the bound port until stop(); false when it could not.
  bool run();
  bool running() const;
  // Stops taking connections and ends the waiting /channel polls and the
  // kept-alive connections idle between requests at once; run() returns
  // when the requests in progress are answered.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Serves until `stop_fd` becomes readable (a stop was asked for), then takes
// no more requests and gives those in progress up to kStopGrace to be
// answered; `listening` is told the identity once the port is bound. A
// handed-on identity (a restart) keeps its port and token. Returns non-zero
// when it cannot listen or the server fails.
int serve(Bridge& bridge, int port, const std::function<void(const HostIdentity&)>& listening, int stop_fd);

}  // namespace tavrel::shell

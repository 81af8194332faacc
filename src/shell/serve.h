// The browser host: `tavrel --serve [--port N]` serves the embedded front end
// and the bridge to an ordinary browser on 127.0.0.1.
//
//   - binds 127.0.0.1 only (port 0: a free one) and prints as the first line
//     on standard output "Tavrel is serving at http://127.0.0.1:PORT/?token=TOKEN";
//   - "/?token=TOKEN" sets the token as an HttpOnly, SameSite=Strict cookie
//     and redirects to "/"; every other request needs that cookie or the
//     header "Authorization: Bearer TOKEN" (else 401); a Host other than
//     127.0.0.1:PORT or localhost:PORT, or a foreign Origin, gets 403;
//   - GET answers from the embedded files as the window does;
//   - POST /invoke {"cmd": NAME, "args": ARGS} answers 200 {"ok": RESULT} or
//     {"err": "TEXT"}; a body that is not such an object gets 400 {"err": ...};
//   - POST /channel {"id": ID} waits up to 20 s for payloads of the progress
//     channel ID and answers {"ok": [PAYLOAD, ...]} (see bridge.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.h"
#include "shell/config.h"

namespace tavrel::shell {

struct HostCheck {
  int port = 0;
  std::string token;
  // 0 when the request may go on, else the status to answer (401 or 403).
  int status(std::string_view host, std::string_view origin, std::string_view cookie,
             std::string_view authorization) const;
};

// Keeps the payloads of progress channels until the page collects them.
class ChannelHub {
 public:
  void post(int64_t id, std::string payload);
  // Everything pending for the channel, in the order posted; waits up to
  // `wait` for the first payload. What is taken is forgotten.
  std::vector<std::string> take(int64_t id, std::chrono::milliseconds wait);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int64_t, std::vector<std::string>> pending_;
};

// The token from a Cookie header ("tavrel_token"); empty when absent.
std::string cookie_token(std::string_view cookie_header);

// Serves until the process ends. Returns non-zero when it cannot listen.
int serve(Bridge& bridge, const AppConfig& config, int port);

}  // namespace tavrel::shell

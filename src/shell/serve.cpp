// The browser host (see serve.h).
//
// cpp-httplib parses the requests; this file decides how connections are
// read and run. A stock httplib server reads through per-call time-outs and
// runs connections on a small fixed pool, so a few connections that send
// nothing, trickle their headers or wait on /channel keep every other request
// waiting. Here each connection gets a thread of its own from a pool that
// grows to kMaxConnections, and it is read through HostStream, which gives a
// request's headers kHeaderTime in all, from the moment the host starts
// waiting for them.
#include "shell/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "core/sodium.h"
#include "shell/assets.h"
#include "shell/startup_stop.h"

namespace tavrel::shell {

namespace {

constexpr const char* kHandOnVariable = "TAVREL_HOST_RESUME";

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token(std::string_view t) {
  if (t.size() != 64) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string json_error(std::string_view text) { return "{\"err\":" + commands::error_json(text) + "}"; }

// Waits until `fd` is ready for `events`; false on a time-out or an error.
bool wait_fd(int fd, short events, int ms) {
  if (ms <= 0) return false;
  pollfd p{fd, events, 0};
  int rc;
  do rc = ::poll(&p, 1, ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

int ms_until(std::chrono::steady_clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// What is wrong with the head of the request being read on this thread (its
// request line and headers), or null: set by HostStream as the head comes in,
// looked at before the request is routed.
thread_local const char* t_head_fault = nullptr;

// Scans a request's head byte by byte for what httplib lets through but
// another reader would take differently: a request line other than a method,
// one space, a target of visible characters, one space and HTTP/1.0 or 1.1
// (httplib trims and splits it loosely, so "GET  /\tx HTTP/1.1" is a GET of
// "/\tx"), a header's name followed by a space or tab before its colon
// ("Transfer-Encoding : chunked" is no Transfer-Encoding to httplib), a line
// folded onto the one before it, a NUL, a CR that no line feed follows (a
// line end to some readers, part of the value to httplib), a line feed
// without its CR (a line httplib skips).
class HeadScan {
 public:
  void reset() {
    fault_ = nullptr;
    first_line_ = at_line_start_ = true;
    in_name_ = after_cr_ = false;
    part_ = Part::kMethod;
    part_size_ = 0;
    version_.clear();
  }
  const char* fault() const { return fault_; }

  void feed(char c) {
    if (fault_) return;
    const bool bare_cr = after_cr_ && c != '\n';
    const bool bare_lf = !after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (bare_cr) {
      fault_ = "the request has a CR without a line feed in its headers";
    } else if (bare_lf) {
      fault_ = "the request has a line feed without a CR in its headers";
    } else if (c == '\0') {
      fault_ = "the request has a NUL in its headers";
    } else if (first_line_) {
      request_line(c);
    } else if (c == '\n') {
      at_line_start_ = true;
      in_name_ = false;
    } else if (at_line_start_) {
      at_line_start_ = false;
      if (c == '\r') return;
      if (c == ' ' || c == '\t')
        fault_ = "the request has a folded header line";
      else
        in_name_ = c != ':';
    } else if (in_name_) {
      if (c == ':')
        in_name_ = false;
      else if (c == ' ' || c == '\t')
        fault_ = "the request has a space before a header's colon";
    }
  }

 private:
  enum class Part { kMethod, kTarget, kVersion, kEnd };

  static bool method_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  }

  void request_line(char c) {
    constexpr const char* malformed = "the request line is malformed";
    if (c == '\n') {
      first_line_ = false;
      return;
    }
    switch (part_) {
      case Part::kMethod:
      case Part::kTarget:
        if (c == ' ' && part_size_ > 0) {
          part_ = part_ == Part::kMethod ? Part::kTarget : Part::kVersion;
          part_size_ = 0;
        } else if (part_ == Part::kMethod ? method_char(c) : (c > ' ' && c < 0x7f)) {
          ++part_size_;
        } else {
          fault_ = malformed;
        }
        break;
      case Part::kVersion:
        if (c == '\r') {
          if (version_ != "HTTP/1.1" && version_ != "HTTP/1.0") fault_ = malformed;
          part_ = Part::kEnd;
        } else if (version_.size() < 8) {
          version_ += c;
        } else {
          fault_ = malformed;
        }
        break;
      case Part::kEnd:
        fault_ = malformed;
        break;
    }
  }

  const char* fault_ = nullptr;
  bool first_line_ = true, at_line_start_ = true, in_name_ = false, after_cr_ = false;
  Part part_ = Part::kMethod;
  size_t part_size_ = 0;
  std::string version_;
};

// One connection's socket. While a request's headers are read, every wait
// counts against one deadline; after the empty line that ends them, each
// read gets the usual time-out.
class HostStream : public httplib::Stream {
 public:
  HostStream(int fd, int read_ms, int write_ms, int stop_fd)
      : fd_(fd), read_ms_(read_ms), write_ms_(write_ms), stop_fd_(stop_fd) {}

  void expect_headers(std::chrono::steady_clock::time_point deadline) {
    in_headers_ = true;
    matched_ = 0;
    deadline_ = deadline;
    head_.reset();
    t_head_fault = nullptr;
  }
  // Bytes of the next request already here, or arriving within `ms`; false
  // at once when the host stops.
  bool wait_for_request(int ms) const {
    if (pos_ < len_) return true;
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int rc;
    do rc = ::poll(p, 2, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
  }

  bool is_readable() const override {
    return pos_ < len_ || wait_fd(fd_, POLLIN, in_headers_ ? ms_until(deadline_) : read_ms_);
  }
  bool is_writable() const override { return wait_fd(fd_, POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      if (!is_readable()) return -1;
      ssize_t n;
      do n = ::recv(fd_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_ + pos_, n);
    for (size_t i = 0; in_headers_ && i < n; ++i) {
      static constexpr char end[] = "\r\n\r\n";
      char c = buf_[pos_ + i];
      head_.feed(c);
      matched_ = c == end[matched_] ? matched_ + 1 : (c == '\r' ? 1 : 0);
      if (matched_ == 4) in_headers_ = false;
    }
    if (head_.fault()) t_head_fault = head_.fault();
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int rc = peer ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len)
                  : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    if (rc != 0 || a.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  int fd_;
  int read_ms_, write_ms_;
  int stop_fd_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool in_headers_ = false;
  int matched_ = 0;
  HeadScan head_;
  std::chrono::steady_clock::time_point deadline_;
};

// Runs each connection on a thread of its own: a pool that grows up to
// `max` threads; beyond that, connections wait for a free one.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t max) : max_(max) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> l(mu_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && workers_.size() < max_) workers_.emplace_back([this] { work(); });
    cv_.notify_one();
  }

  // Lets the connections already accepted finish, then joins every thread.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_)
      if (t.joinable()) t.join();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      l.unlock();
      fn();
      l.lock();
    }
  }

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stop_ = false;
};

// Set by a handler that refuses a request whose body it will not read: the
// connection is closed after the answer (it runs on the connection's thread).
thread_local bool t_close_connection = false;

// Set when a request reaches routing. httplib answers a request line or a
// header it cannot parse (and a target too long, a range it cannot read)
// before routing, without reading the rest of the request: what follows on
// the connection would be read as a request of its own, so the connection
// is closed after that answer.
thread_local bool t_routed = false;

class HostServer : public httplib::Server {
 public:
  HostServer() {
    if (::pipe2(stopped_, O_CLOEXEC | O_NONBLOCK) != 0) stopped_[0] = stopped_[1] = -1;
  }
  ~HostServer() override {
    for (int fd : stopped_)
      if (fd >= 0) ::close(fd);
  }

  // httplib listens with a backlog of 5: connections that arrive while the
  // accepting thread starts a worker would be dropped and retried a second
  // later. Listening again on the bound socket only widens the queue.
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

  // Stops listening, and ends the kept-alive connections that wait for their
  // next request at once (a request in progress is still answered).
  void stop_now() {
    const char byte = 1;
    if (stopped_[1] >= 0) (void)!::write(stopped_[1], &byte, 1);
    stop();
  }

 private:
  // httplib's own loop, but reading through HostStream.
  bool process_and_close_socket(socket_t sock) override {
    // An answer leaves in two writes (headers, then body); with Nagle's
    // algorithm the second waits for the page's delayed acknowledgement of
    // the first, some 40 ms on every call of a kept-alive connection.
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    HostStream strm(sock, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                    static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000), stopped_[0]);
    bool ok = true;
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      // A kept-alive connection may rest between requests; the next
      // request's headers then get their time from its first byte.
      if (left != keep_alive_max_count_ && !strm.wait_for_request(static_cast<int>(keep_alive_timeout_sec_ * 1000)))
        break;
      strm.expect_headers(std::chrono::steady_clock::now() + kHeaderTime);
      bool closed = false;
      t_close_connection = t_routed = false;
      ok = process_request(strm, left == 1, closed, nullptr);
      if (!ok || closed || t_close_connection || !t_routed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  int stopped_[2];
};

// Why the length of the request's body is unclear; null when it is clear.
const char* unclear_length(const httplib::Request& req) {
  const size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths > 1) return "the request has more than one Content-Length";
  if (lengths == 0) return nullptr;
  if (req.has_header("Transfer-Encoding")) return "the request has both a Content-Length and a Transfer-Encoding";
  const std::string value = req.get_header_value("Content-Length");
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
    return "the Content-Length is not a number";
  return nullptr;
}

void refuse(httplib::Response& res, int status, std::string_view text, bool close = false) {
  res.status = status;
  if (close) {
    res.set_header("Connection", "close");
    t_close_connection = true;
  }
  res.set_content(json_error(text), "application/json");
}

}  // namespace

std::string new_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

void hand_on(const HostIdentity& id) {
  ::setenv(kHandOnVariable, (std::to_string(id.port) + ":" + id.token).c_str(), 1);
}

std::optional<HostIdentity> take_handed_on() {
  char* value = std::getenv(kHandOnVariable);
  if (!value) return std::nullopt;
  std::string_view v = value;
  std::optional<HostIdentity> out;
  auto colon = v.find(':');
  if (colon != std::string_view::npos && is_token(v.substr(colon + 1))) {
    char* end = nullptr;
    std::string port(v.substr(0, colon));
    long p = std::strtol(port.c_str(), &end, 10);
    if (!port.empty() && end && !*end && p > 0 && p <= 65535)
      out = HostIdentity{static_cast<int>(p), std::string(v.substr(colon + 1))};
  }
  // Out of the environment, so no program started from here inherits it.
  sodium_memzero(value, v.size());
  ::unsetenv(kHandOnVariable);
  return out;
}

int HostCheck::status(std::string_view host, std::string_view origin, std::string_view authorization,
                      bool needs_token) const {
  const std::string p = std::to_string(port);
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) return 403;
  if (!origin.empty() && origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return 403;
  if (!needs_token) return 0;
  constexpr std::string_view bearer = "Bearer ";
  if (authorization.substr(0, bearer.size()) == bearer && same_secret(authorization.substr(bearer.size()), token))
    return 0;
  return 401;
}

bool accepts_brotli(std::string_view header) {
  while (!header.empty()) {
    auto comma = header.find(',');
    auto item = trim(header.substr(0, comma));
    auto semi = item.find(';');
    auto coding = trim(item.substr(0, semi));
    if (coding.size() == 2 && std::tolower(static_cast<unsigned char>(coding[0])) == 'b' &&
        std::tolower(static_cast<unsigned char>(coding[1])) == 'r') {
      if (semi == std::string_view::npos) return true;
      auto param = trim(item.substr(semi + 1));
      if (param.substr(0, 2) != "q=" && param.substr(0, 2) != "Q=") return true;
      return std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

void ChannelHub::post(int64_t id, std::string payload) {
  {
    std::lock_guard<std::mutex> l(mu_);
    pending_[id].push_back(std::move(payload));
  }
  cv_.notify_all();
}

std::vector<std::string> ChannelHub::take(int64_t id, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, wait, [&] {
    auto it = pending_.find(id);
    return closed_ || (it != pending_.end() && !it->second.empty());
  });
  std::vector<std::string> out;
  auto it = pending_.find(id);
  if (it == pending_.end()) return out;
  out.swap(it->second);
  pending_.erase(it);
  return out;
}

void ChannelHub::close() {
  {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

struct Host::Impl {
  Bridge& bridge;
  HostCheck check;
  HostIdentity id;
  ChannelHub hub;
  assets::RawFiles files;
  HostServer svr;

  Impl(Bridge& b, std::string token) : bridge(b) {
    check.token = id.token = std::move(token);
    svr.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
    svr.set_payload_max_length(kMaxBody);
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      t_routed = true;
      return pre_route(req, res);
    });
    svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
      if (!t_routed) {
        res.set_header("Connection", "close");
        if (res.body.empty())
          res.set_content(json_error(t_head_fault ? t_head_fault : "the request could not be read"),
                          "application/json");
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }));
    svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { get_file(req, res); });
    svr.Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
    svr.Post("/channel", [this](const httplib::Request& req, httplib::Response& res) { channel(req, res); });
  }

  httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (t_head_fault) {
      refuse(res, 400, t_head_fault, true);
      return R::Handled;
    }
    // A request whose length is unclear is refused, and its connection
    // closed: httplib would take the first of two lengths, the digits that
    // start a value, or the chunks over a stated length.
    if (const char* unclear = unclear_length(req)) {
      refuse(res, 400, unclear, true);
      return R::Handled;
    }
    const std::string host = req.get_header_value("Host"), origin = req.get_header_value("Origin");
    // The printed address hands the token to the page in the fragment, which
    // never leaves the browser.
    if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
      if (check.status(host, origin, "", false) != 0)
        refuse(res, 403, "forbidden");
      else if (!same_secret(req.get_param_value("token"), check.token))
        refuse(res, 401, "unauthorized");
      else {
        res.status = 303;
        res.set_header("Location", "/#token=" + check.token);
        res.set_header("Cache-Control", "no-store");
      }
      return R::Handled;
    }
    const bool reading = req.method == "GET" || req.method == "HEAD";
    int st = check.status(host, origin, req.get_header_value("Authorization"), !reading);
    if (st != 0) {
      refuse(res, st, st == 403 ? "forbidden" : "unauthorized", !reading);
      return R::Handled;
    }
    if (reading) return R::Unhandled;
    // Bodies are refused before they are read: only a stated length is
    // accepted, and at most kMaxBody.
    if (req.has_header("Transfer-Encoding")) {
      refuse(res, 411, "the body must be sent with a Content-Length", true);
      return R::Handled;
    }
    if (req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
      refuse(res, 413, "the body is larger than " + std::to_string(kMaxBody >> 20) + " MB", true);
      return R::Handled;
    }
    return R::Unhandled;
  }

  void get_file(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.target.substr(0, req.target.find('?'));
    auto r = assets::answer(assets::embedded(), path);
    if (!r) {
      refuse(res, 404, "not found");
      return;
    }
    if (r->content_type == "text/html")
      res.set_header("Content-Security-Policy", std::string(assets::kContentSecurityPolicy));
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    std::string_view body;
    if (accepts_brotli(req.get_header_value("Accept-Encoding"))) {
      res.set_header("Content-Encoding", "br");
      body = assets::stored(*r->file);
    } else {
      body = files.get(*r->file);
    }
    // Both kinds of bytes live as long as the process; a provider with a
    // length is sent as it is (httplib compresses only content it is given).
    res.set_content_provider(body.size(), r->content_type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, length);
                             });
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    std::string error;
    auto request = read_request(req.body, &error);
    if (!request) {
      refuse(res, 400, error);
      return;
    }
    std::promise<Reply> answer;
    auto fut = answer.get_future();
    bridge.submit(
        std::move(request->name), std::move(request->args), Caller{"main", true},
        [this](int64_t id, std::string payload) { hub.post(id, std::move(payload)); },
        [&answer](Reply r) { answer.set_value(std::move(r)); });
    Reply r = fut.get();
    res.set_content((r.ok ? "{\"ok\":" : "{\"err\":") + r.json + "}", "application/json");
  }

  void channel(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("id") || !body["id"].is_number_integer()) {
      refuse(res, 400, "the body must be a JSON object {\"id\": CHANNEL}");
      return;
    }
    auto payloads = hub.take(body["id"].get<int64_t>(), std::chrono::seconds(20));
    std::string out = "{\"ok\":[";
    for (size_t i = 0; i < payloads.size(); ++i) out += (i ? "," : "") + payloads[i];
    out += "]}";
    res.set_content(out, "application/json");
  }
};

Host::Host(Bridge& bridge, std::string token) : impl_(std::make_unique<Impl>(bridge, std::move(token))) {}

Host::~Host() { stop(); }

int Host::bind(int port) {
  if (port == 0) {
    port = impl_->svr.bind_to_any_port("127.0.0.1");
    if (port < 0) return -1;
  } else if (!impl_->svr.bind_to_port("127.0.0.1", port)) {
    return -1;
  }
  impl_->svr.widen_backlog();
  impl_->check.port = impl_->id.port = port;
  return port;
}

const HostIdentity& Host::identity() const { return impl_->id; }

bool Host::run() { return impl_->svr.listen_after_bind(); }

bool Host::running() const { return impl_->svr.is_running(); }

void Host::stop() {
  impl_->hub.close();
  impl_->svr.stop_now();
}

namespace {

// The host running on a thread of its own, for serve(): the host and this
// outlive serve() when a request is still at work after a stop.
struct Running {
  std::shared_ptr<Host> host;
  int ended[2] = {-1, -1};  // readable once run() has returned
  std::atomic<bool> ok{false};

  explicit Running(std::shared_ptr<Host> h) : host(std::move(h)) {
    if (::pipe2(ended, O_CLOEXEC) != 0) ended[0] = ended[1] = -1;
  }
  ~Running() {
    for (int fd : ended)
      if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int serve(Bridge& bridge, int port, const std::function<void(const HostIdentity&)>& listening, int stop_fd) {
  if (!ensure_sodium()) {
    std::fprintf(stderr, "cannot initialise the random source\n");
    return 1;
  }
  auto handed_on = take_handed_on();
  auto host = std::make_shared<Host>(bridge, handed_on ? handed_on->token : new_token());
  int bound = -1;
  if (handed_on) {
    // The process this one replaced has just let the port go.
    for (int i = 0; i < 40 && bound < 0; ++i) {
      bound = host->bind(handed_on->port);
      if (bound < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (bound < 0) std::fprintf(stderr, "port %d is taken: listening on another one\n", handed_on->port);
  }
  if (bound < 0) bound = host->bind(port);
  if (bound < 0) {
    if (port == 0)
      std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    else
      std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  if (listening) listening(host->identity());
  std::printf("Tavrel is serving at http://127.0.0.1:%d/?token=%s\n", bound, host->identity().token.c_str());
  std::fflush(stdout);

  auto running = std::make_shared<Running>(host);
  if (running->ended[0] < 0) {
    std::fprintf(stderr, "the browser host stopped\n");
    return 1;
  }
  std::thread([running] {
    running->ok = running->host->run();
    const char byte = 1;
    (void)!::write(running->ended[1], &byte, 1);
  }).detach();

  pollfd p[2] = {{running->ended[0], POLLIN, 0}, {stop_fd, POLLIN, 0}};
  int rc;
  do rc = ::poll(p, 2, -1);
  while (rc < 0 && errno == EINTR);
  if (p[0].revents == 0) {
    // A stop: no new requests; those in progress get a moment to be answered.
    host->stop();
    wait_fd(running->ended[0], POLLIN, static_cast<int>(kStopGrace.count()));
    return 0;
  }
  if (!running->ok) {
    std::fprintf(stderr, "the browser host stopped\n");
    return 1;
  }
  return 0;
}

}  // namespace tavrel::shell

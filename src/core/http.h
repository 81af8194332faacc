// One blocking HTTPS request to an outside service (the card-payment service,
// the SMS gateway, the update server) over libcurl, with the same safe
// settings for every caller: the peer's certificate and host name verified
// (one extra CA file from TAVREL_CA_FILE trusted beside the system's), no
// redirect followed, connect and total time-outs, a cap on the answer's size
// (or the answer streamed to a sink), and credentials that travel only in the
// Authorization header. Plain http:// is accepted only to the loopback
// address, for test peers.
//
//   http::Request r{.method = http::Method::Post, .url = base + "/checkout/sessions"};
//   r.bearer = key;
//   r.form = {{"mode", "payment"}, ...};
//   http::Response a = http::send(r);   // any status; transport failures throw
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tavrel::http {

enum class Method { Get, Post };

struct BasicAuth {
  std::string user;
  std::string password;
};

struct Response {
  long status = 0;
  std::string body;
  // The length the answer announced (Content-Length), when it did.
  std::optional<int64_t> content_length;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  // Sent form-encoded (application/x-www-form-urlencoded) in this order with a
  // POST; every name and value percent-encoded.
  std::vector<std::pair<std::string, std::string>> form;
  // "Authorization: Bearer {}" or "Authorization: Basic {}"; at most one.
  std::optional<std::string> bearer;
  std::optional<BasicAuth> basic;
  // "Accept" and "User-Agent" header values; not sent when empty.
  std::string accept;
  std::string user_agent;
  long connect_timeout_ms = 10'000;
  long total_timeout_ms = 30'000;
  size_t max_body = 4 * 1024 * 1024;
  // When set, the body is handed over as it arrives instead of being kept:
  // each piece of a 2xx body in order, with the status and the announced
  // length already filled in `head`. max_body does not apply (the sink keeps
  // its own limit); an exception the sink throws stops the transfer and
  // comes out of send() as it is. The body of any other status is not read:
  // that status is answered with an empty body.
  std::function<void(const Response& head, std::string_view piece)> sink;
};

// Where a request that could not be completed failed.
enum class Failure {
  Address,     // the URL could not be used
  Connection,  // no connection, name resolution, TLS, a time-out
  Body,        // the answer broke off, or was larger than max_body
  Decoding,    // the answer's content encoding could not be undone
};

// A transport failure: a message error with libcurl's description (or the
// size cap's text), and where it failed.
class TransportError : public AppError {
 public:
  TransportError(Failure failure, std::string text, bool timed_out = false)
      : AppError(Kind::Message, std::move(text)), failure_(failure), timed_out_(timed_out) {}
  Failure failure() const { return failure_; }
  // The whole-request or the connect time-out ran out (a Connection failure).
  bool timed_out() const { return timed_out_; }

 private:
  Failure failure_;
  bool timed_out_;
};

// Sends the request and answers whatever status came back (a redirect is
// answered as it is, not followed). A transport failure (no connection, name
// resolution, TLS, time-out, an answer over `max_body`) throws
// TransportError; a credential holding a control character (CR, LF, ...) is
// refused before anything is sent, and a URL that is neither https:// nor
// http:// to 127.0.0.1 or ::1 is refused (both AppError of kind Message).
Response send(const Request& req);

// The fields form-encoded in order: "a=1&b=x%20y".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// One path segment percent-encoded ("/" included).
std::string escape_segment(std::string_view segment);

// A service's base address: the environment variable `env` when it is set
// and not empty, else `builtin`; trailing slashes dropped. An address from
// the environment that is neither https:// nor http:// to the loopback
// address throws a message error naming the variable.
std::string service_base(const char* env, std::string_view builtin);

// True for http:// or https:// URLs whose host is 127.0.0.1 or ::1.
bool is_loopback_url(std::string_view url);

}  // namespace tavrel::http

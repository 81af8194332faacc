// The outside-request client. One easy handle per request: these requests
// are rare (a payment link, a text message, an update check), so nothing is
// pooled and no state outlives a call. libcurl's verbose output stays off, so headers (and
// the credentials in them) are never printed.
#include "core/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>

#include "core/error.h"

namespace tavrel::http {

namespace {

// The cast to unsigned char matters: with a signed char, bytes from 0x80 up would be negative and
// count as below 0x20, so UTF-8 text would be refused.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; });
}

// The static is initialised once even when several threads arrive together. Its result is kept, so
// after a failed set-up each later call throws the same message instead of trying again.
void ensure_global_init() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw AppError::message(curl_easy_strerror(rc));
}

// Where the body goes while it arrives. Returning less than the piece's
// length aborts the transfer with a write error.
struct Transfer {
  // The three pointers are borrowed from send(), whose locals outlive the transfer that uses this
  // struct.
  CURL* curl = nullptr;
  const Request* req = nullptr;
  Response* resp = nullptr;
  bool head_read = false;
  bool over = false;     // the kept body would pass max_body
  bool refused = false;  // a streamed answer with a status other than 2xx
  // What the sink threw, parked here by on_body until send() rethrows it.
  std::exception_ptr error;
};

// Leaves content_length empty when no length was announced, because libcurl then reports -1.
void read_head(CURL* curl, Response& r) {
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    r.content_length = static_cast<int64_t>(length);
}

// Without a sink, pieces are collected in resp->body up to max_body; with one, they go to the sink
// after the status has been checked. The flags set before a 0 is returned let send() tell its own
// stops from a real write error.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (!t->req->sink) {
    // Tested before appending, so the kept body never passes max_body; a body of exactly max_body
    // bytes is accepted.
    if (t->resp->body.size() + len > t->req->max_body) {
      t->over = true;
      return 0;
    }
    t->resp->body.append(data, len);
    return len;
  }
  // The headers are complete by the time the first piece arrives, so one read here gives the sink
  // its status and length for the whole transfer.
  if (!t->head_read) {
    read_head(t->curl, *t->resp);
    t->head_read = true;
  }
  if (t->resp->status < 200 || t->resp->status > 299) {
    t->refused = true;
    return 0;
  }
  // An exception must not unwind through libcurl's C frames, so it is caught here and the transfer
  // is ended by returning 0.
  try {
    t->req->sink(*t->resp, std::string_view(data, len));
  } catch (...) {
    t->error = std::current_exception();
    return 0;
  }
  return len;
}

// Sorts what send() has not already explained through the Transfer flags. Time-outs, name
// resolution and TLS errors fall to the default, Connection.
Failure failure_of(CURLcode rc) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Failure::Address;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_HTTP2_STREAM:
      return Failure::Body;
    case CURLE_BAD_CONTENT_ENCODING:
      return Failure::Decoding;
    default:
      return Failure::Connection;
  }
}

// Owns the easy handle and the header list, so both are released when send() throws. curl may be
// null; callers check it before use.
struct Handle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Handle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

// The URL's scheme and host as libcurl reads them; none when it does not parse.
std::optional<std::pair<std::string, std::string>> scheme_and_host(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::pair<std::string, std::string>> out;
  // Either string may still be null if its lookup fails; curl_free accepts null, so one clean-up
  // path serves both outcomes.
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK)
    out.emplace(scheme, host);
  curl_free(scheme);
  curl_free(host);
  return out;
}

bool allowed_url(std::string_view url) {
  auto sh = scheme_and_host(url);
  if (!sh) return false;
  if (sh->first == "https") return true;
  return sh->first == "http" && (sh->second == "127.0.0.1" || sh->second == "[::1]");
}

std::string escape(CURL* curl, std::string_view s) {
  char* e = curl_easy_escape(curl, s.data(), static_cast<int>(s.size()));
  if (!e) throw AppError::message(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  std::string out(e);
  curl_free(e);
  return out;
}

std::string encode_with(CURL* curl, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // After the first field the text holds at least its '=', so a non-empty result is enough to
    // know that a separator is due, even when a name and value are both empty.
    if (!out.empty()) out += '&';
    out += escape(curl, k);
    out += '=';
    out += escape(curl, v);
  }
  return out;
}

}  // namespace

bool is_loopback_url(std::string_view url) {
  auto sh = scheme_and_host(url);
  return sh && (sh->first == "http" || sh->first == "https") && (sh->second == "127.0.0.1" || sh->second == "[::1]");
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  ensure_global_init();
  Handle h;
  if (!h.curl) throw AppError::message(curl_easy_strerror(CURLE_FAILED_INIT));
  return encode_with(h.curl, fields);
}

std::string escape_segment(std::string_view segment) {
  ensure_global_init();
  Handle h;
  if (!h.curl) throw AppError::message(curl_easy_strerror(CURLE_FAILED_INIT));
  return escape(h.curl, segment);
}

std::string service_base(const char* env, std::string_view builtin) {
  const char* v = std::getenv(env);
  // A variable that is set but empty counts as unset. Only an address from the environment is
  // checked here; send() checks every URL again.
  std::string base = v && *v ? std::string(v) : std::string(builtin);
  if (v && *v && !allowed_url(base))
    throw AppError::message(fmt::format("{} must be an https:// address, or http:// to 127.0.0.1 or ::1.", env));
  while (base.ends_with('/')) base.pop_back();
  return base;
}

Response send(const Request& req) {
  // A CR or LF in the bearer value would end the header line and begin another. The message leaves
  // out the credential itself.
  if ((req.bearer && has_control(*req.bearer)) ||
      (req.basic && (has_control(req.basic->user) || has_control(req.basic->password))))
    throw AppError::message("The saved key or password contains characters that can't be sent.");
  if (!allowed_url(req.url))
    throw AppError::message("Only https:// addresses (or http:// to 127.0.0.1 or ::1) can be used.");
  ensure_global_init();
  Handle h;
  CURL* curl = h.curl;
  if (!curl) throw AppError::message(curl_easy_strerror(CURLE_FAILED_INIT));

  // Declared outside the POST branch because CURLOPT_POSTFIELDS keeps only the pointer: the text
  // has to live until curl_easy_perform returns.
  std::string body;
  if (req.bearer) h.headers = curl_slist_append(h.headers, ("Authorization: Bearer " + *req.bearer).c_str());
  if (req.method == Method::Post) {
    body = encode_with(curl, req.form);
    h.headers = curl_slist_append(h.headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (req.basic) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, req.basic->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, req.basic->password.c_str());
  }

  if (!req.accept.empty()) h.headers = curl_slist_append(h.headers, ("Accept: " + req.accept).c_str());
  if (!req.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent.c_str());

  Response r;
  Transfer transfer;
  transfer.curl = curl;
  transfer.req = &req;
  transfer.resp = &r;
  // Starts empty so that, after a failure, an untouched buffer can be told apart and
  // curl_easy_strerror's text used instead.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, req.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, req.total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Keeps loopback requests direct even when the environment names a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,::1");
  // Ends the transfer early when the announced length is already too large; on_body still counts
  // the bytes, which covers answers that announce none.
  if (!req.sink) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (const char* ca = std::getenv("TAVREL_CA_FILE"); ca && *ca) {
    // The extra CA file beside the system's trusted certificates.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
  }

  CURLcode rc = curl_easy_perform(curl);
  // The sink's exception and the size cap come before the general check of rc, since both usually
  // end as CURLE_WRITE_ERROR and would otherwise be reported with libcurl's generic text.
  if (transfer.error) std::rethrow_exception(transfer.error);
  if (transfer.over || rc == CURLE_FILESIZE_EXCEEDED)
    throw TransportError(Failure::Body, fmt::format("The service's answer is larger than {} bytes.", req.max_body));
  // A streamed answer with a refused status was stopped on purpose: the status is the answer.
  if (rc != CURLE_OK && !(transfer.refused && rc == CURLE_WRITE_ERROR))
    throw TransportError(failure_of(rc), errbuf[0] ? errbuf : curl_easy_strerror(rc), rc == CURLE_OPERATION_TIMEDOUT);
  // Needed for kept bodies, where on_body never reads the head, and for streamed answers with no
  // body, where on_body is not called.
  read_head(curl, r);
  return r;
}

}  // namespace tavrel::http

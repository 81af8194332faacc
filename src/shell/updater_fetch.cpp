// The updater's requests: through the outside-request client, with the
// updater's own failure texts and status wording.
#include <cctype>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/updater_parts.h"

namespace tavrel::updater::detail {

namespace {

// Covers the codes listed here and returns null for others, so a caller must test the result
// before using it as text.
const char* reason_phrase(long code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return nullptr;
  }
}

// Builds the user's text from the kind of failure and the address. The initial `kind` already
// serves Connection, which is why that case only breaks, giving "error sending request for url
// (...)".
std::string failure_text(http::Failure failure, const std::string& url) {
  const char* kind = "error sending request";  // no connection, name resolution, TLS, a time-out
  switch (failure) {
    case http::Failure::Address:
      kind = "builder error";
      break;
    case http::Failure::Body:
      kind = "request or response body error";
      break;
    case http::Failure::Decoding:
      kind = "error decoding response body";
      break;
    case http::Failure::Connection:
      break;
  }
  return std::string(kind) + " for url (" + url + ")";
}

}  // namespace

// A code without a known phrase is shown as the bare number: 404 gives "404 Not Found", 418 gives
// "418".
std::string status_text(long code) {
  const char* r = reason_phrase(code);
  return r ? std::to_string(code) + " " + r : std::to_string(code);
}

bool is_https(std::string_view url) {
  // The length is checked first because the loop reads eight characters without a further bound.
  if (url.size() < 8) return false;
  // The cast to unsigned char matters because std::tolower is undefined for negative char values.
  for (size_t i = 0; i < 8; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != "https://"[i]) return false;
  return true;
}

std::string user_agent(const Config& config) { return "tavrel-updater/" + config.current_version; }

// Sets the connect time-out over whatever the caller put there, while the total time-out stays the
// caller's choice. The HTTP status is not judged here; download_and_install checks it on the
// returned response.
http::Response fetch(http::Request req) {
  req.connect_timeout_ms = 15'000;
  try {
    return http::send(req);
  } catch (const http::TransportError& e) {
    fail(failure_text(e.failure(), req.url));
  } catch (const AppError&) {
    // An address the client does not take.
    fail(failure_text(http::Failure::Address, req.url));
  }
}

}  // namespace tavrel::updater::detail

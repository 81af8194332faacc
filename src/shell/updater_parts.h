// The updater's pieces shared between its files: the failure it throws, the
// version check of a manifest, base64 text, the registry of updates found by
// a check, and the fetch over the outside-request client.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "shell/updater.h"

namespace tavrel::updater::detail {

// Every failure of the updater: the text for the user.
[[noreturn]] inline void fail(const std::string& text) { throw std::runtime_error(text); }

// `s` cut at every `sep` (an empty text gives one empty piece).
std::vector<std::string> split(std::string_view s, char sep);

// Throws the failure's text when `text` is not a Semantic Versioning version.
void check_version(const std::string& text);

// Base64 (the original alphabet, padded) without surrounding white space;
// none when it is not valid.
std::optional<std::string> base64_decode(std::string_view text);

// An update a check found, kept under its rid for the life of the process.
struct Pending {
  std::string version;
  std::string url;
  std::string signature;
};
int64_t remember_pending(Pending update);
std::optional<Pending> find_pending(int64_t rid);

// True when the URL's scheme is https (any case).
bool is_https(std::string_view url);
// "404 Not Found", or the bare code when it has no common reason phrase.
std::string status_text(long code);
std::string user_agent(const Config& config);

// Sends the request through the outside-request client with the updater's
// connect time-out (15 s). A transport failure throws its text for the user:
// "error sending request for url (URL)" and its kin. An exception of the
// request's sink comes out as it is.
http::Response fetch(http::Request req);

}  // namespace tavrel::updater::detail

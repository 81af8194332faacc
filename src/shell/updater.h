// The shell's updater: `plugin:updater|check` and
// `plugin:updater|download_and_install`.
//
// check: GET the release manifest from the configured HTTPS endpoint. 204 means
// no update (null). A manifest whose version is strictly greater (Semantic
// Versioning precedence) yields an update description
//   {"rid", "currentVersion", "version", "date", "body", "rawJson"}
// kept under its `rid` for the life of the process; anything else yields null.
// On Linux the manifest's platform key is "linux-x86_64" (under "platforms"),
// or the top-level "url" and "signature" of a one-platform manifest.
//
// download_and_install: fetches the package of a pending update, sending the
// progress messages {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}} (one per piece, in order) and
// {"event":"Finished"}; verifies its minisign signature (Ed25519, plain "Ed" or
// BLAKE2b-prehashed "ED", key id checked, trusted comment verified) against the
// configured public key; only then renames the new program file, which was
// written next to the running one as it arrived, over it (keeping the file
// mode), and calls the restart hook. The package is never held in memory; one
// larger than `max_package_bytes` is refused, before anything is received when
// its announced length is over it. One install runs at a time; a second call while one runs is
// refused. Any failure throws std::runtime_error with the text for the user
// and leaves the installed program as it was.
//
// Every request goes through the outside-request client (core/http.h): HTTPS
// only, the TLS peer and host name verified against the system's authorities
// and the one from TAVREL_CA_FILE (tests use it to trust a throw-away
// authority), no redirect followed, and time-outs: 15 s to connect, 30 s for
// the whole check, 30 minutes for the whole download.
#pragma once

#include <filesystem>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrel::updater {

struct Config {
  std::string endpoint;                              // the release manifest's HTTPS URL
  std::string pubkey;                                // base64 of a minisign public-key file
  std::string current_version;                       // the running version, e.g. "0.1.11"
  std::filesystem::path program_path;                // the program file an install replaces (a symlink is followed)
  std::function<void()> restart;                     // called once the new program file is in place
  uint64_t max_package_bytes = uint64_t{256} << 20;  // a larger package is refused
};

// The manifest key of this platform. The check's optional `target` argument
// replaces it and `allowDowngrades` (true) accepts any other version; its
// other optional keys are accepted and not used.
inline constexpr const char* kTarget = "linux-x86_64";

// null, or the update description; throws std::runtime_error(text).
nlohmann::json check(const Config& config, const nlohmann::json& args);

// args: {"rid": N, "onEvent": ...}; throws std::runtime_error(text).
void download_and_install(const Config& config, const nlohmann::json& args,
                          const std::function<void(const nlohmann::json&)>& send_progress);

// Semantic Versioning 2.0.0 precedence, build metadata compared last as a
// tie-break; -1, 0 or 1. Throws std::runtime_error for a text that is not a version.
int compare_versions(const std::string& a, const std::string& b);

// Verifies a minisign signature (the text of a .minisig file) of `data`
// against a minisign public key (the text of a .pub file, or its base64 key
// line); throws std::runtime_error with the failure's text.
void verify_minisign(std::string_view data, const std::string& signature_text, const std::string& pubkey_text);

}  // namespace tavrel::updater

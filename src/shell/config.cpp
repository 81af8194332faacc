// The fixed application configuration.
#include "shell/config.h"

#include <stdexcept>

#ifndef TAVREL_VERSION
// The fallback passes is_semver, so a build that defines no version still gets a configuration.
#define TAVREL_VERSION "0.0.0"
#endif
#ifndef TAVREL_UPDATE_ENDPOINT
#define TAVREL_UPDATE_ENDPOINT ""
#endif
#ifndef TAVREL_UPDATE_PUBKEY
#define TAVREL_UPDATE_PUBKEY ""
#endif

namespace tavrel::shell {

nlohmann::json AppConfig::plugins() const {
  // array() keeps the single endpoint a list; plain braces could be taken as the bare string.
  return {{"updater",
           {{"endpoints", nlohmann::json::array({update_endpoint})},
            {"pubkey", update_pubkey},
            {"windows", {{"installMode", install_mode}}}}}};
}

// A version must be MAJOR.MINOR.PATCH with digits, optionally followed by a
// pre-release or build part.
static bool is_semver(const std::string& v) {
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == start) return false;
    if (part < 2) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  return i == v.size() || v[i] == '-' || v[i] == '+';
}

const AppConfig& app_config() {
  // Built on the first call, once even when threads race; if the lambda throws, nothing is kept
  // and the next call tries again.
  static const AppConfig cfg = [] {
    AppConfig c;
    c.version = TAVREL_VERSION;
    c.identifier = "com.tavrel.app";
    c.update_endpoint = TAVREL_UPDATE_ENDPOINT;
    c.update_pubkey = TAVREL_UPDATE_PUBKEY;
    if (!is_semver(c.version)) throw std::runtime_error("invalid version in the configuration: " + c.version);
    return c;
  }();
  return cfg;
}

}  // namespace tavrel::shell

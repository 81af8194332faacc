// The shell's updater (see updater.h).
#include "updater.h"

#include <stdexcept>

namespace tavrel::updater {

nlohmann::json check(const Config&, const nlohmann::json&) { throw std::runtime_error("updater not available yet"); }

void download_and_install(const Config&, const nlohmann::json&, const std::function<void(const nlohmann::json&)>&) {
  throw std::runtime_error("updater not available yet");
}

int compare_versions(const std::string&, const std::string&) { throw std::runtime_error("not available yet"); }

void verify_minisign(const std::string&, const std::string&, const std::string&) {
  throw std::runtime_error("not available yet");
}

}  // namespace tavrel::updater

// Sets environment variables for one test and puts them back afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::testing {

struct EnvGuard {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& k, const std::optional<std::string>& v) {
    const char* old = std::getenv(k.c_str());
    saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  ~EnvGuard() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
};

// Switches the process's time zone for one scope; the database's
// 'localtime' follows it.
struct ScopedTz {
  std::optional<std::string> old;
  explicit ScopedTz(const char* tz) {
    if (const char* v = std::getenv("TZ")) old = v;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old)
      setenv("TZ", old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;
};

// A zone in which the local clock reads midday now: a test's rows dated a few
// hours either side of now fall on today's local date, whatever the hour the
// test runs at (just after midnight too).
inline std::string midday_zone() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int since_midnight = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
  // Local time is UTC plus `east`, from -12 to +12 hours; POSIX writes the
  // offset the other way round (what local time adds to reach UTC).
  const int east = 12 * 3600 - since_midnight;
  const int west = east < 0 ? -east : east;
  char zone[32];
  std::snprintf(zone, sizeof zone, "<MID>%c%02d:%02d:%02d", east > 0 ? '-' : '+', west / 3600, west / 60 % 60,
                west % 60);
  return zone;
}

struct MiddayTz : ScopedTz {
  MiddayTz() : ScopedTz(midday_zone().c_str()) {}
};

}  // namespace tavrel::testing

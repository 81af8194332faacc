// A loopback peer for tests of outside services: one Python script from
// tests/peers/, run with /usr/bin/python3 on a free port of 127.0.0.1.
//
// The contract every peer script keeps:
//   python3 tests/peers/NAME.py --record FILE --control FILE [extra args...]
// - binds 127.0.0.1 on port 0 and prints "LISTENING {port}" as its first line
//   on standard output once it accepts connections;
// - appends one JSON object per line to the record file for each request it
//   receives, before it answers;
// - reads the control file (a JSON object, may be missing) at each request to
//   choose its answer;
// - stops on SIGTERM.
//
//   testing::Peer card("card_service.py");
//   card.set_control({{"mode", "declined"}});
//   ... the code under test talks to card.url() ...
//   auto seen = card.records();  // what arrived, in order
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tavrel::testing {

class Peer {
 public:
  // Starts the script and waits (up to 10 s) until it listens; throws
  // std::runtime_error with the script's standard error when it does not.
  explicit Peer(const std::string& script, const std::vector<std::string>& extra_args = {});
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  // "{scheme}://127.0.0.1:{port}" followed by `path`.
  std::string url(const std::string& path = "", const std::string& scheme = "http") const;

  // Replaces the control object the script reads at its next request.
  void set_control(const nlohmann::json& control);
  // Every request recorded so far, oldest first.
  std::vector<nlohmann::json> records() const;
  void clear_records();

  // Ends the script (SIGTERM, then SIGKILL after 2 s); also done on destruction.
  void stop();

  // Folder of the record and control files (removed with the peer).
  const std::filesystem::path& dir() const { return dir_.path; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// tests/peers/ of the source tree.
std::filesystem::path peers_dir();

}  // namespace tavrel::testing

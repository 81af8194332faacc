// The shop every fuzzed command runs on: a migrated database in a temporary
// folder with an owner signed in and a few rows of every kind, the services
// the dispatcher hands to commands, and the reset that gives each input the
// same starting state.
//
// Nothing reaches outside the temporary folder or the machine: the
// card-payment and SMS services and the saved mail server are a closed
// loopback port, HOME and the data folders lie inside the folder, and a
// restore is only ever offered the files of its incoming/ folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/registry.h"
#include "support/temp_dir.h"

namespace tavrel::fuzzing {

using json = nlohmann::json;

// The passphrase of the backup waiting in incoming/backup.db.
inline constexpr std::string_view kBackupPassphrase = "fuzz-passphrase";

class Shop {
 public:
  Shop();
  Shop(const Shop&) = delete;
  Shop& operator=(const Shop&) = delete;

  // Runs one request as the signed-in owner, from the pristine state.
  std::optional<commands::Outcome> call(std::string_view name, const json& args);

  // Rewrites arguments that name files so that they stay inside the folder.
  void confine(std::string_view name, json& args) const;

  // Brings back the pristine shop when the last call wrote to the database or
  // to the data folder; a call that only read leaves it as it is.
  void settle();

  int64_t owner() const { return owner_; }
  const std::filesystem::path& incoming() const { return incoming_; }

 private:
  void build_pristine();
  void open_work();
  int64_t total_changes();
  std::string folder_state() const;

  testing::TempDir root_;
  std::filesystem::path pristine_, work_, incoming_;
  std::unique_ptr<DbState> db_;
  SessionState session_;
  AppHandle app_;
  StartupTimings timings_{12, 34};
  CallingWindow window_;
  commands::Services services_;
  int64_t owner_ = 0;
  int64_t changes_at_open_ = 0;
  std::string folder_at_open_;
};

}  // namespace tavrel::fuzzing

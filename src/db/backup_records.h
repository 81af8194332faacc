// An entry of the backups list, and the progress of the backup under way.
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"

namespace tavrel {

struct BackupFile {
  std::string name;
  std::string path;     // as passed back to restore_database
  int64_t size_kb = 0;  // bytes / 1024, rounded down
};
TAVREL_RECORD(BackupFile, REQ(name), REQ(path), REQ(size_kb))

// The backup being made: pages copied of the pages there are.
struct BackupProgress {
  int64_t copied = 0;
  int64_t total = 0;
};
TAVREL_RECORD(BackupProgress, REQ(copied), REQ(total))

}  // namespace tavrel

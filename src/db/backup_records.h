// An entry of the backups list.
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

}  // namespace tavrel

// One program per data folder: an exclusive lock on the file `tavrel.lock`
// in the folder, held for the life of the process. The system releases it
// when the process ends, however it ends, so a killed program never leaves
// it held. A restart hands the locked descriptor to the new program, so the
// folder is never free in between.
#pragma once

#include <filesystem>
#include <string>

namespace tavrel::shell {

inline constexpr const char* kAlreadyRunning = "Tavrel is already running with this data folder.";

enum class FolderLock { taken, held_elsewhere, failed };

// Takes the lock of `dir` (which must exist), or keeps the one a restart
// handed on. `error` gets the system's text when it fails.
FolderLock lock_data_folder(const std::filesystem::path& dir, std::string* error);

// The locked descriptor, for the restart to keep open; -1 when none is held.
// Marks it to be taken over by the program that replaces this one.
int hand_on_folder_lock();

}  // namespace tavrel::shell

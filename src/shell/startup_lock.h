// One program per data folder: exclusive locks on the file `tavrel.lock` in
// the folder and on the folder itself, held for the life of the process. The
// folder's lock holds when a clean-up tool removes the file while the program
// runs; the file's lock is the one earlier versions of the program take. The
// system releases both when the process ends, however it ends, so a killed
// program never leaves them held. A restart hands the locked descriptors to
// the new program, so the folder is never free in between; the database
// file's own lock (see db::open_exclusive) goes with them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::shell {

inline constexpr const char* kAlreadyRunning = "Tavrel is already running with this data folder.";

enum class FolderLock { taken, held_elsewhere, failed };

// Takes the locks of `dir` (which must exist), or keeps those a restart
// handed on. `error` gets the system's text when it fails.
FolderLock lock_data_folder(const std::filesystem::path& dir, std::string* error);

// The descriptor of the database file that a restart handed on with its
// lock (taken by lock_data_folder), once; -1 when there is none.
int handed_on_database_lock();

// The locked descriptors, the database file's `database_lock` (-1: none)
// among them, for the restart to keep open; empty when none is held. Marks
// them to be taken over by the program that replaces this one.
std::vector<int> hand_on_folder_lock(int database_lock);

}  // namespace tavrel::shell

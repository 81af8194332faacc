// What the core needs of the operating system, behind a plain interface a
// Windows version could take.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::platform {

// The per-user application-data folder joined with the application
// identifier; TAVREL_DATA_DIR replaces it. None when the system reports none.
std::optional<std::filesystem::path> app_data_dir();
// The installation's identifier; none when it cannot be read.
std::optional<std::string> machine_id();
// The constant mixed into the database key (TAVREL_DB_KEY_CONTEXT overrides the built-in one).
std::string db_key_context();
// Opens a URL with the desktop's default handler (never through a shell).
// False with `error` set when no handler could be started or the handler
// failed at once.
bool open_url(const std::string& url, std::string* error);
// Shows a file in the file manager (or opens its folder); never opens the
// file itself. Fails as open_url does when neither could be started.
bool reveal_item(const std::filesystem::path& path, std::string* error);
// The program file a process was started from, read from its /proc/<pid>/exe
// link; a file renamed over it since (an update) is the one named. None when
// unreadable or not executable.
std::optional<std::string> program_path_of(const std::string& exe_link);
// Replaces the running process with a fresh start of the same program.
// Every descriptor is closed on the way except those of `keep_open`, which
// the new program inherits at the same numbers. Returns only when the
// program could not be started, with the system's reason; the descriptors are
// then still open, but closed at the next start of any program.
std::string restart_process(const std::vector<int>& keep_open = {});
// Keeps the secrets the process holds (keys, passwords, tokens) out of
// crash dumps and away from the user's other processes: no core file is
// written, and its memory and environment can't be read through /proc or a
// debugger. Called first at every start (an exec undoes it, the restart's
// included). TAVREL_DUMPABLE=1 leaves the process readable to the user's own
// tools (the memory figures of scripts/measure-startup); core files stay off.
void protect_process_memory();
// Creates a folder (and its parents) readable only by the user, and tightens
// an existing one to 0700 where its mode can be changed. A folder that cannot
// be made fails with the operating system's text.
void create_private_dir(const std::filesystem::path& dir);
// A path as text for answers, logs and stored records: bytes that are not
// valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace tavrel::platform

// Files beside the live database and the encrypted copy that opening, backup
// and restore share. Internal to the db module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/sql.h"

namespace tavrel::db::detail {

// `path` with its extension replaced: tavrel.db -> tavrel.<ext>.
std::filesystem::path sibling(const std::filesystem::path& path, const char* ext);
// Creates an empty file readable only by the user when nothing is there, so
// that the engine (which gives its journal files the database's mode) never
// makes a world-readable file.
void create_private_file(const std::filesystem::path& p);
void remove_quietly(const std::filesystem::path& p);
// The journal of the file about to be replaced must never be replayed onto
// the new one: a journal that cannot be removed stops the open.
void remove_stale_journals(const std::filesystem::path& db_path);
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// The raw-key form of the machine key: x'<64 hex digits>'.
std::string raw_key_text();
void key_connection(sql::Connection& c, std::string_view key);
// Copies the whole database of `c` into a new file attached under `alias`
// with `key`, then detaches it. On failure the attachment is undone and the
// partial file removed.
void export_to(sql::Connection& c, const std::filesystem::path& target, std::string_view key, const char* alias);

}  // namespace tavrel::db::detail

// Files beside the live database and the encrypted copy that opening, backup
// and restore share. Internal to the db module.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sql.h"
#include "db/migrations.h"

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
// Flushes a file's content to the disk (a failure is the OS text).
void sync_file(const std::filesystem::path& p);
// Flushes a folder's entries (a rename in it) to the disk; failures ignored.
void sync_folder(const std::filesystem::path& dir);
// Removes a work file with the engine's journal files beside it.
void remove_with_journals(const std::filesystem::path& p);
// Removes the files a killed restore leaves beside the live database: the
// copy read out of the backup, the copy under the machine key, and their
// journals.
void remove_restore_leftovers(const std::filesystem::path& db_path);
// The two work files of a restore.
std::filesystem::path restore_copy_path(const std::filesystem::path& db_path);
std::filesystem::path restore_tmp_path(const std::filesystem::path& db_path);
// The work file of the stop's rebuild of the shop.
std::filesystem::path rebuild_copy_path(const std::filesystem::path& db_path);
// The raw-key form of the machine key: x'<64 hex digits>'.
std::string raw_key_text();
void key_connection(sql::Connection& c, std::string_view key);
// Whether the file's first 16 bytes (an encrypted file's salt) are all zero.
bool salt_is_zero(const std::filesystem::path& p);
// Opening in two halves: the files made ready (the folder, a staged restore
// swapped in, an unencrypted file encrypted; the file then exists), and the
// connection opened, keyed, configured and migrated.
void prepare_files(const std::filesystem::path& path);
sql::Connection open_prepared(const std::filesystem::path& path, const std::vector<Migration>& list);
// Copies the whole database of `c` into a new file attached under `alias`
// with `key`, in one transaction, then detaches it. On failure the
// attachment is undone and the partial file removed.
void export_to(sql::Connection& c, const std::filesystem::path& target, std::string_view key, const char* alias);

// Renames the file at `shop` and its journal files beside it under a new
// dated name "<prefix><date>_<time>.db" (the journals with its "-wal" and
// "-shm"), but removes the journal files `drop` names. Answers the kept
// file's name, empty when nothing was at `shop`.
std::string keep_beside(const std::filesystem::path& shop, std::string_view prefix,
                        const std::function<bool(const std::filesystem::path& journal)>& drop = {});

// The complete copy a write-back made, waiting to be put at the shop's name.
std::filesystem::path written_back_path(const std::filesystem::path& shop);
// Puts the copy at written_back_path() at the shop's name, any file found
// there kept as keep_beside() keeps it (under `prefix`). Answers the kept
// file's name, empty when nothing was there.
std::string place_written_back(const std::filesystem::path& shop, std::string_view prefix,
                               const std::function<bool(const std::filesystem::path& journal)>& drop = {});

}  // namespace tavrel::db::detail

// Backup commands: writing an encrypted copy into the data folder's backups,
// listing them, and staging a restore for the next start.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "core/local_time.h"
#include "core/platform.h"
#include "core/text.h"
#include "db/backup_records.h"
#include "db/db.h"
#include "db/passphrase.h"
#include "staff/audit.h"

namespace tavrel::commands {

namespace fs = std::filesystem;

namespace {

std::vector<BackupFile> list_backup_folder(const fs::path& folder) {
  std::vector<BackupFile> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".db") continue;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    out.push_back({platform::path_text(p.filename()), platform::path_text(p), static_cast<int64_t>(st.st_size) >> 10});
  }
  std::sort(out.begin(), out.end(), [](const BackupFile& a, const BackupFile& b) { return a.name > b.name; });
  return out;
}

}  // namespace

void register_backup_commands(Table& t) {
  Command& backup = def<std::string>(
      t, "backup_database", {Svc::app, Svc::db, Svc::session}, guard::owner(), {"passphrase"},
      [](Ctx& c, std::string passphrase) {
        // Characters are counted once no control or invisible character is left to count.
        db::check_new_passphrase(passphrase);
        if (text::char_count(passphrase) < 6)
          throw AppError::message("Choose a backup passphrase of at least 6 characters - you'll need it to restore.");
        fs::path folder = app_path_resolver(c.app()) / "backups";
        platform::create_private_dir(folder);
        fs::path target = folder / ("tavrel-backup-" + local_time_text("%Y-%m-%d_%H%M%S") + ".db");
        std::string path = platform::path_text(db::backup_database(c.db(), target, passphrase));
        // Files lost under the program take no more writes, this note neither.
        if (!c.db().files_lost())
          audit::record_action(c.db(), c.session(), "backup_database", "database", std::nullopt, path);
        return path;
      });
  // Runs beside the command thread: a large shop takes a while to copy, and the other
  // commands (the card's progress among them) keep answering meanwhile.
  backup.waits_on_service = true;
  backup.copies_out = true;

  def_read<>(t, "backup_progress", {Svc::session}, guard::owner(), {}, [](Ctx&) { return db::backup_progress(); });

  def_read<>(t, "list_backups", {Svc::app, Svc::session}, guard::owner(), {},
             [](Ctx& c) { return list_backup_folder(app_path_resolver(c.app()) / "backups"); });

  // Where backups are kept, made when missing: the folder a backup from another computer is put
  // in to be listed, and the one the Backups card opens.
  def_read<>(t, "backup_folder", {Svc::app, Svc::session}, guard::owner(), {}, [](Ctx& c) {
    fs::path folder = app_path_resolver(c.app()) / "backups";
    platform::create_private_dir(folder);
    return platform::path_text(folder);
  });

  // Runs beside the command thread: staging waits for the writes in progress, some of which wait
  // on an outside service, and the other commands keep answering meanwhile.
  Command& restore =
      def<std::string, std::string>(t, "restore_database", {Svc::app, Svc::db, Svc::session}, guard::owner(),
                                    {"path", "passphrase"}, [](Ctx& c, std::string path, std::string passphrase) {
                                      const audit::Actor actor = audit::current_actor(c.db(), c.session());
                                      // Every write but this one ends before it is staged, and none begins after.
                                      c.db().stage_restore(db::live_file(app_path_resolver(c.app())), fs::path(path),
                                                           passphrase, *c.pass, [&](sql::Connection& staged) {
                                                             // The restored shop's trail says who restored which backup
                                                             // and when.
                                                             audit::record_action_in(staged, actor, "restore_database",
                                                                                     "database", std::nullopt, path);
                                                           });
                                    });
  restore.waits_on_service = true;
  restore.restores = true;
}

}  // namespace tavrel::commands

// The Backups card's word on where backups are kept: the folder's path, a button that opens it, and
// in the program's window a button that chooses a backup file anywhere (one brought from another
// computer on a USB stick, say). A browser can't hand the program a file's path, so there the card
// says to put the file in the folder instead.
import { FileSearch, FolderOpen } from "lucide-react";
import { api } from "../../lib/api";
import { inProgramWindow, invoke } from "../../lib/invoke";
import { revealInFolder } from "../../lib/updater";
import { useLoad } from "../../lib/useLoad";
import { toast } from "../../components/Toast";
import { Button } from "../../components/ui";

/** The window's file chooser for a backup, opened in the backups folder: the path chosen, or null. */
export function chooseBackupFile(): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open");
}

export function BackupFolder({ onChosen }: { onChosen: (path: string) => void }) {
  const folder = useLoad<string>(() => api.backupFolder(), [], "silent");
  const path = typeof folder.data === "string" ? folder.data : null;
  const inWindow = inProgramWindow();

  const open = () => {
    if (!path) return;
    revealInFolder(path).catch(() => toast.error(`Couldn't open the folder. Path: ${path}`));
  };
  const choose = async () => {
    try {
      const chosen = await chooseBackupFile();
      if (chosen) onChosen(chosen);
    } catch (err) {
      toast.error(String(err));
    }
  };

  return (
    <div className="space-y-2 text-sm text-muted-foreground">
      <p className="break-words">
        {"Backups are kept in "}
        <span className="font-medium text-foreground" data-selectable>
          {path ?? "the backups folder"}
        </span>
        {inWindow
          ? ". A backup from another computer can be chosen wherever it is, or put in that folder."
          : ". To restore a backup from another computer, put the file in that folder, then refresh the list: a browser can't choose a file for Tavrel."}
      </p>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" size="sm" disabled={!path} onClick={open}>
          <FolderOpen className="size-4" aria-hidden /> Open backups folder
        </Button>
        {inWindow && (
          <Button variant="secondary" size="sm" onClick={() => void choose()}>
            <FileSearch className="size-4" aria-hidden /> Choose a backup file…
          </Button>
        )}
      </div>
    </div>
  );
}

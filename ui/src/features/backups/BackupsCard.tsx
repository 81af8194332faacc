// The Settings screen's backup card, for owners: make an encrypted backup, restore one (which
// restarts the program) and read the newest entries of the audit trail.
import { useEffect, useRef, useState } from "react";
import { DatabaseBackup, FolderOpen, LoaderCircle, RefreshCw, ScrollText, Upload } from "lucide-react";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import type { AuditEntry, BackupFile } from "../../lib/records";
import { dateTimeText } from "../../lib/format";
import { useLoad } from "../../lib/useLoad";
import { restartApp, revealInFolder } from "../../lib/updater";
import { reloadWhenCoreAnswers } from "../../lib/invoke";
import { toast } from "../../components/Toast";
import { DataTable, type Column } from "../../components/DataTable";
import { confirm } from "../../components/Confirm";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Label, Select } from "../../components/ui";
import { BackupFolder } from "./BackupFolder";

export const auditActionLabels: Record<string, string> = {
  backup_database: "Created backup",
  restore_database: "Restored backup",
  void_sale: "Voided sale",
  delete_customer: "Deleted customer",
  delete_document: "Deleted document",
  delete_employee: "Deleted staff member",
  create_employee: "Added staff member",
  update_employee: "Edited staff member",
  enable_employee: "Enabled staff member",
  disable_employee: "Disabled staff member",
  set_permissions: "Changed permissions",
  reset_password: "Reset password",
  update_settings: "Updated settings",
  archive_product: "Archived product",
  restore_product: "Restored product",
  import_customers: "Imported customers",
  import_products: "Imported products",
  import_suppliers: "Imported suppliers",
  import_assets: "Imported items",
};

export function auditActionLabel(action: string): string {
  return Object.prototype.hasOwnProperty.call(auditActionLabels, action)
    ? auditActionLabels[action]
    : action.replace(/_/g, " ");
}

/** The audit trail's time is local wall-clock text; shown as a medium date and short time. */
export function formatLocalTime(at: string | null | undefined): string {
  if (!at) return "";
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/.exec(at.trim());
  if (!m) return "";
  const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0);
  if (Number.isNaN(d.getTime())) return "";
  return dateTimeText(d);
}

/** Characters as the core counts them (code points, not UTF-16 units). */
export function passphraseLongEnough(passphrase: string): boolean {
  return Array.from(passphrase).length >= 6;
}

const auditColumns: Column<AuditEntry>[] = [
  { key: "when", header: "When", cell: (a) => formatLocalTime(a.at), className: "whitespace-nowrap" },
  { key: "who", header: "Who", cell: (a) => a.actor_name ?? "—" },
  {
    key: "action",
    header: "Action",
    cell: (a) => (
      <>
        {auditActionLabel(a.action)}
        {a.entity && (
          <span className="text-muted-foreground">
            {` ${a.entity}`}
            {a.entity_id ? ` #${a.entity_id}` : ""}
          </span>
        )}
      </>
    ),
  },
  {
    key: "detail",
    header: "Details",
    cell: (a) => (
      <span data-selectable title={a.detail ?? ""}>
        {a.detail}
      </span>
    ),
    className: "max-w-[16rem] truncate",
  },
];

export function BackupsCard() {
  const { currentUser } = useApp();
  const isOwner = currentUser?.role === "owner";
  const [passphrase, setPassphrase] = useState("");
  const [busy, setBusy] = useState(false);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [selectedPath, setSelectedPath] = useState("");
  // A backup chosen outside the backups folder (in the window's file chooser), offered beside the list.
  const [chosenFile, setChosenFile] = useState<string | null>(null);
  const [restorePassphrase, setRestorePassphrase] = useState("");
  const [auditEntries, setAuditEntries] = useState<AuditEntry[] | null>(null);
  // Set from the confirmed press of Restore until it is refused or the program restarts, so that
  // a second press (before the button shows as disabled) starts nothing.
  const restoreStarted = useRef(false);
  // While the core prepares the restore it first waits for the writes in progress to end.
  const [preparing, setPreparing] = useState(false);
  // A backup under way, and the share of it copied as the core last told it (none yet).
  const [backingUp, setBackingUp] = useState(false);
  const [backupShare, setBackupShare] = useState<number | null>(null);

  // Only an owner sees the card, so only an owner's card asks for the list. A failed load shows
  // an empty list, without a notice.
  const list = useLoad<BackupFile[] | null>(
    () => (isOwner ? api.listBackups() : Promise.resolve(null)),
    [isOwner],
    "silent",
  );
  const listed = list.error === null && Array.isArray(list.data) ? list.data : [];
  const backups: BackupFile[] =
    chosenFile && !listed.some((b) => b.path === chosenFile)
      ? [{ name: chosenFile, path: chosenFile, size_kb: 0 }, ...listed]
      : listed;
  const refreshList = list.reload;

  // A large shop takes a while to copy: while it does, the card asks how far the copy is, twice a
  // second (the core answers other commands during a backup).
  useEffect(() => {
    if (!backingUp) {
      setBackupShare(null);
      return;
    }
    let live = true;
    const timer = setInterval(() => {
      api.backupProgress().then(
        (p) => {
          if (live && p && p.total > 0) setBackupShare(Math.min(1, p.copied / p.total));
        },
        () => undefined,
      );
    }, 500);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [backingUp]);

  // The first backup is chosen until the owner picks one; a later list keeps that choice.
  useEffect(() => {
    if (Array.isArray(list.data)) setSelectedPath((current) => current || (list.data?.[0]?.path ?? ""));
  }, [list.data]);

  if (!isOwner) return null;

  const createBackup = async () => {
    if (!passphraseLongEnough(passphrase)) {
      toast.error("Choose a passphrase of at least 6 characters.");
      return;
    }
    setBusy(true);
    setBackingUp(true);
    try {
      const path: string = await api.backupDatabase(passphrase);
      setSavedPath(path);
      setPassphrase("");
      // The backup just made is the one a restore would use next.
      setSelectedPath(path);
      toast.success("Backup created.");
      refreshList();
    } catch (err) {
      toast.error(String(err));
    } finally {
      setBackingUp(false);
      setBusy(false);
    }
  };

  const restore = async () => {
    if (restoreStarted.current) return;
    if (!selectedPath) {
      toast.error("Choose a backup to restore.");
      return;
    }
    if (restorePassphrase === "") {
      toast.error("Enter the passphrase for that backup.");
      return;
    }
    const ok = await confirm({
      title: "Restore this backup?",
      message:
        "This replaces ALL current data with the contents of the backup and then restarts Tavrel. This cannot be undone. Make a fresh backup first if you're unsure.",
      confirmText: "Restore & restart",
      danger: true,
    });
    if (!ok || restoreStarted.current) return;
    restoreStarted.current = true;
    setBusy(true);
    setPreparing(true);
    try {
      await api.restoreDatabase(selectedPath, restorePassphrase);
    } catch (err) {
      toast.error(String(err));
      restoreStarted.current = false;
      setBusy(false);
      return;
    } finally {
      setPreparing(false);
    }
    // Busy stays set: the program restarts and swaps the restored database in. In the browser
    // host the restart cuts its own answer off; the page reloads to sign-in once it is back.
    toast.success("Restoring - the app will now restart.");
    setTimeout(() => {
      void restartApp()
        .catch(() => undefined)
        .then(() => reloadWhenCoreAnswers());
    }, 900);
  };

  const show = (path: string) => {
    revealInFolder(path).catch(() => toast.error(`Couldn't open the folder. Path: ${path}`));
  };

  const toggleLog = () => {
    if (auditEntries !== null) {
      setAuditEntries(null);
      return;
    }
    api.listAudit(300).then(
      (entries: AuditEntry[]) => setAuditEntries(Array.isArray(entries) ? entries : []),
      (err: unknown) => toast.error(String(err)),
    );
  };

  return (
    <Card id="backups" className="mb-6 scroll-mt-24">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <DatabaseBackup className="size-5" aria-hidden /> Data &amp; backups
        </CardTitle>
      </CardHeader>
      <CardContent className="space-y-5">
        <section className="space-y-3">
          <Label htmlFor="bk-pass">Create an encrypted backup</Label>
          <p className="text-sm text-muted-foreground">
            Writes a portable, encrypted copy of your whole database. Keep a copy off this computer (USB stick or
            cloud). You'll need the passphrase to restore - store it somewhere safe, it cannot be recovered.
          </p>
          <div className="flex flex-wrap gap-3">
            <Input
              id="bk-pass"
              type="password"
              className="min-w-0 flex-1"
              placeholder="Backup passphrase (min 6 characters)"
              value={passphrase}
              onChange={(e) => setPassphrase(e.target.value)}
            />
            <Button disabled={busy} onClick={() => void createBackup()}>
              <DatabaseBackup className="size-4" aria-hidden /> Create backup
            </Button>
          </div>
          {backingUp && backupShare !== null && (
            <div className="space-y-1" role="status">
              <span className="text-sm text-muted-foreground">
                Making the backup… {Math.floor(backupShare * 100)}%
              </span>
              <progress className="w-full" max={1} value={backupShare} aria-label="Backup copied" />
            </div>
          )}
          {savedPath && (
            <div className="flex items-center gap-2 text-sm">
              <span className="min-w-0 truncate" data-selectable title={savedPath}>
                Saved to {savedPath}
              </span>
              <Button variant="ghost" size="sm" onClick={() => show(savedPath)}>
                <FolderOpen className="size-4" aria-hidden /> Show
              </Button>
            </div>
          )}
        </section>

        <section className="space-y-3 border-t border-border pt-5">
          <Label htmlFor="bk-restore">Restore from a backup</Label>
          <p className="text-sm text-muted-foreground">Replaces all current data with a chosen backup, then restarts.</p>
          <Select id="bk-restore" value={selectedPath} onChange={(e) => setSelectedPath(e.target.value)}>
            <option value="">{backups.length > 0 ? "Choose a backup…" : "No backups found"}</option>
            {backups.map((b) => (
              <option key={b.path} value={b.path}>
                {b.path === chosenFile ? b.path : `${b.name} (${b.size_kb} KB)`}
              </option>
            ))}
          </Select>
          <BackupFolder
            onChosen={(path) => {
              setChosenFile(path);
              setSelectedPath(path);
            }}
          />
          <div className="flex flex-wrap gap-3">
            <Input
              type="password"
              aria-label="Backup passphrase"
              className="min-w-0 flex-1"
              placeholder="Backup passphrase"
              value={restorePassphrase}
              onChange={(e) => setRestorePassphrase(e.target.value)}
            />
            <Button
              variant="ghost"
              size="sm"
              className="h-11"
              aria-label="Refresh backups"
              onClick={() => void refreshList()}
            >
              <RefreshCw className="size-4" aria-hidden />
            </Button>
            <Button variant="danger" disabled={busy} onClick={() => void restore()}>
              <Upload className="size-4" aria-hidden /> Restore
            </Button>
          </div>
          {preparing && (
            <p className="flex items-center gap-2 text-sm text-muted-foreground" role="status">
              <LoaderCircle className="size-4 shrink-0 animate-spin" aria-hidden />
              Waiting for other work to be saved…
            </p>
          )}
        </section>

        <section className="space-y-3 border-t border-border pt-5">
          <div className="flex items-center justify-between gap-3">
            <span className="text-sm font-medium text-muted-foreground">Activity log</span>
            <Button variant="secondary" size="sm" aria-expanded={auditEntries !== null} onClick={toggleLog}>
              <ScrollText className="size-4" aria-hidden /> {auditEntries !== null ? "Hide" : "View activity log"}
            </Button>
          </div>
          {auditEntries !== null && (
            <DataTable
              columns={auditColumns}
              rows={auditEntries}
              rowKey={(a) => a.id}
              empty="Nothing recorded yet."
              compact
              className="max-h-80"
              aria-label="Activity log"
            />
          )}
        </section>
      </CardContent>
    </Card>
  );
}

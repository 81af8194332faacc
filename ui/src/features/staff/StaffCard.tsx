// The Settings screen's staff card: the list of employees for everyone who reaches Settings;
// adding for everyone (the core refuses non-owners); photos, passwords, unlocking, roles,
// permissions, enabling and deleting for an owner.
import { Fragment, useRef, useState, type ChangeEvent } from "react";
import {
  Camera,
  ChevronDown,
  ChevronUp,
  KeyRound,
  LockOpen,
  Plus,
  Shield,
  Trash2,
  UserCheck,
  UserX,
} from "lucide-react";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { capitalise } from "../../lib/format";
import { permissionActions, permissionAreas } from "../../lib/access";
import { downscaleImage } from "../../lib/image";
import type { PermissionMap } from "../../lib/types";
import { toast } from "../../components/Toast";
import { Checkbox } from "../../components/Checkbox";
import {
  Avatar,
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Input,
  Select,
} from "../../components/ui";

export const roles = ["owner", "manager", "technician", "cashier"] as const;
export const PHOTO_MAX_BYTES = 1048576;


/** A permission is allowed unless the stored map holds exactly false under its key. */
export function permissionAllowed(perms: unknown, key: string): boolean {
  if (perms === null || typeof perms !== "object" || Array.isArray(perms)) return true;
  return (perms as Record<string, unknown>)[key] !== false;
}

/** The whole new permission object after switching one key: a copy with that key flipped. */
export function togglePermission(perms: unknown, key: string): PermissionMap {
  const base =
    perms !== null && typeof perms === "object" && !Array.isArray(perms) ? { ...(perms as PermissionMap) } : {};
  base[key] = !permissionAllowed(perms, key);
  return base;
}

/** The argument of `create_employee` for the add form: trimmed name, no password when blank. */
export function newEmployeeInput(name: string, role: string, password: string) {
  const pw = password.trim();
  return { name: name.trim(), role, password: pw === "" ? null : pw };
}

export function StaffCard() {
  const { currentUser } = useApp();
  const isOwner = currentUser?.role === "owner";
  // A failed load keeps the list as it was, without a notice.
  const staffList = useLoad(() => api.listEmployees(), [], "silent");
  const staff = Array.isArray(staffList.data) ? staffList.data : [];
  const reload = staffList.reload;
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState("");
  const [newRole, setNewRole] = useState("technician");
  const [newPassword, setNewPassword] = useState("");
  const [permissionsOpen, setPermissionsOpen] = useState<number | null>(null);
  const [passwordOpen, setPasswordOpen] = useState<number | null>(null);
  const [deleteOpen, setDeleteOpen] = useState<number | null>(null);
  const [passwordText, setPasswordText] = useState("");
  const avatarTarget = useRef<number | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  // Calls whose failure leaves the card as it was, without a notice.
  const thenReload = (p: Promise<unknown>) => p.then(reload, () => {});

  const add = () => {
    if (newName.trim() === "") return;
    api.createEmployee(newEmployeeInput(newName, newRole, newPassword)).then(
      () => {
        setNewName("");
        setNewRole("technician");
        setNewPassword("");
        setAdding(false);
        reload();
      },
      () => {},
    );
  };

  const pickPhoto = (id: number) => {
    avatarTarget.current = id;
    fileInput.current?.click();
  };

  const onPhotoChosen = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    const id = avatarTarget.current;
    if (!file || id === null) return;
    if (file.size > PHOTO_MAX_BYTES) {
      toast.error("That photo is too large. Please choose an image under 1 MB.");
      return;
    }
    let dataUrl: string;
    try {
      dataUrl = await downscaleImage(file, 256, 0.85);
    } catch (err) {
      toast.error(err);
      return;
    }
    thenReload(api.setEmployeeAvatar(id, dataUrl));
  };

  const savePassword = (id: number) => {
    if (passwordText === "") return;
    api.setEmployeePassword(id, passwordText).then(
      () => {
        setPasswordOpen(null);
        setPasswordText("");
        reload();
      },
      () => {},
    );
  };

  const remove = (id: number) => {
    api
      .deleteEmployee(id)
      .catch((err: unknown) => toast.error(String(err)))
      .finally(() => {
        setDeleteOpen(null);
        reload();
      });
  };

  return (
    <Card id="staff" className="mb-6 scroll-mt-24">
      <CardHeader className="flex items-center justify-between gap-3">
        <CardTitle>Staff</CardTitle>
        <Button variant="secondary" size="sm" aria-expanded={adding} onClick={() => setAdding(!adding)}>
          <Plus className="size-4" aria-hidden /> Add
        </Button>
      </CardHeader>
      <CardContent className="@container space-y-3">
        <input
          ref={fileInput}
          type="file"
          accept="image/*"
          className="hidden"
          tabIndex={-1}
          aria-hidden
          onChange={(e) => void onPhotoChosen(e)}
        />
        <p className="text-sm text-muted-foreground">
          Click a person's photo to change it — JPG or PNG, up to 1{"\u00a0"}MB.
        </p>

        {adding && (
          <form
            className="space-y-3 rounded-lg bg-surface-muted p-4"
            onSubmit={(e) => {
              e.preventDefault();
              add();
            }}
          >
            <Input
              autoFocus
              aria-label="Name"
              placeholder="Name"
              value={newName}
              onChange={(e) => setNewName(e.target.value)}
            />
            <Select aria-label="Role" value={newRole} onChange={(e) => setNewRole(e.target.value)}>
              {roles
                .filter((r) => r !== "owner")
                .map((r) => (
                  <option key={r} value={r}>
                    {capitalise(r)}
                  </option>
                ))}
            </Select>
            <Input
              type="password"
              aria-label="Password"
              placeholder="Password (optional — leave blank for no sign-in password)"
              value={newPassword}
              onChange={(e) => setNewPassword(e.target.value)}
            />
            <Button type="submit" disabled={newName.trim() === ""}>
              Add
            </Button>
          </form>
        )}

        {staff.map((emp) => {
          const ownRow = currentUser?.id === emp.id;
          const rowIsOwner = emp.role === "owner";
          return (
            <Fragment key={emp.id}>
              {/* One line per employee: photo and name, then the controls as one group. The name takes
                  the room the controls leave (a very long one is cut, in full as its tooltip); only
                  where the card cannot hold 12rem of name beside the controls (a large display
                  scale) does the group move, whole, under the name. */}
              <div
                className={
                  "flex flex-wrap items-center gap-2 rounded-lg border border-border p-3 " +
                  (emp.active ? "" : "opacity-50")
                }
                data-testid={`staff-row-${emp.id}`}
              >
                <div className="flex min-w-0 flex-[1_1_12rem] items-center gap-2.5">
                  {isOwner ? (
                    <button
                      type="button"
                      aria-label="Change photo"
                      title="Change photo"
                      onClick={() => pickPhoto(emp.id)}
                      className="group relative shrink-0 rounded-full"
                    >
                      <Avatar name={emp.name} avatar={emp.avatar} className="size-9" />
                      <span className="absolute inset-0 hidden items-center justify-center rounded-full bg-black/40 text-white group-hover:flex">
                        <Camera className="size-4" aria-hidden />
                      </span>
                    </button>
                  ) : (
                    <Avatar name={emp.name} avatar={emp.avatar} className="size-9" />
                  )}
                  <div className="flex min-w-0 items-center gap-2">
                    <span className="min-w-0 truncate font-medium" title={emp.name}>
                      {emp.name}
                    </span>
                    {emp.locked && (
                      <Badge tone="danger" className="px-2 py-0 text-xs">
                        Locked
                      </Badge>
                    )}
                  </div>
                </div>
                <div className="ml-auto flex flex-wrap items-center justify-end gap-0.5">
                  {isOwner && emp.locked && (
                    <Button
                      variant="secondary"
                      size="sm"
                      className="px-2"
                      onClick={() => thenReload(api.unlockEmployee(emp.id))}
                    >
                      <LockOpen className="size-4" aria-hidden /> Unlock
                    </Button>
                  )}
                  {isOwner && (
                    <Button
                      variant="ghost"
                      size="sm"
                      className="size-9 px-0"
                      aria-label="Set password"
                      title={emp.has_pin ? "Change password" : "Set password"}
                      aria-expanded={passwordOpen === emp.id}
                      onClick={() => {
                        setPasswordOpen(passwordOpen === emp.id ? null : emp.id);
                        setPasswordText("");
                      }}
                    >
                      <KeyRound className={"size-4 " + (emp.has_pin ? "text-success" : "")} aria-hidden />
                    </Button>
                  )}
                  {isOwner && !rowIsOwner && (
                    <Button
                      variant="ghost"
                      size="sm"
                      className="gap-1 px-2"
                      aria-expanded={permissionsOpen === emp.id}
                      onClick={() => setPermissionsOpen(permissionsOpen === emp.id ? null : emp.id)}
                    >
                      <Shield className="size-4" aria-hidden /> Permissions
                      {permissionsOpen === emp.id ? (
                        <ChevronUp className="size-4" aria-hidden />
                      ) : (
                        <ChevronDown className="size-4" aria-hidden />
                      )}
                    </Button>
                  )}
                  {isOwner ? (
                    <Select
                      aria-label={`Role of ${emp.name}`}
                      className="h-9 w-auto pr-1 pl-2 text-sm"
                      value={emp.role}
                      disabled={rowIsOwner}
                      onChange={(e) => thenReload(api.updateEmployee(emp.id, emp.name, e.target.value))}
                    >
                      {roles
                        .filter((r) => r !== "owner" || rowIsOwner)
                        .map((r) => (
                          <option key={r} value={r}>
                            {capitalise(r)}
                          </option>
                        ))}
                    </Select>
                  ) : (
                    <span className="text-sm text-muted-foreground">{capitalise(emp.role)}</span>
                  )}
                  {isOwner && !rowIsOwner && (
                    <Button
                      variant="ghost"
                      size="sm"
                      className="size-9 px-0"
                      aria-label={emp.active ? "Deactivate" : "Reactivate"}
                      onClick={() => thenReload(api.setEmployeeActive(emp.id, !emp.active))}
                    >
                      {emp.active ? (
                        <UserX className="size-4 text-danger" aria-hidden />
                      ) : (
                        <UserCheck className="size-4 text-success" aria-hidden />
                      )}
                    </Button>
                  )}
                  {isOwner && !ownRow && (
                    <Button
                      variant="ghost"
                      size="sm"
                      className="size-9 px-0"
                      aria-label="Delete user"
                      aria-expanded={deleteOpen === emp.id}
                      onClick={() => setDeleteOpen(deleteOpen === emp.id ? null : emp.id)}
                    >
                      <Trash2 className="size-4" aria-hidden />
                    </Button>
                  )}
                </div>
              </div>

              {isOwner && deleteOpen === emp.id && (
                <div className="flex flex-wrap items-center gap-3 rounded-lg border border-danger/30 bg-danger/10 p-3 text-sm">
                  <span className="min-w-0 flex-1">
                    Delete <strong>{emp.name}</strong>? Their past work stays on record, but they'll be removed from
                    the app.
                  </span>
                  <Button variant="ghost" size="sm" onClick={() => setDeleteOpen(null)}>
                    Cancel
                  </Button>
                  <Button variant="danger" size="sm" onClick={() => remove(emp.id)}>
                    Delete
                  </Button>
                </div>
              )}

              {isOwner && passwordOpen === emp.id && (
                <form
                  className="flex items-center gap-3 rounded-lg bg-surface-muted p-3"
                  onSubmit={(e) => {
                    e.preventDefault();
                    savePassword(emp.id);
                  }}
                >
                  <Input
                    type="password"
                    autoFocus
                    aria-label={emp.has_pin ? "New password" : "Set a password"}
                    placeholder={emp.has_pin ? "New password" : "Set a password"}
                    value={passwordText}
                    onChange={(e) => setPasswordText(e.target.value)}
                  />
                  <Button type="submit" size="sm" disabled={passwordText === ""}>
                    Save
                  </Button>
                </form>
              )}

              {isOwner && !rowIsOwner && permissionsOpen === emp.id && (
                <div className="space-y-3 rounded-lg bg-surface-muted p-4 text-sm">
                  <p>
                    Areas <strong>{emp.name}</strong> can access:
                  </p>
                  <div className="grid grid-cols-1 gap-2 @xs:grid-cols-2 @lg:grid-cols-3">
                    {permissionAreas.map((a) => (
                      <Checkbox
                        key={a.key}
                        label={a.label}
                        checked={permissionAllowed(emp.permissions, a.key)}
                        onChange={() =>
                          thenReload(api.setEmployeePermissions(emp.id, togglePermission(emp.permissions, a.key)))
                        }
                      />
                    ))}
                  </div>
                  <p>
                    Sensitive actions <strong>{emp.name}</strong> can perform:
                  </p>
                  <div className="grid grid-cols-1 gap-2 @xs:grid-cols-2 @lg:grid-cols-3">
                    {permissionActions.map((a) => (
                      <Checkbox
                        key={a.key}
                        label={a.label}
                        checked={permissionAllowed(emp.permissions, `action.${a.key}`)}
                        onChange={() =>
                          thenReload(
                            api.setEmployeePermissions(emp.id, togglePermission(emp.permissions, `action.${a.key}`)),
                          )
                        }
                      />
                    ))}
                  </div>
                </div>
              )}
            </Fragment>
          );
        })}
      </CardContent>
    </Card>
  );
}

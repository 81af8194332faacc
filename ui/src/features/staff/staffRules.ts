// The staff card's rules: the roles an employee can hold, the photo's size limit, reading and
// switching one permission, the argument that adds an employee, and the card's quiet calls.
import type { PermissionMap } from "../../lib/types";

export const roles = ["owner", "manager", "technician", "cashier"] as const;
export const PHOTO_MAX_BYTES = 1048576;

/** The panels an owner opens under an employee's row, each for one employee at a time. */
export type StaffPanel = "password" | "permissions" | "delete";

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

/** A call whose failure leaves the card as it was, without a notice; its success reloads the list. */
export function reloadAfter(call: Promise<unknown>, reload: () => void): Promise<void> {
  return call.then(reload, () => {});
}

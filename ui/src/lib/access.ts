// The front end's access checks: they hide what the signed-in employee may not use. The core
// checks every command again; these are a courtesy, not the protection of the data.
import type { Employee } from "./records";

type User = Pick<Employee, "role" | "permissions"> | null | undefined;

export const permissionAreas = [
  { key: "repairs", label: "Repairs" },
  { key: "customers", label: "Customers" },
  { key: "inventory", label: "Inventory & purchasing" },
  { key: "pos", label: "Point of Sale" },
  { key: "quotes", label: "Quotes" },
  { key: "invoices", label: "Invoices" },
  { key: "appointments", label: "Appointments" },
  { key: "reports", label: "Reports" },
  { key: "settings", label: "Settings" },
] as const;

export const permissionActions = [
  { key: "void_refund", label: "Void / refund sales" },
  { key: "discount", label: "Apply discounts" },
  { key: "delete", label: "Delete records" },
] as const;

export type PermissionArea = (typeof permissionAreas)[number]["key"];

function deniedBy(user: NonNullable<User>, key: string): boolean {
  const perms = user.permissions;
  if (!perms || typeof perms !== "object") return false;
  return Object.prototype.hasOwnProperty.call(perms, key) && (perms as Record<string, unknown>)[key] === false;
}

/** An owner passes; anyone else is refused only by a stored false. No area: always allowed. */
export function canArea(user: User, area: string | null | undefined): boolean {
  if (!area) return true;
  if (!user) return false;
  if (user.role === "owner") return true;
  return !deniedBy(user, area);
}

export function canAction(user: User, action: string): boolean {
  if (!user) return false;
  if (user.role === "owner") return true;
  return !deniedBy(user, `action.${action}`);
}

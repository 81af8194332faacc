import { describe, expect, it } from "vitest";
import { rateToPercent, readNumber } from "./ShopDetailsCard";
import { newEmployeeInput, permissionAllowed, togglePermission } from "../staff/StaffCard";
import { auditActionLabel, formatLocalTime, passphraseLongEnough } from "../backups/BackupsCard";

describe("shop details fields", () => {
  it.each([
    [0.2, 20],
    [0.175, 17.5],
    [0.0825, 8.25],
    [0.07, 7],
    [0, 0],
  ])("rate %d shows as %d%%", (rate, shown) => {
    expect(rateToPercent(rate)).toBe(shown);
  });

  it("stores entries as numbers, empty or unreadable as 0", () => {
    expect(readNumber("17.5") / 100).toBe(0.175);
    expect(readNumber("")).toBe(0);
    expect(readNumber("abc")).toBe(0);
  });
});

describe("staff permissions", () => {
  it.each([
    ["missing key", { repairs: false }, "pos", { repairs: false, pos: false }],
    ["stored false", { pos: false }, "pos", { pos: true }],
    ["stored null", { pos: null }, "pos", { pos: false }],
    ["no map", null, "action.delete", { "action.delete": false }],
    ["not an object", [1, 2], "pos", { pos: false }],
  ])("switching with %s", (_name, perms, key, expected) => {
    expect(togglePermission(perms, key)).toEqual(expected);
  });

  it("only an exact false unticks a box", () => {
    expect(permissionAllowed({ pos: null }, "pos")).toBe(true);
    expect(permissionAllowed({ pos: 0 }, "pos")).toBe(true);
    expect(permissionAllowed({ pos: false }, "pos")).toBe(false);
  });

  it("adds with a trimmed name and no password when the password is blank", () => {
    expect(newEmployeeInput("  Kim  ", "cashier", "   ")).toEqual({ name: "Kim", role: "cashier", password: null });
    expect(newEmployeeInput("Kim", "manager", " pw ")).toEqual({ name: "Kim", role: "manager", password: "pw" });
  });
});

describe("backups card", () => {
  it("counts passphrase characters, not UTF-16 units", () => {
    expect(passphraseLongEnough("12345")).toBe(false);
    expect(passphraseLongEnough("123456")).toBe(true);
    expect(passphraseLongEnough("😀😀😀")).toBe(false);
    expect(passphraseLongEnough("ééééé")).toBe(false);
  });

  it("labels audit actions, spelling out unknown ones", () => {
    expect(auditActionLabel("backup_database")).toBe("Created backup");
    expect(auditActionLabel("merge_customers")).toBe("merge customers");
    expect(auditActionLabel("toString")).toBe("toString");
  });

  it("reads audit times as local wall-clock time", () => {
    const shown = formatLocalTime("2025-03-04 14:05:00");
    expect(shown).toMatch(/(14:05|2:05)/);
    expect(formatLocalTime("not a time")).toBe("");
    expect(formatLocalTime("")).toBe("");
  });
});

import { describe, expect, it } from "vitest";
import { canAction, canArea, permissionActions, permissionAreas } from "./access";

const tech = (permissions: Record<string, unknown> | null | undefined) =>
  ({ role: "technician", permissions }) as { role: string; permissions: Record<string, boolean> };

describe("canArea and canAction", () => {
  it.each([
    ["missing map", undefined, true],
    ["null map", null, true],
    ["missing key", {}, true],
    ["true", { repairs: true, "action.delete": true }, true],
    ["null", { repairs: null, "action.delete": null }, true],
    ['the text "false"', { repairs: "false", "action.delete": "false" }, true],
    ["0", { repairs: 0, "action.delete": 0 }, true],
    ["boolean false", { repairs: false, "action.delete": false }, false],
  ])("a non-owner with %s", (_n, perms, allowed) => {
    expect(canArea(tech(perms), "repairs")).toBe(allowed);
    expect(canAction(tech(perms), "delete")).toBe(allowed);
  });

  it("lets an owner through whatever the map holds", () => {
    const owner = { role: "owner", permissions: { settings: false, "action.void_refund": false } };
    expect(canArea(owner, "settings")).toBe(true);
    expect(canAction(owner, "void_refund")).toBe(true);
  });

  it("treats a role that only looks like owner as a non-owner", () => {
    expect(canArea({ role: "Owner", permissions: { reports: false } }, "reports")).toBe(false);
  });

  it("checks an action under its action. key, not the area key", () => {
    expect(canAction(tech({ delete: false }), "delete")).toBe(true);
    expect(canArea(tech({ "action.repairs": false }), "repairs")).toBe(true);
  });

  it("with nobody signed in allows only what no area guards", () => {
    expect(canAction(null, "delete")).toBe(false);
    expect(canArea(null, null)).toBe(true);
    expect(canArea(null, "repairs")).toBe(false);
  });

  it("does not read inherited properties as permissions", () => {
    expect(canArea(tech({}), "constructor")).toBe(true);
  });
});

it("names the areas and actions in the staff editor's order", () => {
  expect(permissionAreas.map((a) => a.key)).toEqual([
    "repairs", "customers", "inventory", "pos", "quotes", "invoices", "appointments", "reports", "settings",
  ]);
  expect(permissionAreas[2].label).toBe("Inventory & purchasing");
  expect(permissionActions).toEqual([
    { key: "void_refund", label: "Void / refund sales" },
    { key: "discount", label: "Apply discounts" },
    { key: "delete", label: "Delete records" },
  ]);
});

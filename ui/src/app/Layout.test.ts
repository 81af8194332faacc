import { describe, expect, it } from "vitest";
import { canOpenPath, isCurrentEntry, navItems, visibleNavItems } from "./Layout";

const tech = (permissions: Record<string, boolean> = {}) => ({ role: "technician", permissions });
const owner = { role: "owner", permissions: { reports: false } };
const labels = (u: Parameters<typeof visibleNavItems>[0]) => visibleNavItems(u).map((i) => i.label);

describe("sidebar entries", () => {
  it("shows an owner all twelve and a non-owner all but Logging", () => {
    expect(labels(owner)).toHaveLength(12);
    expect(labels(tech())).toEqual(navItems.map((i) => i.label).filter((l) => l !== "Logging"));
  });

  it("hides both point-of-sale entries when pos is denied and leaves no gap", () => {
    expect(labels(tech({ pos: false, repairs: false }))).toEqual([
      "Dashboard", "Customers", "Inventory", "Quotes", "Invoices", "Appointments", "Reports", "Settings",
    ]);
  });
});

describe("access to a path", () => {
  it.each([
    [tech({ repairs: false }), "/tickets", false],
    [tech({ repairs: false }), "/tickets/7", false],
    [tech({ repairs: false }), "/", true],
    [tech({ pos: false }), "/pos", false],
    [tech({ pos: false }), "/sales", false],
    [tech({ inventory: false }), "/purchase-orders/5", false],
    [tech({ inventory: false }), "/inventory", false],
    [tech({ reports: false }), "/reports", false],
    [tech(), "/logging", false],
    [tech({ logging: true }), "/logging", false],
    [owner, "/logging", true],
    [owner, "/reports", true],
  ])("%j on %s: %s", (user, path, allowed) => {
    expect(canOpenPath(user, path)).toBe(allowed);
  });
});

describe("current entry", () => {
  const current = (path: string) => navItems.filter((i) => isCurrentEntry(i.path, path)).map((i) => i.label);
  it.each([
    ["/", ["Dashboard"]],
    ["/tickets", ["Repairs"]],
    ["/tickets/42", ["Repairs"]],
    ["/purchase-orders", []],
    ["/salesman", []],
    ["/sales", ["Sales"]],
  ])("%s highlights %j", (path, entries) => {
    expect(current(path)).toEqual(entries);
  });
});

import { describe, expect, it } from "vitest";
import { combineEntries, moveHighlight, paletteMatches } from "./GlobalSearch";
import type { SearchHit } from "../lib/records";

const owner = { role: "owner", permissions: {} };
const tech = { role: "technician", permissions: {} };
const labels = (text: string, user: typeof owner) => paletteMatches(text, user).map((e) => e.label);

describe("page matches", () => {
  it.each([
    [
      "set",
      tech,
      [
        "Settings",
        "Settings · Shop details",
        "Settings · Tax & currency",
        "Settings · Appearance",
        "Settings · Company logo",
        "Settings · Staff & permissions",
      ],
    ],
    ["sales", tech, ["Reports", "Settings · Tax & currency"]],
    ["Log", owner, ["Logging", "Settings · Company logo"]],
    ["Log", tech, ["Settings · Company logo"]],
    ["  REP  ", tech, ["Repairs", "Reports"]],
    ["   ", owner, []],
  ])("%j as %o", (text, user, expected) => {
    expect(labels(text, user)).toEqual(expected);
  });

  it("never offers the sales list, and hides pages of a refused area", () => {
    expect(paletteMatches("sales", owner).map((e) => e.route)).not.toContain("/sales");
    const noRepairs = { role: "technician", permissions: { repairs: false } };
    expect(labels("rep", noRepairs)).toEqual(["Reports"]);
  });
});

describe("combined list", () => {
  const hit = (kind: string, label: string, area = `${kind}s`): SearchHit => ({
    kind,
    label,
    sublabel: null,
    route: `/${kind}`,
    area,
  });
  const hits = [
    hit("invoice", "Invoice #1001"),
    hit("customer", "Ann", "customers"),
    hit("quote", "Quote #1001"),
    hit("customer", "Bob", "customers"),
    hit("mystery", "Odd", "customers"),
  ];

  it("groups by kind in display order, keeps the core's order within a group, unknown kinds first", () => {
    const pages = paletteMatches("customers", owner);
    const out = combineEntries(pages, hits, owner).map((e) => `${e.kind}:${e.label}`);
    expect(out).toEqual([
      "mystery:Odd",
      "page:Customers",
      "page:Settings · Import data",
      "customer:Ann",
      "customer:Bob",
      "quote:Quote #1001",
      "invoice:Invoice #1001",
    ]);
  });

  it("drops hits whose area the employee lacks", () => {
    const noInvoices = { role: "cashier", permissions: { invoices: false } };
    const kinds = combineEntries([], hits, noInvoices).map((e) => e.kind);
    expect(kinds).toContain("quote");
    expect(kinds).not.toContain("invoice");
    expect(combineEntries([], [hit("invoice", "Invoice #1")], noInvoices)).toEqual([]);
  });
});

describe("highlight", () => {
  it("stops at both ends and stays at 0 without rows", () => {
    let h = 0;
    const seen = [1, 2, 3].map(() => (h = moveHighlight(h, "ArrowDown", 3)));
    expect(seen).toEqual([1, 2, 2]);
    expect(moveHighlight(0, "ArrowUp", 3)).toBe(0);
    expect(moveHighlight(0, "ArrowDown", 0)).toBe(0);
  });
});

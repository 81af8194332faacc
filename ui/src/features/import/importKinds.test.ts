import { describe, expect, it } from "vitest";
import {
  buildRow,
  doneText,
  fileResult,
  guessColumns,
  importButtonText,
  importKinds,
  missingRequired,
  unreadableMessage,
} from "./importKinds";
import { numberForm } from "./numberCells";

const english = numberForm("en-US");
const german = numberForm("de-DE");

describe("guessColumns", () => {
  it("matches headings by their letters and digits, first heading in file order", () => {
    const fields = importKinds.customers.fields;
    expect(guessColumns(fields, ["Full Name", "Mobile", "E-mail", "Street Address", "Customer"])).toEqual({
      name: "Full Name",
      phone: "Mobile",
      email: "E-mail",
      address: "Street Address",
      notes: "",
    });
  });

  it("takes the key itself as a heading, and lets two fields share one column", () => {
    const m = guessColumns(importKinds.devices.fields, ["Name", "Email", "Owner", "S/N", "Serial No."]);
    expect(m.name).toBe("Name");
    expect(m.customer_email).toBe("Email");
    expect(m.customer_name).toBe("Owner");
    expect(m.serial).toBe("S/N");
    const p = guessColumns(importKinds.products.fields, ["Type"]);
    expect(p.kind).toBe("Type");
  });

  it("leaves every field skipped when nothing matches", () => {
    const m = guessColumns(importKinds.suppliers.fields, ["Foo", "Bar"]);
    expect(Object.values(m).every((v) => v === "")).toBe(true);
  });
});

describe("buildRow", () => {
  const fields = importKinds.products.fields;
  it("trims texts, reads numbers, leaves out skipped fields and sends a missing name as empty text", () => {
    const mapping = { ...guessColumns(fields, ["Product", "Price", "Qty", "SKU"]) };
    expect(buildRow(fields, mapping, { Product: "  Screen  ", Price: "-", Qty: "3", SKU: " " }, english)).toEqual({
      row: { name: "Screen", sku: null, price: null, stock_qty: 3 },
      unreadable: {},
    });
    expect(buildRow(fields, mapping, { Price: "$2" }, english).row).toEqual({ name: "", sku: null, price: 2, stock_qty: null });
  });

  it("reads figures by the shop's locale and names the first cell that holds no number", () => {
    const mapping = guessColumns(fields, ["Artikel", "Preis", "Cost", "Bestand"]);
    mapping.name = "Artikel";
    mapping.price = "Preis";
    mapping.stock_qty = "Bestand";
    const row = { Artikel: "Kabel", Preis: "€1.234,50", Cost: "2,35", Bestand: "12 Stk." };
    expect(buildRow(fields, mapping, row, german)).toEqual({
      row: { name: "Kabel", price: 1234.5, cost: 2.35, stock_qty: 12 },
      unreadable: {},
    });
    const english_ = buildRow(fields, mapping, row, english);
    expect(english_.unreadable).toEqual({ price: "€1.234,50", cost: "2,35" });
    expect(unreadableMessage(fields, english_, 4)).toBe('Row 4: Sell price "€1.234,50" isn\'t a number — skipped.');
    expect(unreadableMessage(fields, buildRow(fields, mapping, row, german), 4)).toBeNull();
    const long = buildRow(fields, mapping, { ...row, Preis: `  ${"x".repeat(60)} ` }, german);
    expect(unreadableMessage(fields, long, 1)).toBe(`Row 1: Sell price "${"x".repeat(39)}…" isn't a number — skipped.`);
  });

  it("names the first required field without a column", () => {
    const dev = importKinds.devices.fields;
    expect(missingRequired(dev, guessColumns(dev, ["Customer"]))?.label).toBe("Device");
    expect(missingRequired(dev, guessColumns(dev, ["Device"]))?.label).toBe("Customer name");
    expect(missingRequired(dev, guessColumns(dev, ["Device", "Client"]))).toBeNull();
  });
});

describe("the whole file's result", () => {
  it("puts the core's messages under the file's row numbers, in row order with the rows left out here", () => {
    const core = {
      imported: 2,
      skipped: 2,
      errors: ["Row 1: missing a name — skipped.", 'Row 3: SKU/barcode already used by "Cable" — skipped.'],
    };
    const left = [
      { row: 2, message: 'Row 2: Sell price "x" isn\'t a number — skipped.' },
      { row: 6, message: 'Row 6: Cost price "y" isn\'t a number — skipped.' },
    ];
    expect(fileResult(core, [1, 3, 5, 7], left)).toEqual({
      imported: 2,
      skipped: 4,
      unread: 2,
      reasons: [
        { reason: "without a name", count: 1 },
        { reason: "SKU or barcode already used", count: 1 },
      ],
      errors: [
        "Row 1: missing a name — skipped.",
        'Row 2: Sell price "x" isn\'t a number — skipped.',
        'Row 5: SKU/barcode already used by "Cable" — skipped.',
        'Row 6: Cost price "y" isn\'t a number — skipped.',
      ],
    });
  });

  it("keeps at most 50 messages, and a message it can't place at the end", () => {
    const left = Array.from({ length: 60 }, (_, i) => ({ row: i + 2, message: `Row ${i + 2}: left` }));
    const r = fileResult({ imported: 0, skipped: 2, errors: ["Row 1: core", "Something else"] }, [1, 100], left);
    expect(r.skipped).toBe(62);
    expect(r.errors).toHaveLength(50);
    expect(r.errors[0]).toBe("Row 1: core");
    expect(fileResult({ imported: 0, skipped: 1, errors: ["Something else"] }, [4], left.slice(0, 1)).errors).toEqual([
      "Row 2: left",
      "Something else",
    ]);
  });
});

describe("texts", () => {
  it.each([
    [1, "Import 1 customer"],
    [2, "Import 2 customers"],
    [0, "Import 0 customers"],
  ])("button for %d rows", (n, text) => {
    expect(importButtonText(n, "customer")).toBe(text);
  });
  const dash = "\u2014";
  const clash = `Row 2: SKU/barcode already used by "Cable" ${dash} skipped.`;
  const long = `Row 3: Name is too long (at most 200 characters) ${dash} skipped.`;
  const range = `Row 4: Stock must be between -1,000,000,000,000 and 1,000,000,000,000 ${dash} skipped.`;
  const blank = `Row 5: missing a name ${dash} skipped.`;
  const owner = `Row 6: no matching customer for "Zed" ${dash} skipped.`;
  const many = (n: number) => Array.from({ length: n }, (_, i) => `Row ${i + 1}: missing a name ${dash} skipped.`);
  it.each<[string, { imported: number; skipped: number; errors: string[] }, number, string]>([
    // The core's result for the rows sent, the rows left out here => the line under "Import complete".
    ["all added", { imported: 3, skipped: 0, errors: [] }, 0, "3 added"],
    ["rows already there, which the core skips without a message", { imported: 0, skipped: 2, errors: [] }, 0, "0 added · 2 already there"],
    [
      "each reason the core names, apart from the rows already there",
      { imported: 1, skipped: 7, errors: [clash, long, range, blank, owner, `Row 7: something new ${dash} skipped.`] },
      0,
      "1 added · 1 already there · 1 without a name · 1 SKU or barcode already used · 1 too long · 1 a figure out of range · 1 no matching customer · 1 skipped for another reason",
    ],
    // Rows whose figure couldn't be read are neither there already nor blank.
    ["a clash and a figure not read", { imported: 1, skipped: 1, errors: [clash] }, 2, "1 added · 1 SKU or barcode already used · 2 not read (a figure isn't one number)"],
    ["only figures not read", { imported: 0, skipped: 0, errors: [] }, 2, "0 added · 2 not read (a figure isn't one number)"],
    // Past its 50th message the core names no more reasons: those rows are not called "already there".
    ["more skipped than the core names", { imported: 0, skipped: 70, errors: many(50) }, 0, "0 added · 20 more skipped (already there, or past the 50 reasons listed) · 50 without a name"],
    ["exactly 50 named", { imported: 0, skipped: 50, errors: many(50) }, 0, "0 added · 50 without a name"],
  ])("result line: %s", (_what, core, unread, text) => {
    const left = Array.from({ length: unread }, (_, i) => ({ row: 100 + i, message: `Row ${100 + i}: left` }));
    const sent = Array.from({ length: core.imported + core.skipped }, (_, i) => i + 1);
    expect(doneText(fileResult(core, sent, left))).toBe(text);
  });
});

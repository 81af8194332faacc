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
  it.each([
    [{ imported: 3, skipped: 0, errors: [] }, "3 added"],
    [{ imported: 0, skipped: 2, errors: [] }, "0 added · 2 skipped (already existed or blank)"],
    // Rows whose figure couldn't be read are no rows that existed or were blank.
    [{ imported: 1, skipped: 3, unread: 2, errors: [] }, "1 added · 1 skipped (already existed or blank) · 2 not read (a figure isn't one number)"],
    [{ imported: 0, skipped: 2, unread: 2, errors: [] }, "0 added · 2 not read (a figure isn't one number)"],
  ])("result line %#", (r, text) => {
    expect(doneText(r)).toBe(text);
  });
});

import { describe, expect, it } from "vitest";
import { buildRow, doneText, guessColumns, importButtonText, importKinds, missingRequired, parseNumberCell } from "./importKinds";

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

describe("parseNumberCell", () => {
  it.each([
    ["$1,299.50", 1299.5],
    ["1.234,50", 1.2345],
    ["12 pcs", 12],
    ["-", null],
    [".", null],
    ["", null],
    ["n/a", null],
    [undefined, null],
    ["-3.5", -3.5],
    ["  7 ", 7],
    ["1-2", 1],
    ["--5", null],
    ["0", 0],
    ["1.2.3", 1.2],
    ["(€ 45)", 45],
  ])("%j is %j", (cell, value) => {
    expect(parseNumberCell(cell)).toBe(value);
  });
});

describe("buildRow", () => {
  const fields = importKinds.products.fields;
  it("trims texts, reads numbers, leaves out skipped fields and sends a missing name as empty text", () => {
    const mapping = { ...guessColumns(fields, ["Product", "Price", "Qty", "SKU"]) };
    expect(buildRow(fields, mapping, { Product: "  Screen  ", Price: "-", Qty: "3", SKU: " " })).toEqual({
      name: "Screen",
      sku: null,
      price: null,
      stock_qty: 3,
    });
    expect(buildRow(fields, mapping, { Price: "$2" })).toEqual({ name: "", sku: null, price: 2, stock_qty: null });
  });

  it("names the first required field without a column", () => {
    const dev = importKinds.devices.fields;
    expect(missingRequired(dev, guessColumns(dev, ["Customer"]))?.label).toBe("Device");
    expect(missingRequired(dev, guessColumns(dev, ["Device"]))?.label).toBe("Customer name");
    expect(missingRequired(dev, guessColumns(dev, ["Device", "Client"]))).toBeNull();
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
  ])("result line %#", (r, text) => {
    expect(doneText(r)).toBe(text);
  });
});

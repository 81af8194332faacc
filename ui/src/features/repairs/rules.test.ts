import { describe, expect, it } from "vitest";
import { expeditedFeeAmount, expeditedFeeEnabled, expeditedFeeLabel, isUrgent, itemTerms } from "../../lib/itemTerms";
import { barRuns, barcodeFits, code128Pattern, code128Values, code128Width } from "./barcode";
import { invoiceLinesFor, isOverdue, labelCopies } from "./ticketRules";
import { LABEL_SIZES, barcodeWarning, labelPageCss, labelPrintedHeightPx, productCode } from "./LabelPrint";
import { newTicketOf } from "./NewRepairModal";
import { ticketEditOf } from "./EditTicketModal";
import type { ShopSettings } from "../../lib/records";

describe("item nouns", () => {
  it.each([
    ["computer", "", "", ["device", "devices", "Device", "Devices"]],
    ["motorcycle", null, null, ["vehicle", "vehicles", "Vehicle", "Vehicles"]],
    ["watch", "", "", ["item", "items", "Item", "Items"]],
    [undefined, "", "", ["item", "items", "Item", "Items"]],
    ["unknown", "", "", ["item", "items", "Item", "Items"]],
    ["toString", "", "", ["item", "items", "Item", "Items"]],
    ["watch", "bracelet", "", ["bracelet", "bracelets", "Bracelet", "Bracelets"]],
    ["watch", " glass ", "   ", ["glass", "glasses", "Glass", "Glasses"]],
    ["watch", "battery", "", ["battery", "batteries", "Battery", "Batteries"]],
    ["watch", "key", "", ["key", "keys", "Key", "Keys"]],
    ["computer", "watch", "", ["watch", "watches", "Watch", "Watches"]],
    ["computer", "Brush", "", ["Brush", "Brushes", "Brush", "Brushes"]],
    ["computer", "BOX", "", ["BOX", "BOXes", "BOX", "BOXes"]],
    ["motorcycle", "", "bikes", ["vehicle", "bikes", "Vehicle", "Bikes"]],
    ["generic", "phone", "handsets", ["phone", "handsets", "Phone", "Handsets"]],
  ])("preset %s with overrides %j / %j", (preset, one, many, [item, items, Item, Items]) => {
    expect(itemTerms(preset, one, many)).toEqual({ item, items, Item, Items });
  });
});

const fee = (mode: string, amount: number, label = "") => ({
  expedited_fee_mode: mode,
  expedited_fee_amount: amount,
  expedited_fee_label: label,
});

describe("expedited fee", () => {
  it.each([
    ["percent 10 of 123.45", fee("percent", 10), 123.45, true, 12.35],
    ["percent of 0", fee("percent", 10), 0, true, 0],
    ["percent half cent goes up", fee("percent", 50), 0.01, true, 0.01],
    ["percent of 1.005 to the cent as the core rounds it", fee("percent", 100), 1.005, true, 1.0],
    ["flat 15", fee("flat", 15), 999, true, 15],
    ["flat rounds to cents", fee("flat", 9.999), 0, true, 10],
    ["flat 0 is off", fee("flat", 0), 100, false, 0],
    ["negative is off", fee("flat", -5), 100, false, 0],
    ["missing amount is off", { expedited_fee_mode: "flat" }, 100, false, 0],
    ["mode off", fee("off", 25), 100, false, 0],
    ["unknown mode", fee("double", 25), 100, false, 0],
  ])("%s", (_name, settings, base, enabled, amount) => {
    expect(expeditedFeeEnabled(settings)).toBe(enabled);
    expect(expeditedFeeAmount(settings, base)).toBe(amount);
  });

  it("is for urgent repairs only and has a label", () => {
    expect(["low", "normal", "high", "urgent", "URGENT", ""].map(isUrgent)).toEqual([false, false, false, true, false, false]);
    expect(expeditedFeeLabel(fee("flat", 5))).toBe("Expedited service");
    expect(expeditedFeeLabel(fee("flat", 5, "Rush job"))).toBe("Rush job");
  });
});

describe("Code 128 B", () => {
  it.each([
    ["1001", [104, 17, 16, 16, 17, 63, 106]],
    ["P12", [104, 48, 17, 18, 34, 106]],
    ["", [104, 1, 106]],
    ["Café", [104, 35, 65, 70, (104 + 35 + 65 * 2 + 70 * 3) % 103, 106]],
    ["a\tb~", [104, 65, 66, 94, (104 + 65 + 66 * 2 + 94 * 3) % 103, 106]],
  ])("%j gives the values %j", (text, values) => {
    expect(code128Values(text)).toEqual(values);
  });

  it("draws 1001 in 99 modules with the standard start, check and stop patterns", () => {
    const pattern = code128Pattern(code128Values("1001"));
    expect(pattern.length + 20).toBe(99);
    expect(pattern.slice(0, 11)).toBe("11010010000"); // Start B
    expect(pattern.slice(-13)).toBe("1100011101011"); // Stop
    expect(pattern.slice(11, 22)).toBe("10011100110"); // "1"
    expect(pattern.slice(55, 66)).toBe("10100110000"); // check value 63
    // The runs cover exactly the bar modules.
    const bars = barRuns(pattern).reduce((n, [, len]) => n + len, 0);
    expect(bars).toBe(pattern.split("").filter((c) => c === "1").length);
  });
});

describe("labels", () => {
  it.each([
    ["3", 3],
    ["1", 1],
    ["0", 1],
    ["-4", 1],
    ["", 1],
    ["  ", 1],
    ["abc", 1],
    ["2.7", 2],
    ["500", 500],
    ["501", 500],
    ["1e9", 500],
  ])("copies %j print %d", (text, n) => {
    expect(labelCopies(text)).toBe(n);
  });

  it.each([
    [{ id: 12, sku: null, barcode: null }, "P12"],
    [{ id: 12, sku: "", barcode: "" }, "P12"],
    [{ id: 12, sku: "SKU-1", barcode: "" }, "SKU-1"],
    [{ id: 12, sku: "SKU-1", barcode: "4006381333931" }, "4006381333931"],
  ])("product %j is coded %s", (p, code) => {
    expect(productCode(p)).toBe(code);
  });

  it("sizes the printed page to the label", () => {
    const css = labelPageCss({ width: "62mm", height: "40mm", paper: { height_mm: 40 } });
    expect(css).toContain("@page { size: 62mm 40mm; margin: 0; }");
    expect(css).toContain(".label { width: 62mm; height: 40mm; }");
    // On paper no taller than the whole pixels of its page's whole points: 113 pt, 150.67 px.
    expect(css).toMatch(/@media print \{[^]*\.label\.label \{ height: 150px; \}[^]*\}/);
  });

  it.each([
    // 113.39 pt, 150.67 px of it; 70.87 pt, 93.33 px; 90 pt, 120 px exactly.
    ["62x40", 150],
    ["50x25", 93],
    ["2.25x1.25", 120],
  ])("stands a %s label in the whole pixels of its page's whole points: %d px", (key, px) => {
    const size = LABEL_SIZES.find((s) => s.key === key)!;
    expect(labelPrintedHeightPx(size.paper.height_mm)).toBe(px);
  });

  it.each([
    // Across 46, 58 and 53.15 mm at 203 dpi: 367, 463 and 424 dots.
    ["50x25", 28],
    ["62x40", 37],
    ["2.25x1.25", 33],
  ])("fits a barcode of at most the characters a %s label has dots for: %d", (key, most) => {
    const size = LABEL_SIZES.find((s) => s.key === key)!;
    const fits = (n: number) => barcodeWarning("X".repeat(n), size, true) === null;
    expect([fits(most), fits(most + 1)]).toEqual([true, false]);
    expect(barcodeFits("X", size.paper.width_mm - 4).most).toBe(most);
  });

  it("counts a barcode's modules with its quiet zones, and names the code and the room in its warning", () => {
    // Start, 40 characters, check, stop and two quiet zones of ten.
    expect(code128Width("A".repeat(40))).toBe(11 + 40 * 11 + 11 + 13 + 20);
    expect(code128Width("A".repeat(40))).toBe(code128Pattern(code128Values("A".repeat(40))).length + 20);
    const sku = "WH-ASSY-0001-LONGCODE-FOR-A-WIDE-PART-40";
    expect(barcodeWarning(sku, LABEL_SIZES[2], true)).toBe(
      `This code is too long for the barcode of a 50 × 25 mm (small) label: a 203 dpi label printer fits 28 characters across it, and "${sku}" has 40. Choose a wider label or give the product a shorter barcode or SKU.`,
    );
    expect(barcodeWarning("1".repeat(30), LABEL_SIZES[2], false)).toMatch(/has 30\. Choose a wider label\.$/);
    expect(barcodeWarning("1001", LABEL_SIZES[2], false)).toBeNull();
  });
});

describe("repair records sent", () => {
  it("a new repair trims its fault and sends blanks as null", () => {
    const base = { customerId: 7, assetId: 3, priority: "high", createdBy: 2 };
    expect(newTicketOf({ ...base, fault: "  cracked screen \n", assignee: "4", promised: "2026-12-24" })).toEqual({
      customer_id: 7,
      asset_id: 3,
      reported_fault: "cracked screen",
      priority: "high",
      assigned_employee_id: 4,
      promised_at: "2026-12-24",
      created_by: 2,
    });
    expect(newTicketOf({ ...base, assetId: null, createdBy: null, fault: "   ", assignee: "", promised: "" })).toEqual({
      customer_id: 7,
      asset_id: null,
      reported_fault: null,
      priority: "high",
      assigned_employee_id: null,
      promised_at: null,
      created_by: null,
    });
  });

  it("an edit trims both texts and sends blanks as null", () => {
    expect(ticketEditOf({ fault: " a ", diagnosis: "  ", priority: "low", assignee: "", promised: "" })).toEqual({
      reported_fault: "a",
      diagnosis: null,
      priority: "low",
      assigned_employee_id: null,
      promised_at: null,
    });
  });
});

describe("repair rules", () => {
  const today = new Date(2026, 11, 16, 9, 0);
  it.each([
    ["2026-12-15", false, true],
    ["2026-12-15", true, false],
    ["2026-12-16", false, false],
    ["2027-01-01", false, false],
    [null, false, false],
  ])("promised %s (terminal %s) overdue: %s", (promised, terminal, overdue) => {
    expect(isOverdue(promised, terminal, today)).toBe(overdue);
  });

  const settings = (more: Record<string, unknown>) => ({ tax_rate: 0.2, ...more }) as unknown as ShopSettings;
  const repairLine = { product_id: null, description: "Repair #1042", kind: "service", qty: 1, unit_price: 0, taxable: true };

  it.each([
    ["urgent with a flat fee", "urgent", { expedited_fee_mode: "flat", expedited_fee_amount: 15, expedited_fee_taxable: false }, [
      repairLine,
      { product_id: null, description: "Expedited service", kind: "expedited", qty: 1, unit_price: 15, taxable: false },
    ]],
    ["urgent with a percentage fee", "urgent", { expedited_fee_mode: "percent", expedited_fee_amount: 10, expedited_fee_label: "Rush" }, [
      repairLine,
      { product_id: null, description: "Rush", kind: "expedited", qty: 1, unit_price: 0, taxable: true },
    ]],
    ["high with a fee", "high", { expedited_fee_mode: "flat", expedited_fee_amount: 15 }, [repairLine]],
    ["urgent without a fee", "urgent", { expedited_fee_mode: "off", expedited_fee_amount: 15 }, [repairLine]],
  ])("invoice lines: %s", (_name, priority, more, lines) => {
    expect(invoiceLinesFor({ number: 1042, priority }, settings(more))).toEqual(lines);
  });
});

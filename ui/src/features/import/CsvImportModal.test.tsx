// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("importCustomers", "importAssets", "importProducts");
vi.mock("../../lib/api", () => ({ api }));
const shop = { settings: { locale: "en-US" } };
vi.mock("../../lib/appContext", () => ({ useApp: () => shop }));

const { CsvImportModal } = await import("./CsvImportModal");

async function pick(text: string | Uint8Array, name = "people.csv") {
  const input = document.querySelector('[data-testid="csv-file"]') as HTMLInputElement;
  const file = new File([text as BlobPart], name, { type: "text/csv" });
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  // The parser arrives and reads the file asynchronously.
  for (let i = 0; i < 100 && !document.querySelector('select, [role="alert"]'); i++) {
    await act(() => new Promise((r) => setTimeout(r, 20)));
  }
}

beforeEach(() => {
  resetFakes(api);
  shop.settings.locale = "en-US";
});
afterEach(cleanup);

describe("CSV import dialog", () => {
  it("guesses the columns, sends every row and shows the result", async () => {
    render(<CsvImportModal kind="customers" onClose={() => undefined} />);
    await pick("Full Name,Mobile,E-mail\nAnn Lee,555 1,ann@x.io\n,555 2,\n");
    expect(document.body.textContent).toContain("people.csv — 2 rows.");
    const selects = document.querySelectorAll("select");
    expect(Array.from(selects).map((s) => s.value)).toEqual(["Full Name", "Mobile", "E-mail", "", ""]);
    api.importCustomers.mockResolvedValue({ imported: 1, skipped: 1, errors: ["Row 2: missing a name — skipped."] });
    click(button(document.body, "Import 2 customers"));
    await settle();
    expect(api.importCustomers).toHaveBeenCalledWith([
      { name: "Ann Lee", phone: "555 1", email: "ann@x.io" },
      { name: "", phone: "555 2", email: null },
    ]);
    expect(document.body.textContent).toContain("1 added · 1 skipped (already existed or blank)");
    expect(document.body.textContent).toContain("Row 2: missing a name — skipped.");
  });

  it("keeps the mapping after a refused import, and holds the button until every required field has a column", async () => {
    render(<CsvImportModal kind="devices" onClose={() => undefined} />);
    await pick("Owner,Serial\nAnn,123\n", "d.csv");
    expect(document.body.textContent).toContain("Please choose which column holds the device.");
    expect(button(document.body, "Import 1 device").disabled).toBe(true);
    const device = document.querySelectorAll("select")[3] as HTMLSelectElement;
    act(() => {
      device.value = "Serial";
      device.dispatchEvent(new Event("change", { bubbles: true }));
    });
    api.importAssets.mockRejectedValue("This action requires an Owner sign-in.");
    click(button(document.body, "Import 1 device"));
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("This action requires an Owner sign-in.");
    expect((document.querySelectorAll("select")[3] as HTMLSelectElement).value).toBe("Serial");
  });

  it("reads headings named like object properties, and a repeated heading from its first column", async () => {
    render(<CsvImportModal kind="customers" onClose={() => undefined} />);
    await pick("constructor,__proto__,Name,Name\nx,y,Ann,Bob\n");
    const notes = document.querySelectorAll("select")[4] as HTMLSelectElement;
    act(() => {
      notes.value = "__proto__";
      notes.dispatchEvent(new Event("change", { bubbles: true }));
    });
    api.importCustomers.mockResolvedValue({ imported: 1, skipped: 0, errors: [] });
    click(button(document.body, "Import 1 customer"));
    await settle();
    expect(api.importCustomers.mock.calls[0][0]).toEqual([{ name: "Ann", notes: "y" }]);
  });

  const accented = "Name\nJosé Martínez\nZoë Ñúñez\n";
  const pad = "x".repeat(64 * 1024 - "Name\n".length - 1);
  it.each([
    ["a spreadsheet's Windows-1252 export", Uint8Array.from(accented, (c) => c.charCodeAt(0)), ["José Martínez", "Zoë Ñúñez"], true],
    ["the same names in UTF-8", new TextEncoder().encode(accented), ["José Martínez", "Zoë Ñúñez"], false],
    ["a UTF-8 letter split by the edge of a 64 KiB slice", new TextEncoder().encode(`Name\n${pad}é\nJosé\n`), [`${pad}é`, "José"], false],
  ])("reads %s without losing a letter", async (_what, bytes, names, note) => {
    render(<CsvImportModal kind="customers" onClose={() => undefined} />);
    await pick(bytes);
    expect(document.body.textContent!.includes("Read as Windows-1252.")).toBe(note);
    api.importCustomers.mockResolvedValue({ imported: 2, skipped: 0, errors: [] });
    click(button(document.body, "Import 2 customers"));
    await settle();
    expect((api.importCustomers.mock.calls[0][0] as { name: string }[]).map((r) => r.name)).toEqual(names);
  });

  it("offers each of two columns with one heading, so the second can be chosen", async () => {
    render(<CsvImportModal kind="products" onClose={() => undefined} />);
    await pick("Name,Stock,Stock,Stock (2)\nCable,1,2,3\n", "p.csv");
    const stock = document.querySelectorAll("select")[6] as HTMLSelectElement;
    expect(Array.from(stock.options).map((o) => o.value)).toEqual(["", "Name", "Stock", "Stock (3)", "Stock (2)"]);
    expect(stock.value).toBe("Stock");
    act(() => {
      stock.value = "Stock (3)";
      stock.dispatchEvent(new Event("change", { bubbles: true }));
    });
    api.importProducts.mockResolvedValue({ imported: 1, skipped: 0, errors: [] });
    click(button(document.body, "Import 1 product"));
    await settle();
    expect(api.importProducts.mock.calls[0][0]).toEqual([{ name: "Cable", stock_qty: 2 }]);
  });

  const priceList = ["Name;Price;Cost;Stock", "Cable;€45,00;2,35;3", "Fan;€1.234,50;;1", ";9,99;;", "Clamp;1,2,3;1;4", "Fuse;-0,5;0,10 €;12 Stk."].join("\n");
  const cells = (row: Element) => Array.from(row.querySelectorAll("td"), (td) => td.textContent);

  it("reads a German shop's figures, shows them as read and leaves out a row whose figure isn't one number", async () => {
    shop.settings.locale = "de-DE";
    render(<CsvImportModal kind="products" onClose={() => undefined} />);
    await pick(priceList, "preise.csv");
    const rows = Array.from(document.querySelectorAll("tbody tr"));
    // The fields with a column: name, sell price, cost price, stock.
    expect(Array.from(document.querySelectorAll("th"), (th) => th.textContent)).toEqual(["Name", "Sell price", "Cost price", "Stock on hand"]);
    expect(rows.map(cells)).toEqual([
      ["Cable", "45", "2.35", "3"],
      ["Fan", "1,234.5", "—", "1"],
      ["—", "9.99", "—", "—"],
      ["Clamp", "1,2,3 (not a number)", "1", "4"],
      ["Fuse", "-0.5", "0.1", "12"],
    ]);
    const text = document.body.textContent!;
    expect(text).toContain("Figures are read as 1.234,56, as this file writes them.");
    expect(text).toContain("Read as 1.234,56, 1 row with a figure that isn't one number will be skipped:");
    expect(text).toContain('Row 4: Sell price "1,2,3" isn\'t a number — skipped.');
    // The core numbers the rows it was sent; the result names the file's rows.
    api.importProducts.mockResolvedValue({ imported: 3, skipped: 1, errors: ["Row 3: missing a name — skipped."] });
    // The button counts the rows sent: the one left out is not.
    click(button(document.body, "Import 4 products"));
    await settle();
    expect(api.importProducts.mock.calls[0][0]).toEqual([
      { name: "Cable", price: 45, cost: 2.35, stock_qty: 3 },
      { name: "Fan", price: 1234.5, cost: null, stock_qty: 1 },
      { name: "", price: 9.99, cost: null, stock_qty: null },
      { name: "Fuse", price: -0.5, cost: 0.1, stock_qty: 12 },
    ]);
    expect(document.body.textContent).toContain("3 added · 1 skipped (already existed or blank) · 1 not read (a figure isn't one number)");
    expect(Array.from(document.querySelectorAll("li"), (li) => li.textContent)).toEqual([
      "Row 3: missing a name — skipped.",
      'Row 4: Sell price "1,2,3" isn\'t a number — skipped.',
    ]);
  });

  const radios = () => Array.from(document.querySelectorAll<HTMLInputElement>('input[type="radio"]'));
  const radio = (sample: string) => radios().find((r) => r.value === sample)!;
  const marked = () => Array.from(document.querySelectorAll("[data-ambiguous]"), (m) => m.textContent);

  it("reads a German list by its own form in an English shop, and refuses its decimal commas in the form the user picks", async () => {
    render(<CsvImportModal kind="products" onClose={() => undefined} />);
    await pick(`${priceList}\nBolt;1,50;;\nNut;1,234.50;;`, "preise.csv");
    expect(document.body.textContent).toContain("Figures are read as 1.234,56, as this file writes them.");
    expect(radios().map((r) => [r.value, r.checked])).toEqual([
      ["1,234.56", false],
      ["1.234,56", true],
      ["1 234,56", false],
      ["1'234.56", false],
    ]);
    expect(button(document.body, "Import 5 products").disabled).toBe(false);
    // The English form: the preview follows, and no decimal comma is read a hundred times larger.
    click(radio("1,234.56"));
    expect(document.body.textContent).toContain("Figures are read as 1,234.56, as chosen.");
    expect(document.body.textContent).toContain("Read as 1,234.56, 6 rows with a figure");
    expect(Array.from(document.querySelectorAll("li"), (li) => li.textContent)[0]).toBe('Row 1: Sell price "€45,00" isn\'t a number — skipped.');
    expect(document.querySelectorAll("li")).toHaveLength(5);
    expect(document.body.textContent).toContain("…and 1 more.");
    api.importProducts.mockResolvedValue({ imported: 1, skipped: 0, errors: [] });
    click(button(document.body, "Import 1 product"));
    await settle();
    expect(api.importProducts.mock.calls[0][0]).toEqual([{ name: "Nut", price: 1234.5, cost: null, stock_qty: null }]);
    expect(document.body.textContent).toContain("1 added · 6 not read (a figure isn't one number)");
    expect(document.body.textContent).not.toContain("already existed");
  });

  it.each([
    ["an English", "en-IE", "1,250"],
    ["a German", "de-DE", "1.25"],
  ])("marks figures that read two ways in %s shop and imports nothing until a form is picked", async (_shop, locale, cost) => {
    shop.settings.locale = locale;
    render(<CsvImportModal kind="products" onClose={() => undefined} />);
    await pick('Name,Cost,Stock\nFan,"1,250",2.500\nBolt,"1,250",7\n', "list.csv");
    expect(marked()).toEqual(["1,250 (reads more than one way)", "2.500 (reads more than one way)", "1,250 (reads more than one way)"]);
    expect(document.body.textContent).toContain("3 figures can be read more than one way (marked in the preview). Choose how this file writes numbers to import it.");
    expect(radios().some((r) => r.checked)).toBe(false);
    expect(button(document.body, "Import 2 products").disabled).toBe(true);
    // The shop's own form is picked like any other; the preview then shows the figures as read.
    click(radio(locale === "de-DE" ? "1.234,56" : "1,234.56"));
    expect(marked()).toEqual([]);
    expect(Array.from(document.querySelectorAll("tbody tr"), cells)[1]).toEqual(["Bolt", cost, "7"]);
    click(radio("1.234,56"));
    api.importProducts.mockResolvedValue({ imported: 2, skipped: 0, errors: [] });
    click(button(document.body, "Import 2 products"));
    await settle();
    expect(api.importProducts.mock.calls[0][0]).toEqual([
      { name: "Fan", cost: 1.25, stock_qty: 2500 },
      { name: "Bolt", cost: 1.25, stock_qty: 7 },
    ]);
  });

  it("holds the button when no row would be sent", async () => {
    render(<CsvImportModal kind="products" onClose={() => undefined} />);
    await pick("Name,Price\nFan,n/a\nBolt,1-2\n", "p.csv");
    expect(button(document.body, "Import 0 products").disabled).toBe(true);
  });

  it("refuses a file with headings and no rows, sending nothing", async () => {
    render(<CsvImportModal kind="customers" onClose={() => undefined} />);
    await pick("Name,Phone\n\n");
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("This file has no rows to import.");
    expect(document.body.textContent).not.toContain("Import 0 customers");
    expect(button(document.body, "Choose a CSV file")).toBeTruthy();
    expect(api.importCustomers).not.toHaveBeenCalled();
  });

  it("refuses a file whose heading row is blank", async () => {
    render(<CsvImportModal kind="customers" onClose={() => undefined} />);
    await pick(" , \nAnn,1\n");
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("That file didn't have a header row we could read.");
    expect(button(document.body, "Choose a CSV file")).toBeTruthy();
  });
});

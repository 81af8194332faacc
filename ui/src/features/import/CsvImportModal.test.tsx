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
    expect(document.body.textContent).toContain("1 added · 1 without a name");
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
    expect(Array.from(document.querySelectorAll("th"), (th) => th.textContent)).toEqual(["Row", "Name", "Sell price", "Cost price", "Stock on hand"]);
    expect(rows.map(cells)).toEqual([
      ["1", "Cable", "45", "2.35", "3"],
      ["2", "Fan", "1,234.5", "—", "1"],
      ["3", "—", "9.99", "—", "—"],
      ["4", "Clamp", "1,2,3 (not a number)", "1", "4"],
      ["5", "Fuse", "-0.5", "0.1", "12"],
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
    expect(document.body.textContent).toContain("3 added · 1 without a name · 1 not read (a figure isn't one number)");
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
    expect(document.body.textContent).not.toContain("already there");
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
    expect(Array.from(document.querySelectorAll("tbody tr"), cells)[1]).toEqual(["2", "Bolt", cost, "7"]);
    click(radio("1.234,56"));
    api.importProducts.mockResolvedValue({ imported: 2, skipped: 0, errors: [] });
    click(button(document.body, "Import 2 products"));
    await settle();
    expect(api.importProducts.mock.calls[0][0]).toEqual([
      { name: "Fan", cost: 1.25, stock_qty: 2500 },
      { name: "Bolt", cost: 1.25, stock_qty: 7 },
    ]);
  });

  // Every path from a spreadsheet's file to a stored figure: each number form the dialog knows,
  // written between commas (quoted where a cell holds one), semicolons or tabs, in each shop.
  const writers: Record<string, { group: string; decimal: string }> = {
    "1,234.56": { group: ",", decimal: "." },
    "1.234,56": { group: ".", decimal: "," },
    "1 234,56": { group: "\u00a0", decimal: "," },
    "1'234.56": { group: "'", decimal: "." },
  };
  /** A figure as the spreadsheet shows it with `digits` decimals ("#,##0.000" and "#,##0"). */
  const written = (n: number, digits: number, form: string) => {
    const [whole, fraction] = n.toFixed(digits).split(".");
    const grouped = whole.replace(/\B(?=(\d{3})+$)/g, writers[form].group);
    return fraction ? `${grouped}${writers[form].decimal}${fraction}` : grouped;
  };
  type Column = { heading: string; key: string; digits: number; values: number[] };
  const stock = (values: number[]): Column => ({ heading: "Stock", key: "stock_qty", digits: 0, values });
  const lists: Record<string, Column[]> = {
    "costs with a leading zero": [{ heading: "Cost", key: "cost", digits: 3, values: [0.125, 0.045, 1.25] }, stock([2500, 12000, 1200])],
    "costs without one": [{ heading: "Cost", key: "cost", digits: 3, values: [1.25, 2.125, 12.5] }, stock([2500, 12000, 1200])],
    "counts only": [stock([2500, 12000, 1200])],
    "prices and small counts": [{ heading: "Price", key: "price", digits: 2, values: [1299.5, 45, 0.35] }, stock([3, 10, 1])],
  };
  const names = ["Kabel USB-C", "Schraube M3", "Lüfter 120"];
  function listFile(columns: Column[], form: string, separator: string) {
    const cell = (text: string) => (text.includes(separator) ? `"${text}"` : text);
    const lines = [["Name", ...columns.map((c) => c.heading)].join(separator)];
    names.forEach((name, i) => lines.push([name, ...columns.map((c) => cell(written(c.values[i], c.digits, form)))].join(separator)));
    return lines.join("\r\n");
  }
  // The list and the form it is written in => whether the file decides its form ("file"), or its
  // figures read two ways and the user chooses ("open"). Only a cell that one form reads and another
  // can't decides: never the separator, never the shop.
  const decided: [string, string, "file" | "open"][] = [
    ["costs with a leading zero", "1,234.56", "file"],
    ["costs with a leading zero", "1.234,56", "file"],
    ["costs with a leading zero", "1 234,56", "file"],
    ["costs with a leading zero", "1'234.56", "file"],
    ["costs without one", "1,234.56", "open"],
    ["costs without one", "1.234,56", "open"],
    ["costs without one", "1 234,56", "file"],
    ["costs without one", "1'234.56", "file"],
    ["counts only", "1,234.56", "open"],
    ["counts only", "1.234,56", "open"],
    ["counts only", "1 234,56", "file"],
    ["counts only", "1'234.56", "file"],
    ["prices and small counts", "1,234.56", "file"],
    ["prices and small counts", "1.234,56", "file"],
    ["prices and small counts", "1 234,56", "file"],
    ["prices and small counts", "1'234.56", "file"],
  ];
  const separators: [string, string][] = [
    ["commas", ","],
    ["semicolons", ";"],
    ["tabs", "\t"],
  ];
  const shops = ["en-IE", "en-GB", "de-DE", "fr-FR", "de-CH"];
  it.each(decided.flatMap(([list, form, by]) => separators.map(([sep, separator]) => [list, form, sep, by, separator] as const)))(
    "%s written as %s between %s: %s",
    async (list, form, _sep, by, separator) => {
      const columns = lists[list];
      const want = names.map((name, i) => Object.fromEntries([["name", name], ...columns.map((c) => [c.key, c.values[i]])]));
      for (const locale of shops) {
        cleanup();
        resetFakes(api);
        shop.settings.locale = locale;
        render(<CsvImportModal kind="products" onClose={() => undefined} />);
        await pick(listFile(columns, form, separator), "list.csv");
        const note = document.body.textContent!;
        const importButton = button(document.body, "Import 3 products");
        if (by === "file") {
          expect([note.includes(`Figures are read as ${form}, as this file writes them.`), radio(form).checked], locale).toEqual([true, true]);
          expect(marked(), locale).toEqual([]);
        } else {
          // Nothing is imported until the user chooses: every figure that reads two ways is marked.
          expect(radios().some((r) => r.checked), locale).toBe(false);
          expect(importButton.disabled, locale).toBe(true);
          expect(marked().length, locale).toBe(columns.length * names.length);
          click(radio(form));
        }
        api.importProducts.mockResolvedValue({ imported: 3, skipped: 0, errors: [] });
        click(importButton);
        await settle();
        expect(api.importProducts.mock.calls[0]?.[0], `${locale} shop`).toEqual(want);
      }
    },
  );

  it("shows the rows further down whose figures read two ways, and says how many more there are", async () => {
    shop.settings.locale = "en-IE";
    const whole = Array.from({ length: 8 }, (_, i) => `Part ${i + 1},${i + 1}`);
    const far = Array.from({ length: 9 }, (_, i) => `Far ${i + 1},"1,250"`);
    await pickProducts(["Name,Stock", ...whole, "Bolt,\"2,500\"", ...whole, ...far].join("\n"));
    const shown = Array.from(document.querySelectorAll("tbody tr"), (r) => cells(r).slice(0, 2));
    // The first six rows, then row 9 and the first rows of the others, each by its number.
    expect(shown).toEqual([
      ["1", "Part 1"],
      ["2", "Part 2"],
      ["3", "Part 3"],
      ["4", "Part 4"],
      ["5", "Part 5"],
      ["6", "Part 6"],
      ["9", "Bolt"],
      ["18", "Far 1"],
      ["19", "Far 2"],
      ["20", "Far 3"],
      ["21", "Far 4"],
      ["22", "Far 5"],
    ]);
    expect(marked()).toEqual([
      "2,500 (reads more than one way)",
      ...Array.from({ length: 5 }, () => "1,250 (reads more than one way)"),
    ]);
    expect(document.body.textContent).toContain("…and 4 more rows with figures marked.");
    expect(document.body.textContent).toContain("10 figures can be read more than one way");
    // Once a form is chosen, the preview is the first rows again.
    click(radio("1,234.56"));
    expect(document.querySelectorAll("tbody tr")).toHaveLength(6);
    expect(document.body.textContent).not.toContain("more rows with figures marked");
  });

  async function pickProducts(text: string) {
    render(<CsvImportModal kind="products" onClose={() => undefined} />);
    await pick(text, "list.csv");
  }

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

// The import card and CSV dialog end to end through the browser host, against the real core:
// customers imported from a file whose headings the dialog guesses, the same file again (every
// row skipped), a file of 10,000 customers read with its progress while the page keeps
// answering, items matched to their customers, a German price list read by the shop's locale with
// a figure it can't read left out and named, and a manager's import refused in the dialog;
// screenshots at 100 % and 200 % in a small and a large window (artifacts/import/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  command,
  exactText,
  focused,
  go as goTo,
  openPage,
  openShop,
  reloadSignedIn,
  screenshots,
  shotsFolder,
  signInAs,
  signOut,
  tabTo,
} from "./browser.mjs";

const shotsDir = shotsFolder("import");
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];

const go = (hashPath) => goTo(page, hashPath);
const text = (t) => exactText(page, t);
const dialog = () => page.getByRole("dialog");
const shots = (name) => screenshots(page, shotsDir, name);
const call = (cmd, args) => command(page, cmd, args);
const csvFile = (name, text) => ({ name, mimeType: "text/csv", buffer: Buffer.from(text, "utf8") });

const people = [
  "Full Name,Mobile,E-mail,Street Address,Comments",
  'Ann Lee,555 0001,ann@example.com,"1 High St, Leeds",=HYPERLINK("x")',
  "Bob Stone,555 0002,,,<b>vip</b>",
  ",555 0003,,,",
].join("\r\n");

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  // US English on screen, so that the figures read from a German file show in another form than the file's.
  ({ browser, page } = await openPage(baseUrl, scriptErrors, { locale: "en-US" }));
  await openShop(page, { shop_name: "Corner Repairs", trade_preset: "computer" });
});

after(async () => {
  await browser?.close();
});

async function chooseFile(file) {
  await dialog().getByTestId("csv-file").setInputFiles(file);
}

describe("import", () => {
  it("imports customers from a file with its columns guessed", async () => {
    await go("/settings?section=import");
    await text("Import data").waitFor();
    await shots("card");
    await page.getByRole("button", { name: "Import customers" }).click();
    await dialog().getByText("Choose a CSV file").waitFor();
    await shots("choose");
    await chooseFile(csvFile("people.csv", people));
    await dialog().getByText(/people\.csv — 3 rows\./).waitFor();
    const selects = dialog().locator("select");
    assert.deepEqual(
      await selects.evaluateAll((all) => all.map((s) => s.value)),
      ["Full Name", "Mobile", "E-mail", "Street Address", "Comments"],
    );
    // User text is shown as text, never as markup.
    await dialog().getByText("<b>vip</b>", { exact: true }).waitFor();
    await shots("map");
    await dialog().getByRole("button", { name: "Import 3 customers" }).click();
    await dialog().getByText("Import complete").waitFor();
    await dialog().getByText("2 added · 1 skipped (already existed or blank)").waitFor();
    await dialog().getByText("Row 3: missing a name — skipped.").waitFor();
    await shots("done");
    const found = await call("search", { query: "Ann Lee" });
    assert.equal(found.filter((h) => h.kind === "customer").length, 1);
  });

  it("skips every row of the same file the second time", async () => {
    await dialog().getByRole("button", { name: "Import another file" }).click();
    await chooseFile(csvFile("people.csv", people));
    await dialog().getByRole("button", { name: "Import 3 customers" }).click();
    await dialog().getByText("0 added · 3 skipped (already existed or blank)").waitFor();
    await dialog().getByRole("button", { name: "Done" }).click();
    await dialog().waitFor({ state: "detached" });
  });

  it("reads 10,000 rows with progress while the page keeps answering", async () => {
    const lines = ["Name,Phone,Email"];
    for (let i = 0; i < 10000; i++) lines.push(`Bulk Customer ${i},555 ${String(i).padStart(5, "0")},bulk${i}@example.com`);
    await page.getByRole("button", { name: "Import customers" }).click();
    // Count the animation frames that arrive while the file is read: a frozen page gets none.
    await page.evaluate(() => {
      window.__frames = 0;
      const tick = () => {
        window.__frames++;
        if (window.__counting) requestAnimationFrame(tick);
      };
      window.__counting = true;
      requestAnimationFrame(tick);
    });
    await chooseFile(csvFile("bulk.csv", lines.join("\n")));
    await dialog().getByText(/bulk\.csv — 10000 rows\./).waitFor({ timeout: 30000 });
    const frames = await page.evaluate(() => {
      window.__counting = false;
      return window.__frames;
    });
    assert.ok(frames > 1, `frames while reading: ${frames}`);
    await dialog().getByRole("button", { name: "Import 10000 customers" }).click();
    await dialog().getByText("10000 added", { exact: true }).waitFor({ timeout: 60000 });
    await dialog().getByRole("button", { name: "Done" }).click();
  });

  it("imports items matched to their customers", async () => {
    await page.getByRole("button", { name: "Import devices" }).click();
    const file = ["Email,Name,Serial No", "ann@example.com,Laptop,SN1", "nobody@example.com,Phone,SN2"].join("\n");
    await chooseFile(csvFile("items.csv", file));
    await dialog().getByText("Please choose which column holds the customer name.").waitFor();
    assert.equal(await dialog().getByRole("button", { name: "Import 2 devices" }).isDisabled(), true);
    await dialog().locator("select").nth(0).selectOption("Email");
    await dialog().getByRole("button", { name: "Import 2 devices" }).click();
    await dialog().getByText("1 added · 1 skipped (already existed or blank)").waitFor();
    await dialog().getByText('Row 2: no matching customer for "nobody@example.com" — skipped.').waitFor();
  });

  it("is worked by keyboard only: suppliers imported with a column chosen by hand", async () => {
    // Listening for the file picker from the start, so that it is caught when it opens.
    const picker = page.waitForEvent("filechooser", { timeout: 30000 });
    // The last import's result is still open: Escape closes it.
    await dialog().getByText("Import complete").waitFor();
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    assert.equal((await focused(page)).name, "Import devices");
    await tabTo(page, "Import suppliers", { back: true });
    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "Import suppliers" }).waitFor();
    // Escape closes the dialog and the focus goes back to the card's button.
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    assert.equal((await focused(page)).name, "Import suppliers");

    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "Import suppliers" }).waitFor();
    await tabTo(page, "Choose a CSV file");
    await page.keyboard.press("Enter");
    const chooser = await picker;
    await chooser.setFiles(csvFile("vendors.csv", ["Firm,Tel,Contact mail", "Parts Ltd,555 0100,parts@example.com", "Screens Co,555 0200,"].join("\n")));
    await dialog().getByText(/vendors\.csv — 2 rows\./).waitFor();
    await dialog().getByText("Please choose which column holds the name.").waitFor();
    // The name column was not guessed: chosen from the keyboard, as the e-mail one is.
    await tabTo(page, /^Name/);
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.equal(await dialog().locator("select").nth(0).inputValue(), "Firm");
    await tabTo(page, /^Email/);
    await page.keyboard.press("End");
    assert.equal(await dialog().locator("select").nth(2).inputValue(), "Contact mail");
    await tabTo(page, "Import 2 suppliers");
    await shots("keyboard-map");
    await page.keyboard.press("Enter");
    await dialog().getByText("Import complete").waitFor();
    await dialog().getByText("2 added", { exact: true }).waitFor();
    await tabTo(page, "Done");
    await page.keyboard.press("Enter");
    await dialog().waitFor({ state: "detached" });
    assert.equal((await focused(page)).name, "Import suppliers");
    const suppliers = await call("list_suppliers", {});
    assert.deepEqual(
      suppliers.map((s) => [s.name, s.email ?? ""]).sort(),
      [["Parts Ltd", "parts@example.com"], ["Screens Co", ""]],
    );
  });

  it("reads a German shop's price list by its locale, and leaves out and names a figure it can't read", async () => {
    const { settings } = await call("app_bootstrap", {});
    await call("save_settings", { settings: { ...settings, locale: "de-DE", currency: "EUR", currency_symbol: "€" } });
    await reloadSignedIn(page, "Olivia Owner");
    await go("/settings?section=import");
    await page.getByRole("button", { name: "Import products" }).click();
    // As a German spreadsheet saves it: a byte-order mark, semicolons, decimal commas, dots grouping thousands.
    const list = [
      "Name;SKU;Price;Cost;Stock",
      "USB-C Kabel;KAB-1;€45,00;2,35;10",
      "Lüfter 120 mm;LUE-1;€1.234,50;800,00;2",
      "Schraube;SCH-1;0,35 €;0,05 €;1.500",
      "Netzteil;NET-1;45,00 EUR;-;3",
      "Defekt;DEF-1;12,5,0;1;1",
    ];
    await chooseFile(csvFile("preise.csv", `\ufeff${list.join("\r\n")}`));
    await dialog().getByText(/preise\.csv — 5 rows\./).waitFor();
    // The preview shows each figure as read, in the screen's own form.
    assert.deepEqual(await dialog().locator("th").allTextContents(), ["Name", "SKU / code", "Sell price", "Cost price", "Stock on hand"]);
    const table = await dialog()
      .locator("tbody tr")
      .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].map((td) => td.textContent)));
    assert.deepEqual(
      table,
      [
        ["USB-C Kabel", "KAB-1", "45", "2.35", "10"],
        ["Lüfter 120 mm", "LUE-1", "1,234.5", "800", "2"],
        ["Schraube", "SCH-1", "0.35", "0.05", "1,500"],
        ["Netzteil", "NET-1", "45", "—", "3"],
        ["Defekt", "DEF-1", "12,5,0 (not a number)", "1", "1"],
      ],
    );
    await text("Figures are read as this shop writes them (1.234,56). 1 row with a figure that isn't one number will be skipped:").waitFor();
    await dialog().getByText('Row 5: Sell price "12,5,0" isn\'t a number — skipped.').waitFor();
    await shots("figures");
    await dialog().getByRole("button", { name: "Import 5 products" }).click();
    await dialog().getByText("4 added · 1 skipped (already existed or blank)").waitFor();
    await dialog().getByText('Row 5: Sell price "12,5,0" isn\'t a number — skipped.').waitFor();
    await shots("figures-done");
    const products = await call("list_products", {});
    assert.deepEqual(
      products.map((p) => [p.sku, p.price, p.cost, p.stock_qty]).sort(),
      [
        ["KAB-1", 45, 2.35, 10],
        ["LUE-1", 1234.5, 800, 2],
        ["NET-1", 45, 0, 3],
        ["SCH-1", 0.35, 0.05, 1500],
      ],
    );
    await dialog().getByRole("button", { name: "Done" }).click();
    await dialog().waitFor({ state: "detached" });
    await call("save_settings", { settings });
  });

  it("shows the card to a manager, whose import the core refuses in the dialog", async () => {
    await call("create_employee", { input: { name: "Mona Manager", role: "manager" } });
    await signOut(page);
    await signInAs(page, /Mona Manager/);
    await go("/settings?section=import");
    await text("Import data").waitFor();
    await page.getByRole("button", { name: "Import customers" }).click();
    await chooseFile(csvFile("more.csv", "Full Name,Mobile\nCara Vale,555 0009\n"));
    await dialog().getByRole("button", { name: "Import 1 customer" }).click();
    await dialog().getByRole("alert").filter({ hasText: "This action requires an Owner sign-in." }).waitFor();
    // The mapping stays for another try; nothing was added.
    assert.equal(await dialog().locator("select").first().inputValue(), "Full Name");
    await shots("refused");
    assert.equal((await call("search", { query: "Cara Vale" })).length, 0);
  });

  it("ran without script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

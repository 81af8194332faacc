// The import card and CSV dialog end to end through the browser host, against the real core:
// customers imported from a file whose headings the dialog guesses, the same file again (every
// row skipped), a file of 10,000 customers read with its progress while the page keeps
// answering, items matched to their customers, a German price list read with a figure it can't
// read left out and named, stock lists saved by a spreadsheet in German, French, Swiss German and
// English read in their own number form in an Irish and a German-locale shop, figures that read
// two ways held until the number form is chosen by keyboard (an English list saved between
// semicolons too), and a manager's import refused in the
// dialog; screenshots at 100 % and 200 % in a small and a large window (artifacts/import/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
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
// Files saved by the spreadsheet, as it saved them (fixtures/import/README.md says how).
const saved = (name) => readFileSync(new URL(`./fixtures/import/${name}`, import.meta.url), "utf8");
const previewTable = () =>
  dialog()
    .locator("tbody tr")
    // Each row's cells after its row number.
    .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].slice(1).map((td) => td.textContent)));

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
    await dialog().getByText("2 added · 1 without a name", { exact: true }).waitFor();
    await dialog().getByText("Row 3: missing a name — skipped.").waitFor();
    await shots("done");
    const found = await call("search", { query: "Ann Lee" });
    assert.equal(found.filter((h) => h.kind === "customer").length, 1);
  });

  it("skips every row of the same file the second time", async () => {
    await dialog().getByRole("button", { name: "Import another file" }).click();
    await chooseFile(csvFile("people.csv", people));
    await dialog().getByRole("button", { name: "Import 3 customers" }).click();
    // Two rows are there already; the third has no name, and is named for that, not as a row already there.
    await dialog().getByText("0 added · 2 already there · 1 without a name", { exact: true }).waitFor();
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
    await dialog().getByText("1 added · 1 no matching customer", { exact: true }).waitFor();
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
    assert.deepEqual(await dialog().locator("th").allTextContents(), ["Row", "Name", "SKU / code", "Sell price", "Cost price", "Stock on hand"]);
    const table = await dialog()
      .locator("tbody tr")
      // Each row's cells after its row number.
    .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].slice(1).map((td) => td.textContent)));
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
    await text("Figures are read as 1.234,56, as this file writes them.").waitFor();
    await text("Read as 1.234,56, 1 row with a figure that isn't one number will be skipped:").waitFor();
    await dialog().getByText('Row 5: Sell price "12,5,0" isn\'t a number — skipped.').waitFor();
    await shots("figures");
    // The button counts the rows sent; the result names the row left out for what it is.
    await dialog().getByRole("button", { name: "Import 4 products" }).click();
    await dialog().getByText("4 added · 1 not read (a figure isn't one number)", { exact: true }).waitFor();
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

  // The shops' number settings: an Irish shop as the country list sets one up, and a shop whose
  // stored locale is German, which no country on offer sets.
  const shops = {
    Irish: { country: "IE", currency: "EUR", currency_symbol: "€", tax_label: "VAT", tax_rate: 0.23, locale: "en-IE" },
    German: { locale: "de-DE", currency: "EUR", currency_symbol: "€" },
  };
  const lists = [
    ["German", "stock-de.csv", "1.234,56"],
    ["French", "stock-fr.csv", "1 234,56"],
    ["Swiss German", "stock-ch.csv", "1'234.56"],
    ["English", "stock-en.csv", "1,234.56"],
  ];

  async function inShop(shop) {
    const { settings } = await call("app_bootstrap", {});
    await call("save_settings", { settings: { ...settings, ...shops[shop] } });
    await reloadSignedIn(page, "Olivia Owner");
    await go("/settings?section=import");
    return settings;
  }

  /** A spreadsheet's file with its codes made this run's own, so that each import adds its rows. */
  function tagged(file, tag) {
    return csvFile(file, saved(file).replace(/\b(KAB-1|SCH-3|LUE-1)\b/g, `$1-${tag}`));
  }

  /** The accessibility engine's serious and critical findings in the dialog, one line each. */
  async function seriousViolations() {
    // Evaluated through the test's channel: the page's own policy allows no inline script.
    await page.evaluate(readFileSync(new URL("../../node_modules/axe-core/axe.min.js", import.meta.url), "utf8"));
    return page.evaluate(async () => {
      const result = await window.axe.run('[role="dialog"]', {
        resultTypes: ["violations"],
        runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"] },
      });
      return result.violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")} — ${n.failureSummary.replace(/\s+/g, " ")}`));
    });
  }

  /** Screenshots with the dialog scrolled to its end in the small window: the preview, the number form and the buttons. */
  async function shotsOfDialogEnd(name) {
    const size = page.viewportSize();
    await page.setViewportSize({ width: 1024, height: 700 });
    await dialog().getByRole("button", { name: "Choose a different file" }).scrollIntoViewIfNeeded();
    await shots(name);
    await page.setViewportSize(size);
  }

  async function productsTagged(tag) {
    const products = await call("list_products", {});
    return products
      .filter((p) => p.sku?.endsWith(`-${tag}`))
      .map((p) => [p.sku, p.cost, p.stock_qty])
      .sort();
  }

  for (const shop of Object.keys(shops)) {
    it(`reads a stock list saved in German, French, Swiss German and English in its own number form in the ${shop} shop`, async () => {
      const settings = await inShop(shop);
      for (const [language, file, form] of lists) {
        const tag = `${file.slice(6, 8)}${shop.slice(0, 2)}`.toUpperCase();
        await page.getByRole("button", { name: "Import products" }).click();
        await chooseFile(tagged(file, tag));
        await dialog().getByText(new RegExp(`${file.replace(".", "\\.")} — 3 rows\\.`)).waitFor();
        if (shop === "Irish" && language === "German") await shotsOfDialogEnd("stock-de-irish");
        await dialog().getByText(`Figures are read as ${form}, as this file writes them.`, { exact: true }).waitFor();
        assert.equal(await dialog().getByRole("radio", { name: form, exact: true }).isChecked(), true, `${language} list`);
        assert.deepEqual(
          await previewTable(),
          [
            ["Kabel USB-C", `KAB-1-${tag}`, "0.125", "2,500"],
            ["Schraube M3", `SCH-3-${tag}`, "0.045", "12,000"],
            ["Lüfter 120", `LUE-1-${tag}`, "1.25", "1,200"],
          ],
          `${language} list`,
        );
        await dialog().getByRole("button", { name: "Import 3 products" }).click();
        await dialog().getByText("3 added", { exact: true }).waitFor();
        assert.deepEqual(
          await productsTagged(tag),
          [
            [`KAB-1-${tag}`, 0.125, 2500],
            [`LUE-1-${tag}`, 1.25, 1200],
            [`SCH-3-${tag}`, 0.045, 12000],
          ],
          `${language} list in the ${shop} shop`,
        );
        await dialog().getByRole("button", { name: "Done" }).click();
        await dialog().waitFor({ state: "detached" });
      }
      await call("save_settings", { settings });
    });
  }

  // The same English list saved between semicolons ("1.250;2,500"): the separator says nothing of
  // the number form, so its figures, which read two ways, wait for the user's choice in either shop.
  for (const shop of Object.keys(shops)) {
    it(`holds an English list saved between semicolons in the ${shop} shop until its form is chosen, then stores its figures`, async () => {
      const settings = await inShop(shop);
      for (const [file, figures, stored] of [
        ["stock-en-semicolons.csv", 6, [[1.25, 2500], [12.5, 1200], [2.125, 12000]]],
        ["counts-en-semicolons.csv", 3, [[0, 2500], [0, 1200], [0, 12000]]],
      ]) {
        const tag = `SC${file.slice(0, 2)}${shop.slice(0, 2)}`.toUpperCase();
        await page.getByRole("button", { name: "Import products" }).click();
        await chooseFile(tagged(file, tag));
        await dialog().getByText(new RegExp(`${file.replace(".", "\\.")} — 3 rows\\.`)).waitFor();
        const note = `${figures} figures can be read more than one way (marked in the preview). Choose how this file writes numbers to import it.`;
        await dialog().getByText(note, { exact: true }).waitFor();
        assert.equal(await dialog().locator("[data-ambiguous]").count(), figures, file);
        assert.equal(await dialog().getByRole("radio", { checked: true }).count(), 0, file);
        const importButton = dialog().getByRole("button", { name: "Import 3 products" });
        assert.equal(await importButton.isDisabled(), true, file);
        if (file.startsWith("stock")) await shotsOfDialogEnd(`semicolons-${shop.toLowerCase()}`);
        // Nothing is stored until the form is chosen.
        assert.deepEqual(await productsTagged(tag), [], `${file} in the ${shop} shop`);
        await dialog().getByRole("radio", { name: "1,234.56", exact: true }).check();
        await dialog().getByText("Figures are read as 1,234.56, as chosen.", { exact: true }).waitFor();
        await importButton.click();
        await dialog().getByText("3 added", { exact: true }).waitFor();
        assert.deepEqual((await productsTagged(tag)).map((p) => p.slice(1)), stored, `${file} in the ${shop} shop`);
        await dialog().getByRole("button", { name: "Done" }).click();
        await dialog().waitFor({ state: "detached" });
      }
      await call("save_settings", { settings });
    });
  }

  it("shows a row further down whose figures read two ways", async () => {
    const settings = await inShop("Irish");
    await page.getByRole("button", { name: "Import products" }).click();
    const rows = Array.from({ length: 8 }, (_, i) => `Part ${i + 1};FD-${i + 1};${i + 1}`);
    rows.splice(7, 0, "Bolt;FD-BOLT;1,250");
    await chooseFile(csvFile("further.csv", ["Name;SKU;Stock", ...rows].join("\n")));
    await dialog().getByText("1 figure can be read more than one way (marked in the preview). Choose how this file writes numbers to import it.", { exact: true }).waitFor();
    // The first six rows, then row 8, which holds the figure marked.
    const numbers = await dialog().locator("tbody tr").evaluateAll((trs) => trs.map((tr) => tr.querySelector("td").textContent));
    assert.deepEqual(numbers, ["1", "2", "3", "4", "5", "6", "8"]);
    await dialog().locator("[data-ambiguous]").scrollIntoViewIfNeeded();
    assert.equal(await dialog().locator("[data-ambiguous]").isVisible(), true);
    await shotsOfDialogEnd("marked-further-down");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    await call("save_settings", { settings });
  });

  it("lets the user read a list in another form, the preview following", async () => {
    const settings = await inShop("Irish");
    await page.getByRole("button", { name: "Import products" }).click();
    await chooseFile(tagged("stock-de.csv", "SW"));
    await dialog().getByText("Figures are read as 1.234,56, as this file writes them.", { exact: true }).waitFor();
    await dialog().getByRole("radio", { name: "1,234.56", exact: true }).check();
    await dialog().getByText("Figures are read as 1,234.56, as chosen.", { exact: true }).waitFor();
    assert.deepEqual(
      (await previewTable()).map((r) => r.slice(2)),
      [
        ["0,125 (not a number)", "2.5"],
        ["0,045 (not a number)", "12"],
        ["1,250", "1.2"],
      ],
    );
    await dialog().getByRole("button", { name: "Import 1 product", exact: true }).waitFor();
    await dialog().getByRole("radio", { name: "1.234,56", exact: true }).check();
    assert.deepEqual((await previewTable())[2].slice(2), ["1.25", "1,200"]);
    await dialog().getByRole("button", { name: "Import 3 products" }).click();
    await dialog().getByText("3 added", { exact: true }).waitFor();
    assert.deepEqual((await productsTagged("SW")).map((p) => p.slice(1)), [[0.125, 2500], [1.25, 1200], [0.045, 12000]]);
    await dialog().getByRole("button", { name: "Done" }).click();
    await dialog().waitFor({ state: "detached" });
    await call("save_settings", { settings });
  });

  for (const [shop, keys] of [
    ["Irish", ["Space"]],
    // The shop's own form comes first: the English one is the next.
    ["German", ["ArrowDown"]],
  ]) {
    it(`holds a list whose figures read two ways in the ${shop} shop until the form is chosen by keyboard`, async () => {
      const settings = await inShop(shop);
      await page.getByRole("button", { name: "Import products" }).click();
      const tag = `TW${shop.slice(0, 2)}`.toUpperCase();
      await chooseFile(tagged("counts-en.csv", tag));
      await dialog().getByText(/counts-en\.csv — 3 rows\./).waitFor();
      const note = "3 figures can be read more than one way (marked in the preview). Choose how this file writes numbers to import it.";
      await dialog().getByText(note, { exact: true }).waitFor();
      // Each such cell says so in words, not by its colour alone.
      assert.deepEqual(
        await dialog().locator("[data-ambiguous]").allTextContents(),
        ["1,250 (reads more than one way)", "12,000 (reads more than one way)", "1,200 (reads more than one way)"],
      );
      const group = dialog().getByRole("group", { name: "Numbers in this file are written as" });
      assert.equal(await group.getByRole("radio", { checked: true }).count(), 0);
      assert.equal(await dialog().getByRole("button", { name: "Import 3 products" }).isDisabled(), true);
      if (shop === "Irish") {
        await shotsOfDialogEnd("two-ways");
        assert.deepEqual(await seriousViolations(), [], "the dialog with figures marked");
      }
      await tabTo(page, shop === "Irish" ? "1,234.56" : "1.234,56");
      for (const k of keys) await page.keyboard.press(k);
      assert.equal(await group.getByRole("radio", { name: "1,234.56", exact: true }).isChecked(), true);
      await dialog().getByText("Figures are read as 1,234.56, as chosen.", { exact: true }).waitFor();
      assert.equal(await dialog().locator("[data-ambiguous]").count(), 0);
      assert.deepEqual((await previewTable()).map((r) => r[2]), ["1,250", "12,000", "1,200"]);
      await tabTo(page, "Import 3 products");
      await page.keyboard.press("Enter");
      await dialog().getByText("3 added", { exact: true }).waitFor();
      assert.deepEqual((await productsTagged(tag)).map((p) => p[2]), [1250, 1200, 12000]);
      await dialog().getByRole("button", { name: "Done" }).click();
      await dialog().waitFor({ state: "detached" });
      await call("save_settings", { settings });
    });
  }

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

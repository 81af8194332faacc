// The reports screen end to end through the browser host, against the real core: two sales made
// through the sale command (one with a comma and a quote in a line's description, one whose
// description starts with a minus sign), the report for a preset and for a custom range, the
// refused range, the CSV export checked byte for byte where it matters, a customer reached
// through the top bar's search, an eight-figure sum kept whole at every window and display size;
// screenshots at 100 % and 200 % in a small and a large window (artifacts/reports/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  command,
  dayKey as dateKey,
  exactText,
  focused,
  go as goTo,
  openPage,
  openShop,
  reloadSignedIn,
  screenshots,
  shotsFolder,
  tabTo,
} from "./browser.mjs";

const shotsDir = shotsFolder("reports");
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];

const go = (hashPath) => goTo(page, hashPath);
const text = (t) => exactText(page, t);
const call = (cmd, args) => command(page, cmd, args);
const pad = (n) => String(n).padStart(2, "0");
const shots = (name) => screenshots(page, shotsDir, name);
const exportButton = () => page.getByRole("button", { name: "Export report as CSV" });
const printButton = () => page.getByRole("button", { name: "Print report" });
/** The opacity of the report's figures: 0.6 while they are not the range asked for. */
const figuresOpacity = () => page.locator("[aria-busy]").evaluate((el) => getComputedStyle(el).opacity);

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  // US English, so that date fields take the month first when typed into.
  ({ browser, page } = await openPage(baseUrl, scriptErrors, { acceptDownloads: true, locale: "en-US" }));
  await openShop(page, { shop_name: "Corner Repairs", currency_symbol: "$" });
  const line = (description, unit_price, qty = 1) => ({ description, kind: "part", qty, unit_price, taxable: false });
  for (const items of [[line('Cable, 2m "USB"', 10, 2)], [line("-Screen protector", 1234.5)]]) {
    const total = items.reduce((s, i) => s + i.qty * i.unit_price, 0);
    await call("create_sale", { sale: { items, payments: [{ method: "cash", amount: total }] } });
  }
  await call("create_customer", { input: { name: "Zora Quill", phone: "555 0101" } });
});

after(async () => {
  await browser?.close();
});

describe("reports", () => {
  it("shows this month by default with the day's sales, tables and figures", async () => {
    await go("/reports");
    const now = new Date();
    const first = dateKey(new Date(now.getFullYear(), now.getMonth(), 1));
    await text(`This month · ${first} → ${dateKey(now)}`).waitFor();
    await text("$1,254.50").first().waitFor();
    await text("Transactions · avg $627.25").waitFor();
    await page.getByTitle("Find “Cable, 2m \"USB\"” in inventory").waitFor();
    await page.getByTitle(/Manage Olivia Owner/).or(text("Unassigned")).first().waitFor();
    assert.equal(await page.getByTestId("day-bar").count(), now.getDate());
    await shots("month");
  });

  it("switches to a preset and to a custom range, and refuses a start after the end", async () => {
    await page.getByRole("button", { name: "Last 7 days" }).click();
    const now = new Date();
    const weekAgo = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 6);
    await text(`Last 7 days · ${dateKey(weekAgo)} → ${dateKey(now)}`).waitFor();
    assert.equal(await page.getByTestId("day-bar").count(), 7);
    await page.getByRole("button", { name: "Custom" }).click();
    await page.getByLabel("From", { exact: true }).fill("2020-01-01");
    await page.getByLabel("To", { exact: true }).fill("2020-01-31");
    await text("Custom · 2020-01-01 → 2020-01-31").waitFor();
    await text("No sales in this period.").waitFor();
    // An end date typed before the start: the range is refused and nothing is asked.
    await page.getByLabel("To", { exact: true }).fill("2019-12-01");
    await text("Pick a start date on or before the end date.").waitFor();
    // The January report is still on screen under its own range, dimmed: it is not this
    // range's, so there is nothing to print or export.
    await text("Custom · 2020-01-01 → 2020-01-31").waitFor();
    assert.equal(await text("Custom · 2020-01-01 → 2019-12-01").count(), 0);
    assert.equal(await figuresOpacity(), "0.6");
    assert.equal(await printButton().isDisabled(), true);
    assert.equal(await exportButton().isDisabled(), true);
    await shots("refused-range");
    await page.getByLabel("To", { exact: true }).fill(dateKey(now));
    await text("$1,254.50").first().waitFor();
    await text(`Custom · 2020-01-01 → ${dateKey(now)}`).waitFor();
    assert.equal(await figuresOpacity(), "1");
    assert.equal(await printButton().isEnabled(), true);
    await shots("custom");
  });

  it("exports the report as the CSV file", async () => {
    await page.getByRole("button", { name: "Today" }).click();
    const today = dateKey(new Date());
    await text(`Today · ${today} → ${today}`).waitFor();
    await text("$1,254.50").first().waitFor();
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Export report as CSV" }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `tavrel-report_${today}_${today}.csv`);
    // A byte-order mark first, so that a spreadsheet reads the dash (and any accent) as UTF-8.
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const csv = bytes.subarray(3).toString("utf8");
    assert.equal(csv.endsWith("\n"), false);
    assert.equal(csv.includes("\r"), false);
    const lines = csv.split("\n");
    assert.equal(lines[0], "Tavrel — Report");
    assert.equal(lines[1], `Range,Today,${today},${today}`);
    assert.ok(lines.includes("Sales total,1254.5"), csv);
    assert.ok(lines.includes("Transactions,2"), csv);
    assert.ok(lines.includes(`,${today},1254.5,2`), csv);
    assert.ok(lines.includes(',"Cable, 2m ""USB""",2,20'), csv);
    assert.ok(lines.includes(",'-Screen protector,1,1234.5"), csv);
    assert.equal(lines.at(-1), "Low stock items,0");
  });

  it("exports only the report on screen, never the previous one while a newer one loads", async () => {
    await page.getByRole("button", { name: "Today" }).click();
    await text("$1,254.50").first().waitFor();
    // Hold the report's answers back, as a long range on a large shop does.
    let release = () => {};
    const held = new Promise((r) => (release = r));
    await page.route("**/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd === "business_report") await held;
      await route.continue();
    });
    try {
      await page.getByRole("button", { name: "Custom" }).click();
      await page.getByLabel("From", { exact: true }).fill("2020-01-01");
      await page.getByLabel("To", { exact: true }).fill("2020-01-31");
      // Today's figures stay under their own name while January loads, dimmed and marked as
      // loading, and cannot be printed or exported.
      await page.getByRole("status").filter({ hasText: "Loading…" }).waitFor();
      await text("$1,254.50").first().waitFor();
      const today = dateKey(new Date());
      await text(`Today · ${today} → ${today}`).waitFor();
      assert.equal(await figuresOpacity(), "0.6");
      assert.equal(await printButton().isDisabled(), true);
      assert.equal(await exportButton().isDisabled(), true);
      await shots("loading");
    } finally {
      release();
      // The held answers go on their way before the interception ends.
      await page.unrouteAll({ behavior: "wait" });
    }
    await text("No sales in this period.").waitFor();
    await text("Custom · 2020-01-01 → 2020-01-31").waitFor();
    await page.getByRole("status").filter({ hasText: "Loading…" }).waitFor({ state: "detached" });
    const [download] = await Promise.all([page.waitForEvent("download"), exportButton().click()]);
    assert.equal(download.suggestedFilename(), "tavrel-report_2020-01-01_2020-01-31.csv");
    const lines = readFileSync(await download.path(), "utf8").split("\n");
    assert.equal(lines[1], "Range,Custom,2020-01-01,2020-01-31");
    assert.ok(lines.includes("Sales total,0"), lines.join("\n"));
  });

  it("reaches a customer through the top bar's search", async () => {
    const box = page.getByRole("combobox").or(page.getByPlaceholder(/Search/)).first();
    await box.click();
    await box.fill("Zora");
    await page.getByRole("option", { name: /Zora Quill/ }).click();
    await page.waitForURL(/#\/customers\/\d+/);
    await text("Zora Quill").first().waitFor();
  });

  it("is worked by keyboard only: a custom range typed in, the export, a top seller and a staff row", async () => {
    await go("/reports");
    await text("$1,254.50").first().waitFor();
    const now = new Date();
    const first = new Date(now.getFullYear(), now.getMonth(), 1);
    await tabTo(page, "Custom");
    await page.keyboard.press("Space");
    assert.equal(await page.getByRole("button", { name: "Custom" }).getAttribute("aria-pressed"), "true");
    // Date fields take month, day and year.
    const typed = (d) => `${pad(d.getMonth() + 1)}${pad(d.getDate())}${d.getFullYear()}`;
    await tabTo(page, "From");
    await page.keyboard.type(typed(first));
    await tabTo(page, "To");
    await page.keyboard.type(typed(now));
    await text(`Custom · ${dateKey(first)} → ${dateKey(now)}`).waitFor();
    await text("$1,254.50").first().waitFor();
    await shots("keyboard-custom");

    await tabTo(page, "Export report as CSV", { back: true });
    const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
    assert.equal(download.suggestedFilename(), `tavrel-report_${dateKey(first)}_${dateKey(now)}.csv`);

    // The staff row is a link to the staff card; the top seller opens the inventory search.
    await tabTo(page, /^Olivia Owner/);
    assert.equal((await focused(page)).tag, "a");
    await tabTo(page, /^-Screen protector/, { back: true });
    await page.keyboard.press("Enter");
    await page.waitForURL(/#\/inventory\?q=-Screen%20protector$/);
  });

  it("keeps an eight-figure sum whole, on one line and uncut, in a small and a large window at 100 % and 200 %", async () => {
    const items = [{ description: "Fleet of laptops", kind: "part", qty: 1, unit_price: 43028476.77, taxable: false }];
    await call("create_sale", { sale: { items, payments: [{ method: "cash", amount: 43028476.77 }] } });
    for (const [width, height, scale] of [
      [1024, 700, 100],
      [1024, 700, 200],
      [1600, 1000, 100],
      [1600, 1000, 200],
    ]) {
      await page.setViewportSize({ width, height });
      await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
      await reloadSignedIn(page, "Olivia Owner");
      await go("/reports");
      await text("$43,029,731.27").first().waitFor();
      const broken = await page.evaluate(() =>
        [...document.querySelectorAll("main *")]
          .filter((el) => el.children.length === 0 && /^\$[\d,.]+$/.test(el.textContent.trim()))
          .flatMap((el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
            const card = el.closest(".rounded-lg").getBoundingClientRect();
            const box = el.getBoundingClientRect();
            const cut = el.scrollWidth > el.clientWidth + 1 || box.left < card.left || box.right > card.right + 0.5;
            return lines > 1 || cut ? [`${el.textContent} (${lines} lines${cut ? ", cut" : ""})`] : [];
          }),
      );
      assert.deepEqual(broken, [], `${width}×${height} at ${scale} %`);
      await page.screenshot({ path: `${shotsDir}/large-sum-${width}x${height}-${scale}.png` });
    }
    await page.evaluate(() => localStorage.removeItem("tavrel.scale"));
  });

  it("ran without script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

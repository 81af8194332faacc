// Labels and the till's receipt on paper: N copies of a label print N pages of its size, a code
// too long for a label printer is warned of beside the preview (never on the label), and a long
// item name on an 80 mm receipt breaks between its words.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { command, go, openPage, openShop, shotsFolder, signInAs } from "./browser.mjs";

const baseUrl = process.env.TAVREL_URL;
const shots = shotsFolder("labels");
const errors = [];
const SIZES = [
  ["2.25x1.25", 162, 90],
  ["62x40", (62 / 25.4) * 72, (40 / 25.4) * 72],
  ["50x25", (50 / 25.4) * 72, (25 / 25.4) * 72],
];
// Forty characters: Code 128 needs 495 modules for it, more dots than any of the labels has across at 203 dpi.
const LONG_SKU = "WH-ASSY-0001-LONGCODE-FOR-A-WIDE-PART-40";
const LONG_NAME = "Replacement display assembly for 15-inch laptops (matte, anti-glare)";
let browser;
let page;
const ids = {};

const call = (cmd, args) => command(page, cmd, args);
const pdfPages = (file) =>
  [...execFileSync("pdfinfo", ["-f", "1", "-l", "999", file], { encoding: "utf8" }).matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map(
    ([, w, h]) => [Number(w), Number(h)],
  );
const product = (name, sku, price) =>
  call("create_product", {
    input: { name, sku, barcode: "", kind: "part", cost: price / 2, price, taxable: true, track_stock: false, stock_qty: 0, reorder_level: 0, supplier_id: null, category: "" },
  });

/** The page at a display size, signed in again on the dashboard (a print view has no sign-out). */
async function atScale(scale) {
  await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
  await go(page, "/");
  await page.reload();
  await signInAs(page, /Olivia Owner/);
}

/** The label view of a repair or a product at a display size, with a size and a count of copies chosen. */
async function labelView(address, scale, size, copies) {
  await atScale(scale);
  await go(page, address);
  await page.getByLabel("Label size").selectOption(size);
  await page.getByLabel("Copies").fill(String(copies));
  await page.locator(".label").nth(copies - 1).waitFor();
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  ({ browser, page } = await openPage(baseUrl, errors, { viewport: { width: 1024, height: 700 } }));
  await openShop(page, { shop_name: "Quay Street Repairs" });
  const customer = await call("create_customer", { input: { name: "Ann Lee", phone: "555 0101", email: "", address: "", notes: "" } });
  const asset = await call("create_asset", { input: { customer_id: customer, name: "Tablet" } });
  ids.ticket = await call("create_ticket", { input: { customer_id: customer, asset_id: asset, priority: "normal", reported_fault: "Cracked screen" } });
  ids.short = await product("USB-C port", "USBC-01", 35);
  ids.long = await product("Wide hinge assembly", LONG_SKU, 120);
  ids.sale = await call("create_sale", {
    sale: {
      items: [
        { description: LONG_NAME, kind: "part", qty: 12, unit_price: 1249.99, taxable: true },
        { description: "USB-C port", kind: "part", qty: 1, unit_price: 35, taxable: true },
      ],
      payments: [],
    },
  });
});

after(async () => {
  await browser?.close();
  assert.deepEqual(errors, []);
});

describe("labels", () => {
  it("prints one page of the label's size for each copy, for repairs and products, at 100 and 200 %", async () => {
    const problems = [];
    for (const scale of [100, 200]) {
      for (const [kind, address] of [
        ["repair", `/labels?type=ticket&id=${ids.ticket}`],
        ["product", `/labels?type=product&id=${ids.short}`],
      ]) {
        for (const [size, width, height] of SIZES) {
          await labelView(address, scale, size, 3);
          const file = join(shots, `${kind}-${size}-${scale}.pdf`);
          await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true, margin: { top: 0, right: 0, bottom: 0, left: 0 } });
          const pages = pdfPages(file);
          const wrong = pages.filter(([w, h]) => Math.abs(w - width) > 1 || Math.abs(h - height) > 1);
          if (pages.length !== 3 || wrong.length > 0) problems.push(`${kind} ${size} at ${scale} %: 3 copies printed ${JSON.stringify(pages)}`);
        }
      }
    }
    assert.deepEqual(problems, []);
  });

  it("warns beside the preview of a code a 203 dpi printer can't fit, and prints no warning", async () => {
    await labelView(`/labels?type=product&id=${ids.long}`, 100, "62x40", 1);
    const warning = page.getByRole("status").filter({ hasText: "too long" });
    assert.equal(
      await warning.textContent(),
      `This code is too long for the barcode of a 62 × 40 mm (Brother roll) label: a 203 dpi label printer fits 37 characters across it, and "${LONG_SKU}" has 40. Choose a wider label or give the product a shorter barcode or SKU.`,
    );
    await page.screenshot({ path: join(shots, "long-code-warning.png") });
    await page.emulateMedia({ media: "print" });
    assert.equal(await warning.isVisible(), false, "the warning is not printed");
    await page.emulateMedia({ media: null });
    // Each size says how many characters fit it; a short code, and a repair's number, fit every size.
    for (const [size, most] of [
      ["2.25x1.25", 33],
      ["50x25", 28],
    ]) {
      await page.getByLabel("Label size").selectOption(size);
      assert.match(await warning.textContent(), new RegExp(`fits ${most} characters across it`));
    }
    for (const address of [`/labels?type=product&id=${ids.short}`, `/labels?type=ticket&id=${ids.ticket}`]) {
      for (const [size] of SIZES) {
        await labelView(address, 100, size, 1);
        assert.equal(await page.getByText("too long", { exact: false }).count(), 0, `${address} ${size}`);
      }
    }
  });
});

describe("receipt", () => {
  it("breaks a long item name between words on an 80 mm roll, at 100 and 200 %", async () => {
    for (const scale of [100, 200]) {
      await atScale(scale);
      await go(page, `/sales/${ids.sale}/receipt`);
      await page.getByText(LONG_NAME).waitFor();
      const file = join(shots, `receipt-80mm-${scale}.pdf`);
      await page.pdf({ path: file, width: "80mm", height: "297mm", margin: { top: "3mm", right: "3mm", bottom: "3mm", left: "3mm" }, printBackground: true });
      execFileSync("pdftoppm", ["-r", "100", "-png", "-f", "1", "-l", "1", file, file.replace(/\.pdf$/, "")]);
      const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
      // The name's lines, joined again: only a space or a hyphen may end a line inside it.
      const lines = text.split("\n").map((l) => l.trim()).filter((l) => l !== "");
      const from = lines.findIndex((l) => l.startsWith("Replacement"));
      const to = lines.findIndex((l) => l.endsWith("anti-glare)"));
      const name = lines.slice(from, to + 1).reduce((all, l) => (all === "" || all.endsWith("-") ? all + l : `${all} ${l}`), "");
      assert.ok(from >= 0 && name === LONG_NAME, `at ${scale} %: the name printed as ${JSON.stringify(lines.slice(from, to + 1))}`);
      assert.ok(to - from < 4, `at ${scale} %: the name over ${to - from + 1} lines`);
      assert.match(text, /^\s*12\s+\$1,249\.99\s+\$14,999\.88$/m, `at ${scale} %: the figures on one line`);
    }
  });
});

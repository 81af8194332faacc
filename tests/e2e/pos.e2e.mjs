// The till end to end through the browser host, against the real core and the loopback fake of
// the card-payment service: a tracked product and a custom line sold with a discount for cash
// from the keyboard (the change on the receipt), the receipt reopened from the sales list (no
// change), the sale voided (stock back), card payments switched on in Settings, a split
// between a card link and cash, and a card never charged for a sale that is not recorded: the
// sale checked before the card request (too little stock, a negative line), a paid card whose
// sale is refused after all (the stock sold at another till meanwhile) kept with the cart and
// completed without a second charge, and the void of that sale naming the card service's refund;
// that paid card binds its cart: nothing in it changes, a reload comes back to it, and it goes
// only after a question that names the amount.
// Screenshots at 100 % and 200 % in a small and a large window (artifacts/pos/).
//
// This file starts its own browser host, because the card service's address is given to the
// program in its environment: TAVREL_BIN names the program (tests/e2e/run sets it).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { launchChromium, openShop, postFromPage, screenshots, signInAs } from "./browser.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const shotsDir = join(root, "artifacts", "pos");
mkdirSync(shotsDir, { recursive: true });
const bin = process.env.TAVREL_BIN ?? join(root, "build", "tavrel");

const work = mkdtempSync(join(tmpdir(), "tavrel-pos-"));
const controlFile = join(work, "card-control.json");
const recordFile = join(work, "card-record.jsonl");
const children = [];
let baseUrl;
let browser;
let page;
const scriptErrors = [];

/** Starts a process and answers the first line of its standard output that matches. */
function startAndRead(cmd, args, env, pattern) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "inherit"] });
  children.push(child);
  return new Promise((done, fail) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(new Error(`${cmd} printed no ${pattern}`)), 20000);
    lines.on("line", (line) => {
      const m = pattern.exec(line);
      if (m) {
        clearTimeout(timer);
        done(m[1]);
      }
    });
    child.on("exit", (code) => fail(new Error(`${cmd} ended with ${code}`)));
  });
}

const origin = () => new URL(baseUrl).origin;
const go = (hashPath) => page.goto(`${origin()}/#${hashPath}`);
const text = (t) => page.getByText(t, { exact: true });
const dialog = () => page.getByRole("dialog");
const call = async (cmd, args = {}) => (await postFromPage(page, { cmd, args })).body;
const focusedPlaceholder = () => page.evaluate(() => document.activeElement?.getAttribute("placeholder"));
const stockOf = async (id) => (await call("get_product", { id })).ok.stock_qty;

const shots = (name) => screenshots(page, shotsDir, name);

let productId;

before(async () => {
  writeFileSync(controlFile, "{}");
  const cardPort = await startAndRead(
    "/usr/bin/python3",
    [join(root, "tests", "peers", "card_service.py"), "--record", recordFile, "--control", controlFile],
    {},
    /^LISTENING (\d+)$/,
  );
  baseUrl = await startAndRead(
    bin,
    ["--serve", "--port", "0"],
    { TAVREL_DATA_DIR: join(work, "app"), TAVREL_CARD_API_BASE: `http://127.0.0.1:${cardPort}/v1` },
    /^Tavrel is serving at (http:\S+)$/,
  );

  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);
  await openShop(page, {
    shop_name: "Corner Repairs",
    currency: "USD",
    currency_symbol: "$",
    tax_label: "Tax",
    tax_rate: 0.2,
  });
  const made = await call("create_product", {
    input: {
      name: "Phone case",
      sku: "CASE-1",
      barcode: "5000001",
      kind: "product",
      cost: 3,
      price: 9.99,
      taxable: true,
      track_stock: true,
      stock_qty: 5,
      reorder_level: 0,
    },
  });
  productId = made.ok;
  assert.equal(typeof productId, "number", JSON.stringify(made));
});

after(async () => {
  await browser?.close();
  for (const child of children) child.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
});

describe("selling for cash", () => {
  it("sells a scanned product and a custom line with a discount from the keyboard, and shows the change", async () => {
    await go("/pos");
    await page.getByRole("heading", { name: "Point of Sale" }).waitFor();
    await text("Add items to start a sale").waitFor();
    // The search box has the focus: scanning a code twice gives one line of 2.
    assert.equal(await focusedPlaceholder(), "Search products, parts, services… (or scan a barcode)");
    for (let i = 0; i < 2; i++) {
      await page.keyboard.type("5000001");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.activeElement?.value === "");
    }
    assert.equal(await page.getByLabel("Quantity", { exact: true }).inputValue(), "2");
    await text("only 5 in stock").waitFor({ state: "detached" }).catch(() => undefined);

    await page.getByPlaceholder("Description").focus();
    await page.keyboard.type("Screen clean");
    await page.keyboard.press("Tab");
    await page.keyboard.type("5");
    await page.keyboard.press("Enter");
    await page.getByText("Screen clean", { exact: true }).waitFor();

    await page.getByLabel("Discount", { exact: true }).focus();
    await page.keyboard.type("2");
    // 2 × 9.99 + 5.00 = 24.98, less 2.00, tax 20 % of 24.98 = 5.00: 27.98.
    const charge = page.getByRole("button", { name: "Charge $27.98" });
    await charge.waitFor();
    await shots("till");
    await charge.focus();
    await page.keyboard.press("Enter");
    await dialog().getByText("Take payment").waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("50");
    await dialog().getByText("$22.02").waitFor();
    await shots("take-payment");
    await page.keyboard.press("Enter");

    await text("Receipt #1001").waitFor();
    await text("Cash tendered").waitFor();
    await text("$50.00").waitFor();
    await text("Change").waitFor();
    await text("$22.02").waitFor();
    await text("Discount").waitFor();
    // The receipt writes the discount with the cart's minus sign (U+2212).
    await text("\u2212$2.00").waitFor();
    await shots("receipt-after-sale");
    assert.equal(await stockOf(productId), 3);
  });

  it("reopens the receipt from the sales list without the change", async () => {
    await go("/sales");
    await page.getByRole("heading", { name: "Sales" }).waitFor();
    const row = page.locator("tbody tr").filter({ hasText: "Sale #1001" });
    await row.getByText("Walk-in").waitFor();
    await shots("sales");
    await row.click();
    await text("Receipt #1001").waitFor();
    await text("Thank you for your business!").waitFor();
    assert.equal(await text("Cash tendered").count(), 0);
    assert.equal(await text("Change").count(), 0);
  });

  it("voids the sale and puts the stock back", async () => {
    await page.getByRole("button", { name: "Void / refund" }).click();
    await dialog().getByText("Void / refund this sale?").waitFor();
    await dialog().getByRole("button", { name: "Void / refund" }).click();
    await text("** VOIDED **").waitFor();
    assert.equal(await page.getByRole("button", { name: "Void / refund" }).count(), 0);
    await shots("receipt-voided");
    // The notice of the void shows on screen and never on paper.
    await text("Sale voided").waitFor();
    const pdf = join(shotsDir, "receipt-voided.pdf");
    await page.pdf({ path: pdf, format: "A4" });
    const paper = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
    assert.match(paper, /\*\* VOIDED \*\*/);
    assert.doesNotMatch(paper, /Sale voided/);
    assert.equal(await stockOf(productId), 5);
    await go("/sales");
    await page.locator("tbody tr").filter({ hasText: "Sale #1001" }).getByText("Voided").waitFor();
  });
});

describe("card payments", () => {
  it("are switched on with a key in Settings", async () => {
    await go("/settings?section=payments");
    const card = page.locator("#payments");
    await card.getByText("Card payments", { exact: true }).waitFor();
    await card.getByLabel("Enable card payments").check();
    await card.getByLabel("Stripe secret key").fill("sk_test_till");
    await card.getByRole("button", { name: "Save" }).click();
    await card.getByRole("button", { name: "Saved" }).waitFor();
    await page.reload();
    await signInAs(page, /Olivia Owner/);
    await page.locator("#payments").getByLabel("Stripe secret key").waitFor();
    assert.equal(await page.locator("#payments").getByLabel("Stripe secret key").inputValue(), "");
    assert.equal(
      await page.locator("#payments").getByLabel("Stripe secret key").getAttribute("placeholder"),
      "Saved — leave blank to keep",
    );
    await page.locator("#payments").scrollIntoViewIfNeeded();
    await shots("settings-card-payments");
  });

  it("splits a sale between a card link and cash, recording the sale once the card is paid", async () => {
    await go("/pos");
    await text("Add items to start a sale").waitFor();
    await page.getByPlaceholder("Search products, parts, services… (or scan a barcode)").fill("5000001");
    await page.keyboard.press("Enter");
    // 9.99 and 20 % tax (2.00): 11.99.
    await page.getByRole("button", { name: "Charge $11.99" }).click();
    await dialog().getByLabel("Split across methods").check();
    await dialog().getByLabel("Amount").fill("5");
    await dialog().getByRole("button", { name: "Add tender" }).click();
    assert.equal(await dialog().getByLabel("Amount").nth(1).inputValue(), "6.99");
    assert.deepEqual(await dialog().locator("select").evaluateAll((all) => all.map((s) => s.value)), ["cash", "card"]);
    await shots("split-payment");
    await dialog().getByRole("button", { name: "Complete sale" }).click();

    await dialog().getByText("Card payment", { exact: true }).waitFor();
    await dialog().getByText("$6.99").waitFor();
    await dialog().getByText("Waiting for payment…").waitFor();
    await shots("card-dialog");

    // The page opens in a new tab of this browser, not with the desktop opener of the machine
    // that runs the host, and the new tab gets no handle on the till.
    const context = page.context();
    await context.route("https://checkout.example/**", (r) => r.fulfill({ contentType: "text/html", body: "<p>Pay</p>" }));
    const sent = [];
    const onRequest = (r) => r.url().endsWith("/invoke") && sent.push(JSON.parse(r.postData() ?? "{}").cmd);
    page.on("request", onRequest);
    const [tab] = await Promise.all([
      context.waitForEvent("page"),
      dialog().getByRole("button", { name: "Open payment page" }).click(),
    ]);
    await tab.waitForLoadState();
    assert.equal(tab.url(), "https://checkout.example/pay/cs_test_1");
    assert.equal(await tab.evaluate(() => window.opener), null);
    await tab.close();
    page.off("request", onRequest);
    assert.equal(sent.filter((cmd) => cmd.startsWith("plugin:opener")).length, 0, sent.join(", "));
    await dialog().getByText("Waiting for payment…").waitFor();
    const created = readFileSync(recordFile, "utf8").trim().split("\n").map((l) => JSON.parse(l));
    assert.equal(created.filter((r) => r.method === "POST").length, 1);

    writeFileSync(controlFile, JSON.stringify({ sessions: { cs_test_1: { payment_status: "paid", status: "complete" } } }));
    await dialog().getByText("Payment received").waitFor({ timeout: 8000 });
    await text("Receipt #1002").waitFor();
    await text("Card").waitFor();
    await text("$6.99").waitFor();
    await text("Cash").waitFor();
    await text("Cash tendered").waitFor();
    await shots("receipt-split");
    const sale = (await call("get_sale", { id: Number(page.url().match(/sales\/(\d+)/)[1]) })).ok;
    assert.deepEqual(sale.payments, [
      { method: "card", amount: 6.99 },
      { method: "cash", amount: 5.0 },
    ]);
    const payments = (await call("list_payments", { limit: 10 })).ok;
    assert.deepEqual(
      payments.map((p) => [p.amount, p.reference, p.status]),
      [[699, "pos-sale", "paid"]],
    );
    assert.deepEqual(scriptErrors, []);
  });
});

describe("a card charged only for a sale that is recorded", () => {
  const posts = () =>
    readFileSync(recordFile, "utf8")
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l))
      .filter((r) => r.method === "POST").length;
  const alert = () => dialog().getByRole("alert");
  let cableId;

  before(async () => {
    const boot = (await call("app_bootstrap", {})).ok;
    const saved = await call("save_settings", { settings: { ...boot.settings, prevent_oversell: true } });
    assert.equal(saved.err, undefined, JSON.stringify(saved));
    const made = await call("create_product", {
      input: { name: "USB-C cable 1m", barcode: "5000002", kind: "product", cost: 2, price: 6.99, taxable: true, track_stock: true, stock_qty: 1, reorder_level: 0 },
    });
    cableId = made.ok;
    assert.equal(typeof cableId, "number", JSON.stringify(made));
  });

  async function freshTill() {
    await go("/sales");
    await go("/pos");
    await text("Add items to start a sale").waitFor();
  }
  async function payByCard(total) {
    await page.getByRole("button", { name: `Charge ${total}` }).click();
    await dialog().getByRole("radio", { name: "Card" }).click();
    await dialog().getByRole("button", { name: "Complete sale" }).click();
  }

  it("checks the sale before the card request: five cables with one in stock are refused in the dialog", async () => {
    await freshTill();
    await page.getByPlaceholder("Search products, parts, services… (or scan a barcode)").fill("5000002");
    await page.keyboard.press("Enter");
    await page.getByLabel("Quantity", { exact: true }).fill("5");
    await page.keyboard.press("Tab");
    const before = posts();
    // 5 × 6.99 = 34.95 and 20 % tax (6.99): 41.94.
    await payByCard("$41.94");
    await alert().getByText('Not enough stock for "USB-C cable 1m": 1 on hand, 5 requested.', { exact: true }).waitFor();
    assert.equal(await dialog().getByText("Take payment").count(), 1);
    await shots("card-refused-before-charge");
    assert.equal(posts(), before);
    await dialog().getByRole("button", { name: "Cancel" }).click();
  });

  it("refuses a negative line where it is typed, and one from a template before the card request", async () => {
    await freshTill();
    await page.getByPlaceholder("Description").fill("Trade-in");
    await page.getByPlaceholder("Price").fill("-20");
    await page.getByText("line prices can't be negative and quantities must be greater than zero", { exact: true }).waitFor();
    await page.keyboard.press("Enter");
    await text("Add items to start a sale").waitFor();
    await shots("custom-line-refused");
    await page.getByPlaceholder("Price").fill("");
    await page.getByPlaceholder("Description").fill("");

    const made = await call("create_template", {
      input: {
        name: "Handset swap",
        items: [
          { description: "Handset", kind: "product", qty: 1, unit_price: 50, taxable: true },
          { description: "Trade-in", kind: "custom", qty: 1, unit_price: -20, taxable: true },
        ],
      },
    });
    assert.equal(typeof made.ok, "number", JSON.stringify(made));
    await page.getByRole("button", { name: "Template" }).click();
    await page.getByRole("button", { name: /Handset swap/ }).click();
    const before = posts();
    // 50 − 20 = 30 and 20 % tax: 36.00.
    await payByCard("$36.00");
    await alert().getByText("line prices can't be negative and quantities must be greater than zero", { exact: true }).waitFor();
    assert.equal(posts(), before);
    await dialog().getByRole("button", { name: "Cancel" }).click();
  });

  it("keeps a paid card with the cart when the stock went at another till, and completes it without charging again", async () => {
    await freshTill();
    await page.getByPlaceholder("Search products, parts, services… (or scan a barcode)").fill("5000002");
    await page.keyboard.press("Enter");
    // 6.99 and 20 % tax (1.40): 8.39.
    await payByCard("$8.39");
    await dialog().getByText("Waiting for payment…").waitFor();
    const session = `cs_test_${posts()}`;
    // Another till sells the last cable between the check and the sale.
    const other = await call("create_sale", {
      sale: { items: [{ product_id: cableId, description: "USB-C cable 1m", kind: "product", qty: 1, unit_price: 6.99, taxable: true }] },
    });
    assert.equal(typeof other.ok, "number", JSON.stringify(other));
    writeFileSync(controlFile, JSON.stringify({ sessions: { [session]: { payment_status: "paid", status: "complete" } } }));
    const said =
      'The card was charged $8.39, but the sale wasn\'t recorded: Not enough stock for "USB-C cable 1m": 0 on hand, 1 requested.';
    await alert().getByText(said, { exact: true }).waitFor({ timeout: 8000 });
    await shots("card-paid-sale-refused");
    await dialog().getByRole("button", { name: "Close" }).filter({ hasText: "Close" }).click();
    await text("Card payment received").waitFor();

    // Closed and opened again, the take-payment dialog still says so and holds the paid tender.
    for (let i = 0; i < 2; i++) {
      await page.getByRole("button", { name: "Complete sale $8.39" }).click();
      await alert().getByText(said, { exact: true }).waitFor();
      if (i === 0) await dialog().getByRole("button", { name: "Cancel" }).click();
    }
    await shots("held-card-payment");
    const charged = posts();
    const stocked = await call("adjust_stock", { productId: cableId, delta: 1, reason: "receive" });
    assert.equal(stocked.err, undefined, JSON.stringify(stocked));
    await dialog().getByRole("button", { name: "Complete sale" }).click();
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    await text("Thank you for your business!").waitFor();
    const sale = (await call("get_sale", { id: Number(page.url().match(/sales\/(\d+)/)[1]) })).ok;
    assert.deepEqual(sale.payments, [{ method: "card", amount: 8.39 }]);
    assert.equal(posts(), charged);
    const payments = (await call("list_payments", { limit: 10 })).ok.filter((p) => p.session_id === session);
    assert.deepEqual(payments.map((p) => [p.amount, p.status]), [[839, "paid"]]);

    // Its void names the card service's refund.
    await page.getByRole("button", { name: "Void / refund" }).click();
    await dialog().getByText("The card payment isn't refunded here: refund it in your card service.", { exact: false }).waitFor();
    await shots("void-card-sale");
    await dialog().getByRole("button", { name: "Void / refund" }).click();
    await text("** VOIDED **").waitFor();
    assert.deepEqual(scriptErrors, []);
  });
});

describe("a paid card binds the cart it paid for", () => {
  const posts = () =>
    readFileSync(recordFile, "utf8")
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l))
      .filter((r) => r.method === "POST").length;
  const held = () => page.getByRole("group", { name: "Card payment held" });
  const box = () => page.getByPlaceholder("Search products, parts, services… (or scan a barcode)");
  let packId;
  let fanId;

  before(async () => {
    const made = await call("create_product", {
      input: { name: "Braided cable", barcode: "5000009", kind: "product", cost: 2, price: 8.99, taxable: true, track_stock: true, stock_qty: 9, reorder_level: 0 },
    });
    packId = made.ok;
    assert.equal(typeof packId, "number", JSON.stringify(made));
    const fan = await call("create_product", {
      input: { name: "Desk fan", barcode: "5000010", kind: "product", cost: 500, price: 1028.8, taxable: true, track_stock: false, stock_qty: 0, reorder_level: 0 },
    });
    fanId = fan.ok;
    assert.equal(typeof fanId, "number", JSON.stringify(fan));
  });

  /** Nine cables charged to a card, one sold at another till meanwhile, the card paid: the sale refused. */
  async function paidForNine() {
    await go("/sales");
    await go("/pos");
    await text("Add items to start a sale").waitFor();
    await box().fill("5000009");
    await page.keyboard.press("Enter");
    await page.getByLabel("Quantity", { exact: true }).fill("9");
    await page.keyboard.press("Tab");
    // 9 × 8.99 = 80.91 and 20 % tax (16.18): 97.09.
    await page.getByRole("button", { name: "Charge $97.09" }).click();
    await dialog().getByRole("radio", { name: "Card" }).click();
    await dialog().getByRole("button", { name: "Complete sale" }).click();
    await dialog().getByText("Waiting for payment…").waitFor();
    const session = `cs_test_${posts()}`;
    const other = await call("create_sale", {
      sale: { items: [{ product_id: packId, description: "Braided cable", kind: "product", qty: 1, unit_price: 8.99, taxable: true }] },
    });
    assert.equal(typeof other.ok, "number", JSON.stringify(other));
    writeFileSync(controlFile, JSON.stringify({ sessions: { [session]: { payment_status: "paid", status: "complete" } } }));
    const said =
      'The card was charged $97.09, but the sale wasn\'t recorded: Not enough stock for "Braided cable": 8 on hand, 9 requested.';
    await dialog().getByRole("alert").getByText(said, { exact: true }).waitFor({ timeout: 8000 });
    await dialog().getByRole("button", { name: "Close" }).filter({ hasText: "Close" }).click();
    await held().getByText(said, { exact: true }).waitFor();
    return { session, said };
  }

  /** Whether each control the cashier would change the cart with is off. */
  const cartControlsOff = () =>
    page.evaluate(() => {
      const main = document.querySelector("main");
      const named = (label) => [...main.querySelectorAll(`[aria-label="${label}"]`)];
      const tiles = [...main.querySelectorAll("button[title]")];
      const controls = [
        ...["Decrease quantity", "Increase quantity", "Quantity", "Remove", "Discount", "Discount type", "Search products", "Add custom item"].flatMap(named),
        ...tiles,
        ...[...main.querySelectorAll("button")].filter((b) => /^(Add customer|Template)$/.test(b.textContent.trim())),
      ];
      return { count: controls.length, on: controls.filter((c) => !c.matches(":disabled")).map((c) => c.getAttribute("aria-label") ?? c.textContent) };
    });

  it("keeps the cart as it was paid for: no line grows, shrinks or goes, and nothing is added", async () => {
    const charged = posts();
    const { session, said } = await paidForNine();
    assert.equal(posts(), charged + 1);
    await held().getByText("The cart can't change while this card payment is held for it: complete the sale to record it.").waitFor();
    await text("Card payment received").waitFor();
    const off = await cartControlsOff();
    assert.ok(off.count >= 10, JSON.stringify(off));
    assert.deepEqual(off.on, []);
    // A scan into the box, or a click on a tile or a line's buttons, changes nothing.
    await page.getByRole("button", { name: /Desk fan/ }).click({ force: true }).catch(() => undefined);
    await page.getByRole("button", { name: "Remove", exact: true }).click({ force: true, timeout: 1000 }).catch(() => undefined);
    assert.equal(await page.getByLabel("Quantity", { exact: true }).inputValue(), "9");
    assert.equal(await page.locator('[aria-label="Cart"] > li').count(), 1);
    await shots("held-cart");

    // Its sale is refused again while the stock is short, and recorded, with the card's tender
    // and no second charge, once it is there.
    await page.getByRole("button", { name: "Complete sale $97.09" }).click();
    await dialog().getByRole("button", { name: "Complete sale" }).click();
    await dialog().getByRole("alert").getByText(said, { exact: true }).waitFor();
    const stocked = await call("adjust_stock", { productId: packId, delta: 1, reason: "receive" });
    assert.equal(stocked.err, undefined, JSON.stringify(stocked));
    await dialog().getByRole("button", { name: "Complete sale" }).click();
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    const sale = (await call("get_sale", { id: Number(page.url().match(/sales\/(\d+)/)[1]) })).ok;
    assert.equal(sale.total, 97.09);
    assert.deepEqual(sale.payments, [{ method: "card", amount: 97.09 }]);
    assert.deepEqual(sale.items.map((i) => [i.description, i.qty]), [["Braided cable", 9]]);
    assert.equal(posts(), charged + 1);
    const ledger = (await call("list_payments", { limit: 10 })).ok.filter((p) => p.session_id === session);
    assert.deepEqual(ledger.map((p) => [p.amount, p.status]), [[9709, "paid"]]);
  });

  it("comes back with its cart after a reload, and completes it without charging again", async () => {
    await call("adjust_stock", { productId: packId, delta: 9 - (await stockOf(packId)), reason: "adjust" });
    const charged = posts();
    const { said } = await paidForNine();
    await page.reload();
    await signInAs(page, /Olivia Owner/);
    await go("/pos");
    await held().getByText(said, { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Card payment held");
    assert.equal(await page.getByLabel("Quantity", { exact: true }).inputValue(), "9");
    assert.deepEqual((await cartControlsOff()).on, []);
    // Away to another screen and back: still there.
    await go("/inventory");
    await call("adjust_stock", { productId: packId, delta: 1, reason: "receive" });
    await go("/pos");
    await held().waitFor();
    await shots("held-cart-after-reload");
    await page.getByRole("button", { name: "Complete sale $97.09" }).click();
    await dialog().getByText("Take payment").waitFor();
    await dialog().getByRole("button", { name: "Complete sale" }).click();
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    const sale = (await call("get_sale", { id: Number(page.url().match(/sales\/(\d+)/)[1]) })).ok;
    assert.deepEqual(sale.payments, [{ method: "card", amount: 97.09 }]);
    assert.equal(posts(), charged + 1);
    // Recorded, the till is a new sale again.
    await go("/sales");
    await go("/pos");
    await text("Add items to start a sale").waitFor();
    assert.equal(await held().count(), 0);
  });

  it("goes only after a question that names the amount, and stays listed under the card payments", async () => {
    await call("adjust_stock", { productId: packId, delta: 9 - (await stockOf(packId)), reason: "adjust" });
    const { session } = await paidForNine();
    await held().getByRole("button", { name: "Release payment…" }).click();
    await dialog().getByText("The card was charged $97.09 for this cart, and no sale records it.", { exact: false }).waitFor();
    await shots("release-held-payment");
    await dialog().getByRole("button", { name: "Keep it" }).click();
    await held().waitFor();
    assert.equal(await page.getByLabel("Quantity", { exact: true }).inputValue(), "9");
    await held().getByRole("button", { name: "Release payment…" }).click();
    await dialog().getByRole("button", { name: "Release $97.09" }).click();
    await text("Add items to start a sale").waitFor();
    assert.equal(await held().count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Search products");
    await page.reload();
    await signInAs(page, /Olivia Owner/);
    await go("/pos");
    await text("Add items to start a sale").waitFor();
    assert.equal(await held().count(), 0);
    const ledger = (await call("list_payments", { limit: 10 })).ok.filter((p) => p.session_id === session);
    assert.deepEqual(ledger.map((p) => [p.amount, p.reference, p.status]), [[9709, "pos-sale", "paid"]]);
    assert.deepEqual(scriptErrors, []);
  });
});

describe("a long cart", () => {
  it("adds an item by code to a cart of 50 lines (script time printed)", async () => {
    for (let i = 0; i < 51; i++) {
      const made = await call("create_product", {
        input: { name: `Part ${i}`, barcode: `77${String(i).padStart(4, "0")}`, kind: "part", cost: 1, price: 2, taxable: true, track_stock: false, stock_qty: 0, reorder_level: 0 },
      });
      assert.equal(typeof made.ok, "number", JSON.stringify(made));
    }
    // A fresh till: the address changes, so the screen is mounted anew.
    await go("/sales");
    await go("/pos");
    const box = page.getByPlaceholder("Search products, parts, services… (or scan a barcode)");
    const lines = page.locator('[aria-label="Cart"] > li');
    const scan = async (i) => {
      await box.fill(`77${String(i).padStart(4, "0")}`);
      await box.press("Enter");
      await lines.nth(i).waitFor();
    };
    for (let i = 0; i < 50; i++) await scan(i);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const scriptTime = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ScriptDuration").value;
    const before = await scriptTime();
    await scan(50);
    const spent = (await scriptTime()) - before;
    await cdp.detach();
    console.log(`till: adding by code to a cart of 50 lines took ${(spent * 1000).toFixed(1)} ms of script time`);
    assert.equal(await lines.count(), 51);
    await shots("long-cart");
  });
});

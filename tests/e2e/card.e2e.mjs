// A card checkout at the till end to end, against the real core and the loopback fake of the
// card-payment service: closing a dialog that waits asks first (the ×, Escape, a press outside),
// and cancelling expires the checkout so the cart is free again and a new charge starts a new
// checkout; a checkout paid before it could be cancelled is held for its cart; two tabs holding
// one paid checkout record it once, the second refused with the core's text; a reload while a
// checkout waits comes back to it, and charging the cart shows that checkout again instead of a
// second one; Recent card payments names what records each paid payment, marks one that nothing
// records, and checks a pending one again.
// Screenshots at 100 % and 200 % in a small and a large window (artifacts/card/).
//
// This file starts its own browser host, because the card service's address is given to the
// program in its environment: TAVREL_BIN names the program (tests/e2e/run sets it).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openShop, postFromPage, screenshots, shotsFolder, serve, signInAs, startCardService, stopStarted } from "./browser.mjs";

const shotsDir = shotsFolder("card");
const work = mkdtempSync(join(tmpdir(), "tavrel-card-"));
let card;
let baseUrl;
let browser;
let page;
const scriptErrors = [];

const origin = () => new URL(baseUrl).origin;
const go = (p, hashPath) => p.goto(`${origin()}/#${hashPath}`);
const call = async (cmd, args = {}) => (await postFromPage(page, { cmd, args })).body;
const shots = (name) => screenshots(page, shotsDir, name);
const cardDialog = (p = page) => p.getByRole("dialog", { name: "Card payment" });
const takePayment = (p = page) => p.getByRole("dialog", { name: "Take payment" });
const question = () => page.getByRole("dialog", { name: "Cancel the card payment?" });
const searchBox = (p = page) => p.getByPlaceholder("Search products, parts, services… (or scan a barcode)");

/** What the card service was asked, in order. */
const requests = () => card.requests();
const checkoutsStarted = () => requests().filter((r) => r.method === "POST" && r.path.endsWith("/checkout/sessions")).length;
const expired = () => requests().filter((r) => r.method === "POST" && r.path.endsWith("/expire")).map((r) => r.path.split("/").at(-2));
const paidAtService = (...ids) => card.paid(...ids);
const ledgerRow = async (session) => (await call("list_payments", { limit: 50 })).ok.find((p) => p.session_id === session);
const saleOf = async (p) => (await call("get_sale", { id: Number(p.url().match(/sales\/(\d+)/)[1]) })).ok;

before(async () => {
  card = await startCardService(work);
  baseUrl = await serve(join(work, "app"), card.env);
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);
  await openShop(page, { shop_name: "Corner Repairs", currency: "GBP", currency_symbol: "£", tax_label: "VAT", tax_rate: 0.2 });
  const made = await call("create_product", {
    input: { name: "Screen protector", barcode: "5000100", kind: "product", cost: 4, price: 12.99, taxable: true, track_stock: false, stock_qty: 0, reorder_level: 0 },
  });
  assert.equal(typeof made.ok, "number", JSON.stringify(made));
  const saved = await call("save_payment_config", { config: { enabled: true, secret_key: "sk_test_till" } });
  assert.equal(saved.err, undefined, JSON.stringify(saved));
});

after(async () => {
  await browser?.close();
  stopStarted();
  rmSync(work, { recursive: true, force: true });
});

/** A fresh till with one screen protector (£12.99 and 20 % VAT: £15.59) charged to a card: its session id. */
async function chargedByCard() {
  await go(page, "/sales");
  await go(page, "/pos");
  await page.getByText("Add items to start a sale", { exact: true }).waitFor();
  await searchBox().fill("5000100");
  await page.keyboard.press("Enter");
  await chargeAgain();
  return `cs_test_${checkoutsStarted()}`;
}

/** Charge → Card → Complete sale on the cart as it is, up to the card dialog's wait. */
async function chargeAgain() {
  await page.getByRole("button", { name: "Charge £15.59" }).click();
  await takePayment().getByRole("radio", { name: "Card" }).click();
  await takePayment().getByRole("button", { name: "Complete sale" }).click();
  await cardDialog().getByText("£15.59", { exact: true }).waitFor();
  await cardDialog().getByText("Waiting for payment…").waitFor();
}

/** Whether the focus is inside the close question. */
const focusInQuestion = () =>
  page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.textContent?.includes("Cancel the card payment?") === true);

describe("closing a card dialog that waits", () => {
  let first;
  let second;

  it("asks first from the ×, Escape and a press outside; cancelling expires the checkout and frees the cart", async () => {
    first = await chargedByCard();
    // The catalogue's controls are grouped under a name.
    await page.getByRole("group", { name: "Products and custom items" }).waitFor({ state: "attached" });
    const closers = [
      ["×", () => cardDialog().getByRole("button", { name: "Close" }).click()],
      ["Escape", () => page.keyboard.press("Escape")],
      ["a press outside", () => page.mouse.click(4, 4)],
    ];
    for (const [how, close] of closers) {
      await close();
      await question().getByText("The customer hasn't paid the £15.59 yet.", { exact: false }).waitFor();
      assert.equal(await focusInQuestion(), true, how);
      if (how === "×") await shots("close-question");
      await question().getByRole("button", { name: "Keep waiting" }).click();
      await question().waitFor({ state: "detached" });
      await cardDialog().getByText("Waiting for payment…").waitFor();
    }
    assert.deepEqual(expired(), []);

    await page.keyboard.press("Escape");
    await question().getByRole("button", { name: "Cancel payment" }).click();
    await cardDialog().waitFor({ state: "detached" });
    assert.deepEqual(expired(), [first]);
    assert.equal((await ledgerRow(first)).status, "canceled");
    // The cart is as it was, free to change.
    assert.equal(await searchBox().isDisabled(), false);
    assert.equal(await page.getByLabel("Quantity", { exact: true }).inputValue(), "1");
    assert.equal(await page.getByRole("group", { name: "Card payment waiting" }).count(), 0);
  });

  it("charged again after cancelling, starts a new checkout, and the sale records that one", async () => {
    await chargeAgain();
    second = `cs_test_${checkoutsStarted()}`;
    assert.notEqual(second, first);
    paidAtService(first, second);
    await cardDialog().getByText("Payment received").waitFor({ timeout: 8000 });
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    const sale = await saleOf(page);
    assert.deepEqual(
      sale.payments.map((p) => [p.method, p.amount]),
      [["card", 15.59]],
    );
    const recorded = await ledgerRow(second);
    assert.equal(recorded.sale_id, sale.id);
    assert.equal(recorded.sale_number, sale.number);
    // The cancelled one is recorded by nothing.
    assert.equal((await ledgerRow(first)).sale_id ?? null, null);
  });
});

describe("a checkout paid before it could be cancelled", () => {
  let session;
  const held = (p = page) => p.getByRole("group", { name: "Card payment held" });
  const said = "The card was charged £15.59 before the payment could be canceled, and no sale records it yet.";

  it("is held for its cart", async () => {
    session = await chargedByCard();
    await cardDialog().getByRole("button", { name: "Close" }).click();
    await question().waitFor();
    // The customer pays while the cashier reads the question.
    paidAtService(session);
    await question().getByRole("button", { name: "Cancel payment" }).click();
    await cardDialog().waitFor({ state: "detached" });
    await held().getByText(said, { exact: true }).waitFor();
    assert.equal(await searchBox().isDisabled(), true);
    await page.getByText("Card payment received", { exact: true }).waitFor();
    const row = await ledgerRow(session);
    assert.equal(row.status, "paid");
    assert.equal(row.sale_id ?? null, null);
    await shots("held-paid-meanwhile");
  });

  it("is recorded once when two tabs complete it: the second is refused with the core's text", async () => {
    // A second tab of the same till (as a duplicated tab is), with the same hold.
    const kept = await page.evaluate(() => JSON.stringify(Object.entries(sessionStorage)));
    const other = await page.context().newPage();
    other.on("pageerror", (e) => scriptErrors.push(e.message));
    await other.addInitScript((entries) => {
      if (sessionStorage.length === 0) for (const [k, v] of JSON.parse(entries)) sessionStorage.setItem(k, v);
    }, kept);
    await other.goto(baseUrl);
    await signInAs(other, /Olivia Owner/);
    await go(other, "/pos");
    await held(other).getByText(said, { exact: true }).waitFor();

    await page.getByRole("button", { name: "Complete sale £15.59" }).click();
    await takePayment().getByRole("button", { name: "Complete sale" }).click();
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    const sale = await saleOf(page);
    assert.deepEqual(
      sale.payments.map((p) => [p.method, p.amount]),
      [["card", 15.59]],
    );

    await other.getByRole("button", { name: "Complete sale £15.59" }).click();
    await takePayment(other).getByRole("button", { name: "Complete sale" }).click();
    await takePayment(other)
      .getByText(
        `The card was charged £15.59, but the sale wasn't recorded: This card payment is already recorded on sale #${sale.number}.`,
        { exact: true },
      )
      .waitFor();
    assert.equal(other.url().includes("/receipt"), false);
    await other.close();
    const row = await ledgerRow(session);
    assert.equal(row.sale_id, sale.id);
  });
});

describe("a reload while a checkout waits", () => {
  it("comes back to the checkout with its cart, and charging shows it again instead of a second one", async () => {
    const session = await chargedByCard();
    const started = checkoutsStarted();
    await page.reload();
    await signInAs(page, /Olivia Owner/);
    await go(page, "/pos");
    const waiting = page.getByRole("group", { name: "Card payment waiting" });
    await waiting.getByText("A card payment of £15.59 is waiting for this cart.", { exact: true }).waitFor();
    assert.equal(await page.getByLabel("Quantity", { exact: true }).inputValue(), "1");
    assert.equal(await searchBox().isDisabled(), true);
    await shots("waiting-after-reload");

    await page.getByRole("button", { name: "Complete sale £15.59" }).click();
    await takePayment().getByText("A card payment of £15.59 is waiting for this cart: completing the sale shows it again.").waitFor();
    await shots("take-payment-waiting");
    await takePayment().getByRole("button", { name: "Complete sale" }).click();
    await cardDialog().getByText("Waiting for payment…").waitFor();
    assert.equal(checkoutsStarted(), started);

    paidAtService(session);
    await cardDialog().getByText("Payment received").waitFor({ timeout: 8000 });
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    const sale = await saleOf(page);
    assert.equal((await ledgerRow(session)).sale_id, sale.id);
    assert.equal(checkoutsStarted(), started);
  });
});

describe("recent card payments", () => {
  it("name the sale that records each paid payment, mark one that nothing records, and check a pending one", async () => {
    // A checkout started for nothing the till records, paid at the service later.
    const link = (await call("create_checkout", { amount: 5, currency: "GBP", description: "Deposit", reference: "pos-sale" })).ok;
    assert.equal(typeof link?.session_id, "string");
    await go(page, "/settings?section=payments");
    const card = page.locator("#payments");
    await card.getByText("Recent card payments", { exact: true }).waitFor();
    const rows = card.locator("li");
    await rows.filter({ hasText: "Canceled" }).getByText("Till sale", { exact: true }).waitFor();
    const recordedRows = await rows.filter({ hasText: /Recorded on sale #\d+/ }).count();
    assert.equal(recordedRows, 3);
    await card.scrollIntoViewIfNeeded();
    await shots("recent-card-payments");

    paidAtService(link.session_id);
    await card.getByRole("button", { name: "Check the £5.00 payment" }).click();
    await rows.filter({ hasText: "£5.00" }).getByText("Paid · not recorded on a sale or invoice", { exact: true }).waitFor();
    assert.equal(await card.getByRole("button", { name: "Check the £5.00 payment" }).count(), 0);
    await card.scrollIntoViewIfNeeded();
    await shots("recent-card-payments-checked");

    // Each recorded row leads to its receipt.
    await rows.getByRole("link", { name: /Recorded on sale #\d+/ }).first().click();
    await page.waitForURL(/#\/sales\/\d+\/receipt/);
    assert.deepEqual(scriptErrors, []);
  });
});

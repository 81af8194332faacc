// A card checkout at the till end to end, against the real core and the loopback fake of the
// card-payment service: closing a dialog that waits asks first (the ×, Escape, a press outside),
// and cancelling expires the checkout so the cart is free again and a new charge starts a new
// checkout; a checkout paid before it could be cancelled is held for its cart; two tabs holding
// one paid checkout record it once, the second letting go of it and naming the sale; a reload while a
// checkout waits comes back to it, and charging the cart shows that checkout again instead of a
// second one; Recent card payments names what records each paid payment, marks one that nothing
// records, and checks a pending one again.
// Screenshots at 100 % and 200 % in a small and a large window (artifacts/card/).
//
// This file starts its own browser host, because the card service's address is given to the
// program in its environment: TAVREL_BIN names the program (tests/e2e/run sets it).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openShop, postFromPage, screenshots, shotsFolder, serve, signInAs, signOut, startCardService, stopStarted } from "./browser.mjs";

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
/** Like shots, with `target` scrolled to the middle of the window at each size. */
async function shotsOf(target, name) {
  const cdp = await page.context().newCDPSession(page);
  try {
    for (const [label, width, height] of [["small", 1024, 700], ["large", 1600, 1000]])
      for (const scale of [1, 2]) {
        await cdp.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: scale, mobile: false });
        await target.evaluate((el) => el.scrollIntoView({ block: "center" }));
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const { data } = await cdp.send("Page.captureScreenshot", { format: "png" });
        writeFileSync(join(shotsDir, `${name}-${label}-${scale}x.png`), Buffer.from(data, "base64"));
      }
  } finally {
    await cdp.send("Emulation.clearDeviceMetricsOverride");
    await cdp.detach();
  }
}
const cardDialog = (p = page) => p.getByRole("dialog", { name: "Card payment" });
const takePayment = (p = page) => p.getByRole("dialog", { name: "Take payment" });
const question = () => page.getByRole("dialog", { name: "Cancel the card payment?" });
const searchBox = (p = page) => p.getByPlaceholder("Search products, parts, services… (or scan a barcode)");

/** What the card service was asked, in order. */
const requests = () => card.requests();
const checkoutsStarted = () => requests().filter((r) => r.method === "POST" && r.path.endsWith("/checkout/sessions")).length;
const expired = () => requests().filter((r) => r.method === "POST" && r.path.endsWith("/expire")).map((r) => r.path.split("/").at(-2));
const paidAtService = (...ids) => card.paid(...ids);
/** How the card service answers from now on ("silent", "html502", or {} for as it should). */
const serviceMode = (mode) => writeFileSync(card.control, JSON.stringify(mode ? { mode } : {}));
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

    // The other tab, completing it again, hears that the sale records it and lets go of the hold.
    await other.getByRole("button", { name: "Complete sale £15.59" }).click();
    await takePayment(other).getByRole("button", { name: "Complete sale" }).click();
    await other.getByText(`This card payment is already recorded on sale #${sale.number}: the cart was cleared.`, { exact: true }).waitFor();
    await takePayment(other).waitFor({ state: "detached" });
    assert.equal(await held(other).count(), 0);
    assert.equal(await searchBox(other).isDisabled(), false);
    assert.equal(await other.getByText("no sale records it", { exact: false }).count(), 0);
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

describe("a waiting checkout while the card service is down", () => {
  it("can be left while its cancel waits, shows the core's words, and is given up after a question naming the amount", async () => {
    const session = await chargedByCard();
    const started = checkoutsStarted();
    serviceMode("silent");
    await cardDialog().getByRole("button", { name: "Close" }).click();
    await question().getByRole("button", { name: "Cancel payment" }).click();
    await cardDialog().getByText("Canceling the payment…").waitFor();
    // The × works while the cancel waits: the checkout keeps waiting with its cart.
    await cardDialog().getByRole("button", { name: "Close" }).click();
    await cardDialog().waitFor({ state: "detached" });
    await page.getByRole("group", { name: "Card payment waiting" }).waitFor();

    // Charged again, the waiting checkout is shown again; its cancel now gets the core's own words.
    serviceMode(null);
    await page.getByRole("button", { name: "Complete sale £15.59" }).click();
    await takePayment().getByRole("button", { name: "Complete sale" }).click();
    await cardDialog().getByText("Waiting for payment…").waitFor({ timeout: 45000 });
    assert.equal(checkoutsStarted(), started);
    serviceMode("silent");
    await cardDialog().getByRole("button", { name: "Close" }).click();
    await question().getByRole("button", { name: "Cancel payment" }).click();
    await cardDialog()
      .getByText("The card service didn't answer in 30 seconds; the payment is still waiting.", { exact: true })
      .waitFor({ timeout: 45000 });
    await shots("cancel-unanswered");
    await cardDialog().getByRole("button", { name: "Stop waiting…" }).click();
    const stop = page.getByRole("dialog", { name: "Stop waiting for the card payment?" });
    await stop.getByText("The customer may still pay the £15.59", { exact: false }).waitFor();
    await shots("stop-waiting-question");
    await stop.getByRole("button", { name: "Stop waiting for £15.59" }).click();
    await cardDialog().waitFor({ state: "detached" });
    assert.equal(await page.getByRole("group", { name: "Card payment waiting" }).count(), 0);
    assert.equal(await searchBox().isDisabled(), false);
    serviceMode(null);
    // It stays in the ledger, waiting, to be checked later.
    assert.equal((await ledgerRow(session)).status, "pending");
    assert.equal(checkoutsStarted(), started);
  });

  it("charging a cart whose checkout the failing service can't read offers to stop waiting", async () => {
    const session = await chargedByCard();
    await page.reload();
    await signInAs(page, /Olivia Owner/);
    await go(page, "/pos");
    await page.getByRole("group", { name: "Card payment waiting" }).waitFor();
    serviceMode("html502");
    await page.getByRole("button", { name: "Complete sale £15.59" }).click();
    await takePayment().getByRole("button", { name: "Complete sale" }).click();
    const stop = page.getByRole("dialog", { name: "Stop waiting for the card payment?" });
    await stop.getByText("The customer may still pay the £15.59", { exact: false }).waitFor();
    await stop.getByRole("button", { name: "Stop waiting for £15.59" }).click();
    await stop.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("group", { name: "Card payment waiting" }).count(), 0);
    assert.equal(await searchBox().isDisabled(), false);
    serviceMode(null);
    assert.equal((await ledgerRow(session)).status, "pending");
    assert.deepEqual(scriptErrors, []);
  });
});

describe("an invoice charged by card", () => {
  const waitingLine = (p = page) => p.getByText("A card payment of £60.00 is waiting for this invoice.", { exact: true });
  /** A sent invoice of £60 untaxed: its id and number. */
  async function invoiceOf60() {
    const id = (await call("create_document", {
      doc: { kind: "invoice", items: [{ description: "Screen repair", kind: "custom", qty: 1, unit_price: 60, taxable: false }] },
    })).ok;
    assert.equal(typeof id, "number");
    assert.equal((await call("set_document_status", { id, status: "sent" })).err, undefined);
    return { id, number: (await call("get_document", { id })).ok.number };
  }
  const open = async (p, id) => {
    await go(p, `/invoices/${id}`);
    await p.getByRole("button", { name: "Charge card" }).waitFor();
  };
  const chargeCard = async (p = page) => {
    await p.getByRole("button", { name: "Charge card" }).click();
    await cardDialog(p).getByText("£60.00", { exact: true }).waitFor();
    await cardDialog(p).getByText("Waiting for payment…").waitFor();
  };
  /** The invoice's sessions in the ledger. */
  const sessionsOf = async (id) =>
    (await call("list_payments", { limit: 100 })).ok.filter((p) => p.reference === `invoice:${id}`);

  it("keeps one checkout across Back, a reload, a sign-out and a second tab, each followed by Charge card", async () => {
    const inv = await invoiceOf60();
    await open(page, inv.id);
    await chargeCard();
    const started = checkoutsStarted();
    const session = `cs_test_${started}`;

    const ways = [
      ["Back", async () => {
        await page.goBack();
        await page.waitForURL((u) => !u.hash.startsWith(`#/invoices/${inv.id}`));
        await page.goForward();
        return page;
      }],
      ["a reload", async () => {
        await page.reload();
        await signInAs(page, /Olivia Owner/);
        return page;
      }],
      ["a sign-out", async () => {
        await go(page, "/");
        await signOut(page);
        await signInAs(page, /Olivia Owner/);
        return page;
      }],
      ["a second tab", async () => {
        const other = await page.context().newPage();
        other.on("pageerror", (e) => scriptErrors.push(e.message));
        await other.goto(baseUrl);
        await signInAs(other, /Olivia Owner/);
        return other;
      }],
      ["another browser, where nothing was kept", async () => {
        const other = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
        other.on("pageerror", (e) => scriptErrors.push(e.message));
        await other.goto(baseUrl);
        await signInAs(other, /Olivia Owner/);
        return other;
      }],
    ];
    for (const [how, leave] of ways) {
      const p = await leave();
      await open(p, inv.id);
      if (how !== "another browser, where nothing was kept") await waitingLine(p).waitFor();
      if (how === "a reload") await shotsOf(waitingLine(), "invoice-waiting");
      await chargeCard(p);
      assert.equal(checkoutsStarted(), started, how);
      if (p !== page) await p.close();
    }
    await waitingLine().waitFor();
    assert.deepEqual((await sessionsOf(inv.id)).map((r) => [r.session_id, r.status]), [[session, "pending"]]);

    // Paid once: the invoice is paid, with one card payment.
    paidAtService(session);
    await cardDialog().getByText("Payment received").waitFor({ timeout: 8000 });
    await cardDialog().waitFor({ state: "detached" });
    const doc = (await call("get_document", { id: inv.id })).ok;
    assert.equal(doc.amount_paid, 60);
    assert.equal(doc.balance, 0);
    assert.deepEqual(doc.payments.map((p) => [p.method, p.amount]), [["card", 60]]);
    assert.equal(await waitingLine().count(), 0);
    serviceMode(null);
  });

  it("paid by hand while its card payment waited, then paid by card too: says it is overpaid", async () => {
    const inv = await invoiceOf60();
    await open(page, inv.id);
    await chargeCard();
    const session = `cs_test_${checkoutsStarted()}`;
    await page.goBack();
    assert.equal((await call("record_document_payment", { documentId: inv.id, method: "cash", amount: 60 })).err, undefined);
    paidAtService(session);
    await go(page, `/invoices/${inv.id}`);
    const overpaid = page.getByText("Overpaid £60.00: refund the difference in your card service.", { exact: true });
    await overpaid.waitFor();
    assert.equal(await waitingLine().count(), 0);
    const doc = (await call("get_document", { id: inv.id })).ok;
    assert.equal(doc.balance, -60);
    await shotsOf(overpaid, "invoice-overpaid");
    serviceMode(null);
    assert.deepEqual(scriptErrors, []);
  });
});

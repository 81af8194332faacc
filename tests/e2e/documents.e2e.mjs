// End to end through the browser host against the real core and a fresh database: a job template
// added on the Settings card, a quote written with a line from that template and a custom line,
// converted to an invoice, paid in two parts by hand, and printed; screenshots of the document
// screens at 100 and 200 % in a small and a large window (artifacts/screens/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, postFromPage } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const shotsDir = join(root, "artifacts", "screens");
mkdirSync(shotsDir, { recursive: true });

const OWNER = "Cora Owner";
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];
const ids = {};

const origin = () => new URL(baseUrl).origin;
const go = (hashPath) => page.goto(`${origin()}/#${hashPath}`);
const text = (t) => page.getByText(t, { exact: true });
const dialog = () => page.getByRole("dialog");
const idInUrl = () => Number(new URL(page.url()).hash.split("/").pop());

async function invoke(cmd, args = {}) {
  const { body } = await postFromPage(page, { cmd, args });
  assert.ok(!("err" in body), `${cmd}: ${body.err}`);
  return body.ok;
}

async function reloadSignedIn() {
  await page.reload({ waitUntil: "domcontentloaded" });
  await page.getByRole("button", { name: new RegExp(OWNER) }).click();
  await page.getByRole("button", { name: "Sign out" }).waitFor();
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);
  await text("Welcome — let’s set up").waitFor();
  await page.getByLabel("Shop name").fill("Fix Corner");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("button", { name: /Computer \/ Phone/ }).click();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Your name").fill(OWNER);
  await page.getByRole("button", { name: "Finish setup" }).click();
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
});

after(async () => {
  await browser?.close();
});

describe("documents", () => {
  it("adds a job template on the Settings card", async () => {
    await go("/settings?section=templates");
    const card = page.locator("#templates");
    await card.getByText("No templates yet.", { exact: true }).waitFor();
    await card.getByRole("button", { name: "Add" }).click();
    await dialog().getByRole("heading", { name: "New job template" }).waitFor();
    await page.getByPlaceholder("e.g. Screen replacement").fill("Screen replacement");
    await page.getByPlaceholder("Or add a custom line (e.g. Labour)…").fill("Labour");
    await dialog().getByPlaceholder("Price").fill("40");
    await dialog().getByRole("button", { name: "Add line item" }).click();
    await dialog().getByRole("button", { name: "More" }).click();
    await dialog().getByRole("button", { name: "Create template" }).click();
    await dialog().waitFor({ state: "detached" });
    await card.getByText("1 items · $80.00", { exact: true }).waitFor();
    const [summary] = await invoke("list_templates");
    const stored = await invoke("get_template", { id: summary.id });
    assert.deepEqual(
      stored.items.map((i) => [i.description, i.kind, i.qty, i.unit_price, i.taxable]),
      [["Labour", "service", 2, 40, true]],
    );
  });

  it("writes a quote with a template line and a custom line", async () => {
    await go("/quotes");
    await text("No quotes here").waitFor();
    await page.getByRole("button", { name: "New quote" }).first().click();
    await page.getByRole("heading", { name: "New quote" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Create" }).isDisabled(), true);
    await page.getByRole("button", { name: "Template" }).click();
    await page.getByRole("button", { name: /Screen replacement/ }).click();
    await page.getByPlaceholder("Or add a custom line…").fill("Diagnostic");
    await page.getByPlaceholder("Price").fill("20");
    await page.getByRole("button", { name: "Add line item" }).click();
    await page.getByRole("button", { name: "Create" }).click();
    await page.getByRole("heading", { name: /^Quote #\d+$/ }).waitFor();
    ids.quote = idInUrl();
    const quote = await invoke("get_document", { id: ids.quote });
    assert.deepEqual(
      quote.items.map((i) => [i.description, i.kind, i.qty, i.unit_price]),
      [["Labour", "service", 2, 40], ["Diagnostic", "custom", 1, 20]],
    );
    assert.equal(quote.status, "draft");
  });

  it("converts the quote to an invoice and takes a part payment, then the rest", async () => {
    await page.getByRole("button", { name: "Convert to invoice" }).click();
    await page.getByRole("heading", { name: /^Invoice #\d+$/ }).waitFor();
    ids.invoice = idInUrl();
    const invoice = await invoke("get_document", { id: ids.invoice });
    assert.ok(invoice.balance > 50, `balance ${invoice.balance}`);

    await page.getByRole("button", { name: "Record payment" }).click();
    const amount = dialog().getByLabel("Amount");
    await amount.fill(String(invoice.balance + 0.01));
    await dialog().getByText(/^Amount can’t exceed the \$[\d.,]+ balance due\.$/).waitFor();
    assert.equal(await dialog().getByRole("button", { name: /^Record \$/ }).isDisabled(), true);
    await amount.fill("50");
    await dialog().getByLabel("Method").selectOption("cash");
    await dialog().getByRole("button", { name: "Record $50.00" }).click();
    await dialog().waitFor({ state: "detached" });
    await text("Part-paid").waitFor();

    await page.getByRole("button", { name: "Record payment" }).click();
    await dialog().getByRole("button", { name: /^Record \$/ }).click();
    await dialog().waitFor({ state: "detached" });
    await text("Paid").first().waitFor();
    const paid = await invoke("get_document", { id: ids.invoice });
    assert.equal(paid.status, "paid");
    assert.equal(paid.balance, 0);
    assert.deepEqual(paid.payments.map((p) => p.method), ["cash", "cash"]);
    await page.getByRole("button", { name: "Record payment" }).waitFor({ state: "detached" });
  });

  it("prints the invoice with its payments", async () => {
    await page.getByRole("button", { name: "Print" }).click();
    await text("INVOICE").waitFor();
    await text("Fix Corner").waitFor();
    await text("Balance due").waitFor();
    await text("Thank you for your business!").waitFor();
    assert.equal(await page.getByText(/^Cash · /).count(), 2);
    // A document that can't be read shows the core's error (or "Not found.") with Back, not "Loading…".
    await go("/documents/99999/print");
    await page.getByRole("button", { name: "Back" }).waitFor();
    assert.equal(await text("Loading…").count(), 0);
    await go("/");
  });
});

describe("screens at 100 and 200 %", () => {
  const views = [
    [1024, 700, 100],
    [1024, 700, 200],
    [1600, 1000, 100],
    [1600, 1000, 200],
  ];
  for (const [w, h, scale] of views) {
    it(`${w}x${h} at ${scale} %`, async () => {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
      await reloadSignedIn();
      const shot = (name) =>
        page.screenshot({ path: join(shotsDir, `documents-${name}-${w}x${h}-${scale}.png`), animations: "disabled" });
      await go("/invoices");
      await page.getByRole("heading", { name: "Invoices" }).waitFor();
      await page.getByText(/^Invoice #/).first().waitFor();
      await shot("list");
      await go(`/invoices/${ids.invoice}`);
      await page.getByRole("heading", { name: /^Invoice #/ }).waitFor();
      await shot("invoice");
      await go("/quotes/new");
      await page.getByRole("heading", { name: "New quote" }).waitFor();
      await shot("new-quote");
      await go(`/documents/${ids.invoice}/print`);
      await text("INVOICE").waitFor();
      await shot("print");
      // The print view has no top bar: the next round reloads from inside the layout.
      await go("/");
    });
  }

  it("raised no script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

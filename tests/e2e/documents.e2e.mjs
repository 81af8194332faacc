// End to end through a browser host of its own (the card-payment service's address is given to
// the program in its environment) against the real core, a fresh database and the loopback fake
// of the card-payment service: a job template added on the Settings card, a quote written with a
// line from that template and a custom line, converted to an invoice, paid in two parts by hand,
// and printed; a quote for a customer written and paid by keyboard only; a repair started from a
// quote by a double click (one ticket); invoices paid by card with the dialog open and through a
// link while the invoice was closed, each payment recorded once; screenshots of the document
// screens at 100 and 200 % in a small and a large window (artifacts/documents/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  command,
  exactText,
  focused,
  go as goTo,
  openPage,
  reloadSignedIn,
  screenshots,
  serve,
  setUpThroughScreens,
  shotsFolder,
  startCardService,
  stopStarted,
  tabTo,
} from "./browser.mjs";

const shotsDir = shotsFolder("documents");
const work = mkdtempSync(join(tmpdir(), "tavrel-documents-"));
let card;

const OWNER = "Cora Owner";
let browser;
let page;
const scriptErrors = [];
const ids = {};

const go = (hashPath) => goTo(page, hashPath);
const text = (t) => exactText(page, t);
const dialog = () => page.getByRole("dialog");
const idInUrl = () => Number(new URL(page.url()).hash.split("/").pop());
const invoke = (cmd, args) => command(page, cmd, args);
const shots = (name) => screenshots(page, shotsDir, name);
/** The card service's sessions, in the order the program asked for them. */
const cardSessions = () => card.requests().filter((r) => r.method === "POST");
const payCardSession = (id) => card.paid(id);

before(async () => {
  card = await startCardService(work);
  const baseUrl = await serve(join(work, "app"), card.env);
  ({ browser, page } = await openPage(baseUrl, scriptErrors, { viewport: { width: 1280, height: 900 } }));
  await setUpThroughScreens(page, "Fix Corner", OWNER);
  await invoke("create_product", {
    input: { name: "USB-C port", sku: "", barcode: "", kind: "part", cost: 10, price: 35, taxable: true, track_stock: false, stock_qty: 0, reorder_level: 0 },
  });
  ids.ann = await invoke("create_customer", {
    input: { name: "Ann Lee", phone: "555 0101", email: "ann@example.com", address: "", notes: "" },
  });
});

after(async () => {
  await browser?.close();
  stopStarted();
  rmSync(work, { recursive: true, force: true });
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
    await dialog().getByRole("button", { name: "Increase quantity" }).click();
    await dialog().getByRole("button", { name: "Create template" }).click();
    await dialog().waitFor({ state: "detached" });
    await card.getByText("1 item · $80.00", { exact: true }).waitFor();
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


describe("by keyboard only", () => {
  it("writes a quote for a customer, converts it and records a payment", async () => {
    await go("/quotes/new");
    await page.getByRole("heading", { name: "New quote" }).waitFor();
    await tabTo(page, "Add customer");
    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "Choose a customer" }).or(dialog().locator("h2")).first().waitFor();
    assert.equal((await focused(page)).tag, "input", "the picker's search takes the focus");
    await page.keyboard.type("Ann");
    await tabTo(page, /Ann Lee/);
    await page.keyboard.press("Enter");
    await dialog().waitFor({ state: "detached" });
    await text("Ann Lee").waitFor();
    // The customer's remove button takes the place, and the focus, of the one that was pressed.
    assert.equal((await focused(page)).name, "Remove");

    // A template's lines and a product from the catalogue; after each choice the focus is back
    // where the choice was made.
    await tabTo(page, "Template");
    await page.keyboard.press("Enter");
    await tabTo(page, /^Screen replacement/);
    await page.keyboard.press("Enter");
    await page.getByRole("textbox", { name: "Description" }).first().waitFor();
    assert.equal((await focused(page)).name, "Template");
    // The catalogue search is the shared combobox: the arrows highlight a product, Enter adds it.
    await tabTo(page, "Search products to add…");
    await page.keyboard.type("USB");
    const port = page.getByRole("option", { name: /^USB-C port/ });
    await port.waitFor();
    const search = page.getByRole("combobox", { name: "Search products to add…" });
    for (let i = 0; i < 10 && (await search.getAttribute("aria-activedescendant")) !== (await port.getAttribute("id")); i++)
      await page.keyboard.press("ArrowDown");
    assert.equal(await port.getAttribute("aria-selected"), "true");
    await shots("editor-combobox");
    await page.keyboard.press("Enter");
    assert.equal((await focused(page)).name, "Search products to add…");
    assert.equal(await page.getByRole("textbox", { name: "Description" }).count(), 2);

    await tabTo(page, "Or add a custom line…");
    await page.keyboard.type("Board repair");
    await tabTo(page, "Price");
    await page.keyboard.type("120");
    await tabTo(page, "Add line item");
    await page.keyboard.press("Space");
    await page.getByRole("textbox", { name: "Description" }).first().waitFor();
    await tabTo(page, "Notes");
    await page.keyboard.type("Water damage, no power");
    await tabTo(page, "Create", { back: true });
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: /^Quote #\d+$/ }).waitFor();
    ids.keyboardQuote = idInUrl();

    await tabTo(page, "Convert to invoice");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: /^Invoice #\d+$/ }).waitFor();
    ids.keyboardInvoice = idInUrl();

    // The payment dialog: the amount has the focus on opening, Escape closes it and the focus
    // goes back to the button that opened it.
    await tabTo(page, "Record payment");
    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "Record payment" }).waitFor();
    assert.equal((await focused(page)).name, "Amount");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    assert.equal((await focused(page)).name, "Record payment");

    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "Record payment" }).waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("50");
    await tabTo(page, "Method", { back: true });
    await page.keyboard.press("ArrowUp");
    assert.equal(await dialog().getByLabel("Method").inputValue(), "cash");
    await tabTo(page, "Record $50.00");
    await shots("payment-dialog");
    await page.keyboard.press("Enter");
    await dialog().waitFor({ state: "detached" });
    await text("Part-paid").waitFor();
    assert.equal((await focused(page)).name, "Record payment");
    const invoice = await invoke("get_document", { id: ids.keyboardInvoice });
    assert.deepEqual(invoice.payments.map((p) => [p.method, p.amount]), [["cash", 50]]);
    assert.equal(invoice.customer_id, ids.ann);
    assert.equal(invoice.note, "Water damage, no power");
    assert.deepEqual(
      invoice.items.map((i) => [i.description, i.qty, i.unit_price]),
      [["Labour", 2, 40], ["USB-C port", 1, 35], ["Board repair", 1, 120]],
    );
  });
});

describe("a repair from a quote", () => {
  it("makes one ticket for the quote's customer, however often Start repair is clicked", async () => {
    await go(`/quotes/${ids.keyboardQuote}`);
    const start = page.getByRole("button", { name: "Start repair" });
    await start.dblclick();
    await page.waitForURL(/#\/tickets\/\d+$/);
    const ticketId = idInUrl();
    const tickets = await invoke("list_tickets", {});
    assert.equal(tickets.length, 1);
    const ticket = await invoke("get_ticket", { id: ticketId });
    assert.equal(ticket.customer_id, ids.ann);
    assert.equal(ticket.reported_fault, "Water damage, no power");
    assert.equal((await invoke("get_document", { id: ids.keyboardQuote })).ticket_id, ticketId);
    await text("Ann Lee").first().waitFor();
    // Once linked, the quote offers no second repair.
    await go(`/quotes/${ids.keyboardQuote}`);
    await page.getByRole("heading", { name: /^Quote #\d+$/ }).waitFor();
    await page.getByRole("button", { name: "Print" }).waitFor();
    assert.equal(await start.count(), 0);
  });
});

describe("card payments on an invoice", () => {
  before(async () => {
    await invoke("save_payment_config", { config: { enabled: true, secret_key: "sk_test_documents" } });
  });

  it("records the card payment once after the service reports it paid with the dialog open", async () => {
    await go(`/invoices/${ids.keyboardInvoice}`);
    const before = await invoke("get_document", { id: ids.keyboardInvoice });
    await page.getByRole("button", { name: "Charge card" }).click();
    await dialog().getByText("Waiting for payment…").waitFor();
    const [session] = cardSessions();
    assert.ok(session.body.includes(`unit_amount%5D=${Math.round(before.balance * 100)}&`), session.body);
    await shots("card-dialog");
    payCardSession("cs_test_1");
    await dialog().getByText("Payment received").waitFor({ timeout: 8000 });
    await dialog().waitFor({ state: "detached" });
    // Paid in full, the invoice offers no more payment.
    await page.getByRole("button", { name: "Check for payment" }).waitFor({ state: "detached" });
    await text("Paid").first().waitFor();
    const paid = await invoke("get_document", { id: ids.keyboardInvoice });
    assert.equal(paid.balance, 0);
    assert.deepEqual(paid.payments.map((p) => [p.method, p.amount]), [["cash", 50], ["card", before.balance]]);
    const ledger = await invoke("list_payments", { limit: 10 });
    assert.deepEqual(
      ledger.map((p) => [p.amount, p.reference, p.status]),
      [[Math.round(before.balance * 100), `invoice:${ids.keyboardInvoice}`, "paid"]],
    );

    // Reopened, the invoice shows the one card payment; asking again finds nothing new.
    await go("/invoices");
    await page.getByRole("heading", { name: "Invoices" }).waitFor();
    await go(`/invoices/${ids.keyboardInvoice}`);
    await page.getByRole("heading", { name: /^Invoice #/ }).waitFor();
    assert.equal(await invoke("reconcile_document_payments", { documentId: ids.keyboardInvoice }), 0);
    assert.equal((await invoke("get_document", { id: ids.keyboardInvoice })).payments.length, 2);
    assert.equal(await page.getByRole("button", { name: "Charge card" }).count(), 0);
  });

  it("picks up a link paid while the invoice was closed, once, and says when nothing has come yet", async () => {
    const id = await invoke("create_document", {
      doc: {
        kind: "invoice",
        customer_id: ids.ann,
        discount: 0,
        tax_rate: 0,
        items: [{ product_id: null, description: "Screen", kind: "custom", qty: 1, unit_price: 80, taxable: false }],
      },
    });
    await go(`/invoices/${id}`);
    await page.getByRole("button", { name: "Charge card" }).click();
    await dialog().getByText("Waiting for payment…").waitFor();
    assert.equal(cardSessions().length, 2);
    // Closing a dialog that waits asks first; kept, the checkout stays open when the invoice is left.
    await page.keyboard.press("Escape");
    const question = page.getByRole("dialog", { name: "Cancel the card payment?" });
    await question.getByRole("button", { name: "Keep waiting" }).click();
    await question.waitFor({ state: "detached" });
    await dialog().getByText("Waiting for payment…").waitFor();
    await go("/invoices");
    await page.getByRole("heading", { name: "Invoices" }).waitFor();
    await go(`/invoices/${id}`);
    await page.getByRole("button", { name: "Check for payment" }).click();
    await text("No new card payment yet.").waitFor();

    payCardSession("cs_test_2");
    await go("/invoices");
    await page.getByRole("heading", { name: "Invoices" }).waitFor();
    await go(`/invoices/${id}`);
    // Opening the invoice asks the service: the payment arrives without a click.
    const { number } = await invoke("get_document", { id });
    await page.getByRole("heading", { name: `Invoice #${number}` }).waitFor();
    await page.getByRole("button", { name: "Record payment" }).waitFor({ state: "detached" });
    const paid = await invoke("get_document", { id });
    assert.deepEqual(paid.payments.map((p) => [p.method, p.amount]), [["card", 80]]);
    assert.equal(paid.balance, 0);
    await page.reload();
    await page.getByRole("button", { name: new RegExp(OWNER) }).click();
    await page.getByRole("heading", { name: /^Invoice #/ }).waitFor();
    assert.equal((await invoke("get_document", { id })).payments.length, 1);
    assert.equal(await invoke("reconcile_document_payments", { documentId: id }), 0);
  });
});

describe("figures and addresses", () => {
  before(async () => {
    const settings = await invoke("get_settings");
    await invoke("save_settings", { settings: { ...settings, tax_rate: 0.2, tax_after_discount: true } });
    await page.reload();
    await page.getByRole("button", { name: new RegExp(OWNER) }).click();
    await page.getByRole("link", { name: "Quotes" }).first().waitFor();
  });

  /** The figure beside a totals row's label on the document page. */
  const figure = (label) => page.locator("dt", { hasText: new RegExp(`^${label}`) }).locator("xpath=following-sibling::dd[1]");

  it("shows while writing the figures the core stores for prices with fractions of a cent", async () => {
    await go("/quotes/new");
    await page.getByRole("heading", { name: "New quote" }).waitFor();
    const description = page.getByPlaceholder("Or add a custom line…");
    const price = page.getByPlaceholder("Price");
    const lines = page.getByRole("textbox", { name: "Description" });
    // Enter adds the line, from the description or from the price.
    const written = [
      ["Washer", "0.335", 3, description],
      ["Board", "10.125", 1, price],
      ["Clip", "0.115", 2, description],
    ];
    for (const [i, [name, each, , enterIn]] of written.entries()) {
      await description.fill(name);
      await price.fill(each);
      await enterIn.press("Enter");
      await lines.nth(i).waitFor();
      assert.equal((await focused(page)).name, "Or add a custom line…");
    }
    // Away from the description, its list of earlier lines closes.
    await page.getByRole("button", { name: "Template" }).focus();
    await page.getByRole("listbox").waitFor({ state: "detached" });
    for (const [i, [, , qty]] of written.entries()) {
      for (let n = 1; n < qty; n++) await page.getByRole("button", { name: "Increase quantity" }).nth(i).click();
    }
    await page.getByLabel("Discount type").selectOption("percent");
    await page.getByLabel("Discount", { exact: true }).fill("12.5");
    await text("(−$1.42)").waitFor();
    assert.equal(await figure("Subtotal").textContent(), "$11.37");
    assert.equal(await figure("Total").textContent(), "$11.94");
    await page.getByRole("button", { name: "Create" }).click();
    await page.getByRole("heading", { name: /^Quote #\d+$/ }).waitFor();
    const id = idInUrl();
    const stored = await invoke("get_document", { id });
    assert.deepEqual([stored.subtotal, stored.discount, stored.tax, stored.total], [11.37, 1.42, 1.99, 11.94]);
    assert.deepEqual(stored.items.map((i) => i.line_total), [1.01, 10.13, 0.23]);

    // The draft reopened, the list and the print view all say the same.
    await go("/quotes");
    await page.getByRole("row", { name: new RegExp(`Quote #${stored.number}`) }).getByText("$11.94").waitFor();
    await go(`/quotes/${id}`);
    await page.getByRole("heading", { name: `Quote #${stored.number}` }).waitFor();
    assert.equal(await figure("Subtotal").textContent(), "$11.37");
    assert.equal(await figure("Total").textContent(), "$11.94");
    await go(`/documents/${id}/print`);
    await text("QUOTE").waitFor();
    await text("$11.94").waitFor();
  });

  it("says Not found. for an address that names no document, and shows one under its own kind", async () => {
    const gone = await invoke("create_document", {
      doc: { kind: "quote", discount: 0, tax_rate: 0, items: [{ product_id: null, description: "Old", kind: "custom", qty: 1, unit_price: 5, taxable: false }] },
    });
    await invoke("delete_document", { id: gone });
    for (const [address, back] of [
      ["/invoices/99999", "All invoices"],
      [`/quotes/${gone}`, "All quotes"],
      ["/documents/99999/print", "Back"],
      [`/documents/${gone}/print`, "Back"],
    ]) {
      await go(address);
      await text("Not found.").waitFor();
      await page.getByRole(back === "Back" ? "button" : "link", { name: back }).waitFor();
      assert.equal(await text("Loading…").count(), 0, address);
    }

    const { number } = await invoke("get_document", { id: ids.invoice });
    await go(`/quotes/${ids.invoice}`);
    await page.waitForURL(new RegExp(`#/invoices/${ids.invoice}$`));
    await page.getByRole("heading", { name: `Invoice #${number}` }).waitFor();
    await page.getByRole("link", { name: "All invoices" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Convert to invoice" }).count(), 0);
  });
});

describe("the printed tax", () => {
  it("names the rate beside the tax and marks the untaxed line, on paper as on screen", async () => {
    const before = (await invoke("app_bootstrap", {})).settings;
    await invoke("save_settings", {
      settings: { ...before, currency_symbol: "£", tax_label: "VAT", tax_rate: 0.2, tax_after_discount: true },
    });
    try {
      await reloadSignedIn(page, OWNER);
      const id = await invoke("create_document", {
        doc: {
          kind: "invoice",
          customer_id: ids.ann,
          discount: 30,
          tax_rate: 0.2,
          items: [
            { product_id: null, description: "Screen replacement", kind: "custom", qty: 1, unit_price: 100, taxable: true },
            { product_id: null, description: "Courier", kind: "custom", qty: 1, unit_price: 50, taxable: false },
          ],
        },
      });
      const stored = await invoke("get_document", { id });
      assert.deepEqual([stored.subtotal, stored.discount, stored.tax, stored.total], [150, 30, 16, 136]);

      // The editor's figure and the print's read alike.
      await go(`/invoices/${id}`);
      await page.getByRole("heading", { name: /^Invoice #/ }).waitFor();
      const editorTax = page.locator("dt", { hasText: /^VAT/ });
      assert.equal(await editorTax.textContent(), "VAT (20%)");
      await go(`/documents/${id}/print`);
      await text("INVOICE").waitFor();
      assert.equal(await page.locator("dt", { hasText: /^VAT/ }).textContent(), "VAT (20%)");
      assert.equal(await page.locator("dt", { hasText: /^VAT/ }).locator("+ dd").textContent(), "£16.00");
      assert.equal(await page.getByRole("row", { name: /Courier/ }).getByText("No VAT").count(), 1);
      assert.equal(await page.getByRole("row", { name: /Screen replacement/ }).getByText("No VAT").count(), 0);
      await shots("print-tax");

      // On paper, at 100 %: the rate and the mark are printed.
      const pdf = join(shotsDir, "print-tax.pdf");
      await page.pdf({ path: pdf, format: "A4" });
      execFileSync("pdftoppm", ["-r", "96", "-png", "-singlefile", pdf, join(shotsDir, "print-tax-paper")]);
      const paper = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
      assert.match(paper, /VAT \(20%\)\s+£16\.00/);
      assert.match(paper, /Courier[^\n]*\n\s*No VAT/);
      assert.doesNotMatch(paper, /Screen replacement[^\n]*\n\s*No VAT/);

      // The shop's rate moves to 17.5 %: the draft keeps naming the rate its tax was worked at,
      // on screen and on paper, and its editor says what saving makes of it.
      await invoke("save_settings", {
        settings: { ...before, currency_symbol: "£", tax_label: "VAT", tax_rate: 0.175, tax_after_discount: true },
      });
      await go("/");
      await reloadSignedIn(page, OWNER);
      await go(`/invoices/${id}`);
      await page.getByRole("heading", { name: /^Invoice #/ }).waitFor();
      const note = page.getByText("Saving applies the new VAT rate, 17.5%: VAT £14.00, total £134.00.", { exact: true });
      await note.waitFor();
      assert.equal(await editorTax.textContent(), "VAT (20%)");
      assert.equal(await editorTax.locator("+ dd").textContent(), "£16.00");
      assert.equal(await page.locator("dt", { hasText: /^Total$/ }).locator("+ dd").textContent(), "£136.00");
      await screenshots(page, shotsDir, "editor-rate-moved", () => note.scrollIntoViewIfNeeded());
      await go(`/documents/${id}/print`);
      await text("INVOICE").waitFor();
      assert.equal(await page.locator("dt", { hasText: /^VAT/ }).textContent(), "VAT (20%)");
      assert.equal(await page.locator("dt", { hasText: /^Total$/ }).locator("+ dd").textContent(), "£136.00");
      // Saving applies the new rate, and the paper then names it.
      await go(`/invoices/${id}`);
      await note.waitFor();
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await page.locator("dt", { hasText: "VAT (17.5%)" }).waitFor();
      assert.equal(await note.count(), 0);
      const saved = await invoke("get_document", { id });
      assert.deepEqual([saved.tax_rate, saved.tax, saved.total], [0.175, 14, 134]);

      // Each unit price with the digits it has: 3 × £0.335 is £1.01 by hand too.
      const screws = await invoke("create_document", {
        doc: {
          kind: "invoice",
          discount: 0,
          tax_rate: 0.175,
          items: [{ product_id: null, description: "Screws M1.4", kind: "custom", qty: 3, unit_price: 0.335, taxable: true }],
        },
      });
      await go(`/documents/${screws}/print`);
      await text("INVOICE").waitFor();
      const unitPdf = join(shotsDir, "print-unit-price.pdf");
      await page.pdf({ path: unitPdf, format: "A4" });
      execFileSync("pdftoppm", ["-r", "96", "-png", "-singlefile", unitPdf, join(shotsDir, "print-unit-price-paper")]);
      const unitPaper = execFileSync("pdftotext", ["-layout", unitPdf, "-"], { encoding: "utf8" });
      assert.match(unitPaper, /Screws M1\.4\s+3\s+£0\.335\s+£1\.01/);
      assert.match(unitPaper, /VAT \(17\.5%\)\s+£0\.18/);
    } finally {
      await invoke("save_settings", { settings: before });
      await go("/");
      await reloadSignedIn(page, OWNER);
    }
  });
});

describe("screens at 100 and 200 %", () => {
  it("shows the list, an invoice, a new quote and the print view", async () => {
    await go("/invoices");
    await page.getByRole("heading", { name: "Invoices" }).waitFor();
    await page.getByText(/^Invoice #/).first().waitFor();
    await shots("list");
    await go(`/invoices/${ids.invoice}`);
    await page.getByRole("heading", { name: /^Invoice #/ }).waitFor();
    await shots("invoice");
    await go("/quotes/new");
    await page.getByRole("heading", { name: "New quote" }).waitFor();
    await shots("new-quote");
    await go(`/documents/${ids.invoice}/print`);
    await text("INVOICE").waitFor();
    await shots("print");
    await go("/");
  });

  it("raised no script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

// Accessibility end to end: the accessibility engine (axe-core) run over every route of the route
// table and over the main dialogs, in the light and the dark theme, failing on any serious or
// critical violation (text contrast included); then what it cannot see, walked by keyboard: the
// page title of each screen, the skip link, a dialog that keeps the focus and gives it back, the
// repair's status list (moving stores nothing, Enter stores one change and the list keeps the
// focus), and where the focus lands after a new repair and after a sale. Screenshots of each
// screen in both themes: artifacts/a11y/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { command, focused, launchChromium, root, shotsFolder, tabTo, watchActivity } from "./browser.mjs";

const shotsDir = shotsFolder("a11y");
const OWNER = "Olivia Owner";
const baseUrl = process.env.TAVREL_URL;
const axeSource = readFileSync(join(root, "node_modules", "axe-core", "axe.min.js"), "utf8");
let browser;
let page;
const scriptErrors = [];
const ids = {};
const call = (cmd, args) => command(page, cmd, args);
const dialog = () => page.getByRole("dialog");

/** The route table's paths and titles, read from the table itself. */
function routeTable() {
  const source = readFileSync(join(root, "ui", "src", "app", "routes.tsx"), "utf8");
  const table = source.slice(source.indexOf("export const screenRoutes"));
  const body = table.slice(0, table.indexOf("\n];"));
  return [...body.matchAll(/\b(?:inLayout|printView)\(\s*"([^"]+)",\s*"([^"]+)"/g)].map((m) => ({ path: m[1], title: m[2] }));
}

// The address that opens a route on a seeded record, by route path; any other is opened as it is.
const addressOf = {
  "/tickets/:id": () => `/tickets/${ids.ticket}`,
  "/customers/:id": () => `/customers/${ids.customer}`,
  "/purchase-orders/:id": () => `/purchase-orders/${ids.order}`,
  "/quotes/:id": () => `/quotes/${ids.quote}`,
  "/invoices/:id": () => `/invoices/${ids.invoice}`,
  "/tickets/:id/print": () => `/tickets/${ids.ticket}/print`,
  "/labels": () => `/labels?type=ticket&id=${ids.ticket}`,
  "/sales/:id/receipt": () => `/sales/${ids.sale}/receipt`,
  "/documents/:id/print": () => `/documents/${ids.invoice}/print`,
  "/purchase-orders/:id/print": () => `/purchase-orders/${ids.order}/print`,
};

// The titles of the screens that name the record they show.
const recordTitles = {
  "/tickets/:id": () => `Repair #${ids.ticketNumber}`,
};

async function seedShop() {
  ids.customer = await call("create_customer", {
    input: { name: "Ann Lee", email: "ann@example.com", phone: "555 0101", address: "1 High Street", notes: "" },
  });
  const asset = await call("create_asset", { input: { customer_id: ids.customer, name: "Pixel 7" } });
  const supplier = await call("create_supplier", { input: { name: "Parts Ltd", phone: "555 0100", email: "parts@example.com" } });
  const product = await call("create_product", {
    input: {
      name: "USB-C charging port", sku: "USBC-1", barcode: "", kind: "part", cost: 8, price: 35, taxable: true,
      track_stock: true, stock_qty: 1, reorder_level: 3, supplier_id: supplier, category: "Spare parts",
    },
  });
  ids.ticket = await call("create_ticket", {
    input: { customer_id: ids.customer, asset_id: asset, priority: "high", reported_fault: "Will not charge." },
  });
  ids.ticketNumber = (await call("get_ticket", { id: ids.ticket })).number;
  // Statuses of every colour for the lists' pills.
  for (const status of ["awaiting_approval", "ready", "cancelled"]) {
    const t = await call("create_ticket", { input: { customer_id: ids.customer, asset_id: asset, priority: "normal" } });
    await call("set_ticket_status", { ticketId: t, statusKey: status });
  }
  await call("add_ticket_note", { ticketId: ids.ticket, note: "Customer asked for a call first." });
  const lines = [{ product_id: product, description: "USB-C charging port", kind: "part", qty: 1, unit_price: 35, taxable: true }];
  ids.sale = await call("create_sale", { sale: { customer_id: ids.customer, items: lines, payments: [] } });
  ids.quote = await call("create_document", { doc: { kind: "quote", customer_id: ids.customer, items: lines } });
  ids.invoice = await call("create_document", { doc: { kind: "invoice", customer_id: ids.customer, items: lines } });
  await call("record_document_payment", { documentId: ids.invoice, method: "card", amount: 10 });
  const declined = await call("create_document", { doc: { kind: "quote", customer_id: ids.customer, items: lines } });
  await call("set_document_status", { id: declined, status: "declined" });
  ids.order = await call("create_purchase_order", {
    po: { supplier_id: supplier, items: [{ product_id: product, description: "USB-C charging port", qty: 10, unit_cost: 8 }] },
  });
  await call("set_purchase_order_status", { id: ids.order, status: "ordered" });
  // A draft's lines are edited in place, with a column of their own for removing one.
  ids.draftOrder = await call("create_purchase_order", {
    po: { supplier_id: supplier, items: [{ product_id: product, description: "USB-C charging port", qty: 4, unit_cost: 8 }] },
  });
}

// Other states of a route's record, checked beside the route table's own addresses.
const moreAddresses = [["a draft purchase order", () => `/purchase-orders/${ids.draftOrder}`]];

/** Signs the owner in from the sign-in screen. */
async function signIn() {
  await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
  await page.getByRole("button", { name: new RegExp(OWNER) }).click();
  await page.locator("main").waitFor();
}

/** The theme as a start of the program applies it, then signed in again. */
async function useTheme(theme) {
  await page.evaluate((t) => localStorage.setItem("tavrel.theme", t), theme);
  await page.goto(`${new URL(page.url()).origin}/#/`);
  await page.reload();
  await signIn();
}

/** Waits until the page's commands have answered, nothing loads and nothing has changed for a moment. */
function settled() {
  return page.waitForFunction(
    () => {
      const w = window;
      const busy = w.__pendingCommands > 0 || document.body.innerText.includes("Loading…");
      return !busy && performance.now() - w.__lastChange > 300;
    },
    null,
    { polling: 50 },
  );
}

/** Opens an address in the running page and waits for it to settle. */
async function open(address) {
  await page.evaluate((a) => {
    window.location.hash = `#${a}`;
  }, address);
  await page.waitForFunction((a) => decodeURI(window.location.hash.slice(1)) === a, address);
  await settled();
}

/**
 * What the engine lets pass but a screen reader stumbles on: an id named by an ARIA reference
 * that nothing in the page has (a closed list named by its combobox), a sidebar landmark
 * without a name, a column header with no text to see.
 */
function pageChecks() {
  const found = [];
  const where = (el) => el.getAttribute("aria-label") || el.id || el.outerHTML.slice(0, 80);
  for (const attr of ["aria-controls", "aria-describedby", "aria-labelledby", "aria-activedescendant", "aria-owns"]) {
    for (const el of document.querySelectorAll(`[${attr}]`)) {
      const missing = el.getAttribute(attr).split(/\s+/).filter((id) => id && !document.getElementById(id));
      if (missing.length) found.push(`${attr} of ${where(el)} names ${missing.join(", ")}, which is not in the page`);
    }
  }
  for (const el of document.querySelectorAll("aside, [role=complementary]")) {
    if (!el.getAttribute("aria-label") && !el.getAttribute("aria-labelledby")) found.push(`the landmark ${el.tagName.toLowerCase()} has no name`);
  }
  // Text drawn in a box of a pixel (sr-only) is heard but not seen.
  const seen = (node) => {
    const box = node.parentElement.getBoundingClientRect();
    return node.textContent.trim() !== "" && box.width > 1 && box.height > 1;
  };
  for (const th of document.querySelectorAll("th")) {
    if (th.closest(".sr-only") || th.getClientRects().length === 0) continue;
    const walker = document.createTreeWalker(th, NodeFilter.SHOW_TEXT);
    let visible = false;
    while (!visible && walker.nextNode()) visible = seen(walker.currentNode);
    if (!visible) found.push(`a column header with no text to see in ${where(th.closest("table"))}`);
  }
  return found;
}

/** The serious and critical violations the engine finds on the page as it is, one line each. */
async function violations() {
  const own = await page.evaluate(pageChecks);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ["violations"],
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"] },
    });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(" ")} — ${n.failureSummary.replace(/\s+/g, " ")}`));
  });
  return [...found, ...own];
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 }, locale: "en-GB" });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  // The engine, and counters of the commands in flight and of the page's last change.
  await page.addInitScript(axeSource);
  await watchActivity(page);
  await page.goto(baseUrl);
  await page.waitForFunction(() => sessionStorage.getItem("tavrel.token") !== null);
  const boot = await call("app_bootstrap");
  await call("save_settings", { settings: { ...boot.settings, shop_name: "Riverside Repairs", setup_complete: true } });
  await call("create_employee", { input: { name: OWNER, role: "owner" } });
  await page.reload();
  await signIn();
  await seedShop();
});

after(async () => {
  await browser?.close();
});

// The main dialogs, each opened from its screen the way a user opens it.
const dialogs = [
  ["new repair", () => `/customers/${ids.customer}`, () => page.getByRole("button", { name: "New repair" }).click()],
  ["choose a customer", "/tickets", () => page.getByRole("button", { name: "New repair" }).click()],
  ["new customer", "/customers", () => page.getByRole("button", { name: "New customer" }).click()],
  ["new product", "/inventory", () => page.getByRole("button", { name: "New product" }).click()],
  ["new booking", "/calendar", () => page.getByRole("button", { name: "New booking" }).click()],
  ["edit repair", () => `/tickets/${ids.ticket}`, () => page.getByRole("button", { name: "Edit", exact: true }).click()],
  ["record payment", () => `/invoices/${ids.invoice}`, () => page.getByRole("button", { name: "Record payment" }).click()],
  ["import", "/settings?section=import", () => page.getByRole("button", { name: "Import customers" }).click()],
  ["delete repair", () => `/tickets/${ids.ticket}`, () => page.getByRole("button", { name: "Delete repair" }).click()],
];

for (const theme of ["light", "dark"]) {
  describe(`the accessibility engine in the ${theme} theme`, () => {
    before(() => useTheme(theme));

    it("finds the route table", () => {
      assert.ok(routeTable().length > 15, "the route table's paths and titles were not found in routes.tsx");
    });

    for (const { path } of routeTable()) {
      it(`finds nothing serious on ${path}`, async () => {
        const address = addressOf[path]?.() ?? path;
        await open(address);
        const name = path === "/" ? "dashboard" : path.slice(1).replaceAll(":", "").replaceAll("/", "-");
        await page.screenshot({ path: join(shotsDir, `${name}-${theme}.png`) });
        const found = await violations();
        assert.deepEqual(found, [], `${address} in the ${theme} theme:\n  ${found.join("\n  ")}`);
      });
    }

    for (const [name, address] of moreAddresses) {
      it(`finds nothing serious on ${name}`, async () => {
        await open(address());
        await page.screenshot({ path: join(shotsDir, `${name.replaceAll(" ", "-")}-${theme}.png`) });
        const found = await violations();
        assert.deepEqual(found, [], `${name} in the ${theme} theme:\n  ${found.join("\n  ")}`);
      });
    }

    for (const [name, where, opener] of dialogs) {
      it(`finds nothing serious in the ${name} dialog`, async () => {
        await open(typeof where === "function" ? where() : where);
        await opener();
        await dialog().waitFor();
        await settled();
        await page.screenshot({ path: join(shotsDir, `dialog-${name.replaceAll(" ", "-")}-${theme}.png`) });
        const found = await violations();
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
        assert.deepEqual(found, [], `the ${name} dialog in the ${theme} theme:\n  ${found.join("\n  ")}`);
      });
    }
  });
}

describe("by keyboard", () => {
  before(() => useTheme("light"));

  it("names each screen in the page title", async () => {
    const wrong = [];
    for (const { path, title } of routeTable()) {
      await open(addressOf[path]?.() ?? path);
      const expected = `${recordTitles[path]?.() ?? title} · Tavrel`;
      const shown = await page.title();
      if (shown !== expected) wrong.push(`${path}: "${shown}", not "${expected}"`);
    }
    await open("/nowhere");
    if ((await page.title()) !== "Page not found · Tavrel") wrong.push(`/nowhere: "${await page.title()}"`);
    assert.deepEqual(wrong, []);
  });

  it("starts every screen's Tab order with Skip to content, which moves the focus to the main area", async () => {
    for (const address of ["/", "/tickets", "/pos", "/settings"]) {
      await open(address);
      // Tab from the very start of the page, as after the page is opened.
      await page.evaluate(() => {
        const start = document.createElement("span");
        start.id = "tab-start";
        start.tabIndex = -1;
        document.body.prepend(start);
        start.focus();
      });
      await page.keyboard.press("Tab");
      await page.evaluate(() => document.getElementById("tab-start")?.remove());
      const first = await focused(page);
      assert.equal(first.name, "Skip to content", `${address}: the first Tab stop`);
      assert.ok(first.ring, `${address}: the skip link shows no focus mark`);
      await page.screenshot({ path: join(shotsDir, `skip-link${address.replaceAll("/", "-")}.png`) });
      await page.keyboard.press("Enter");
      assert.equal(await page.evaluate(() => document.activeElement?.id), "main-content", address);
      // The next stop is inside the main area.
      await page.keyboard.press("Tab");
      assert.ok(await page.evaluate(() => document.querySelector("main")?.contains(document.activeElement)), `${address}: after the skip`);
    }
  });

  it("keeps the focus inside the import dialog both ways and gives it back to its button", async () => {
    await open("/settings?section=import");
    await page.getByRole("button", { name: "Import customers" }).focus();
    await page.keyboard.press("Enter");
    await dialog().getByRole("heading", { name: "Import customers" }).waitFor();
    const inside = () => page.evaluate(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement) === true);
    for (const key of ["Tab", "Shift+Tab"]) {
      const names = [];
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press(key);
        assert.ok(await inside(), `${key} ${i + 1} left the dialog for "${(await focused(page)).name}"`);
        names.push((await focused(page)).name);
      }
      assert.deepEqual(new Set(names), new Set(["Close", "Choose a CSV file"]), `${key} goes round the dialog's two controls`);
    }
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    assert.equal((await focused(page)).name, "Import customers");
  });

  it("stores a repair's status only on Enter, with the focus kept on the list", async () => {
    await open(`/tickets/${ids.ticket}`);
    const events = async () => (await call("get_ticket", { id: ids.ticket })).events.filter((e) => e.kind === "status").length;
    const before = await events();
    const status = page.getByRole("combobox", { name: "Status" });
    // The list says that a choice waits for Enter, to a screen reader always and on screen while it waits.
    const description = await status.evaluate((el) =>
      (el.getAttribute("aria-describedby") ?? "").split(" ").map((id) => document.getElementById(id)?.textContent ?? "").join(" "),
    );
    assert.match(description, /Enter/);
    const waiting = page.getByText("Enter saves, Escape undoes.");
    await status.focus();
    const start = await status.inputValue();
    assert.equal(await waiting.count(), 0);
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    const moved = await status.inputValue();
    assert.notEqual(moved, start);
    await settled();
    assert.ok(await waiting.isVisible(), "nothing on screen says that Enter stores the choice");
    await page.screenshot({ path: join(shotsDir, "status-waiting.png") });
    assert.equal(await events(), before, "moving through the list stored a change");
    assert.equal((await call("get_ticket", { id: ids.ticket })).status_key, start);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("ol li").length > 0);
    await settled();
    assert.equal(await events(), before + 1);
    assert.equal((await call("get_ticket", { id: ids.ticket })).status_key, moved);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Status");
    assert.equal(await waiting.count(), 0);
    await page.screenshot({ path: join(shotsDir, "status-stored.png") });
  });

  it("lands the focus on the new repair's heading after it is made", async () => {
    await open(`/customers/${ids.customer}`);
    await page.getByRole("button", { name: "New repair" }).click();
    await dialog().getByRole("heading", { name: "New repair" }).waitFor();
    await dialog().getByRole("button", { name: "Create repair ticket" }).click();
    const heading = page.getByRole("heading", { level: 1, name: /^Repair #\d+$/ });
    await heading.waitFor();
    await page.waitForFunction(() => /^Repair #\d+$/.test(document.activeElement?.textContent ?? ""));
    assert.match(await page.title(), /^Repair #\d+ · Tavrel$/);
  });

  it("lands the focus on the receipt's New sale after a sale", async () => {
    await open("/pos");
    await page.getByPlaceholder("Description").fill("Screen clean");
    await page.getByPlaceholder("Price").first().fill("5");
    await page.getByRole("button", { name: "Add custom item" }).click();
    await page.getByRole("button", { name: /^Charge / }).click();
    await dialog().getByText("Take payment").waitFor();
    await page.keyboard.press("Enter");
    await page.getByText(/^Receipt #\d+$/).waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === "New sale");
    assert.equal(await page.title(), "Receipt · Tavrel");
  });

  it("raised no script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

// Inventory and purchasing end to end through the browser host, against the real core: a tracked
// product with its opening stock, stock added and counted, a supplier, a purchase order created,
// marked ordered, received in part and then in full (stock up), and its print view; screenshots
// of each screen at 100 % and 200 % in a small and a large window (artifacts/inventory/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, openShop, screenshots, tabTo } from "./browser.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const shotsDir = join(root, "artifacts", "inventory");
mkdirSync(shotsDir, { recursive: true });

const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];

const origin = () => new URL(baseUrl).origin;
const go = (hashPath) => page.goto(`${origin()}/#${hashPath}`);
const text = (t) => page.getByText(t, { exact: true });
const dialog = () => page.getByRole("dialog");

const shots = (name) => screenshots(page, shotsDir, name);

/** The table row that holds the text. */
const row = (t) => page.locator("tbody tr").filter({ hasText: t });

/** Waits until the product's stock cell shows the quantity (the list reloads after each change). */
const stockShows = (name, qty) =>
  page.waitForFunction(
    ([name, qty]) =>
      [...document.querySelectorAll("tbody tr")].some(
        (r) => r.textContent.includes(name) && r.querySelectorAll("td")[3]?.textContent === qty,
      ),
    [name, qty],
  );

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);
  await openShop(page, { shop_name: "Corner Repairs", currency_symbol: "$" });
});

after(async () => {
  await browser?.close();
});

describe("inventory", () => {
  it("creates a tracked product with its opening stock", async () => {
    await go("/inventory");
    await text("No products yet").waitFor();
    await page.getByRole("button", { name: "New product" }).click();
    const d = dialog();
    await d.getByLabel("Name *").fill("USB-C cable");
    await d.getByLabel("SKU").fill("  USBC-1 ");
    await d.getByLabel("Sell price").fill("12.5");
    await d.getByLabel("Cost price").fill("4");
    await d.getByLabel("Opening stock").fill("5");
    await d.getByLabel("Reorder level").fill("2");
    await d.getByLabel("Category").fill("Cables");
    await shots("product-dialog");
    await d.getByRole("button", { name: "Create product" }).click();
    await row("USB-C cable").waitFor();
    assert.deepEqual(
      (await row("USB-C cable").locator("td").allTextContents()).slice(0, 5),
      ["USB-C cableUSBC-1", "Product", "$12.50", "5", "—"],
    );
    // The category picker appears once a product has a category.
    await page.getByLabel("Filter by category").waitFor();
  });

  it("adds stock, refuses a quantity of 0 and books a stock take as its difference", async () => {
    await row("USB-C cable").getByRole("button", { name: "Adjust stock" }).click();
    await text("Current stock: 5").waitFor();
    await page.keyboard.press("Enter");
    await text("Enter a quantity greater than zero.").waitFor();
    await dialog().getByLabel("Quantity").fill("3");
    await dialog().getByRole("button", { name: "Apply" }).click();
    await stockShows("USB-C cable", "8");

    await row("USB-C cable").getByRole("button", { name: "Adjust stock" }).click();
    await dialog().getByLabel("Action").selectOption({ label: "Set exact count (stock take)" });
    await dialog().getByLabel("New count").fill("6");
    await shots("stock-dialog");
    await dialog().getByRole("button", { name: "Apply" }).click();
    await stockShows("USB-C cable", "6");
  });

  it("adds a supplier", async () => {
    await page.getByRole("button", { name: "Suppliers" }).click();
    await dialog().getByText("No suppliers yet.").waitFor();
    await dialog().getByRole("button", { name: "Add supplier" }).click();
    await dialog().getByLabel("Name *").fill("Parts Co");
    await dialog().getByLabel("Phone").fill("555 0101");
    await dialog().locator("form").getByRole("button", { name: "Add supplier" }).click();
    await dialog().getByText("555 0101", { exact: true }).waitFor();
    await shots("suppliers-dialog");
    await page.keyboard.press("Escape");
    await shots("inventory");
  });
});

describe("purchase orders", () => {
  it("creates an order, marks it ordered, receives it partly and then fully", async () => {
    await page.getByRole("button", { name: "Purchase orders" }).click();
    await text("No purchase orders here").waitFor();
    await page.getByRole("button", { name: "New order" }).first().click();
    await page.getByRole("heading", { name: "New purchase order" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Create" }).isDisabled(), true);
    // The product search is a combobox: its list is named by the field, the arrows highlight,
    // Escape closes, and Enter adds the one product found.
    const search = page.getByRole("combobox", { name: "Search products to order" });
    await search.focus();
    await page.keyboard.type("USB");
    const option = page.getByRole("option", { name: /USB-C cable\s*cost \$4\.00/ });
    await option.waitFor();
    assert.equal(await search.getAttribute("aria-expanded"), "true");
    assert.equal(await search.getAttribute("aria-controls"), await page.getByRole("listbox").getAttribute("id"));
    await page.keyboard.press("ArrowDown");
    assert.equal(await search.getAttribute("aria-activedescendant"), await option.getAttribute("id"));
    assert.equal(await option.getAttribute("aria-selected"), "true");
    await page.keyboard.press("Escape");
    assert.equal(await search.getAttribute("aria-expanded"), "false");
    assert.equal(await page.getByRole("listbox").count(), 0);
    await page.keyboard.press("Backspace");
    await page.keyboard.type("B");
    await option.waitFor();
    assert.equal(await search.getAttribute("aria-activedescendant"), null);
    await shots("order-search");
    await page.keyboard.press("Enter");
    const lines = page.getByLabel("Order lines");
    assert.equal(await lines.getByLabel("Description").inputValue(), "USB-C cable");
    assert.equal(await search.inputValue(), "");
    assert.equal(await search.evaluate((el) => el === document.activeElement), true, "the search keeps the focus");

    // The quantity is typed, as the till's cart takes it.
    const qty = page.getByRole("textbox", { name: "Quantity", exact: true });
    assert.equal(await qty.inputValue(), "1");
    await tabTo(page, "Quantity");
    await page.keyboard.type("40");
    await lines.getByText("$160.00", { exact: true }).waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("4");
    await lines.getByText("$16.00", { exact: true }).waitFor();
    await shots("order-typed-quantity");
    await page.getByLabel("Supplier").selectOption({ label: "Parts Co" });
    await page.getByLabel("Expected date").fill("2026-03-09");
    await page.getByLabel("Notes").fill("Leave at the side door\nafter 2pm");
    await shots("order-new");
    await page.getByRole("button", { name: "Create" }).click();
    await page.getByRole("heading", { name: /^PO #\d+/ }).waitFor();
    assert.match(page.url(), /#\/purchase-orders\/\d+$/);
    await text("Draft").waitFor();

    // Booking in records quantities only: while it runs, the draft's lines are not edited.
    assert.equal(await page.getByLabel("Unit cost").count(), 1);
    await page.getByRole("button", { name: "Receive some…" }).click();
    await page.getByLabel("Receive now").waitFor();
    assert.equal(await page.getByLabel("Unit cost").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Remove" }).count(), 0);
    await page.getByRole("row").filter({ hasText: "USB-C cable" }).getByText("$4.00", { exact: true }).waitFor();
    await shots("order-draft-receiving");
    await page.getByRole("button", { name: "Cancel", exact: true }).click();
    await page.getByLabel("Unit cost").waitFor();

    await page.getByRole("button", { name: "Mark as ordered" }).click();
    await text("Ordered").waitFor();
    assert.equal(await page.getByPlaceholder("Search products to order…").count(), 0);

    await page.getByRole("button", { name: "Receive some…" }).click();
    const field = page.getByLabel("Receive now");
    assert.equal(await field.inputValue(), "4");
    // Whole items within what is outstanding, as typed or refused: "-3" never shows as "03", "1e6"
    // never books 6, and Confirm received waits while a quantity is refused.
    for (const typed of ["50", "2.5", "-3", "1e6"]) {
      await field.fill("");
      await field.pressSequentially(typed);
      await field.blur();
      assert.equal(await field.inputValue(), typed);
      assert.equal(await field.getAttribute("aria-invalid"), "true", typed);
      await text("Enter a whole number from 0 to 4.").waitFor();
      assert.equal(await page.getByRole("button", { name: "Confirm received" }).isDisabled(), true, typed);
    }
    await shots("order-receiving-refused");
    await field.fill("1");
    await shots("order-receiving");
    await page.getByRole("button", { name: "Confirm received" }).click();
    await text("Partially received — 3 item(s) still outstanding.").waitFor();
    await text("1/4").waitFor();

    await page.getByRole("button", { name: "Receive all remaining" }).click();
    await text("Received — stock updated.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Cancel order" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Delete" }).count(), 0);
    await shots("order-received");
  });

  it("prints the order", async () => {
    await page.getByRole("button", { name: "Print" }).click();
    await text("PURCHASE ORDER").waitFor();
    await text("Parts Co").waitFor();
    await text("$16.00").first().waitFor();
    await text("Leave at the side door\nafter 2pm").waitFor();
    await shots("order-print");
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: /^PO #\d+/ }).waitFor();
  });

  it("adds the one product found for an Enter pressed before the search answers", async () => {
    // The catalogue's answer is held back, as on a slow machine: the Enter waits for it.
    let held = 0;
    await page.route("**/invoke", async (route) => {
      if (route.request().postData()?.includes('"list_products"')) {
        held++;
        await new Promise((r) => setTimeout(r, 1500));
      }
      await route.continue();
    });
    try {
      await go("/purchase-orders/new");
      const search = page.getByRole("combobox", { name: "Search products to order" });
      await search.focus();
      await page.keyboard.type("USB-C");
      await page.keyboard.press("Enter");
      assert.equal(await page.getByLabel("Order lines").count(), 0, "nothing is added before the answer");
      await page.getByLabel("Order lines").getByLabel("Description").waitFor();
      assert.equal(await page.getByLabel("Order lines").getByLabel("Description").inputValue(), "USB-C cable");
      assert.equal(await search.inputValue(), "");
      assert.ok(held > 0, "the answer was held back");
    } finally {
      await page.unroute("**/invoke");
    }
  });

  it("the stock went up by what was received", async () => {
    await go("/inventory");
    await stockShows("USB-C cable", "10");
    await go("/purchase-orders");
    await row("Parts Co").getByText("Received", { exact: true }).waitFor();
    await shots("orders");
    assert.deepEqual(scriptErrors, []);
  });
});

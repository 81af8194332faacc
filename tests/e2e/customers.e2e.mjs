// End to end through the browser host against the real core and a fresh database: a customer
// made with the form, an item with two custom fields (one of them sensitive), finding the
// customer by name and by phone, merging a duplicate, a field added on the item-types card, and
// screenshots of the customer screens at 100 and 200 % in a small and a large window
// (artifacts/screens/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, postFromPage, signInAs } from "./browser.mjs";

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

/** One command through the endpoint the page uses (for arranging and checking state only). */
async function invoke(cmd, args = {}) {
  const { body } = await postFromPage(page, { cmd, args });
  assert.ok("ok" in body, `${cmd}: ${body.err}`);
  return body.ok;
}

/** A reload returns to the sign-in screen: sign in again. */
async function reloadSignedIn() {
  // The sign-in screen is what matters, not every last resource of the page.
  await page.reload({ waitUntil: "domcontentloaded" });
  await signInAs(page, new RegExp(OWNER));
}

async function searchCustomers(typed) {
  await go("/customers");
  await page.getByRole("heading", { name: "Customers" }).waitFor();
  await page.getByPlaceholder("Search by name, phone, or email…").fill(typed);
  // The answer for this text replaces "Loading…" once typing has paused.
  await page.waitForTimeout(250);
  await text("Loading…").waitFor({ state: "detached" });
  return page.locator(".grid > button").allInnerTexts();
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);

  // A computer shop: its item types carry a sensitive passcode field.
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

describe("customers", () => {
  it("creates a customer with the form and opens their page", async () => {
    await go("/customers");
    await text("No customers yet").waitFor();
    await page.getByRole("button", { name: "New customer" }).click();
    const create = dialog().getByRole("button", { name: "Create customer" });
    assert.equal(await create.isDisabled(), true);
    await page.getByLabel("Name *").fill("Ann Lee");
    await page.getByLabel("Phone").fill("+44 (20) 7946-0958");
    await page.getByLabel("Email").fill("ann@example.com");
    await page.getByLabel("Notes").fill("Prefers texts\nafter 5pm");
    await create.click();

    await page.getByRole("heading", { name: "Ann Lee" }).waitFor();
    ids.ann = Number(new URL(page.url()).hash.split("/").pop());
    assert.ok(ids.ann > 0);
    assert.equal(await page.getByRole("link", { name: "Call" }).getAttribute("href"), "tel:+442079460958");
    assert.equal(await page.getByRole("link", { name: "Text" }).getAttribute("href"), "sms:+442079460958");
    assert.equal(await page.getByRole("link", { name: "Email" }).getAttribute("href"), "mailto:ann@example.com");
    await text("Devices (0)").waitFor();
    await text("No devices yet. Start a repair to add one.").waitFor();
    await text("No repairs yet for this customer.").waitFor();
    await text("No reminders. Add one with the Reminder button.").waitFor();
  });

  it("shows an item with two custom fields, the sensitive one typed masked", async () => {
    const [laptop] = await invoke("list_asset_types");
    const passcode = laptop.fields.find((f) => f.field_type === "sensitive");
    assert.ok(passcode, "the computer shop's laptop type has a sensitive field");
    ids.laptopType = laptop.id;
    await invoke("create_asset", {
      input: {
        customer_id: ids.ann,
        asset_type_id: laptop.id,
        name: "ThinkPad X1",
        fields: { make: "Lenovo", [passcode.key]: "8642" },
      },
    });
    await reloadSignedIn();
    await go(`/customers/${ids.ann}`);
    await text("Devices (1)").waitFor();
    await text(` · ${laptop.label}`).waitFor();
    await text("ThinkPad X1").waitFor();
    const [item] = await invoke("list_customer_assets", { customerId: ids.ann });
    assert.deepEqual(item.fields, { make: "Lenovo", [passcode.key]: "8642" });
    assert.equal(await page.getByText("8642").count(), 0, "a sensitive value never shows on the customer page");
  });

  it("finds the customer by name and by phone typed in another layout", async () => {
    await invoke("create_customer", { input: { name: "Bob Ray", phone: "555 0100", email: "", address: "", notes: "" } });
    assert.deepEqual(await searchCustomers("ann"), ["A\nAnn Lee\n+44 (20) 7946-0958\nann@example.com"]);
    assert.deepEqual(await searchCustomers("020 7946 0958"), []);
    assert.deepEqual((await searchCustomers("2079460958")).length, 1);
    assert.deepEqual(await searchCustomers("(555)-0100"), ["B\nBob Ray\n555 0100"]);
    // Not trimmed: a leading space only matches values that hold it.
    assert.deepEqual(await searchCustomers(" ray"), ["B\nBob Ray\n555 0100"]);
    assert.deepEqual(await searchCustomers(" ann"), []);
    await text("No matching customers").waitFor();
  });

  it("merges a duplicate into the customer, moving its items", async () => {
    const dup = await invoke("create_customer", {
      input: { name: "Ann L. (duplicate)", phone: "", email: "", address: "", notes: "" },
    });
    await invoke("create_asset", { input: { customer_id: dup, asset_type_id: null, name: "Old radio", fields: null } });
    await go(`/customers/${dup}`);
    await page.getByRole("heading", { name: "Ann L. (duplicate)" }).waitFor();
    await text("No contact details.").waitFor();

    // The customer itself is refused as the target.
    await page.getByRole("button", { name: "Merge customer" }).click();
    await dialog().getByPlaceholder("Search customers…").fill("duplicate");
    await dialog().getByRole("button", { name: /Ann L\. \(duplicate\)/ }).click();
    await text("Pick a different customer to merge into.").waitFor();

    await page.getByRole("button", { name: "Merge customer" }).click();
    await dialog().getByPlaceholder("Search customers…").fill("Ann Lee");
    await dialog().getByRole("button", { name: /Ann Lee/ }).click();
    await text("Merge into Ann Lee?").waitFor();
    await text(
      "All of Ann L. (duplicate)'s repairs, devices, sales, invoices, appointments and reminders move to Ann Lee, and this duplicate record is removed. This can't be undone.",
    ).waitFor();
    await page.getByRole("button", { name: "Merge customers" }).click();
    await text("Customers merged").waitFor();
    await page.getByRole("heading", { name: "Ann Lee" }).waitFor();
    await text("Devices (2)").waitFor();
    await text("Old radio").waitFor();
    assert.deepEqual(await searchCustomers("duplicate"), []);
  });

  it("refuses to delete a customer with an open repair and deletes one without", async () => {
    await invoke("create_ticket", { input: { customer_id: ids.ann, title: "Screen", reported_fault: "Cracked" } });
    await go(`/customers/${ids.ann}`);
    await text("Repairs (1)").waitFor();
    await page.getByRole("button", { name: "Delete customer" }).click();
    await text("Delete Ann Lee?").waitFor();
    await dialog().getByRole("button", { name: "Delete customer" }).click();
    await text("This customer has open repairs — close or reassign them first.").waitFor();
    await page.getByRole("heading", { name: "Ann Lee" }).waitFor();

    const bob = (await invoke("list_customers", { query: "Bob" }))[0];
    await go(`/customers/${bob.id}`);
    await page.getByRole("button", { name: "Delete customer" }).click();
    await dialog().getByRole("button", { name: "Delete customer" }).click();
    await text("Customer deleted").waitFor();
    await page.getByRole("heading", { name: "Customers" }).waitFor();
    assert.deepEqual(await searchCustomers("Bob"), []);
  });
});

describe("item-types card", () => {
  it("adds a dropdown field to a type and lists it with the type", async () => {
    await go("/settings?section=item-types");
    const card = page.locator("#item-types");
    await card.getByText("Device types", { exact: true }).waitFor();
    const row = card.locator("li").filter({ hasText: "Laptop / Desktop" });
    await row.getByText("5 fields · used by 1 device", { exact: true }).waitFor();
    await row.getByRole("button", { name: "Edit" }).click();
    await text("Edit device type").waitFor();
    await dialog().getByRole("button", { name: "Add field" }).click();
    await dialog().getByLabel("Field name").fill("  Colour ");
    await dialog().getByLabel("Type").selectOption({ label: "Dropdown" });
    await dialog().getByLabel("Choices (one per line)").fill("Silver\n\n  Space grey");
    await dialog().getByRole("button", { name: "Add field" }).last().click();
    await dialog().locator("li").filter({ hasText: "Colour" }).waitFor();
    await dialog().getByRole("button", { name: "Done" }).click();
    await row.getByText("6 fields · used by 1 device", { exact: true }).waitFor();

    const [laptop] = await invoke("list_asset_types");
    const colour = laptop.fields.find((f) => f.label === "Colour");
    assert.deepEqual(colour, { key: "colour", label: "Colour", field_type: "select", options: ["Silver", "Space grey"], required: false });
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
        page.screenshot({ path: join(shotsDir, `customers-${name}-${w}x${h}-${scale}.png`), animations: "disabled" });

      await searchCustomers("");
      await shot("list");
      await page.getByRole("button", { name: "New customer" }).click();
      await shot("form");
      await page.keyboard.press("Escape");

      await go(`/customers/${ids.ann}`);
      await page.getByRole("heading", { name: "Ann Lee" }).waitFor();
      await text("Repairs (1)").waitFor();
      await shot("detail");
      await page.getByRole("button", { name: "Merge customer" }).click();
      await dialog().getByText("Ann Lee").waitFor();
      await shot("picker");
      await page.keyboard.press("Escape");

      await go("/settings?section=item-types");
      await page.locator("#item-types").getByText("Laptop / Desktop").waitFor();
      await page.waitForTimeout(600);
      await shot("item-types");
      await page.locator("#item-types li").filter({ hasText: "Laptop / Desktop" }).getByRole("button", { name: "Edit" }).click();
      await dialog().getByRole("button", { name: "Edit field" }).first().click();
      await shot("item-type-edit");
      await page.keyboard.press("Escape");
    });
  }

  it("raised no script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

// A restore in the browser host, as the owner does it: a backup made and restored through the
// Backups card, the program restarts, and every open page of it comes back to the sign-in
// screen; after signing in again the shop holds the backup's data.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { command, go, launchChromium, openShop, screenshots, shotsFolder, signInAs } from "./browser.mjs";

const url = process.env.TAVREL_URL;
const signInHeading = "Who’s using Tavrel?";

describe("restoring a backup in the browser host", () => {
  let browser;
  let page;
  let other;
  const errors = [];

  before(async () => {
    assert.ok(url, "TAVREL_URL must name a running browser host (tests/e2e/run sets it)");
    browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.setDefaultTimeout(15000);
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(url);
    await openShop(page, { shop_name: "Restore Test Shop" });
  });

  after(async () => {
    await browser?.close();
  });

  it("restores through the card and every open page lands on sign-in", async () => {
    await command(page, "create_customer", { input: { name: "Kept Customer" } });

    await go(page, "/settings?section=backups");
    await page.getByPlaceholder("Backup passphrase (min 6 characters)").fill("restore-pass-1");
    await page.getByRole("button", { name: "Create backup" }).click();
    await page.getByText("Backup created.").waitFor();
    assert.notEqual(await page.locator("#bk-restore").inputValue(), "");

    // Work after the backup, which the restore takes back.
    await command(page, "create_customer", { input: { name: "Later Customer" } });

    // A second tab of the same host, signed in too, on the customers.
    other = await page.context().newPage();
    other.setDefaultTimeout(15000);
    await other.goto(url);
    await signInAs(other, /Olivia Owner/);
    await go(other, "/customers");
    await other.getByText("Later Customer").waitFor();

    await page.getByLabel("Backup passphrase", { exact: true }).fill("restore-pass-1");
    await page.getByRole("button", { name: "Restore", exact: true }).click();
    await page.getByRole("button", { name: "Restore & restart" }).click();
    await page.getByText("Restoring - the app will now restart.").waitFor();

    // The page that restored reloads by itself once the program is back.
    await page.getByText(signInHeading, { exact: true }).waitFor({ timeout: 30000 });
    const shots = shotsFolder("restore");
    await screenshots(page, shots, "signin-after-restore");

    // The other tab still shows the old screen; its next step finds the sign-in gone and
    // takes it to the sign-in screen instead of an empty list.
    await other.getByRole("link", { name: "Repairs" }).first().click();
    await other.getByText(signInHeading, { exact: true }).waitFor();

    await signInAs(page, /Olivia Owner/);
    // The restored shop's trail ends with the restore: who restored which backup.
    const [restored] = await command(page, "list_audit", { limit: 1 });
    assert.equal(restored.action, "restore_database");
    assert.equal(restored.actor_name, "Olivia Owner");
    assert.match(restored.detail, /tavrel-backup-.*\.db$/);
    await go(page, "/customers");
    await page.getByText("Kept Customer").waitFor();
    assert.equal(await page.getByText("Later Customer").count(), 0);
    // Writes work again after the restart.
    await command(page, "create_customer", { input: { name: "After Restart" } });
    assert.deepEqual(errors, []);
  });
});

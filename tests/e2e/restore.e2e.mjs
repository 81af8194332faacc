// A restore in the browser host, as the owner does it: a backup made and restored through the
// Backups card, the program restarts, and every open page of it comes back to the sign-in
// screen; after signing in again the shop holds the backup's data. And a restore asked while a
// card payment is still waiting for its service: the card says it waits until the core gives up.
// And a backup brought to a new computer: restored in a fresh data folder as the first-run screen
// and the Backups card say.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import {
  command,
  go,
  launchChromium,
  openShop,
  openPage,
  screenshots,
  serve,
  setUpThroughScreens,
  shotsFolder,
  signInAs,
  startCardService,
  stopStarted,
} from "./browser.mjs";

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

    // An older backup under another passphrase is listed, and chosen, when the card opens.
    const older = await command(page, "backup_database", { passphrase: "older-pass-1" });
    await go(page, "/settings?section=backups");
    await page.locator(`#bk-restore option[value="${older}"]`).waitFor({ state: "attached" });
    assert.equal(await page.locator("#bk-restore").inputValue(), older);
    await page.getByPlaceholder("Backup passphrase (min 6 characters)").fill("restore-pass-1");
    await page.getByRole("button", { name: "Create backup" }).click();
    await page.getByText("Backup created.").waitFor();
    // The backup just made is the one chosen, whichever way the list sorts the two.
    const made = (await page.getByText(/^Saved to /).textContent()).replace(/^Saved to /, "");
    assert.notEqual(made, older);
    await page.locator(`#bk-restore option[value="${made}"]`).waitFor({ state: "attached" });
    assert.equal(await page.locator("#bk-restore").inputValue(), made);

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
    assert.equal(restored.detail, made);
    await go(page, "/customers");
    await page.getByText("Kept Customer").waitFor();
    assert.equal(await page.getByText("Later Customer").count(), 0);
    // Writes work again after the restart.
    await command(page, "create_customer", { input: { name: "After Restart" } });
    assert.deepEqual(errors, []);
  });
});

describe("a restore while other work is still being saved", () => {
  const work = mkdtempSync(join(tmpdir(), "tavrel-restore-wait-"));
  const errors = [];
  let card;
  let browser;
  let page;

  before(async () => {
    card = await startCardService(work);
    const host = await serve(join(work, "app"), card.env);
    ({ browser, page } = await openPage(host, errors, { viewport: { width: 1024, height: 700 } }));
    await openShop(page, { shop_name: "Waiting Shop" });
  });

  after(async () => {
    if (card) writeFileSync(card.control, "{}");
    await browser?.close();
    stopStarted();
    rmSync(work, { recursive: true, force: true });
  });

  it("says it waits, takes no second press, and shows the core's refusal when the wait ends", async () => {
    await command(page, "save_payment_config", { config: { enabled: true, secret_key: "sk_test_restore" } });
    await command(page, "backup_database", { passphrase: "restore-pass-1" });
    await go(page, "/settings?section=backups");
    await page.locator("#bk-restore option").nth(1).waitFor({ state: "attached" });

    // A card payment in flight: the service holds its answer, so the payment's write stays open.
    writeFileSync(card.control, JSON.stringify({ hold: true }));
    const checkout = command(page, "create_checkout", { amount: 12, currency: "gbp", description: "Charger", reference: "sale" });
    checkout.catch(() => undefined);
    const asked = () => card.requests().some((r) => r.path.includes("/checkout/sessions"));
    for (let i = 0; i < 600 && !asked(); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(asked(), "the card service was never asked for a checkout");

    await page.getByLabel("Backup passphrase", { exact: true }).fill("restore-pass-1");
    const restore = page.getByRole("button", { name: "Restore", exact: true });
    await restore.click();
    await page.getByRole("button", { name: "Restore & restart" }).click();
    const waiting = page.getByRole("status").filter({ hasText: "Waiting for other work to be saved…" });
    await waiting.waitFor();
    assert.equal(await restore.isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Create backup" }).isDisabled(), true);
    await screenshots(page, shotsFolder("restore"), "waiting-for-other-work");
    // A second press opens no second confirmation.
    await restore.click({ force: true });
    assert.equal(await page.getByRole("button", { name: "Restore & restart" }).count(), 0);

    // The core waits at most its own limit, then refuses; the card shows its text and can try again.
    await page.getByText(/^Other work is still being saved/).waitFor({ timeout: 90000 });
    await waiting.waitFor({ state: "detached" });
    assert.equal(await restore.isDisabled(), false);
    assert.deepEqual(await command(page, "list_audit", { limit: 5 }).then((a) => a.filter((e) => e.action === "restore_database")), []);

    writeFileSync(card.control, "{}");
    await checkout;
    assert.deepEqual(errors, []);
  });
});

describe("a backup brought to a new computer", () => {
  const work = mkdtempSync(join(tmpdir(), "tavrel-restore-elsewhere-"));
  const errors = [];
  let browser;

  after(async () => {
    await browser?.close();
    stopStarted();
    rmSync(work, { recursive: true, force: true });
  });

  it("is restored in a fresh data folder by way of the folder the Backups card names", async () => {
    // The old computer: a shop with a customer, and its backup.
    const oldHost = await serve(join(work, "old"));
    let page;
    ({ browser, page } = await openPage(oldHost, errors, { viewport: { width: 1024, height: 700 } }));
    await openShop(page, { shop_name: "Old Computer Shop" }, "Olivia Owner");
    await command(page, "create_customer", { input: { name: "Moved Customer" } });
    const made = await command(page, "backup_database", { passphrase: "moving-pass-1" });

    // The new computer: a fresh data folder, whose first-run screen says how to bring the shop back.
    const newHost = await serve(join(work, "new"));
    const fresh = await browser.newPage({ viewport: { width: 1024, height: 700 } });
    fresh.setDefaultTimeout(15000);
    fresh.on("pageerror", (e) => errors.push(e.message));
    await fresh.goto(newHost);
    await fresh.getByText("Bringing a shop back from a backup?").waitFor();
    const shots = shotsFolder("restore");
    await screenshots(fresh, shots, "setup-from-a-backup");
    await setUpThroughScreens(fresh, "New Computer Shop", "Nina New");

    // The card names the folder: the backup is put there, as the owner would after Open backups folder.
    await go(fresh, "/settings?section=backups");
    const kept = fresh.getByText(/^Backups are kept in \//);
    await kept.waitFor();
    const folder = (await fresh.locator("#backups [data-selectable]").filter({ hasText: /backups$/ }).textContent()).trim();
    assert.equal(folder, join(work, "new", "backups"));
    assert.match(await kept.textContent(), /put the file in that folder, then refresh the list/);
    assert.equal(await fresh.getByRole("button", { name: "Choose a backup file…" }).count(), 0);
    await fresh.locator("#backups").scrollIntoViewIfNeeded();
    await screenshots(fresh, shots, "backups-card-folder");
    const brought = join(folder, basename(made));
    copyFileSync(made, brought);
    await fresh.getByRole("button", { name: "Refresh backups" }).click();
    await fresh.locator(`#bk-restore option[value="${brought}"]`).waitFor({ state: "attached" });
    await fresh.locator("#bk-restore").selectOption(brought);
    await fresh.getByLabel("Backup passphrase", { exact: true }).fill("moving-pass-1");
    await fresh.getByRole("button", { name: "Restore", exact: true }).click();
    await fresh.getByRole("button", { name: "Restore & restart" }).click();

    // The new computer now holds the old shop: its owner, its name and its customer.
    await fresh.getByText(signInHeading, { exact: true }).waitFor({ timeout: 30000 });
    assert.equal(await fresh.getByRole("button", { name: /Nina New/ }).count(), 0);
    await signInAs(fresh, /Olivia Owner/);
    const boot = await command(fresh, "app_bootstrap");
    assert.equal(boot.settings.shop_name, "Old Computer Shop");
    await go(fresh, "/customers");
    await fresh.getByText("Moved Customer").waitFor();
    assert.deepEqual(errors, []);
  });
});

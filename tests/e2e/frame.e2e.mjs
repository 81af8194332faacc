// End to end through the browser host against the real core and a fresh database: first-run
// set-up (also after an interruption), sign-in with and without a password, wrong password and
// lock-out, per-area access, the Settings sections after a reload, the sign-in log, and
// screenshots of the main screens in both themes (artifacts/screens/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, postFromPage, screenshots, signInAs, signOut, staffRow } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");

const shotsDir = join(root, "artifacts", "screens");
mkdirSync(shotsDir, { recursive: true });

const OWNER = "Olivia Owner";
const TECH = "Tess Tech";
const TECH_PIN = "2468";
const LOCKED_TEXT =
  "Your account is locked after too many failed sign-in attempts. Please ask the Owner to unlock it.";

// tests/e2e/run starts the browser host on a fresh data folder for this file and passes its address.
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];

const origin = () => new URL(baseUrl).origin;
const go = (hashPath) => page.goto(`${origin()}/#${hashPath}`);
// Colour transitions are finished first, so a sidebar entry that was current a moment ago is not
// caught half-faded.
const shot = (name) => page.screenshot({ path: join(shotsDir, `${name}.png`), animations: "disabled" });
const text = (t) => page.getByText(t, { exact: true });

/** One command through the same endpoint the page uses (for arranging state only). */
async function invokeFromPage(cmd, args) {
  return (await postFromPage(page, { cmd, args })).body;
}

async function setTheme(theme) {
  await page.evaluate((t) => localStorage.setItem("tavrel.theme", t), theme);
  await page.reload();
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);
});

after(async () => {
  await browser?.close();
});

describe("start gate and first-run set-up", () => {
  it("an interrupted set-up (settings saved, no owner yet) is offered again and can be finished", async () => {
    await text("Welcome — let’s set up").waitFor();
    await shot("setup-light");
    await setTheme("dark");
    await text("Welcome — let’s set up").waitFor();
    await shot("setup-dark");
    await setTheme("light");

    // The settings are stored as complete, as a set-up that stopped after its first call leaves them.
    const boot = await invokeFromPage("app_bootstrap", {});
    const saved = await invokeFromPage("save_settings", {
      settings: { ...boot.ok.settings, shop_name: "Half Done", setup_complete: true },
    });
    assert.deepEqual(saved, { ok: null });
    await page.reload();
    await text("Welcome — let’s set up").waitFor();
    assert.equal(await page.getByLabel("Shop name").inputValue(), "Half Done");
  });

  it("walks from the first screen to the signed-in dashboard", async () => {
    const next = page.getByRole("button", { name: "Continue" });
    await page.getByLabel("Shop name").fill("   ");
    assert.equal(await next.isDisabled(), true, "a blank shop name cannot continue");
    await page.getByLabel("Shop name").fill("Corner Repairs");
    // A rate with a fraction of a percent reads as it is stored.
    await page.getByLabel("Country").selectOption({ label: "Barbados" });
    await text("Sets your currency (BBD) and VAT rate (17.5%). You can change these anytime in Settings.").waitFor();
    await screenshots(page, shotsDir, "setup-country-rate");
    await page.getByLabel("Country").selectOption({ label: "United Kingdom" });
    await text("Sets your currency (GBP) and VAT rate (20%). You can change these anytime in Settings.").waitFor();
    await next.click();

    await text("Step 2 of 3: Your trade").waitFor();
    assert.equal(await page.getByRole("button", { name: /Other \/ General/ }).getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: /Computer \/ Phone/ }).click();
    await next.click();

    const finish = page.getByRole("button", { name: "Finish setup" });
    assert.equal(await finish.isDisabled(), true);
    await page.getByLabel("Your name").fill(`  ${OWNER}  `);
    await finish.click();

    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    await text("Today at a glance").waitFor();
    await text(OWNER).waitFor(); // top bar, trimmed
    await text("Corner Repairs").waitFor(); // sidebar
    await text("£0.00").waitFor(); // the chosen country's currency on the sales tile
  });
});

describe("staff, sign-in and access", () => {
  it("an owner adds a technician with a password and takes away the repairs area", async () => {
    await go("/settings?section=staff");
    await page.locator("#staff").getByRole("button", { name: "Add", exact: true }).first().click();
    await page.getByPlaceholder("Name").fill(TECH);
    await page.getByPlaceholder("Password (optional — leave blank for no sign-in password)").fill(TECH_PIN);
    await page.locator("#staff form").getByRole("button", { name: "Add" }).click();
    await staffRow(page, TECH).waitFor();

    await staffRow(page, TECH).getByRole("button", { name: /Permissions/ }).click();
    const repairs = page.getByRole("checkbox", { name: "Repairs" });
    assert.equal(await repairs.isChecked(), true);
    await repairs.click();
    // The box follows the stored value once the list is read again.
    await page.waitForFunction(() => {
      const box = [...document.querySelectorAll("label")].find((l) => l.textContent === "Repairs")?.querySelector("input");
      return box && !box.checked;
    });
    await shot("settings-staff-light");
  });

  it("signs in with a password; a wrong one is refused under the field", async () => {
    await signOut(page);
    await shot("signin-light");
    await page.getByRole("button", { name: new RegExp(TECH) }).click();
    await page.getByRole("heading", { name: TECH }).waitFor();
    const signIn = page.getByRole("button", { name: "Sign in" });
    assert.equal(await signIn.isDisabled(), true);

    await page.getByPlaceholder("Password").fill("1111");
    await page.keyboard.press("Enter");
    await text("Incorrect password.").waitFor();
    await page.getByPlaceholder("Password").fill("11112");
    assert.equal(await text("Incorrect password.").count(), 0, "typing clears the error");

    await page.getByPlaceholder("Password").fill(TECH_PIN);
    await signIn.click();
    // The address outlives sign-out, so the technician lands where the owner left off.
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await staffRow(page, OWNER).waitFor();
    // Someone who is not an owner sees the staff list without its controls and no backups card.
    assert.equal(await page.locator("#backups").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Delete user" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Change photo" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: /Permissions/ }).count(), 0);
  });

  it("a technician without the repairs area gets the no-access view, also for the sign-in log", async () => {
    const nav = page.locator("aside");
    assert.equal(await nav.getByRole("link", { name: "Repairs" }).count(), 0);
    assert.equal(await nav.getByRole("link", { name: "Logging" }).count(), 0);
    for (const path of ["/tickets", "/tickets/7", "/logging"]) {
      await go(path);
      await text("No access to this area").waitFor();
      await text("Ask the owner to grant you access in Settings → Staff.").waitFor();
    }
    await go("/");
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  });

  it("repeated wrong passwords lock a non-owner out", async () => {
    await signOut(page);
    await page.getByRole("button", { name: new RegExp(TECH) }).click();
    const field = page.getByPlaceholder("Password");
    const shown = [];
    for (let i = 0; i < 5; i++) {
      await field.fill(`wrong${i}`);
      await page.keyboard.press("Enter");
      const error = page.getByRole("alert");
      await error.waitFor();
      shown.push(await error.textContent());
    }
    assert.deepEqual(shown.slice(0, 4), Array(4).fill("Incorrect password."));
    assert.equal(shown[4], LOCKED_TEXT);
    await field.fill(TECH_PIN);
    await page.keyboard.press("Enter");
    await page.getByRole("alert").filter({ hasText: LOCKED_TEXT }).waitFor();
  });

  it("the owner sees every attempt in the sign-in log and unlocks the technician", async () => {
    await page.getByRole("button", { name: "Choose a different user" }).click();
    await signInAs(page, new RegExp(OWNER));
    await go("/logging");
    await page.getByRole("heading", { name: "Logging" }).waitFor();
    const table = page.locator("table");
    await table.waitFor();
    for (const outcome of ["Signed in", "Wrong password", "Locked out"]) {
      assert.ok((await table.getByText(outcome, { exact: true }).count()) > 0, outcome);
    }
    await shot("logging-light");

    await go("/settings?section=staff");
    await staffRow(page, TECH).getByText("Locked", { exact: true }).waitFor();
    await staffRow(page, TECH).getByRole("button", { name: "Unlock" }).click();
    await page.waitForFunction(
      (name) =>
        ![...document.querySelectorAll('[data-testid^="staff-row-"]')].some(
          (r) => r.textContent.includes(name) && r.textContent.includes("Locked"),
        ),
      TECH,
    );
  });
});

describe("settings sections", () => {
  it("shop details are saved and still there after a reload", async () => {
    await go("/settings?section=shop-details");
    await page.getByLabel("Shop name").fill("Corner Repairs Ltd");
    await page.getByLabel("Tax rate (%)").fill("17.5");
    await page.getByLabel("Phone").fill("01234 567890");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.getByRole("status").filter({ hasText: "Saved" }).first().waitFor();
    await page.locator("aside").getByText("Corner Repairs Ltd").waitFor();

    await page.reload();
    await signInAs(page, new RegExp(OWNER));
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    assert.equal(await page.getByLabel("Shop name").inputValue(), "Corner Repairs Ltd");
    assert.equal(await page.getByLabel("Tax rate (%)").inputValue(), "17.5");
    assert.equal(await page.getByLabel("Phone").inputValue(), "01234 567890");
    const boot = await invokeFromPage("app_bootstrap", {});
    assert.equal(boot.ok.settings.tax_rate, 0.175);
  });

  it("a backup is created, its path shown and the file listed for restoring", async () => {
    await go("/settings?section=backups");
    const pass = page.getByPlaceholder("Backup passphrase (min 6 characters)");
    await pass.fill("12345");
    await page.getByRole("button", { name: "Create backup" }).click();
    await text("Choose a passphrase of at least 6 characters.").waitFor();

    await pass.fill("backup-pass-1");
    await page.getByRole("button", { name: "Create backup" }).click();
    await text("Backup created.").waitFor();
    const saved = await page.getByText(/^Saved to /).textContent();
    const file = /tavrel-backup-[\d-]+_\d{6}\.db$/.exec(saved)?.[0];
    assert.ok(file, saved);
    assert.equal(await pass.inputValue(), "");
    const options = await page.locator("#bk-restore option").allTextContents();
    assert.ok(options.some((o) => o.startsWith(`${file} (`)), options.join(", "));
    assert.notEqual(await page.locator("#bk-restore").inputValue(), "");

    await page.getByRole("button", { name: "View activity log" }).click();
    await page.locator("#backups table").getByText("Created backup").first().waitFor();
  });

  it("signature terms show the built-in texts, and edited ones are saved and loaded again", async () => {
    await go("/settings?section=signatures");
    const intake = page.getByLabel("Drop-off (intake) terms");
    const pickup = page.getByLabel("Collection (pickup) terms");
    await intake.waitFor();
    assert.match(await intake.inputValue(), /^I authorise \{shop\} to carry out the repair described above\./);
    assert.equal(
      await pickup.inputValue(),
      "I confirm I have collected my device from {shop} and am satisfied with the repair carried out.",
    );
    // The address of the search entry scrolls the card to the top of the main area.
    await page.waitForFunction(() => {
      const below = document.getElementById("signatures").getBoundingClientRect().top - document.querySelector("main").getBoundingClientRect().top;
      return below >= 0 && below < 120;
    });

    await intake.fill("{shop} may repair this.\nSecond line.");
    await pickup.fill("");
    const save = page.getByRole("button", { name: "Save terms" });
    await save.click();
    await page.locator("#signatures").getByRole("button", { name: "Saved" }).waitFor();
    // An edit takes the tick away again.
    await pickup.fill("Collected from {shop}.");
    await save.waitFor();
    await save.click();
    await page.locator("#signatures").getByRole("button", { name: "Saved" }).waitFor();

    assert.deepEqual((await invokeFromPage("get_signature_terms", {})).ok, {
      intake: "{shop} may repair this.\nSecond line.",
      pickup: "Collected from {shop}.",
    });
    await page.reload();
    await signInAs(page, new RegExp(OWNER));
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    assert.equal(await intake.inputValue(), "{shop} may repair this.\nSecond line.");
    assert.equal(await pickup.inputValue(), "Collected from {shop}.");
  });

  it("theme and display size are kept after a reload", async () => {
    await go("/settings?section=appearance");
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    await page.getByRole("button", { name: "Larger" }).click();
    await page.getByRole("button", { name: "Larger" }).click();
    await text("120%").waitFor();

    await page.reload();
    await text("Who’s using Tavrel?").waitFor();
    const applied = await page.evaluate(() => ({
      dark: document.documentElement.classList.contains("dark"),
      zoom: document.documentElement.style.zoom,
    }));
    assert.deepEqual(applied, { dark: true, zoom: "1.2" });
    await signInAs(page, new RegExp(OWNER));
    await text("120%").waitFor();
    assert.equal(await page.getByRole("button", { name: "Dark", exact: true }).getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: "Reset" }).click();
    await text("100%").waitFor();
  });
});

describe("the frame at 200% display scale in a small window", () => {
  it("fits the window: every entry reachable, one-line name, usable search, drop-down within the window", async () => {
    await page.evaluate(() => localStorage.setItem("tavrel.scale", "200"));
    await page.reload();
    await signInAs(page, new RegExp(OWNER));
    await go("/");
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    await shot("dashboard-200");

    const frame = await page.evaluate(() => ({
      shellBottom: Math.round(document.querySelector(".app-shell").getBoundingClientRect().bottom),
      windowHeight: innerHeight,
      pageScroll: document.scrollingElement.scrollHeight,
    }));
    assert.equal(frame.shellBottom, frame.windowHeight, "the frame reaches the window's bottom");
    assert.equal(frame.pageScroll, frame.windowHeight, "the window itself does not scroll");

    // The entries do not all fit; the pointer's wheel brings the last one into view.
    const logging = page.locator("aside").getByRole("link", { name: "Logging" });
    const inWindow = () => logging.evaluate((a) => a.getBoundingClientRect().bottom <= innerHeight);
    assert.equal(await inWindow(), false);
    await page.locator("aside nav").hover();
    await page.mouse.wheel(0, 2000);
    await page.waitForFunction(() => {
      const a = [...document.querySelectorAll("aside a")].find((l) => l.textContent === "Logging");
      return a.getBoundingClientRect().bottom <= innerHeight;
    });
    await logging.click();
    await page.getByRole("heading", { name: "Logging" }).waitFor();

    const bar = await page.evaluate(() => {
      const top = document.querySelector(".app-topbar");
      const name = [...top.querySelectorAll("span")].find((e) => e.textContent.includes("Olivia"));
      const avatar = name.previousElementSibling;
      return {
        nameHeight: name.getBoundingClientRect().height,
        avatarHeight: avatar.getBoundingClientRect().height,
        searchWidth: top.querySelector("input").getBoundingClientRect().width,
        zoom: Number(document.documentElement.style.zoom),
      };
    });
    assert.equal(bar.zoom, 2);
    assert.ok(bar.nameHeight < bar.avatarHeight, `the name wrapped: ${bar.nameHeight}px high`);
    assert.ok(bar.searchWidth >= 160 * bar.zoom - 1, `the search box shrank to ${bar.searchWidth}px`);

    // The drop-down's cap is 70% of the window, not 70% of the zoomed page.
    await page.getByRole("combobox", { name: "Search" }).fill("e");
    const list = page.getByRole("listbox");
    await list.waitFor();
    const cap = await list.evaluate((l) => parseFloat(getComputedStyle(l).maxHeight) * 2);
    assert.ok(Math.abs(cap - 0.7 * 800) < 2, `drop-down cap ${cap}px in an 800px window`);
    await page.keyboard.press("Escape");

    await page.evaluate(() => localStorage.setItem("tavrel.scale", "100"));
    await page.reload();
  });
});

describe("printing a screen inside the layout", () => {
  it("prints the whole screen from the page edge, without the sidebar and the top bar", async () => {
    await text("Who’s using Tavrel?").waitFor();
    await signInAs(page, new RegExp(OWNER));
    await go("/settings");
    await page.locator("#backups").waitFor();
    await page.emulateMedia({ media: "print" });
    try {
      const printed = await page.evaluate(() => {
        const main = document.querySelector("main");
        return {
          shell: Math.round(document.querySelector(".app-shell").getBoundingClientRect().height),
          content: main.scrollHeight,
          window: innerHeight,
          aside: getComputedStyle(document.querySelector("aside")).display,
          topbar: getComputedStyle(document.querySelector(".app-topbar")).display,
          padding: getComputedStyle(main).paddingTop,
        };
      });
      assert.ok(printed.content > printed.window, "the settings screen is longer than the window");
      assert.equal(printed.shell, printed.content, "the frame grows to the whole screen");
      assert.deepEqual([printed.aside, printed.topbar, printed.padding], ["none", "none", "0px"]);
    } finally {
      await page.emulateMedia({ media: "screen" });
    }
    await signOut(page);
  });
});

describe("screenshots of the main screens", () => {
  it("in both themes", async () => {
    for (const theme of ["light", "dark"]) {
      await setTheme(theme);
      await text("Who’s using Tavrel?").waitFor();
      await shot(`signin-${theme}`);
      await signInAs(page, new RegExp(OWNER));
      await go("/");
      await page.getByRole("heading", { name: "Dashboard" }).waitFor();
      await shot(`dashboard-${theme}`);
      for (const [name, path, anchor] of [
        ["settings", "/settings", "updates"],
        ["settings-shop", "/settings?section=tax", "tax"],
        ["settings-staff", "/settings?section=staff", "staff"],
        ["settings-backups", "/settings?section=backups", "backups"],
      ]) {
        await go(path);
        await page.locator(`#${anchor}`).waitFor();
        await page.waitForTimeout(700); // the smooth scroll to the section
        await shot(`${name}-${theme}`);
      }
      await go("/logging");
      await page.locator("table").waitFor();
      await shot(`logging-${theme}`);
      await page.getByRole("combobox", { name: "Search" }).fill("set");
      await page.getByRole("listbox").waitFor();
      await shot(`search-${theme}`);
      await page.keyboard.press("Escape");
      await signOut(page);
    }
  });
});

describe("the whole run", () => {
  it("raised no uncaught script error, also where later commands are still missing", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

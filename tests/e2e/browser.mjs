// Shared by the end-to-end test files: Debian's Chromium started headless through
// playwright-core, with the flags this closed network needs.
import { writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(join(root, "package.json"));
const { chromium } = require("playwright-core");

export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

/**
 * POSTs to the browser host from inside the page, as the page's own client does: with the token
 * the tab keeps in sessionStorage as the bearer. `body` is sent as it is (text); `cmd` and `args`
 * are sent as a command otherwise. Answers the status and the parsed JSON answer.
 */
export function postFromPage(page, { path = "/invoke", cmd, args = {}, body, token = true } = {}) {
  return page.evaluate(
    async ([path, text, token]) => {
      const kept = sessionStorage.getItem("tavrel.token");
      const headers = { "Content-Type": "application/json" };
      if (token && kept) headers.Authorization = `Bearer ${kept}`;
      const r = await fetch(path, { method: "POST", headers, body: text });
      return { status: r.status, body: await r.json() };
    },
    [path, body ?? JSON.stringify({ cmd, args }), token],
  );
}

/** Signs in from the sign-in screen as the employee whose button's name matches `name` (a text or a pattern). */
export async function signInAs(page, name, password) {
  await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
  await page.getByRole("button", { name }).click();
  if (password !== undefined) {
    await page.getByPlaceholder("Password").fill(password);
    await page.keyboard.press("Enter");
  }
  await page.getByRole("button", { name: "Sign out" }).waitFor();
}

export async function signOut(page) {
  await page.getByRole("button", { name: "Sign out" }).click();
  await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
}

/** The Staff card's row of one employee. */
export function staffRow(page, name) {
  return page.locator('[data-testid^="staff-row-"]').filter({ hasText: name });
}

/**
 * Finishes the first-run set-up through commands (the shop settings with `settings` over the
 * defaults, an owner without a password) and signs that owner in. The page must be open on the
 * browser host.
 */
export async function openShop(page, settings = {}, owner = "Olivia Owner") {
  await page.waitForFunction(() => sessionStorage.getItem("tavrel.token") !== null);
  const call = async (cmd, args) => (await postFromPage(page, { cmd, args })).body;
  const boot = await call("app_bootstrap", {});
  const saved = await call("save_settings", { settings: { ...boot.ok.settings, ...settings, setup_complete: true } });
  if (saved.err !== undefined) throw new Error(saved.err);
  const made = await call("create_employee", { input: { name: owner, role: "owner" } });
  if (made.err !== undefined) throw new Error(made.err);
  await page.reload();
  await signInAs(page, new RegExp(owner));
}

/**
 * Pictures of the page as it is, in a 1024×700 and a 1600×1000 window, each at 100 % and 200 %
 * display scale: `{dir}/{name}-{small|large}-{1|2}x.png`. The page keeps its own size after.
 */
export async function screenshots(page, dir, name) {
  const cdp = await page.context().newCDPSession(page);
  try {
    for (const [label, width, height] of [
      ["small", 1024, 700],
      ["large", 1600, 1000],
    ]) {
      for (const scale of [1, 2]) {
        await cdp.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: scale, mobile: false });
        // Two frames for the layout to follow the new size before the picture is taken.
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const { data } = await cdp.send("Page.captureScreenshot", { format: "png" });
        writeFileSync(join(dir, `${name}-${label}-${scale}x.png`), Buffer.from(data, "base64"));
      }
    }
  } finally {
    await cdp.send("Emulation.clearDeviceMetricsOverride");
    await cdp.detach();
  }
}

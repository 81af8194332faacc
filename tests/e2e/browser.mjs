// Shared by the end-to-end test files: Debian's Chromium started headless through
// playwright-core, with the flags this closed network needs.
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

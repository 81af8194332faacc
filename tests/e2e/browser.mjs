// Shared by the end-to-end test files: Debian's Chromium started headless through
// playwright-core, with the flags this closed network needs.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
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
 * Chromium with one page open at `url`, waiting 10 s at most for each step; the page's script
 * errors are added to `errors`. `options` go to the page (a `viewport`, `acceptDownloads`).
 */
export async function openPage(url, errors, options = {}) {
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, ...options });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  return { browser, page };
}

/** A local calendar day as "YYYY-MM-DD". */
export function dayKey(d) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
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
 * display scale: `{dir}/{name}-{small|large}-{1|2}x.png`, `prepare` (when given) run at each size
 * before its picture. The page keeps its own size after.
 */
export async function screenshots(page, dir, name, prepare) {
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
        // What the picture is of, brought into view at this size.
        if (prepare) await prepare();
        const { data } = await cdp.send("Page.captureScreenshot", { format: "png" });
        writeFileSync(join(dir, `${name}-${label}-${scale}x.png`), Buffer.from(data, "base64"));
      }
    }
  } finally {
    await cdp.send("Emulation.clearDeviceMetricsOverride");
    await cdp.detach();
  }
}

/** The folder artifacts/{name} for a file's screenshots, made when missing. */
export function shotsFolder(name) {
  const dir = join(root, "artifacts", name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Opens a route of the program the page is on, by its hash path ("/reports"). */
export function go(page, hashPath) {
  return page.goto(`${new URL(page.url()).origin}/#${hashPath}`);
}

/** The element whose whole text is `t`. */
export function exactText(page, t) {
  return page.getByText(t, { exact: true });
}

/** One command through the endpoint the page uses, for arranging and checking state: its answer, or a thrown error. */
export async function command(page, cmd, args = {}) {
  const { body } = await postFromPage(page, { cmd, args });
  if (body.err !== undefined) throw new Error(`${cmd}: ${body.err}`);
  return body.ok;
}

/** Reloads the page, which returns to the sign-in screen, and signs `name` in again. */
export async function reloadSignedIn(page, name) {
  await page.reload({ waitUntil: "domcontentloaded" });
  await signInAs(page, new RegExp(name));
}

/** The first-run set-up through its screens: a shop of the computer and phone trade and its owner. */
export async function setUpThroughScreens(page, shopName, owner) {
  await exactText(page, "Welcome — let’s set up").waitFor();
  await page.getByLabel("Shop name").fill(shopName);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("button", { name: /Computer \/ Phone/ }).click();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Your name").fill(owner);
  await page.getByRole("button", { name: "Finish setup" }).click();
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
}

const started = [];

/**
 * Starts a program (a loopback peer, or a browser host of the file's own) and answers the first
 * capture of `pattern` in a line of its standard output. `stopStarted` ends them all.
 */
export function startAndRead(cmd, args, env, pattern) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  started.push(child);
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  return new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`${cmd} printed no ${pattern}: ${errors}`)), 20000);
    createInterface({ input: child.stdout }).on("line", (line) => {
      const m = pattern.exec(line);
      if (m) {
        clearTimeout(timer);
        done(m[1]);
      }
    });
    child.on("exit", (code) => fail(new Error(`${cmd} stopped (${code}): ${errors}`)));
  });
}

export function stopStarted() {
  for (const child of started.splice(0)) child.kill("SIGTERM");
}

/**
 * The loopback card-service fake (tests/peers/card_service.py) with its record and control files in
 * `folder`: `env` points a browser host at it, `requests()` reads what it was asked in order, and
 * `paid(...ids)` makes those sessions read as paid (and no others).
 */
export async function startCardService(folder) {
  const control = join(folder, "card-control.json");
  const record = join(folder, "card-record.jsonl");
  writeFileSync(control, "{}");
  writeFileSync(record, "");
  const port = await startAndRead(
    "/usr/bin/python3",
    [join(root, "tests", "peers", "card_service.py"), "--record", record, "--control", control],
    {},
    /^LISTENING (\d+)$/,
  );
  const requests = () =>
    readFileSync(record, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  const paid = (...ids) =>
    writeFileSync(control, JSON.stringify({ sessions: Object.fromEntries(ids.map((id) => [id, { payment_status: "paid", status: "complete" }])) }));
  return { env: { TAVREL_CARD_API_BASE: `http://127.0.0.1:${port}/v1` }, control, requests, paid };
}

/** A browser host on a data folder of its own, with `env` added (an outside service's address): its address. */
export function serve(dataDir, env = {}) {
  const bin = process.env.TAVREL_BIN ?? join(root, "build", "tavrel");
  return startAndRead(bin, ["--serve", "--port", "0"], { TAVREL_DATA_DIR: dataDir, ...env }, /^Tavrel is serving at (http:\S+)$/);
}

/** What a keyboard user sees of the focused element: its name, and whether a focus mark is drawn. */
export function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { name: "", ring: false, tag: "" };
    const label = el.getAttribute("aria-label") || (el.labels && el.labels[0]?.textContent) || el.getAttribute("placeholder") || el.textContent || "";
    const css = getComputedStyle(el);
    const outline = css.outlineStyle !== "none" && parseFloat(css.outlineWidth) > 0;
    const shadow = css.boxShadow !== "none" && css.boxShadow !== "";
    return { name: label.trim().replace(/\s+/g, " "), ring: outline || shadow, tag: el.tagName.toLowerCase() };
  });
}

/**
 * Presses Tab (or Shift+Tab with `back`) until the focused element's name matches `name`, at most
 * `limit` times, and fails when it is never reached or is reached without a visible focus mark.
 */
export async function tabTo(page, name, { back = false, limit = 80 } = {}) {
  const wanted = typeof name === "string" ? (n) => n === name : (n) => name.test(n);
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    const now = await focused(page);
    if (wanted(now.name)) {
      if (!now.ring) throw new Error(`"${now.name}" has the focus but shows no focus mark`);
      return now;
    }
    seen.push(now.name);
  }
  throw new Error(`Tab never reached ${name}; passed: ${seen.join(" | ")}`);
}

// Counts the page's commands in flight (window.__pendingCommands) and notes the time of its last
// change (window.__lastChange), so that a screen is measured once its rows are in and drawn.
export function watchActivity(page) {
  return page.addInitScript(() => {
    const w = window;
    const fetch = w.fetch.bind(w);
    w.__pendingCommands = 0;
    w.__lastChange = performance.now();
    const changed = () => {
      w.__lastChange = performance.now();
    };
    w.fetch = async (input, init) => {
      const counted = String(input?.url ?? input).includes("/invoke");
      if (counted) w.__pendingCommands++;
      changed();
      try {
        return await fetch(input, init);
      } finally {
        if (counted) w.__pendingCommands--;
        changed();
      }
    };
    new MutationObserver(changed).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    w.addEventListener("hashchange", changed);
  });
}

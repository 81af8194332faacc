// The browser half of scripts/measure-startup: Debian's Chromium through playwright-core, driven
// by one JSON object a line on standard input, answering one JSON object a line on standard
// output. The Python side starts and times the program; this side only opens its pages.
//   {"fresh": true}                    a new browser context with an empty page; {"fresh": true}
//   {"open": URL}                      that page (a fresh one when there is none) opens the
//                                      browser host's address; {"opened": true} once it has loaded
//   {"signIn": NAME}                   signs in as that employee (no password) and waits for the
//                                      dashboard; answers {"at": "/"}
//   {"go": PATH}                       opens the screen at that hash path and waits until its
//                                      commands have answered; answers {"at": PATH}
//   {"shot": FILE}                     a screenshot of the page; answers {"shot": FILE}
//   {"close": true}                    closes the context; answers {"closed": true}
// Errors answer {"error": TEXT}. The browser starts before the first line is read: {"ready": true}.
import { createInterface } from "node:readline";
import { launchChromium, signInAs } from "../tests/e2e/browser.mjs";

// A screen counts as shown when no command has been in flight for this long.
const QUIET_MS = 500;
const TIMEOUT_MS = 60_000;

const browser = await launchChromium();
let context = null;
let page = null;
let inFlight = 0;
let lastActivity = Date.now();
const scriptErrors = [];

const say = (obj) => process.stdout.write(`${JSON.stringify(obj)}\n`);

async function quiet() {
  const until = Date.now() + TIMEOUT_MS;
  for (;;) {
    if (inFlight === 0 && Date.now() - lastActivity >= QUIET_MS) return;
    if (Date.now() > until) throw new Error(`commands still running after ${TIMEOUT_MS} ms`);
    await new Promise((done) => setTimeout(done, 25));
  }
}

// Two frames after the commands have answered, the screen has drawn their results.
const painted = () =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// A new context with an empty page, made before the program starts so that the time to the
// first render is not the browser's own start of a tab.
async function fresh() {
  if (context) await context.close();
  context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  inFlight = 0;
  const counted = (r) => r.method() === "POST" && new URL(r.url()).pathname === "/invoke";
  page.on("request", (r) => {
    if (counted(r)) {
      inFlight += 1;
      lastActivity = Date.now();
    }
  });
  const done = (r) => {
    if (counted(r)) {
      inFlight = Math.max(0, inFlight - 1);
      lastActivity = Date.now();
    }
  };
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  page.on("pageerror", (e) => scriptErrors.push(String(e)));
  await page.goto("about:blank");
}

async function handle(msg) {
  if (msg.fresh !== undefined) {
    await fresh();
    return { fresh: true };
  }
  if (msg.open !== undefined) {
    if (!page) await fresh();
    await page.goto(msg.open, { waitUntil: "load", timeout: TIMEOUT_MS });
    return { opened: true };
  }
  if (msg.signIn !== undefined) {
    await signInAs(page, new RegExp(msg.signIn));
    await page.getByText("Today at a glance", { exact: true }).waitFor({ timeout: TIMEOUT_MS });
    await quiet();
    await painted();
    return { at: "/" };
  }
  if (msg.go !== undefined) {
    await page.evaluate((path) => {
      window.location.hash = `#${path}`;
    }, msg.go);
    // The route change starts the screen's commands (and, the first time, the load of its script).
    lastActivity = Date.now();
    await page.waitForLoadState("load");
    await quiet();
    await painted();
    if (scriptErrors.length > 0) throw new Error(`script error on ${msg.go}: ${scriptErrors.join("; ")}`);
    return { at: msg.go };
  }
  if (msg.shot !== undefined) {
    await page.screenshot({ path: msg.shot });
    return { shot: msg.shot };
  }
  if (msg.close !== undefined) {
    if (context) await context.close();
    context = null;
    page = null;
    return { closed: true };
  }
  throw new Error(`unknown request ${JSON.stringify(msg)}`);
}

say({ ready: true });
const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (line.trim() === "") continue;
  try {
    say(await handle(JSON.parse(line)));
  } catch (e) {
    say({ error: String(e && e.message ? e.message : e) });
  }
}
await browser.close();

// The window on a system that names no language the C library can use (started with LANG=C, or
// with LANG naming a locale that isn't installed, and no LC_ALL or LC_MESSAGES): a UK shop's dates
// are written as the shop's locale writes them. Its quote, printed from the
// window to a PDF (TAVREL_PRINT_TO_FILE), reads "Valid until 15 Jun 2030", not the web view's own
// American "Jun 15, 2030". Run inside a virtual display (tests/window/run).
//
// The window's page cannot be scripted: it is driven by xdotool at the spots where the same
// screens put their controls in Chromium, on a copy of the same shop at the window's size.
//   LANG=C node tests/window/language.mjs path/to/tavrel
//   LANG=de_DE.UTF-8 node tests/window/language.mjs path/to/tavrel   (de_DE not installed)
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { command, launchChromium, root, signInAs } from "../e2e/browser.mjs";
import { centre, host, sleep, windowDriver, xdo } from "./harness.mjs";

const bin = process.argv[2];
const OWNER = "Olivia Owner";
const WIDTH = 1024;
const HEIGHT = 700;
const work = mkdtempSync(join(tmpdir(), "tavrel-language-"));
const shots = join(root, "artifacts", "window-language");
mkdirSync(shots, { recursive: true });

for (const name of ["LC_ALL", "LC_MESSAGES"]) {
  if (process.env[name]) throw new Error(`${name} is set: this file needs a system that names no language`);
}
const lang = process.env.LANG ?? "C";
// "en_GB.UTF-8" is listed by `locale -a` as "en_GB.utf8".
const localeName = (name) => name.trim().replace(/\.utf-?8/i, ".utf8");
const installed = execFileSync("locale", ["-a"], { encoding: "utf8" }).split("\n").map(localeName);
if (!/^(C|POSIX)([.@].*)?$/.test(lang) && installed.includes(localeName(lang))) {
  throw new Error(`LANG=${lang} names an installed language`);
}


// A UK shop with one quote.
const shop = join(work, "shop");
{
  const h = await host(bin, shop);
  const browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(h.url);
  await page.waitForFunction(() => sessionStorage.getItem("tavrel.token") !== null);
  const call = (cmd, args) => command(page, cmd, args);
  const boot = await call("app_bootstrap", {});
  await call("save_settings", {
    settings: {
      ...boot.settings,
      shop_name: "Quay Street Repairs",
      setup_complete: true,
      currency: "GBP",
      currency_symbol: "£",
      tax_label: "VAT",
      tax_rate: 0.2,
      locale: "en-GB",
    },
  });
  const owner = await call("create_employee", { input: { name: OWNER, role: "owner" } });
  await call("sign_in_employee", { id: owner, password: null });
  await call("create_document", {
    doc: {
      kind: "quote",
      discount: 0,
      tax_rate: 0.2,
      valid_until: "2030-06-15",
      items: [{ product_id: null, description: "Screen", kind: "custom", qty: 1, unit_price: 100, taxable: true }],
    },
  });
  await browser.close();
  await h.stop();
}

// Where to press, read in Chromium on a copy of the shop.
const at = {};
{
  const copy = join(work, "copy");
  cpSync(shop, copy, { recursive: true });
  rmSync(join(copy, "tavrel.lock"), { force: true });
  const h = await host(bin, copy);
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: WIDTH, height: HEIGHT } });
  page.setDefaultTimeout(15000);
  await page.goto(h.url);
  await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
  at.owner = await centre(page.getByRole("button", { name: new RegExp(OWNER) }));
  await signInAs(page, new RegExp(OWNER));
  const quotes = page.locator("aside").getByRole("link", { name: "Quotes" });
  at.quotes = await centre(quotes);
  await quotes.click();
  const row = page.getByText(/^Quote #/).first();
  await row.waitFor();
  at.row = await centre(row);
  await row.click();
  const toPrint = page.getByRole("button", { name: "Print", exact: true });
  await toPrint.waitFor();
  at.toPrint = await centre(toPrint);
  await toPrint.click();
  await page.getByText("QUOTE", { exact: true }).waitFor();
  at.print = await centre(page.getByRole("button", { name: "Print", exact: true }));
  await browser.close();
  await h.stop();
}

// The window.
const driver = windowDriver(shots);
const { quiet, press } = driver;

const printFile = join(work, "print.pdf");
const xdg = join(work, "xdg");
let failure = null;
try {
  await driver.start(bin, { shop, printFile, xdg, width: WIDTH, height: HEIGHT });
  await quiet("sign-in");
  await press(at.owner, "signed-in");
  await press(at.quotes, "quotes");
  await press(at.row, "quote");
  await press(at.toPrint, "print-view");
  xdo("mousemove", "--window", driver.win, at.print.x, at.print.y);
  await sleep(150);
  xdo("click", 1);
  const ended = () => /^\[print\] (finished|failed) .*$/m.exec(driver.errors);
  for (let i = 0; i < 300 && !ended(); i++) await sleep(100);
  const end = ended();
  if (!end || end[1] !== "finished" || !existsSync(printFile)) throw new Error(`the quote's print wrote no file: ${end?.[0] ?? "no end within 30 s"}`);
  cpSync(printFile, join(shots, "quote.pdf"));
  const paper = execFileSync("pdftotext", [printFile, "-"], { encoding: "utf8" });
  if (!paper.includes("Valid until 15 Jun 2030")) {
    throw new Error(`the printed quote does not read "Valid until 15 Jun 2030":\n${paper}`);
  }
} catch (e) {
  failure = e;
} finally {
  await driver.stop();
  rmSync(work, { recursive: true, force: true });
}
if (failure) {
  console.error(`language: ${failure.message}`);
  process.exit(1);
}
console.log(`language: under LANG=${lang} the window writes a UK shop's dates as en-GB (Valid until 15 Jun 2030)`);

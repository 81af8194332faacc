// What follows the pointer, in the real window with real input: on the signature pad at the 100,
// 150 and 200 % display sizes, a tap, a short dash and two clicks at 0.3 and 0.5 of the pad's
// width leave Save off and the pad asking for a stroke (in a 1024 × 700 window too, at 100 and
// 200 %), and one stroke a little over a tenth of the pad's width is saved with its ink where it
// was drawn; at 200 %, a booking
// dragged on the calendar lands at the time under the pointer. Run inside a virtual display (tests/window/run).
// It also prints a repair's and a product's label, three copies of each size at 100 % and 200 %,
// to a PDF (the window's TAVREL_PRINT_TO_FILE), and reads its pages: one per copy, of the label's size.
// And a line icon of the sidebar is drawn with as much ink in the window as in Chromium, at 100 % and 200 %.
//
// The window's page cannot be scripted, so it is driven as a person drives it, by xdotool. Where
// to press is read from the same screens in Chromium on a copy of the same shop, at the window's
// size and display size: both engines lay the page out alike in window pixels (what differs is
// only how they report it to the page, which is what this checks). What the window did is read
// back from the database afterwards, through the browser host.
//   node tests/window/pointer.mjs path/to/tavrel
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { command, dayKey, launchChromium, root, signInAs } from "../e2e/browser.mjs";
import { centre, host, sleep, windowDriver, xdo } from "./harness.mjs";

const bin = process.argv[2];
const OWNER = "Olivia Owner";
const CUSTOMER = "Ann Lee";
// Whose repair the pad is signed for at each display size, each its own so that each keeps its signature.
const SIGNERS = { 100: "Bea Moss", 150: "Cal Reid", 200: "Dee Park" };
// The window, in window pixels: at 200 % it leaves the room of a 1200 × 850 one, where the repair's
// side column, with its signatures, stands beside the main one and in view.
const WIDTH = 2400;
const HEIGHT = 1700;
const work = mkdtempSync(join(tmpdir(), "tavrel-pointer-"));
const shots = join(root, "artifacts", "window-pointer");
mkdirSync(shots, { recursive: true });

// What is typed into the search box to find the display size, and how long its card takes to
// scroll into view (and stay there while the cards above it load).
const FIND_SCALE = "Appearance";
const SETTLE_SCROLL = 3000;
const now = new Date();
const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
const weekDay = (i) => dayKey(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));

/** Chromium on a host's address at the window's size and a display size, signed in. */
async function chromium(url, scale) {
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: WIDTH, height: HEIGHT } });
  page.setDefaultTimeout(15000);
  await page.goto(url);
  await page.waitForFunction(() => sessionStorage.getItem("tavrel.token") !== null);
  if (scale !== undefined) {
    await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
    await page.reload();
  }
  return { browser, page };
}

/** The dark pixels of a picture's part, a box in window pixels: how much ink a line icon drew. */
function darkPixels(file, box) {
  const crop = `${Math.round(box.width) + 2}x${Math.round(box.height) + 2}+${Math.round(box.x) - 1}+${Math.round(box.y) - 1}`;
  const out = execFileSync("convert", [file, "-crop", crop, "+repage", "-colorspace", "gray", "-threshold", "60%", "-format", "%[fx:w*h*(1-mean)]", "info:"], {
    encoding: "utf8",
  });
  return Math.round(Number(out));
}

/** The sidebar's Customers icon: its box, and the ink Chromium draws it with. */
async function iconInk(page, scale) {
  const icon = page.locator("aside").getByRole("link", { name: "Customers" }).locator("svg");
  await icon.waitFor();
  const box = await icon.boundingBox();
  const file = join(shots, `chromium-icon-${scale}.png`);
  await page.screenshot({ path: file });
  return { box, chromium: darkPixels(file, box) };
}

/** The centre of what the locator finds, in window pixels. */

// ---- The shop -------------------------------------------------------------------------------

const shop = join(work, "shop");
const ids = {};
{
  const h = await host(bin, shop);
  const { browser, page } = await chromium(h.url);
  const call = (cmd, args) => command(page, cmd, args);
  const boot = await call("app_bootstrap", {});
  await call("save_settings", { settings: { ...boot.settings, shop_name: "Quay Street Repairs", setup_complete: true } });
  const owner = await call("create_employee", { input: { name: OWNER, role: "owner" } });
  await call("sign_in_employee", { id: owner, password: null });
  ids.customer = await call("create_customer", { input: { name: CUSTOMER, phone: "555 0101", email: "", address: "", notes: "" } });
  const asset = await call("create_asset", { input: { customer_id: ids.customer, name: "Tablet" } });
  await call("create_product", {
    input: { name: "USB-C cable", sku: "CAB-USBC-1M", barcode: "", kind: "part", cost: 3, price: 9.5, taxable: true, track_stock: false, stock_qty: 0, reorder_level: 0, supplier_id: null, category: "" },
  });
  ids.ticket = await call("create_ticket", { input: { customer_id: ids.customer, asset_id: asset, priority: "normal", reported_fault: "Cracked screen" } });
  ids.signed = {};
  for (const [scale, name] of Object.entries(SIGNERS)) {
    const customer = await call("create_customer", { input: { name, phone: "", email: "", address: "", notes: "" } });
    const item = await call("create_asset", { input: { customer_id: customer, name: "Phone" } });
    ids.signed[scale] = await call("create_ticket", { input: { customer_id: customer, asset_id: item, priority: "normal", reported_fault: "No power" } });
  }
  ids.booking = await call("create_appointment", {
    input: { title: "Screen repair", customer_id: ids.customer, start_at: `${weekDay(0)} 09:00`, end_at: `${weekDay(0)} 10:00` },
  });
  await browser.close();
  await h.stop();
}

// ---- Where to press, read in Chromium on a copy of the shop ---------------------------------

/**
 * Where to press to print the repair's label and then the product's, from any screen of the
 * shop's layout to the inventory list, where it ends.
 */
async function labelSpots(page) {
  const s = {};
  const visit = async (name, locator) => {
    await locator.waitFor();
    s[name] = await centre(locator);
    await locator.click();
  };
  const onLabel = async (prefix) => {
    await page.getByLabel("Copies").waitFor();
    s[`${prefix}Copies`] = await centre(page.getByLabel("Copies"));
    s[`${prefix}Print`] = await centre(page.getByRole("button", { name: "Print", exact: true }));
    await visit(`${prefix}Back`, page.getByRole("button", { name: "Back" }));
  };
  await visit("repairs", page.locator("aside").getByRole("link", { name: "Repairs" }));
  await visit("ticket", page.locator("main").getByText(CUSTOMER).first());
  await visit("ticketLabel", page.getByRole("button", { name: "Label", exact: true }));
  await onLabel("ticket");
  await visit("inventory", page.locator("aside").getByRole("link", { name: "Inventory" }));
  await visit("productLabel", page.getByRole("button", { name: "Print label" }).first());
  await onLabel("product");
  await page.locator("aside").getByRole("link", { name: "Inventory" }).waitFor();
  return s;
}

// Where the pen taps the pad, where its short dash runs and where its stroke runs, as fractions of
// the pad's width and height: the dash is below a tenth of the pad's width, the stroke above it.
const TAP = [0.3, 0.4];
const DASH = [
  [0.45, 0.5],
  [0.48, 0.5],
];
const STROKE = [
  [0.3, 0.5],
  [0.45, 0.5],
];
// The marks that are no signature, each as its strokes (a press, or a drag from one point to the
// next): two clicks a fifth of the pad's width apart are two dots, however far apart.
const SPECKS = [
  ["tap", [[TAP]]],
  ["dash", [DASH]],
  ["clicks", [[[0.3, 0.5]], [[0.5, 0.5]]]],
];

/** Opens a pad by its button; answers its dialog and the pad, ready a frame after it opens. */
async function openPadIn(page, kind, title) {
  await page.getByRole("button", { name: kind, exact: true }).click();
  const dialog = page.getByRole("dialog", { name: title });
  const pad = dialog.getByRole("img", { name: "Sign below" });
  await pad.waitFor();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return { dialog, pad };
}

/**
 * Taps the open pad in Chromium and answers where its hint stands and the ink it draws in the
 * picture kept as `name`. A pad that does not ask is told by the checks at the end, with what the
 * window did: its hint is then an empty box with no ink.
 */
async function tapForHint(page, dialog, pad, name) {
  await page.mouse.click(pad.x + pad.width * TAP[0], pad.y + pad.height * TAP[1]);
  const hint = dialog.getByRole("status").getByText("Sign with a stroke across the pad.", { exact: true });
  const asked = await hint.waitFor().then(
    () => true,
    () => false,
  );
  const box = asked ? await hint.boundingBox() : { ...pad, height: 0 };
  const file = join(shots, `${name}.png`);
  await page.screenshot({ path: file });
  return { hint: box, hintInk: asked ? darkPixels(file, box) : 0 };
}

/**
 * Where to press, from any screen, to reach a repair and open its drop-off pad, where that pad, its
 * Save, Clear and Cancel are and where the pad's hint stands, with the ink Chromium draws it
 * with (after a tap); and where the collection pad opens, with its Save. It ends on the repair.
 */
async function padSpots(page, customer, scale, small) {
  const s = {};
  const repairs = page.locator("aside").getByRole("link", { name: "Repairs" });
  s.repairs = await centre(repairs);
  await repairs.click();
  const row = page.locator("main").getByText(customer).first();
  await row.waitFor();
  s.ticket = await centre(row);
  await row.click();
  const dropOff = page.getByRole("button", { name: "Drop-off", exact: true });
  await dropOff.waitFor();
  s.dropOff = await centre(dropOff);
  s.collection = await centre(page.getByRole("button", { name: "Collection", exact: true }));
  const { dialog, pad } = await openPadIn(page, "Drop-off", "Drop-off signature");
  // The Drop-off button is pressed again while the pad is open: it must lie beside the dialog.
  const box = await dialog.boundingBox();
  const inside = (p) => p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
  if (inside(s.dropOff)) throw new Error(`at ${scale} % the Drop-off button lies under its dialog`);
  s.pad = (await centre(pad)).box;
  s.save = await centre(dialog.getByRole("button", { name: "Save signature" }));
  s.clear = await centre(dialog.getByRole("button", { name: "Clear" }));
  s.cancel = await centre(dialog.getByRole("button", { name: "Cancel" }));
  Object.assign(s, await tapForHint(page, dialog, s.pad, `chromium-hint-${scale}`));
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  if (small) s.small = await smallPadSpots(page, scale);
  const other = await openPadIn(page, "Collection", "Collection signature");
  s.collectionPad = (await centre(other.pad)).box;
  s.collectionSave = await centre(other.dialog.getByRole("button", { name: "Save signature" }));
  await other.dialog.getByRole("button", { name: "Cancel" }).click();
  await other.dialog.waitFor({ state: "detached" });
  return s;
}

// The small window the drop-off pad is also tried in: it opens in the large one, which is then made
// this small, and its body is scrolled to its end, where the pad is.
const SMALL = { width: 1024, height: 700 };

/**
 * In the small window, with the drop-off pad open: where the wheel scrolls its body, where the pad,
 * Clear and Cancel are, and the hint with Chromium's ink after a tap.
 */
async function smallPadSpots(page, scale) {
  const { dialog, pad } = await openPadIn(page, "Drop-off", "Drop-off signature");
  await page.setViewportSize(SMALL);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const body = await centre(dialog.locator(".overflow-y-auto").first());
  const s = { body };
  await page.mouse.move(body.x, body.y);
  for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 120);
  await page.waitForFunction(() => {
    const b = document.querySelector('[role="dialog"] .overflow-y-auto');
    return b && Math.ceil(b.scrollTop + b.clientHeight) >= b.scrollHeight;
  });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  s.pad = (await centre(pad)).box;
  s.save = await centre(dialog.getByRole("button", { name: "Save signature" }));
  s.clear = await centre(dialog.getByRole("button", { name: "Clear" }));
  s.cancel = await centre(dialog.getByRole("button", { name: "Cancel" }));
  Object.assign(s, await tapForHint(page, dialog, s.pad, `chromium-hint-${SMALL.width}x${SMALL.height}-${scale}`));
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.setViewportSize({ width: WIDTH, height: HEIGHT });
  return s;
}

/** Where to press to reach the display size's Larger button from any screen, by the search box. */
async function largerSpot(page, s) {
  const search = page.getByPlaceholder("Search customers, repairs, products, settings…");
  s.search = await centre(search);
  await search.click();
  await search.pressSequentially(FIND_SCALE);
  await page.keyboard.press("Enter");
  await page.waitForURL(/section=appearance/);
  await sleep(SETTLE_SCROLL);
  s.larger = await centre(page.getByRole("button", { name: "Larger" }));
}

const target = { day: weekDay(2), minute: 10 * 60 + 30 };
const at = {};
{
  const copy = join(work, "copy");
  cpSync(shop, copy, { recursive: true });
  rmSync(join(copy, "tavrel.lock"), { force: true });
  const h = await host(bin, copy);
  let { browser, page } = await chromium(h.url, 100);
  await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
  at.owner = await centre(page.getByRole("button", { name: new RegExp(OWNER) }));
  await signInAs(page, new RegExp(OWNER));
  // The display size is found by the search box, which scrolls its card into view.
  const search = page.getByPlaceholder("Search customers, repairs, products, settings…");
  at.search = await centre(search);
  at.icon100 = await iconInk(page, 100);
  at.labels100 = await labelSpots(page);
  at.pads100 = await padSpots(page, SIGNERS[100], 100, true);
  await largerSpot(page, at);
  await browser.close();

  ({ browser, page } = await chromium(h.url, 150));
  await signInAs(page, new RegExp(OWNER));
  at.pads150 = await padSpots(page, SIGNERS[150], 150);
  at.at150 = {};
  await largerSpot(page, at.at150);
  await browser.close();

  ({ browser, page } = await chromium(h.url, 200));
  await signInAs(page, new RegExp(OWNER));
  await page.locator("aside").getByRole("link", { name: "Settings" }).click();
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  at.calendar = await centre(page.locator("aside").getByRole("link", { name: "Appointments" }));
  await page.locator("aside").getByRole("link", { name: "Appointments" }).click();
  const block = page.locator(`[data-day="${weekDay(0)}"]`).getByRole("button", { name: /Screen repair/ });
  await block.waitFor();
  at.block = await centre(block);
  // The column draws a minute a CSS pixel from 08:00, two window pixels at 200 %: the pointer is
  // let go a little past the quarter hour wanted, which the drop rounds to.
  const column = await page.locator(`[data-day="${target.day}"]`).boundingBox();
  at.drop = { x: Math.round(column.x + column.width / 3), y: Math.round(column.y + (target.minute - 480) * 2 + 6) };
  at.pads200 = await padSpots(page, SIGNERS[200], 200, true);
  at.labels200 = await labelSpots(page);
  await page.locator("aside").getByRole("link", { name: "Repairs" }).click();
  at.icon200 = await iconInk(page, 200);
  for (const [name, p] of Object.entries({ ...at, ...at.labels100, ...at.labels200, ...at.pads100, ...at.pads150, ...at.pads200, ...at.at150 })) {
    const y = typeof p === "object" ? (p.y ?? 0) + (p.height ?? 0) : 0;
    if (y > HEIGHT) throw new Error(`${name} lies below the window (${y})`);
  }
  await browser.close();
  await h.stop();
}

// ---- The window -----------------------------------------------------------------------------

const driver = windowDriver(shots);
const { shot, quiet, press } = driver;
// The icon's ink in the window beside Chromium's, at each display size.
const icons = [];
const iconSeen = (scale, file) => file && icons.push({ scale, ...at[`icon${scale}`], window: darkPixels(file, at[`icon${scale}`].box) });

// The pad's hint in the window beside Chromium's, after each mark too small to be a signature.
const hints = [];

/** Presses, or drags in steps, between points given as fractions of the pad's box. */
async function pen(pad, from, to) {
  const spot = ([fx, fy]) => [Math.round(pad.x + pad.width * fx), Math.round(pad.y + pad.height * fy)];
  xdo("mousemove", "--window", driver.win, ...spot(from));
  await sleep(150);
  if (!to) return xdo("click", 1);
  xdo("mousedown", 1);
  for (let i = 1; i <= 24; i++) {
    xdo("mousemove", "--window", driver.win, ...spot([from[0] + ((to[0] - from[0]) * i) / 24, from[1] + ((to[1] - from[1]) * i) / 24]));
    await sleep(30);
  }
  xdo("mouseup", 1);
}

/**
 * On the repair signed at this display size, on the drop-off pad: a tap, a short dash and two
 * clicks apart, each followed by Save (which does nothing while the pad asks for a stroke), a
 * press beside the dialog on the Drop-off button (which neither closes a pad holding ink nor,
 * behind the dialog, opens another; were the mark saved, it opens a fresh pad) and Clear; then
 * Cancel. On the collection pad, a stroke a little over a tenth of the pad's width, saved.
 */
async function signPads(s, scale) {
  await press(s.repairs, `pad-repairs-${scale}`);
  await press(s.ticket, `pad-ticket-${scale}`);
  await press(s.dropOff, `pad-${scale}`);
  for (const [what, strokes] of SPECKS) {
    for (const stroke of strokes) await pen(s.pad, ...stroke);
    const file = await quiet(`${what}-${scale}`);
    hints.push({ what, scale, chromium: s.hintInk, window: file && s.hint.height > 0 ? darkPixels(file, s.hint) : 0 });
    await press(s.save, `${what}-save-${scale}`);
    await press(s.dropOff, `${what}-beside-${scale}`);
    await press(s.clear, `${what}-clear-${scale}`);
  }
  await press(s.cancel, `pad-cancel-${scale}`);
  if (s.small) {
    // The same in the small window: each mark asks for a stroke, and Save does nothing.
    const small = s.small;
    await press(s.dropOff, `pad-again-${scale}`);
    xdo("windowsize", "--sync", driver.win, SMALL.width, SMALL.height);
    await quiet(`pad-${SMALL.width}x${SMALL.height}-${scale}`);
    xdo("mousemove", "--window", driver.win, small.body.x, small.body.y);
    await sleep(150);
    xdo("click", "--repeat", 20, "--delay", 50, 5);
    await quiet(`pad-scrolled-${SMALL.width}x${SMALL.height}-${scale}`);
    for (const [what, strokes] of SPECKS) {
      for (const stroke of strokes) await pen(small.pad, ...stroke);
      const file = await quiet(`${what}-${SMALL.width}x${SMALL.height}-${scale}`);
      const where = `${what} in ${SMALL.width} × ${SMALL.height}`;
      hints.push({ what: where, scale, chromium: small.hintInk, window: file && small.hint.height > 0 ? darkPixels(file, small.hint) : 0 });
      await press(small.save, `${what}-save-${SMALL.width}x${SMALL.height}-${scale}`);
      await press(small.clear, `${what}-clear-${SMALL.width}x${SMALL.height}-${scale}`);
    }
    await press(small.cancel, `pad-cancel-${SMALL.width}x${SMALL.height}-${scale}`);
    xdo("windowsize", "--sync", driver.win, WIDTH, HEIGHT);
    await quiet(`back-${WIDTH}x${HEIGHT}-${scale}`);
    // The small window scrolled the repair to its Drop-off button: it is opened again from the top.
    await press(s.repairs, `pad-repairs-again-${scale}`);
    await press(s.ticket, `pad-ticket-again-${scale}`);
  }
  await press(s.collection, `collection-${scale}`);
  await pen(s.collectionPad, ...STROKE);
  await quiet(`stroke-${scale}`);
  await press(s.collectionSave, `stroke-saved-${scale}`);
}

// The label sizes in the order the size list offers them, with their paper in points.
const LABELS = [
  { name: "2.25x1.25in", width: 2.25 * 72, height: 1.25 * 72 },
  { name: "62x40mm", width: (62 / 25.4) * 72, height: (40 / 25.4) * 72 },
  { name: "50x25mm", width: (50 / 25.4) * 72, height: (25 / 25.4) * 72 },
];
const COPIES = 3;
// Where the window prints, and each print's pages as read from its file.
const printFile = join(work, "print.pdf");
const printed = [];

/** Presses Print and answers the sizes of the pages written, in points, keeping the file. */
async function printToFile(spot, name) {
  const from = driver.errors.length;
  rmSync(printFile, { force: true });
  xdo("mousemove", "--window", driver.win, spot.x, spot.y);
  await sleep(150);
  xdo("click", 1);
  const ended = () => /^\[print\] (finished|failed) .*$/m.exec(driver.errors.slice(from));
  for (let i = 0; i < 300 && !ended(); i++) await sleep(100);
  const end = ended();
  if (!end || end[1] !== "finished" || !existsSync(printFile)) throw new Error(`the ${name} label's print wrote no file: ${end?.[0] ?? "no end within 30 s"}`);
  const kept = join(shots, `label-${name}.pdf`);
  renameSync(printFile, kept);
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "999", kept], { encoding: "utf8" });
  return [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map(([, w, h]) => [Number(w), Number(h)]);
}

/** Three copies of each label size, printed from the label's screen. */
async function printSizes(copies, print, name) {
  for (const [i, size] of LABELS.entries()) {
    // The size list stands before the copies field: the arrow key chooses the next size.
    await press(copies, `${name}-copies`);
    if (i === 0) {
      xdo("key", "ctrl+a");
      xdo("type", String(COPIES));
    }
    xdo("key", "shift+Tab");
    if (i > 0) xdo("key", "Down");
    await quiet(`${name}-${size.name}`);
    printed.push({ ...size, name: `${name} ${size.name}`, pages: await printToFile(print, `${name}-${size.name}`) });
  }
}

/** The repair's label and the product's, each in every size, ending on the inventory list. */
async function printLabels(s, scale) {
  if (scale === 200) iconSeen(200, await press(s.repairs, `repairs-${scale}`));
  else await press(s.repairs, `repairs-${scale}`);
  await press(s.ticket, `ticket-${scale}`);
  await press(s.ticketLabel, `repair-label-${scale}`);
  await printSizes(s.ticketCopies, s.ticketPrint, `repair-${scale}`);
  await press(s.ticketBack, `back-${scale}`);
  await press(s.inventory, `inventory-${scale}`);
  await press(s.productLabel, `product-label-${scale}`);
  await printSizes(s.productCopies, s.productPrint, `product-${scale}`);
  await press(s.productBack, `inventory-again-${scale}`);
}

const xdg = join(work, "xdg");
const failures = [];
try {
  await driver.start(bin, { shop, printFile, xdg, width: WIDTH, height: HEIGHT });
  await quiet("sign-in");

  iconSeen(100, await press(at.owner, "signed-in"));
  await printLabels(at.labels100, 100);
  await signPads(at.pads100, 100);
  /** Five steps of 10 % larger, from the Appearance card found by the search box: the first by a click, which leaves the focus on the button. */
  const larger = async (spots, from) => {
    await press(spots.search, `search-${from}`);
    xdo("type", "--delay", 60, FIND_SCALE);
    await quiet(`found-${from}`);
    xdo("key", "Return");
    await sleep(SETTLE_SCROLL);
    await quiet(`appearance-${from}`);
    await press(spots.larger, `${from + 10}`);
    for (let i = 0; i < 4; i++) {
      xdo("key", "Return");
      await sleep(700);
    }
    await quiet(`${from + 50}`, 90);
  };
  await larger(at, 100);
  await signPads(at.pads150, 150);
  await larger(at.at150, 150);

  await press(at.calendar, "calendar");
  xdo("mousemove", "--window", driver.win, at.block.x, at.block.y);
  await sleep(200);
  xdo("mousedown", 1);
  for (let i = 1; i <= 20; i++) {
    const x = Math.round(at.block.x + ((at.drop.x - at.block.x) * i) / 20);
    const y = Math.round(at.block.y + ((at.drop.y - at.block.y) * i) / 20);
    xdo("mousemove", "--window", driver.win, x, y);
    await sleep(60);
  }
  // The web view answers the drag's moves from its own process: a few more over the target, and
  // a pause, let it accept the drop before the button is let go.
  for (let i = 0; i < 6; i++) {
    xdo("mousemove", "--window", driver.win, at.drop.x + (i % 2), at.drop.y);
    await sleep(400);
  }
  shot("dragging");
  await sleep(1000);
  xdo("mouseup", 1);
  await quiet("dropped", 15);

  await signPads(at.pads200, 200);
  await printLabels(at.labels200, 200);

} catch (e) {
  failures.push(String(e));
} finally {
  await driver.stop();
}

// ---- What the window stored -----------------------------------------------------------------

// What the pads stored is read even when the window's run broke off, since a mark saved where it
// should not be closes its dialog and sends the presses after it astray.
{
  const ranThrough = failures.length === 0;
  const h = await host(bin, shop);
  const { browser, page } = await chromium(h.url);
  const call = (cmd, args) => command(page, cmd, args);
  const boot = await call("list_employees", {});
  await call("sign_in_employee", { id: boot[0].id, password: null });
  const moved = await call("get_appointment", { id: ids.booking });
  const wanted = `${target.day} 10:30`;
  if (!ranThrough) {
    // The drag may not have been made.
  } else if (moved.start_at !== wanted || moved.end_at !== `${target.day} 11:30`) {
    failures.push(`the dragged booking is at ${moved.start_at}–${moved.end_at}, not ${wanted}–11:30 where it was dropped`);
  } else console.log(`pointer: the booking dragged to ${wanted} is stored at ${moved.start_at}–${moved.end_at.slice(11)}`);
  // Where a picture's ink lies, as fractions of the picture, read from its pixels.
  const inkOf = (src) =>
    page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement("canvas");
      [c.width, c.height] = [img.width, img.height];
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const { data } = g.getImageData(0, 0, c.width, c.height);
      let [x0, x1, y0, y1, n] = [c.width, -1, c.height, -1, 0];
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] > 128) continue;
        const x = (i / 4) % c.width;
        const y = Math.floor(i / 4 / c.width);
        [x0, x1, y0, y1, n] = [Math.min(x0, x), Math.max(x1, x), Math.min(y0, y), Math.max(y1, y), n + 1];
      }
      return { n, left: x0 / c.width, right: x1 / c.width, top: y0 / c.height, bottom: y1 / c.height };
    }, src);
  const described = (ink) =>
    `ink ${ink.n} px, ${ink.left.toFixed(3)}–${ink.right.toFixed(3)} across, ${ink.top.toFixed(3)}–${ink.bottom.toFixed(3)} down`;
  // Each display size's repair holds the collection pad's stroke, and nothing from the drop-off
  // pad, where only a tap, a short dash and two clicks apart were drawn.
  for (const [scale, ticketId] of Object.entries(ids.signed)) {
    const signatures = await call("list_signatures", { ticketId });
    const speck = signatures.find((s) => s.kind === "intake");
    if (speck) failures.push(`at ${scale} % a tap, a short dash or two clicks were saved as the drop-off signature: ${described(await inkOf(speck.image))}`);
    const stroke = signatures.find((s) => s.kind === "pickup");
    if (!stroke) {
      failures.push(`at ${scale} % no signature was saved for the stroke`);
      continue;
    }
    const ink = await inkOf(stroke.image);
    const [[x0, y], [x1]] = STROKE;
    const ok = ink.n > 0 && Math.abs(ink.left - x0) < 0.04 && Math.abs(ink.right - x1) < 0.04 && ink.top > y - 0.1 && ink.bottom < y + 0.1;
    if (!ok) failures.push(`at ${scale} % the stroke from ${x0} to ${x1} across the middle left ${described(ink)}`);
    else console.log(`pointer: at ${scale} % the stroke drawn from ${x0} to ${x1} across the pad's middle was saved, ${described(ink)}`);
  }
  await browser.close();
  await h.stop();
}

// After a tap, a short dash and two clicks, the pad asks for a stroke in the window as in Chromium: its
// hint draws at least half of Chromium's ink in its box (an empty pad draws none there).
for (const h of hints) {
  const text = `after the ${h.what} at ${h.scale} % the pad's hint drew ${h.window} dark pixels in the window, ${h.chromium} in Chromium`;
  if (!(h.chromium > 0 && h.window >= h.chromium / 2)) failures.push(text);
  else console.log(`pointer: ${text}`);
}
// Each mark at the three display sizes, and in the small window at two of them.
const HINTS = 5 * SPECKS.length;
if (failures.length === 0 && hints.length !== HINTS) failures.push(`the pad's hint was looked for ${hints.length} times of ${HINTS}`);

// The icon's strokes: as heavy in the window as in Chromium, within a fifth, at each display size.
for (const i of icons) {
  const text = `the Customers icon at ${i.scale} % drew ${i.window} dark pixels in the window, ${i.chromium} in Chromium`;
  if (!(i.window <= i.chromium * 1.2 && i.window >= i.chromium / 1.2)) failures.push(text);
  else console.log(`pointer: ${text}`);
}
if (failures.length === 0 && icons.length !== 2) failures.push(`the icon was seen at ${icons.length} of 2 display sizes`);

// Each print: one page per copy, each the label's own size, within a point.
for (const p of printed) {
  const wrong = p.pages.filter(([w, h]) => Math.abs(w - p.width) > 1 || Math.abs(h - p.height) > 1);
  const sizes = p.pages.map(([w, h]) => `${w} × ${h}`).join(", ");
  if (p.pages.length !== COPIES || wrong.length > 0) failures.push(`${COPIES} copies of the ${p.name} label printed ${p.pages.length} pages: ${sizes} pt`);
  else console.log(`pointer: ${COPIES} copies of the ${p.name} label printed ${p.pages.length} pages of ${p.pages[0].join(" × ")} pt`);
}
if (failures.length === 0 && printed.length !== 4 * LABELS.length) failures.push(`${printed.length} of ${4 * LABELS.length} label prints were made`);

rmSync(work, { recursive: true, force: true });
if (failures.length > 0) {
  for (const f of failures) console.error(`pointer: ${f}`);
  console.error(`pointer: the window's screens are in ${shots}`);
  process.exit(1);
}

// End to end through the browser host: a repair taken in from start to finish. A customer and an
// item type with two custom fields (one sensitive) are arranged through the commands; the repair
// is then started from the repairs list, moved to the ready status with a note, printed as a job
// sheet and a label, and found again by number and by customer name. Screenshots of each repair
// screen at 100 % and 200 % in a small and a large window go to artifacts/screens/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, postFromPage, signInAs } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const shotsDir = join(resolve(here, "../.."), "artifacts", "screens");
mkdirSync(shotsDir, { recursive: true });

const OWNER = "Rita Repairs";
const CUSTOMER = "Nadia Quist";
const WINDOWS = [
  [1024, 700],
  [1600, 1000],
];

const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];
let ticketId;
let ticketNumber;

const origin = () => new URL(baseUrl).origin;
const go = (hashPath) => page.goto(`${origin()}/#${hashPath}`);
const text = (t) => page.getByText(t, { exact: true });

/** One command through the endpoint the page uses (for arranging state and reading it back). */
async function call(cmd, args = {}) {
  const { body } = await postFromPage(page, { cmd, args });
  assert.ok("ok" in body, `${cmd}: ${body.err}`);
  return body.ok;
}

/** Every repair screen at 100 % and 200 % in both windows, named after the screen. */
async function shots(name, hashPath, ready) {
  for (const [w, h] of WINDOWS) {
    for (const scale of [100, 200]) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
      await go("/");
      await page.reload();
      await signIn();
      await go(hashPath);
      await ready();
      await page.screenshot({ path: join(shotsDir, `repairs-${name}-${w}x${h}-${scale}.png`), animations: "disabled" });
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => localStorage.setItem("tavrel.scale", "100"));
  await go("/");
  await page.reload();
  await signIn();
}

/** A reload starts at the sign-in screen: the owner signs in without a password. */
const signIn = () => signInAs(page, new RegExp(OWNER));

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  page.on("crash", () => console.log("# page crashed at", page.url()));
  await page.goto(baseUrl);
  await text("Welcome — let’s set up").waitFor();
  // The shop and its owner, as the first-run set-up leaves them.
  const boot = await call("app_bootstrap");
  await call("save_settings", {
    settings: { ...boot.settings, shop_name: "Quay Street Repairs", trade_preset: "computer", setup_complete: true },
  });
  await call("create_employee", { input: { name: OWNER, role: "owner" } });
  await page.reload();
  await signIn();
  // The customer and a phone type whose passcode is sensitive.
  await call("create_customer", { input: { name: CUSTOMER, phone: "+44 (0)20 7946-0018", email: "nadia@example.com" } });
  const typeId = await call("create_asset_type", { label: "Tablet" });
  await call("add_asset_field", { assetTypeId: typeId, label: "Serial no", fieldType: "text", options: null, required: false });
  await call("add_asset_field", { assetTypeId: typeId, label: "Passcode", fieldType: "sensitive", options: null, required: false });
});

after(async () => {
  await browser?.close();
  assert.deepEqual(scriptErrors, []);
});

describe("a repair from intake to collection", () => {
  it("starts a repair for a chosen customer with a new item and its custom fields", async () => {
    await go("/tickets");
    await page.getByRole("heading", { name: "Repairs" }).waitFor();
    await text("No repairs here").waitFor();
    await page.getByRole("button", { name: "New repair" }).click();

    const picker = page.getByRole("dialog", { name: "Choose a customer" });
    await picker.getByPlaceholder("Search customers…").fill("Nadia");
    await picker.getByRole("button", { name: new RegExp(CUSTOMER) }).click();

    const dialog = page.getByRole("dialog", { name: "New repair" });
    const create = dialog.getByRole("button", { name: "Create repair ticket" });
    assert.equal(await dialog.getByRole("button", { name: "Existing device" }).count(), 0, "no toggle without items");
    assert.equal(await create.isDisabled(), true);
    await dialog.getByLabel("Device type").selectOption({ label: "Tablet" });
    await dialog.getByLabel("Device name / label *").fill("  iPad Air 4 ");
    await dialog.getByLabel("Serial no").fill("DMPXK2ABC");
    const passcode = dialog.getByLabel("Passcode");
    assert.equal(await passcode.getAttribute("type"), "password");
    await passcode.fill("482916");
    await dialog.getByLabel("Reported fault").fill("Cracked screen\nTouch dead in the top corner");
    await dialog.getByLabel("Priority").selectOption("urgent");
    await dialog.getByLabel("Assign to").selectOption({ label: OWNER });
    // A double click makes one repair.
    await create.dblclick();
    await page.waitForURL(/#\/tickets\/\d+$/);
    ticketId = Number(page.url().split("/").pop());
    await page.getByRole("heading", { name: /^Repair #\d+$/ }).waitFor();
    ticketNumber = Number((await page.getByRole("heading", { name: /^Repair #/ }).textContent()).slice(8));
    const list = await call("list_tickets", { filter: "all", search: null });
    assert.equal(list.length, 1, "one repair for a double click");
    assert.equal(list[0].asset_name, "iPad Air 4");

    await text("Ticket created").waitFor();
    await text("DMPXK2ABC").waitFor();
    await text("••••").waitFor();
    assert.equal(await page.getByText("482916").count(), 0, "the passcode is never shown");
    const stored = await call("get_ticket", { id: ticketId });
    assert.deepEqual(stored.asset_fields, { serial_no: "DMPXK2ABC", passcode: "482916" });
    // In the order of the item's type, on the screen as in the answer.
    assert.deepEqual(Object.keys(stored.asset_fields), ["serial_no", "passcode"]);
    const itemFields = page.locator("dl", { has: page.getByText("Serial no", { exact: true }) }).locator("dt");
    assert.deepEqual(await itemFields.allTextContents(), ["Serial no", "Passcode"]);
  });

  it("moves to the ready status with a note, and the timeline follows", async () => {
    await go(`/tickets/${ticketId}`);
    const statuses = await call("list_ticket_statuses");
    const ready = statuses.find((s) => s.is_ready);
    await page.getByLabel("Status", { exact: true }).selectOption(ready.key);
    await page.getByText(`to ${ready.label}`).waitFor();
    await page.getByPlaceholder("Add a note…").fill("  Screen replaced, <b>tested</b>  ");
    await page.getByRole("button", { name: "Add note" }).click();
    await text("Screen replaced, <b>tested</b>").waitFor();
    const view = await call("get_ticket", { id: ticketId });
    assert.equal(view.status_key, ready.key);
    assert.deepEqual(
      view.events.map((e) => e.kind),
      ["created", "status", "note"],
    );
    assert.equal(view.events[2].note, "Screen replaced, <b>tested</b>");
    // Newest first on screen.
    const entries = await page.locator("ol > li").allTextContents();
    assert.match(entries[0], /^Screen replaced/);
    assert.match(entries[2], /^Ticket created/);
    await shots("detail", `/tickets/${ticketId}`, () => text("Timeline").waitFor());
  });

  it("prints the job sheet with the sensitive field masked and blank signature lines", async () => {
    await go(`/tickets/${ticketId}`);
    await page.getByRole("button", { name: "Print" }).click();
    await page.waitForURL(new RegExp(`#/tickets/${ticketId}/print$`));
    await text("Repair Ticket").waitFor();
    await page.emulateMedia({ media: "print" });
    const sheet = await page.locator("article").innerText();
    await page.emulateMedia({ media: null });
    assert.match(sheet, new RegExp(`#${ticketNumber}`));
    assert.match(sheet, /Quay Street Repairs/);
    assert.match(sheet, /Serial no: DMPXK2ABC/);
    assert.match(sheet, /Passcode: ••••/);
    assert.match(sheet, /Serial no: DMPXK2ABC[^]*Passcode: ••••/);
    assert.doesNotMatch(sheet, /482916/);
    assert.match(sheet, /Cracked screen\nTouch dead in the top corner/);
    assert.match(sheet, /Priority: Urgent/);
    assert.match(sheet, /Customer signature/);
    assert.equal(await page.getByRole("button", { name: "Print" }).isVisible(), true);
    await shots("print", `/tickets/${ticketId}/print`, () => text("Repair Ticket").waitFor());
  });

  it("prints labels: the barcode of the number, a page per label at the chosen size, copies capped", async () => {
    await go(`/tickets/${ticketId}`);
    await page.getByRole("button", { name: "Label" }).click();
    await page.waitForURL(/#\/labels\?type=ticket&id=\d+$/);
    const svg = page.locator('svg[aria-label^="Barcode"]').first();
    await svg.waitFor();
    // 1001 is 7 symbols: 6 of 11 modules, the stop of 13, and 10 quiet modules each side.
    assert.equal(ticketNumber, 1001);
    assert.equal(await svg.getAttribute("viewBox"), "0 0 99 30");
    assert.equal(Number(await svg.getAttribute("width")), 99 * 1.4);

    await page.getByLabel("Label size").selectOption({ label: "62 × 40 mm (Brother roll)" });
    await text("Preview (62 × 40 mm (Brother roll)). Use your label printer and set it as the destination when printing.").waitFor();
    const copies = page.getByLabel("Copies");
    for (const [typed, shown] of [["3", 3], ["0", 1], ["", 1], ["-2", 1], ["900", 500]]) {
      await copies.fill(typed);
      assert.equal(await page.locator(".label").count(), shown, `copies ${JSON.stringify(typed)}`);
    }
    await copies.fill("2");
    const pdf = await page.pdf({ preferCSSPageSize: true });
    const pages = (pdf.toString("latin1").match(/\/Type\s*\/Page[^s]/g) ?? []).length;
    assert.equal(pages, 2, "one printed page per label");
    const box = pdf.toString("latin1").match(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/);
    assert.ok(box, "the PDF names its page size");
    // 62 mm by 40 mm in points.
    assert.ok(Math.abs(Number(box[1]) - 175.75) < 1.5 && Math.abs(Number(box[2]) - 113.39) < 1.5, `page ${box[1]} x ${box[2]}`);
    await page.emulateMedia({ media: "print" });
    assert.equal(await text("Label size").isVisible(), false, "the controls do not print");
    await page.emulateMedia({ media: null });
    const label = await page.locator(".label").first().innerText();
    assert.match(label, new RegExp(`#${ticketNumber}`));
    assert.match(label, new RegExp(CUSTOMER));
    assert.match(label, /iPad Air 4/);
    await shots("label", `/labels?type=ticket&id=${ticketId}`, () => page.locator(".label").first().waitFor());
  });

  it("takes the signatures on the pad, at 100 and 200 %, and prints them in place of the blank lines", async () => {
    /** Draws one level stroke across the middle of the pad, from a fifth to four fifths of its width. */
    const sign = async (button, title) => {
      await go(`/tickets/${ticketId}`);
      await page.getByRole("button", { name: button, exact: true }).click();
      const pad = page.getByRole("dialog", { name: title });
      const save = pad.getByRole("button", { name: "Save signature" });
      assert.equal(await pad.getByPlaceholder("Full name").inputValue(), CUSTOMER);
      assert.equal(await save.isDisabled(), true, "nothing drawn yet");
      const canvas = pad.getByRole("img", { name: "Sign below" });
      // The pad is made ready, and brought into view, a frame after the dialog opens.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const box = await canvas.boundingBox();
      const { width, height } = page.viewportSize();
      // All of it in the window, and not under the dialog's edges: a press there lands on the pad.
      const shown = await canvas.evaluate((c) => {
        const body = c.closest('[role="dialog"]').querySelector(".overflow-y-auto");
        const [r, b] = [c.getBoundingClientRect(), body.getBoundingClientRect()];
        return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
      });
      assert.ok(box.y >= 0 && box.y + box.height <= height && box.x + box.width <= width && shown, `the pad at ${JSON.stringify(box)} in ${width}×${height}`);
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width * 0.2, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.8, y, { steps: 12 });
      await page.mouse.up();
      return { pad, save };
    };
    /**
     * What a stored picture's ink says, read from its pixels in the page: where the ink lies, as
     * fractions of the picture's width and height (null when there is none), and the stroke's weight,
     * the ink it laid down over the length of the line as a share of the height.
     */
    const strokeOf = (src) =>
      page.evaluate(async (url) => {
        const img = new Image();
        img.src = url;
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext("2d");
        g.drawImage(img, 0, 0);
        const { data } = g.getImageData(0, 0, c.width, c.height);
        let [x0, x1, y0, y1] = [c.width, -1, c.height, -1];
        let [ink, w0, w1] = [0, c.width, -1];
        for (let i = 0; i < data.length; i += 4) {
          if (data[i] > 250) continue;
          const x = (i / 4) % c.width;
          ink += (255 - data[i]) / 255;
          [w0, w1] = [Math.min(w0, x), Math.max(w1, x)];
          if (data[i] > 128) continue;
          const y = Math.floor(i / 4 / c.width);
          [x0, x1, y0, y1] = [Math.min(x0, x), Math.max(x1, x), Math.min(y0, y), Math.max(y1, y)];
        }
        return {
          at: x1 < 0 ? null : { left: x0 / c.width, right: x1 / c.width, top: y0 / c.height, bottom: y1 / c.height },
          weight: ink / (w1 - w0 + 1) / c.height,
        };
      }, src);

    let { pad, save } = await sign("Drop-off", "Drop-off signature");
    await pad.getByText(/^I authorise Quay Street Repairs to carry out the repair described above\./).waitFor();
    await shots("signature", `/tickets/${ticketId}`, async () => {
      await page.getByRole("button", { name: "Drop-off", exact: true }).click();
      await page.getByRole("dialog", { name: "Drop-off signature" }).waitFor();
    });
    ({ pad, save } = await sign("Drop-off", "Drop-off signature"));
    await pad.getByPlaceholder("Full name").fill("  Nadia Q. ");
    await save.click();
    await pad.waitFor({ state: "detached" });
    await text("✓ Drop-off signed · Collection not signed").waitFor();

    // At 200 % in a small window the stroke still lands where it was drawn, and a press beside
    // the dialog does not close it while it holds ink.
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.evaluate(() => localStorage.setItem("tavrel.scale", "200"));
    await page.reload();
    await signIn();
    ({ pad, save } = await sign("Collection", "Collection signature"));
    assert.equal(await save.isDisabled(), false, "ink on the pad");
    const panel = await pad.boundingBox();
    await page.mouse.click(panel.x + panel.width / 2, Math.min(panel.y + panel.height + 6, 699));
    await page.mouse.click(3, 3);
    assert.equal(await pad.isVisible(), true, "the dialog with ink stays open");
    await save.click();
    await pad.waitFor({ state: "detached" });
    await text("✓ Drop-off signed · ✓ Collection signed").waitFor();
    // Back at 100 % after the screenshots.
    await page.setViewportSize({ width: 1280, height: 800 });
    await shots("signed", `/tickets/${ticketId}`, () => text("✓ Drop-off signed · ✓ Collection signed").waitFor());

    const stored = await call("list_signatures", { ticketId });
    assert.deepEqual(stored.map((s) => [s.kind, s.signer_name]), [["intake", "Nadia Q."], ["pickup", CUSTOMER]]);
    assert.match(stored[0].terms, /^I authorise Quay Street Repairs to carry out/);
    assert.match(stored[1].terms, /^I confirm I have collected my device from Quay Street Repairs/);
    // A stroke as bold against its picture at 200 % as at 100 %, so the two print alike.
    const strokes = [await strokeOf(stored[0].image), await strokeOf(stored[1].image)];
    const [at100, at200] = strokes.map((s) => s.weight);
    assert.ok(Math.abs(at200 / at100 - 1) < 0.25, `stroke weight ${at100} of the height at 100 %, ${at200} at 200 %`);
    for (const [i, s] of stored.entries()) {
      assert.match(s.image, /^data:image\/png;base64,/);
      const { at } = strokes[i];
      assert.ok(at, `${s.kind}: the picture holds the stroke`);
      assert.ok(Math.abs(at.left - 0.2) < 0.04 && Math.abs(at.right - 0.8) < 0.04, `${s.kind}: ink from ${at.left} to ${at.right}`);
      assert.ok(at.top > 0.4 && at.bottom < 0.6, `${s.kind}: ink from ${at.top} to ${at.bottom} of the height`);
    }

    await go(`/tickets/${ticketId}/print`);
    await text("Drop-off authorisation").waitFor();
    const sheet = await page.locator("article").innerText();
    assert.match(sheet, /COLLECTION CONFIRMATION|Collection confirmation/);
    assert.match(sheet, /I confirm I have collected my device from Quay Street Repairs/);
    assert.match(sheet, /Nadia Q\./);
    assert.doesNotMatch(sheet, /Customer signature/);
    assert.equal(await page.locator('article img[alt="Signature"]').count(), 2);
  });

  it("shows a photo in a viewer that holds the focus until Escape gives it back", async () => {
    const picture = await page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 480;
      c.height = 320;
      const g = c.getContext("2d");
      g.fillStyle = "#3b6ea5";
      g.fillRect(0, 0, 480, 320);
      g.fillStyle = "#f2c14e";
      g.fillRect(160, 80, 160, 160);
      return c.toDataURL("image/jpeg", 0.9);
    });
    await call("add_attachment", { entityType: "ticket", entityId: ticketId, data: picture, caption: null });
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent?.trim());
    const inViewer = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"][aria-label="Photo"]'));
    await go(`/tickets/${ticketId}`);
    const thumb = page.getByRole("button", { name: "Open photo" });
    await thumb.focus();
    await page.keyboard.press("Enter");
    const viewer = page.getByRole("dialog", { name: "Photo" });
    await viewer.waitFor();
    assert.equal(await focused(), "Close");
    // Tab and Shift+Tab go round the viewer's two buttons, never to the page underneath.
    for (const [keys, expected] of [
      ["Tab", "Delete"],
      ["Tab", "Close"],
      ["Tab", "Delete"],
      ["Shift+Tab", "Close"],
      ["Shift+Tab", "Delete"],
    ]) {
      await page.keyboard.press(keys);
      assert.equal(await focused(), expected, `after ${keys}`);
      assert.equal(await inViewer(), true);
    }
    await page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });
    assert.equal(await thumb.evaluate((t) => t === document.activeElement), true, "the focus is back on the thumbnail");
    await shots("photo", `/tickets/${ticketId}`, async () => {
      await page.getByRole("button", { name: "Open photo" }).click();
      await page.getByRole("dialog", { name: "Photo" }).locator("img").waitFor();
    });
  });

  it("names a chosen file that is no picture, as the file's own text, and adds nothing", async () => {
    const stored = async () => (await call("list_attachments", { entityType: "ticket", entityId: ticketId })).length;
    const before = await stored();
    await go(`/tickets/${ticketId}`);
    const name = "<b>scan</b> & notes.txt";
    const notice = page.getByText(`Couldn't load ${name}: it isn't a picture.`, { exact: true });
    const choose = async () => {
      const [chooser] = await Promise.all([
        page.waitForEvent("filechooser"),
        page.getByRole("button", { name: "Add", exact: true }).click(),
      ]);
      await chooser.setFiles({ name, mimeType: "text/plain", buffer: Buffer.from("not a picture") });
      await notice.last().waitFor();
    };
    await choose();
    assert.equal(await page.locator("b").filter({ hasText: "scan" }).count(), 0, "the name is not read as markup");
    assert.equal(await stored(), before);
    await shots("photo-not-a-picture", `/tickets/${ticketId}`, choose);
  });

  it("finds the repair by number and by customer name", async () => {
    await go("/tickets");
    const search = page.getByPlaceholder("Search by number, customer, item or fault…");
    const row = page.getByRole("button", { name: new RegExp(`#${ticketNumber}`) });
    await search.fill(` ${ticketNumber} `);
    await row.waitFor();
    await search.fill("zzz-no-such-repair");
    await text("No repairs here").waitFor();
    await search.fill("Quist");
    await row.waitFor();
    await page.getByRole("button", { name: "Clear search" }).click();
    assert.equal(await search.inputValue(), "");
    await page.getByRole("button", { name: "All", exact: true }).click();
    await row.click();
    await page.waitForURL(new RegExp(`#/tickets/${ticketId}$`));
    await shots("list", "/tickets", async () => {
      await page.getByRole("heading", { name: "Repairs" }).waitFor();
      await page.getByRole("button", { name: "Ready for pickup", exact: true }).waitFor();
      await text("Loading…").waitFor({ state: "detached" });
    });
  });

  it("offers the customer's item in the new-repair dialog once they have one", async () => {
    const openDialog = async () => {
      await page.getByRole("button", { name: "New repair" }).click();
      const picker = page.getByRole("dialog", { name: "Choose a customer" });
      await picker.getByRole("button", { name: new RegExp(CUSTOMER) }).click();
      await page.getByRole("dialog", { name: "New repair" }).getByLabel("Device being repaired").waitFor();
    };
    await go("/tickets");
    await openDialog();
    const dialog = page.getByRole("dialog", { name: "New repair" });
    assert.equal(await dialog.getByRole("button", { name: "Existing device" }).getAttribute("aria-pressed"), "true");
    assert.equal(await dialog.getByRole("option", { name: "iPad Air 4 — Tablet" }).count(), 1);
    await shots("new-repair", "/tickets", openDialog);
  });

  it("shows a repair that is not there as not found", async () => {
    await go("/tickets/999999");
    await text("Repair not found").waitFor();
    await go("/tickets/999999/print");
    await text("Not found.").waitFor();
    await page.getByRole("button", { name: "Back" }).waitFor();
  });
});

// The signature pad as a customer meets it: a signature is a mark a reader can see, so a tap's dot
// or a short dash leaves Save off and the pad asks for a stroke, while a stroke across is saved
// where it was drawn, by mouse and by touch at every display size; a pad the pen inked nothing on
// can't be saved; the dialog opens with the name being typed and the pad in view, and its buttons
// reachable, in small windows at a large display size.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { command, go, openPage, openShop, shotsFolder, signInAs } from "./browser.mjs";

const OWNER = "Rita Repairs";
const CUSTOMER = "Nadia Quist";
const baseUrl = process.env.TAVREL_URL;
const shots = shotsFolder("signing");
const errors = [];
let browser;
let page;
let ticketId;

const call = (cmd, args) => command(page, cmd, args);
const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** The page at a window size and display size, signed in again, on the repair. */
async function atSize(width, height, scale) {
  await page.setViewportSize({ width, height });
  await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
  await page.reload();
  await signInAs(page, new RegExp(OWNER));
  await go(page, `/tickets/${ticketId}`);
}

/** Opens the drop-off pad, made ready a frame after the dialog opens. */
async function openPad() {
  await page.getByRole("button", { name: "Drop-off", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Drop-off signature" });
  const pad = dialog.getByRole("img", { name: "Sign below" });
  await pad.waitFor();
  await frames();
  return { dialog, pad, save: dialog.getByRole("button", { name: "Save signature" }) };
}

/** The box around the dark pixels of a picture (a data URL), in its pixels, and its size. */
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
    let [n, left, right, top, bottom] = [0, c.width, 0, c.height, 0];
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] + data[i + 1] + data[i + 2] >= 384) continue;
      const [x, y] = [(i / 4) % c.width, Math.floor(i / 4 / c.width)];
      n++;
      [left, right, top, bottom] = [Math.min(left, x), Math.max(right, x + 1), Math.min(top, y), Math.max(bottom, y + 1)];
    }
    return { n, left, right, top, bottom, width: c.width, height: c.height };
  }, src);

const HINT = "Sign with a stroke across the pad.";

/** The pad's hint, and whether it is seen: inside the dialog's view and the window. */
const hintOf = (dialog) =>
  dialog.evaluate((d) => {
    const status = d.querySelector('[role="status"]');
    const text = status?.textContent ?? null;
    const shown = status?.firstElementChild;
    if (!shown) return { text, seen: false };
    const r = shown.getBoundingClientRect();
    const body = d.querySelector(".overflow-y-auto").getBoundingClientRect();
    const seen = r.height > 0 && r.top >= body.top - 0.5 && r.bottom <= body.bottom + 0.5 && r.top >= 0 && r.bottom <= innerHeight;
    return { text, seen, live: status.getAttribute("role") === "status" || status.getAttribute("aria-live") === "polite" };
  });

/** A press, or a drag in steps, between points given as fractions of the pad's box. */
async function drawOn(pad, by, from, to = from) {
  const box = await pad.boundingBox();
  const at = ([fx, fy]) => [box.x + box.width * fx, box.y + box.height * fy];
  if (by === "touch") return page.touchscreen.tap(...at(from));
  await page.mouse.move(...at(from));
  await page.mouse.down();
  if (to !== from) await page.mouse.move(...at(to), { steps: 10 });
  await page.mouse.up();
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  ({ browser, page } = await openPage(baseUrl, errors, { hasTouch: true }));
  await openShop(page, { shop_name: "Quay Street Repairs" }, OWNER);
  const customer = await call("create_customer", { input: { name: CUSTOMER, phone: "555 0101", email: "", address: "", notes: "" } });
  const asset = await call("create_asset", { input: { customer_id: customer, name: "Tablet" } });
  ticketId = await call("create_ticket", { input: { customer_id: customer, asset_id: asset, priority: "normal", reported_fault: "Cracked screen" } });
});

after(async () => {
  await browser?.close();
  assert.deepEqual(errors, []);
});

describe("the signature pad", () => {
  it("keeps Save off for a tap and a short dash, asking for a stroke, and saves a stroke, at 100, 150 and 200 %", async () => {
    const problems = [];
    for (const [width, height] of [
      [1024, 700],
      [1600, 1000],
    ]) {
      for (const scale of [100, 150, 200]) {
        await atSize(width, height, scale);
        const at = `${width}×${height} at ${scale} %`;
        const { dialog, pad, save } = await openPad();
        const clear = dialog.getByRole("button", { name: "Clear" });
        if (!(await save.isDisabled())) problems.push(`${at}: an empty pad can be saved`);
        const empty = (await hintOf(dialog)).text;
        if (empty !== "") problems.push(`${at}: an empty pad says ${JSON.stringify(empty)}`);
        // Below the bar: a tenth of the pad's width across, a quarter of its height down.
        for (const [what, by, from, to] of [
          ["a tap", "mouse", [0.3, 0.4]],
          ["a tap by touch", "touch", [0.7, 0.6]],
          ["a short dash across", "mouse", [0.5, 0.5], [0.53, 0.5]],
          ["a short dash down", "mouse", [0.5, 0.4], [0.5, 0.5]],
        ]) {
          await drawOn(pad, by, from, to);
          const hint = await hintOf(dialog);
          if (!(await save.isDisabled())) problems.push(`${at}: ${what} left Save on`);
          if (hint.text !== HINT || !hint.seen || !hint.live) problems.push(`${at}: after ${what} the pad says ${JSON.stringify(hint)}`);
          if (scale !== 150 && what === "a short dash across") await page.screenshot({ path: join(shots, `pad-dash-${width}x${height}-${scale}.png`) });
          await clear.click();
        }
        // A stroke across the middle, from a fifth to four fifths of the pad's width.
        await drawOn(pad, "mouse", [0.2, 0.5], [0.8, 0.5]);
        if (scale !== 150) await page.screenshot({ path: join(shots, `pad-stroke-${width}x${height}-${scale}.png`) });
        const hint = await hintOf(dialog);
        if (await save.isDisabled()) problems.push(`${at}: a stroke left Save off`);
        if (hint.text !== "") problems.push(`${at}: after a stroke the pad says ${hint.text}`);
        if (await save.isDisabled()) {
          await page.keyboard.press("Escape");
          continue;
        }
        await save.click();
        await dialog.waitFor({ state: "detached" });
        const [signature] = await call("list_signatures", { ticketId });
        const ink = await inkOf(signature.image);
        const across = [ink.left / ink.width, ink.right / ink.width].map((f) => f.toFixed(3));
        const down = [ink.top / ink.height, ink.bottom / ink.height].map((f) => f.toFixed(3));
        console.log(`# ${at}: the stroke left ${ink.n} dark px, ${across.join("–")} across, ${down.join("–")} down of ${ink.width} × ${ink.height}`);
        const where = Math.abs(ink.left / ink.width - 0.2) < 0.02 && Math.abs(ink.right / ink.width - 0.8) < 0.02;
        const level = ink.top / ink.height > 0.4 && ink.bottom / ink.height < 0.6;
        if (!where || !level) problems.push(`${at}: the stroke from 0.2 to 0.8 across the middle left ${across} across, ${down} down`);
      }
    }
    assert.deepEqual(problems, []);
  });

  it("keeps Save off for a press beside the pad and after Clear, and on for a stroke", async () => {
    await atSize(1600, 1000, 100);
    const { dialog, pad, save } = await openPad();
    const box = await pad.boundingBox();
    // Pressed just below the pad, inside the dialog: no ink on the pad.
    await page.mouse.click(box.x + box.width / 2, box.y + box.height + 4);
    assert.equal(await save.isDisabled(), true, "a press beside the pad");
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    assert.equal(await save.isDisabled(), false, "a stroke");
    await dialog.getByRole("button", { name: "Clear" }).click();
    assert.equal(await save.isDisabled(), true, "cleared");
    await dialog.getByRole("button", { name: "Cancel" }).click();
  });

  it("opens with the signer's name and the pad in view and the buttons reachable, at 200 % in small windows", async () => {
    const problems = [];
    for (const [width, height] of [
      [800, 600],
      [1024, 700],
      [1600, 1000],
    ]) {
      for (const scale of [100, 200]) {
        await atSize(width, height, scale);
        const { dialog } = await openPad();
        // The dialog's own scrolling may still be settling from bringing things into view.
        await frames();
        const seen = await dialog.evaluate((d) => {
          const body = d.querySelector(".overflow-y-auto").getBoundingClientRect();
          const within = (el) => {
            const r = el.getBoundingClientRect();
            return r.top >= body.top - 0.5 && r.bottom <= body.bottom + 0.5;
          };
          const active = document.activeElement;
          const canvas = d.querySelector("canvas");
          const buttons = [...d.querySelectorAll("button")].filter((b) => /^(Cancel|Save signature)$/.test(b.textContent.trim()));
          const inWindow = (el) => {
            const r = el.getBoundingClientRect();
            return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
          };
          return {
            focus: active?.getAttribute("placeholder") ?? active?.tagName,
            focusSeen: d.contains(active) && within(active),
            padSeen: within(canvas),
            buttons: buttons.length === 2 && buttons.every(inWindow),
          };
        });
        await page.screenshot({ path: join(shots, `pad-open-${width}x${height}-${scale}.png`) });
        const at = `${width}×${height} at ${scale} %`;
        if (seen.focus !== "Full name") problems.push(`${at}: the focus is on ${seen.focus}, not the signer's name`);
        if (!seen.focusSeen) problems.push(`${at}: the focused name is out of the dialog's view`);
        if (!seen.padSeen) problems.push(`${at}: the pad is out of the dialog's view`);
        if (!seen.buttons) problems.push(`${at}: Cancel or Save signature is out of the window`);
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
      }
    }
    assert.deepEqual(problems, []);
  });
});

// The signature pad as a customer meets it: a signature is one stroke a reader can see, so taps,
// dots, specks and short dashes leave Save off and the pad asks for a stroke however far apart they
// lie (two clicks at 0.3 and 0.5 of the width, four touch taps at the corners), while one stroke
// over a tenth of the width is enough and a stroke across is saved where it was drawn, by mouse
// and by touch at every display size and window size; a pad the pen inked nothing on can't be
// saved; the dialog opens with the name being typed and the pad in view, and its buttons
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

/**
 * The box around the inked pixels of a picture (a data URL), in its pixels, and its size: those
 * darker than a light grey, since the pen on the lowest pad is about a backing pixel wide and its
 * anti-aliased line is lighter than the ink's colour.
 */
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
      if (data[i] + data[i + 1] + data[i + 2] >= 600) continue;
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

/**
 * Strokes on the pad, each a press or a drag in steps through points given as fractions of the
 * pad's box, by the mouse or by touch (each touch a finger of its own, put down and lifted).
 */
async function drawOn(pad, by, strokes) {
  const box = await pad.boundingBox();
  const at = ([fx, fy]) => [box.x + box.width * fx, box.y + box.height * fy];
  for (const points of strokes) {
    if (by === "touch") {
      const touch = (type, [x, y]) => touchInput.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
      await touch("touchStart", at(points[0]));
      for (const p of steps(points)) await touch("touchMove", at(p));
      await touch("touchEnd", at(points[points.length - 1]));
      continue;
    }
    await page.mouse.move(...at(points[0]));
    await page.mouse.down();
    for (const p of steps(points)) await page.mouse.move(...at(p));
    await page.mouse.up();
  }
}

/** The points of a stroke in ten steps from each to the next. */
function steps(points) {
  return points.slice(1).flatMap((to, i) => {
    const from = points[i];
    return Array.from({ length: 10 }, (_, k) => [from[0] + ((to[0] - from[0]) * (k + 1)) / 10, from[1] + ((to[1] - from[1]) * (k + 1)) / 10]);
  });
}

// Marks that are no signature: one stroke of them spans neither a tenth of the pad's width nor a
// quarter of its height, however far apart the strokes lie.
const SPECKS = [
  ["a tap", "mouse", [[[0.3, 0.4]]]],
  ["a tap by touch", "touch", [[[0.7, 0.6]]]],
  ["two clicks at 0.3 and 0.5 of the width", "mouse", [[[0.3, 0.5]], [[0.5, 0.5]]]],
  ["four touch taps at the corners", "touch", [[[0.03, 0.06]], [[0.97, 0.06]], [[0.03, 0.94]], [[0.97, 0.94]]]],
  ["specks scattered over the pad", "mouse", [[[0.1, 0.2], [0.12, 0.25]], [[0.85, 0.2], [0.87, 0.22]], [[0.5, 0.5], [0.52, 0.55]], [[0.15, 0.85], [0.16, 0.8]], [[0.9, 0.9], [0.92, 0.85]]]],
  ["a short dash across", "mouse", [[[0.5, 0.5], [0.53, 0.5]]]],
  ["a short dash down", "mouse", [[[0.5, 0.4], [0.5, 0.5]]]],
  ["dashes each under a tenth, together across the pad", "touch", [[[0.1, 0.5], [0.18, 0.5]], [[0.3, 0.5], [0.38, 0.5]], [[0.5, 0.5], [0.58, 0.5]], [[0.7, 0.5], [0.78, 0.5]]]],
];
// Single strokes that are: a tenth of the width and a little more, by touch; a third of the height.
const STROKES = [
  ["a dash over a tenth across by touch", "touch", [[[0.4, 0.5], [0.52, 0.5]]]],
  ["a stroke a third of the height down", "mouse", [[[0.6, 0.3], [0.6, 0.63]]]],
];
let touchInput;

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  ({ browser, page } = await openPage(baseUrl, errors, { hasTouch: true }));
  touchInput = await page.context().newCDPSession(page);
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
  it("keeps Save off for taps, specks and short dashes, asking for a stroke, and saves one stroke, at 100, 150 and 200 %", async () => {
    const problems = [];
    for (const [width, height] of [
      [800, 600],
      [1024, 700],
      [1280, 800],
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
        const shot = width === 1024 && scale !== 150;
        for (const [what, by, strokes] of SPECKS) {
          await drawOn(pad, by, strokes);
          const hint = await hintOf(dialog);
          if (!(await save.isDisabled())) problems.push(`${at}: ${what} left Save on`);
          if (hint.text !== HINT || !hint.seen || !hint.live) problems.push(`${at}: after ${what} the pad says ${JSON.stringify(hint)}`);
          if (shot && /two clicks|four touch/.test(what)) await page.screenshot({ path: join(shots, `pad-${what.split(" ").slice(0, 2).join("-")}-${width}x${height}-${scale}.png`) });
          await clear.click();
        }
        for (const [what, by, strokes] of STROKES) {
          await drawOn(pad, by, strokes);
          const hint = await hintOf(dialog);
          if (await save.isDisabled()) problems.push(`${at}: ${what} left Save off`);
          if (hint.text !== "") problems.push(`${at}: after ${what} the pad says ${JSON.stringify(hint.text)}`);
          await clear.click();
        }
        // A stroke across the middle, from a fifth to four fifths of the pad's width.
        await drawOn(pad, "mouse", [
          [
            [0.2, 0.5],
            [0.8, 0.5],
          ],
        ]);
        if (shot) await page.screenshot({ path: join(shots, `pad-stroke-${width}x${height}-${scale}.png`) });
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
        console.log(`# ${at}: the stroke left ${ink.n} inked px, ${across.join("–")} across, ${down.join("–")} down of ${ink.width} × ${ink.height}`);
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

// The signature pad as a customer meets it: a tap leaves a dot that is saved, by mouse and by
// touch at every display size, and a pad the pen inked nothing on can't be saved; the dialog
// opens with the name being typed and the pad in view, and its buttons reachable, in small
// windows at a large display size.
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

/** The dark pixels of a picture (a data URL) and where they lie, as fractions of its size. */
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
    let [n, sx, sy] = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] + data[i + 1] + data[i + 2] >= 384) continue;
      n++;
      sx += (i / 4) % c.width;
      sy += Math.floor(i / 4 / c.width);
    }
    return { n, x: n ? sx / n / c.width : -1, y: n ? sy / n / c.height : -1 };
  }, src);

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
  it("takes a tap for a dot where it was tapped, by mouse and by touch at 100, 150 and 200 %", async () => {
    for (const scale of [100, 150, 200]) {
      for (const by of ["mouse", "touch"]) {
        await atSize(1600, 1000, scale);
        const { dialog, pad, save } = await openPad();
        assert.equal(await save.isDisabled(), true, "an empty pad can't be saved");
        const box = await pad.boundingBox();
        const [fx, fy] = by === "mouse" ? [0.3, 0.4] : [0.7, 0.6];
        const [x, y] = [box.x + box.width * fx, box.y + box.height * fy];
        if (by === "mouse") await page.mouse.click(x, y);
        else await page.touchscreen.tap(x, y);
        assert.equal(await save.isDisabled(), false, `${by} at ${scale} %: the tap inked the pad`);
        await save.click();
        await dialog.waitFor({ state: "detached" });
        const [signature] = await call("list_signatures", { ticketId });
        const ink = await inkOf(signature.image);
        const where = `${by} at ${scale} %: ${ink.n} dark px at ${ink.x.toFixed(3)}, ${ink.y.toFixed(3)}`;
        assert.ok(ink.n > 0 && Math.abs(ink.x - fx) < 0.02 && Math.abs(ink.y - fy) < 0.03, `${where}, tapped at ${fx}, ${fy}`);
        console.log(`# ${where}`);
      }
    }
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

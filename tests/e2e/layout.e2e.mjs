// The screens by the room the display size leaves, end to end through the browser host: at
// 100 % and 200 % in a 1024×700 and a 1600×1000 window the sidebar turns into a rail of named
// icons where the room is narrow, the till's tiles can be picked and its cart sits under them
// (down to 800×600 at 200 %, its bar clear of the search and the payment's cash field in view),
// every inventory row keeps its buttons in view, and no figure of the reports is cut, however
// large. Screenshots go to artifacts/layout/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { command, go as goTo, openPage, openShop, reloadSignedIn, shotsFolder } from "./browser.mjs";

const OWNER = "Olivia Owner";
const VIEWS = [
  [1024, 700, 100],
  [1024, 700, 200],
  [1600, 1000, 100],
  [1600, 1000, 200],
];
const shotsDir = shotsFolder("layout");
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];

const go = (hashPath) => goTo(page, hashPath);
const call = (cmd, args) => command(page, cmd, args);

/** The window size and display size, applied the way a start of the program applies them. */
async function view(width, height, scale) {
  await page.setViewportSize({ width, height });
  await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
  await reloadSignedIn(page, OWNER);
}

/** Whether the page or its main area scrolls sideways. */
const sideways = () =>
  page.evaluate(() => {
    const main = document.querySelector("main");
    return document.scrollingElement.scrollWidth > innerWidth || main.scrollWidth > main.clientWidth + 1;
  });

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  ({ browser, page } = await openPage(baseUrl, scriptErrors));
  await openShop(page, { shop_name: "Corner Repairs", currency_symbol: "$" });
  for (let i = 1; i <= 6; i++) {
    await call("create_product", {
      input: {
        name: `Replacement battery for model ${i}`,
        sku: `BAT-${i}`,
        kind: "part",
        cost: 10,
        price: 20 + i,
        taxable: true,
        track_stock: true,
        stock_qty: 5,
        reorder_level: 0,
      },
    });
  }
  // A sale of seven figures: the report's money figures are as long as a shop's get.
  const items = [{ description: "Fleet of laptops", kind: "part", qty: 1, unit_price: 1234567.89, taxable: false }];
  await call("create_sale", { sale: { items, payments: [{ method: "cash", amount: 1234567.89 }] } });
});

after(async () => {
  await browser?.close();
});

describe("every screen by the room that is left", () => {
  it("the sidebar is a rail of named icons where the room is narrow, the full list where it is wide", async () => {
    for (const [w, h, scale] of VIEWS) {
      await view(w, h, scale);
      await go("/");
      await page.getByRole("heading", { name: "Dashboard" }).waitFor();
      const side = await page.evaluate(() => {
        const aside = document.querySelector("aside");
        const links = [...aside.querySelectorAll("a")];
        return {
          share: aside.getBoundingClientRect().width / innerWidth,
          names: links.map((a) => a.title),
          labelsShown: links.filter((a) => a.querySelector("span").getBoundingClientRect().width > 2).length,
        };
      });
      const where = `${w}×${h} at ${scale} %`;
      // A rail below a room of 64rem: 1024 px at 100 % is exactly that.
      const rail = w / (scale / 100) < 1024;
      assert.equal(side.labelsShown, rail ? 0 : side.names.length, where);
      assert.ok(rail ? side.share < 0.15 : side.share <= 0.25, `${where}: the sidebar takes ${Math.round(side.share * 100)} %`);
      assert.deepEqual(side.names.slice(0, 3), ["Dashboard", "Repairs", "Customers"], where);
      // The accessible names are the labels whether they show or not.
      await page.locator("aside").getByRole("link", { name: "Point of Sale" }).click();
      await page.getByRole("heading", { name: "Point of Sale" }).waitFor();
      assert.equal(await sideways(), false, where);
    }
  });

  it("the till's tiles can be picked at every size, and its cart comes under them where the room is narrow", async () => {
    for (const [w, h, scale] of VIEWS) {
      await view(w, h, scale);
      await go("/pos");
      const tile = page.getByRole("button", { name: /Replacement battery for model 1/ });
      await tile.waitFor();
      const box = await tile.evaluate((b) => {
        const r = b.getBoundingClientRect();
        const price = b.lastElementChild;
        return { width: r.width, priceCut: price.scrollWidth > price.clientWidth, zoom: Number(document.documentElement.style.zoom) };
      });
      const where = `${w}×${h} at ${scale} %`;
      assert.ok(box.width / box.zoom >= 96, `${where}: a tile ${box.width / box.zoom}px wide`);
      assert.equal(box.priceCut, false, where);
      await tile.click();
      await page.getByRole("list", { name: "Cart" }).getByText("Replacement battery for model 1").waitFor();
      const order = await page.evaluate(() => {
        const tiles = [...document.querySelectorAll("main button")].filter((b) => b.textContent.includes("Replacement battery"));
        const cart = document.querySelector('[aria-label="Cart"]').closest(".rounded-lg");
        return { tilesBottom: tiles.at(-1).getBoundingClientRect().bottom, cartTop: cart.getBoundingClientRect().top };
      });
      if (w / (scale / 100) < 1024) assert.ok(order.cartTop >= order.tilesBottom, `${where}: the cart beside the tiles`);
      assert.equal(await sideways(), false, where);
      await shots(`pos-${scale}-${w}x${h}`);
    }
  });

  it("a small till keeps its cart's total and Charge in view, marks what was added, and opens payment in view", async () => {
    /** Whether the whole of what the locator finds lies inside the window. */
    const inView = async (locator) => {
      const b = await locator.boundingBox();
      const { width, height } = page.viewportSize();
      return b !== null && b.y >= 0 && b.x >= 0 && b.y + b.height <= height + 0.5 && b.x + b.width <= width + 0.5;
    };
    /**
     * Whether what the locator finds shows at its middle and near its top (and, unless only its
     * upper part must show, near its bottom): nothing stands over it there.
     */
    const uncovered = (locator, { upper = false } = {}) =>
      locator.evaluate((el, upper) => {
        const r = el.getBoundingClientRect();
        const shows = (y) => {
          const hit = document.elementFromPoint(r.x + r.width / 2, y);
          return hit !== null && el.contains(hit);
        };
        return shows(r.y + r.height / 2) && shows(r.y + 4) && (upper || shows(r.bottom - 4));
      }, upper);
    const bar = page.locator("[data-cart-bar]");
    for (const [w, h, scale] of [[800, 600, 100], [800, 600, 200], [1024, 700, 200], [1600, 1000, 200]]) {
      const where = `${w}×${h} at ${scale} %`;
      await view(w, h, scale);
      await go("/pos");
      const tile = page.getByRole("button", { name: /Replacement battery for model 2/ });
      await tile.waitFor();
      assert.equal(await bar.count(), 0, `${where}: a bar for an empty cart`);
      await tile.click();
      await tile.click();
      assert.match(await tile.textContent(), /^2 in cartReplacement battery/, where);
      assert.equal(await page.getByRole("status").filter({ hasText: "Added" }).innerText(), "Added Replacement battery for model 2 · 2 in cart", where);
      const charge = page.getByRole("button", { name: /^Charge / }).filter({ visible: true });
      assert.equal(await charge.count(), 1, `${where}: one Charge`);
      assert.ok(await inView(charge), `${where}: Charge in view under the tiles`);
      await page.getByText("1 line", { exact: true }).waitFor();
      // The search box being typed into, and the first of what it finds, stand clear of the bar.
      const box = page.getByPlaceholder("Search products, parts, services… (or scan a barcode)");
      await box.focus();
      await box.pressSequentially("battery");
      const first = page.getByRole("button", { name: /Replacement battery for model 1/ });
      await first.waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Search products");
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.ok(await uncovered(box), `${where}: the search box under the bar`);
      assert.ok(await uncovered(first, { upper: true }), `${where}: what the search found under the bar`);
      assert.ok(await inView(charge), `${where}: Charge in view while searching`);
      await box.fill("");
      await charge.click();
      const pay = page.getByRole("dialog", { name: "Take payment" });
      await pay.waitFor();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.ok(await inView(pay.getByText("Amount due", { exact: true })), `${where}: the amount due in view`);
      assert.ok(await inView(pay.getByLabel("Cash tendered")), `${where}: the cash field in view`);
      // Nothing stands over the field being typed into, its label or the change.
      assert.equal(await page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null && document.activeElement.type), "number", where);
      assert.ok(await uncovered(pay.getByLabel("Cash tendered")), `${where}: the cash field under the amount due`);
      assert.ok(await uncovered(pay.getByText("Cash tendered", { exact: true })), `${where}: the cash field's label`);
      assert.ok(await uncovered(pay.getByText("Change", { exact: true }).locator("xpath=following-sibling::*[1]")), `${where}: the change`);
      assert.ok(await inView(pay.getByRole("button", { name: "Complete sale" })), where);
      await pay.getByLabel("Split across methods").check();
      await pay.getByRole("button", { name: "Add tender" }).click();
      await pay.getByRole("button", { name: "Add tender" }).click();
      assert.ok(await inView(pay.getByRole("button", { name: "Complete sale" })), `${where}: split, Complete sale in view`);
      assert.ok(await inView(pay.getByRole("button", { name: "Cancel" })), where);
      await pay.getByRole("button", { name: "Cancel" }).click();
      await shots(`small-till-${scale}-${w}x${h}`);
    }
  });

  it("every inventory row keeps its buttons inside the window", async () => {
    for (const [w, h, scale] of VIEWS) {
      await view(w, h, scale);
      await go("/inventory");
      await page.getByText("Replacement battery for model 6").waitFor();
      const outside = await page.evaluate(() => {
        const main = document.querySelector("main").getBoundingClientRect();
        return [...document.querySelectorAll("tbody button")]
          .filter((b) => {
            const r = b.getBoundingClientRect();
            return r.left < main.left || r.right > main.right;
          })
          .map((b) => b.textContent || b.getAttribute("aria-label"));
      });
      const where = `${w}×${h} at ${scale} %`;
      assert.deepEqual(outside, [], where);
      assert.equal(await sideways(), false, where);
      const row = page.getByRole("row").filter({ hasText: "Replacement battery for model 6" });
      await row.getByRole("button", { name: "Edit" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
    }
  });

  it("the reports' figures are never cut, and the header's buttons leave the title alone", async () => {
    for (const [w, h, scale] of VIEWS) {
      await view(w, h, scale);
      await go("/reports");
      await page.getByText("$1,234,567.89").first().waitFor();
      const cut = await page.evaluate(() =>
        [...document.querySelectorAll("main *")]
          .filter((el) => el.children.length === 0 && /^\$[\d,.]+$/.test(el.textContent.trim()))
          .filter((el) => {
            const card = el.closest(".rounded-lg").getBoundingClientRect();
            const r = el.getBoundingClientRect();
            return el.scrollWidth > el.clientWidth + 1 || r.left < card.left || r.right > card.right + 0.5;
          })
          .map((el) => el.textContent),
      );
      const where = `${w}×${h} at ${scale} %`;
      assert.deepEqual(cut, [], where);
      const overlap = await page.evaluate(() => {
        const title = document.querySelector("main h1").getBoundingClientRect();
        const print = [...document.querySelectorAll("main button")].find((b) => b.textContent.includes("Print")).getBoundingClientRect();
        return !(print.left >= title.right || print.top >= title.bottom || print.bottom <= title.top);
      });
      assert.equal(overlap, false, `${where}: Print lies over the title`);
      assert.equal(await sideways(), false, where);
      await shots(`reports-${scale}-${w}x${h}`);
    }
  });

  it("ran without script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

/** A picture of the window as it is. */
function shots(name) {
  return page.screenshot({ path: `${shotsDir}/${name}.png` });
}

// The browser host as the page meets it: the printed address hands the token
// over in the fragment (never a cookie), the tab keeps it across reloads, the
// main script arrives as stored (brotli), and after a restart of the program
// the same tab reconnects on the same address.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launchChromium, postFromPage } from "./browser.mjs";

const url = process.env.TAVREL_URL;
const address = url ? new URL(url) : null;

describe("browser host", () => {
  let browser;
  let context;
  let page;
  const scripts = [];

  before(async () => {
    assert.ok(url, "TAVREL_URL must name a running browser host (tests/e2e/run sets it)");
    browser = await launchChromium();
    context = await browser.newContext();
    page = await context.newPage();
    page.on("response", (r) => {
      if (/\/assets\/index-[^/]+\.js$/.test(new URL(r.url()).pathname)) scripts.push(r);
    });
  });

  after(async () => {
    await browser?.close();
  });

  const rendered = () =>
    page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0, null, { timeout: 15000 });

  it("takes the token from the address into the tab, with no cookie", async () => {
    await page.goto(url);
    await rendered();
    const here = new URL(page.url());
    assert.equal(here.search, "");
    assert.ok(!here.hash.includes("token"), `the token is still in the address: ${page.url()}`);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("tavrel.token")), address.searchParams.get("token"));
    assert.deepEqual(await context.cookies(), []);
    assert.deepEqual(await postFromPage(page, { cmd: "plugin:app|version" }), { status: 200, body: { ok: "0.1.11" } });
  });

  it("sends the main script as stored, brotli-compressed", async () => {
    assert.ok(scripts.length > 0, "the main script was not requested");
    const headers = await scripts[0].allHeaders();
    assert.equal(headers["content-encoding"], "br");
    assert.ok((await scripts[0].body()).length > 1000);
  });

  it("keeps working after a reload, and a tab without the token is refused", async () => {
    await page.reload();
    await rendered();
    assert.equal((await postFromPage(page, { cmd: "startup_timings" })).status, 200);

    const stranger = await context.newPage();
    await stranger.goto(`${address.origin}/`);
    assert.equal((await postFromPage(stranger, { cmd: "startup_timings" })).status, 401);
    await stranger.close();
  });

  it("reconnects on the same address after the program restarts", async () => {
    // The call is never answered: the connection ends as the process replaces itself.
    const restart = await page.evaluate(() =>
      fetch("/invoke", {
        method: "POST",
        headers: { Authorization: `Bearer ${sessionStorage.getItem("tavrel.token")}` },
        body: JSON.stringify({ cmd: "plugin:process|restart", args: {} }),
      }).then(
        (r) => `answered ${r.status}`,
        () => "cut off",
      ),
    );
    assert.equal(restart, "cut off");
    let after = null;
    for (let i = 0; i < 100 && !after; i++) {
      try {
        const r = await postFromPage(page, { cmd: "startup_timings" });
        if (r.status === 200) after = r;
      } catch {
        await new Promise((done) => setTimeout(done, 100)); // not listening yet
      }
    }
    assert.ok(after, "the program did not come back on the same address with the same token");
    await page.reload();
    await rendered();
    assert.deepEqual(await postFromPage(page, { cmd: "plugin:app|version" }), { status: 200, body: { ok: "0.1.11" } });
  });
});

// The foundation through the browser host: the page loads from the embedded
// files, commands round-trip over POST /invoke with the bearer token, an unknown
// command answers its error text, and the token and Host checks refuse with
// 401 and 403.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, postFromPage } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");

const url = process.env.TAVREL_URL;
const address = url ? new URL(url) : null;

/** A plain HTTP request from outside the browser, where any Host header can be sent. */
function request(path, { method = "GET", headers = {}, body } = {}) {
  return new Promise((done, fail) => {
    // A stated length, as browsers send it (the host refuses bodies without one).
    if (body !== undefined) headers = { ...headers, "Content-Length": Buffer.byteLength(body) };
    const req = http.request(
      { host: "127.0.0.1", port: address.port, path, method, headers },
      (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () => done({ status: res.statusCode, headers: res.headers, text }));
      },
    );
    req.on("error", fail);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

describe("foundation", () => {
  let browser;
  let page;
  const pageErrors = [];

  before(async () => {
    assert.ok(url, "TAVREL_URL must name a running browser host (tests/e2e/run sets it)");
    browser = await launchChromium();
    page = await browser.newPage();
    page.on("pageerror", (e) => pageErrors.push(String(e)));
  });

  after(async () => {
    await browser?.close();
  });

  it("loads the page from the embedded files", async () => {
    const response = await page.goto(url);
    assert.equal(new URL(page.url()).pathname, "/");
    assert.equal(response.status(), 200);
    assert.match(response.headers()["content-security-policy"] ?? "", /script-src 'self'/);
    // The page as served: the screen it opens names itself in the title once it has rendered.
    assert.match(await response.text(), /<title>Tavrel<\/title>/);
    // The front end renders into #root.
    await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0, null, {
      timeout: 15000,
    });
    mkdirSync(join(root, "artifacts"), { recursive: true });
    await page.screenshot({ path: join(root, "artifacts", "e2e-foundation.png") });
    assert.deepEqual(pageErrors, []);
  });

  it("round-trips commands with the bearer token and answers errors as one text", async () => {
    const call = (cmd, args) => postFromPage(page, { cmd, args });
    const timings = await call("startup_timings", {});
    assert.equal(timings.status, 200);
    assert.deepEqual(Object.keys(timings.body.ok), ["db_open_ms", "backend_ready_ms"]);
    assert.ok(timings.body.ok.backend_ready_ms >= timings.body.ok.db_open_ms);

    assert.deepEqual(await call("no_such_command", {}), {
      status: 200,
      body: { err: "Command no_such_command not found" },
    });
    assert.deepEqual(await call("plugin:app|version", {}), { status: 200, body: { ok: "0.1.11" } });
    assert.deepEqual(await call("plugin:webview|print", {}), {
      status: 200,
      body: { err: "Command plugin:webview|print not allowed by ACL" },
    });
    const bad = await postFromPage(page, { body: "[1,2]" });
    assert.equal(bad.status, 400);
    assert.equal(typeof bad.body.err, "string");
  });

  it("refuses requests without the token (401) and for another host or origin (403)", async () => {
    const omitted = await postFromPage(page, { cmd: "startup_timings", token: false });
    assert.equal(omitted.status, 401);

    const token = address.searchParams.get("token");
    const host = `127.0.0.1:${address.port}`;
    assert.equal((await request("/?token=not-the-token", { headers: { Host: host } })).status, 401);
    const invoke = JSON.stringify({ cmd: "startup_timings", args: {} });
    const post = (headers) => request("/invoke", { method: "POST", headers, body: invoke });
    assert.equal((await post({ Host: host })).status, 401);
    assert.equal((await post({ Host: host, Authorization: `Bearer ${token}` })).status, 200);
    const lh = await post({ Host: `localhost:${address.port}`, Authorization: `Bearer ${token}` });
    assert.equal(lh.status, 200);
    // The embedded files carry no data and need no token; the Host check still holds.
    assert.equal((await request("/", { headers: { Host: host } })).status, 200);
    const foreignHost = await request("/", {
      headers: { Host: `attacker.example:${address.port}`, Authorization: `Bearer ${token}` },
    });
    assert.equal(foreignHost.status, 403);
    const foreignOrigin = await request("/invoke", {
      method: "POST",
      headers: { Host: host, Origin: "http://attacker.example", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ cmd: "startup_timings", args: {} }),
    });
    assert.equal(foreignOrigin.status, 403);
  });
});

// The Settings notifications card end to end through a browser host of its own (it must trust the
// test's certificate authority), against the real core and a loopback SMTP server on implicit
// TLS: the e-mail settings saved (after a reload the password is kept and not shown), a template
// edited with its placeholder warning, and a test e-mail that arrives at the server (a slow one
// shown sending, one send per press); screenshots at 100 % and 200 % in a small and a large window
// (artifacts/notify/).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  command,
  exactText,
  focused,
  go as goTo,
  openPage,
  openShop,
  reloadSignedIn,
  root,
  screenshots,
  serve,
  shotsFolder,
  startAndRead,
  stopStarted,
  tabTo,
} from "./browser.mjs";

const shotsDir = shotsFolder("notify");

// The SMTP peer comes with the notifications core; until both are in the tree there is nothing
// to talk to, and the file is skipped.
const smtpPeer = join(root, "tests/peers/smtp_server.py");
const peerMissing = !existsSync(smtpPeer) && "the loopback SMTP peer (tests/peers/smtp_server.py) is not in this tree yet";

const work = mkdtempSync(join(tmpdir(), "tavrel-notify-e2e-"));
const cert = join(work, "cert.pem");
const key = join(work, "key.pem");
const received = join(work, "received.jsonl");
let baseUrl;
let browser;
let page;
const scriptErrors = [];

const go = (hashPath) => goTo(page, hashPath);
const text = (t) => exactText(page, t);
const card = () => page.locator("#notifications");
const shots = (name) => screenshots(page, shotsDir, name);
const call = (cmd, args) => command(page, cmd, args);
const mails = () => readFileSync(received, "utf8").trim().split("\n").map((l) => JSON.parse(l));

before(async () => {
  if (peerMissing) return;
  const bin = process.env.TAVREL_BIN;
  assert.ok(bin, "TAVREL_BIN must name the built program (tests/e2e/run sets it)");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert,
  ], { stdio: "ignore" });
  const port = await startAndRead(
    "/usr/bin/python3",
    [smtpPeer, "--record", received, "--control", join(work, "control.json"),
      "--mode", "tls", "--cert", cert, "--key", key, "--user", "shop", "--password", "s3cret-pass"],
    {},
    /^LISTENING (\d+)$/,
  );
  baseUrl = await serve(join(work, "app"), { TAVREL_CA_FILE: cert });
  ({ browser, page } = await openPage(baseUrl, scriptErrors));
  await openShop(page, { shop_name: "Corner Repairs", trade_preset: "computer" });
  process.env.SMTP_TEST_PORT = port;
});

after(async () => {
  await browser?.close();
  stopStarted();
  rmSync(work, { recursive: true, force: true });
});

describe("notifications", { skip: peerMissing }, () => {
  it("saves the e-mail settings, and after a reload keeps the password without showing it", async () => {
    await go("/settings?section=notifications");
    await text("Customer notifications").waitFor();
    await card().getByLabel("Email (your SMTP server)", { exact: true }).check();
    await card().getByLabel("From address", { exact: true }).fill("Corner Repairs <shop@example.com>");
    await card().getByLabel("SMTP host", { exact: true }).fill("127.0.0.1");
    await card().getByLabel("Port", { exact: true }).fill(process.env.SMTP_TEST_PORT);
    await card().getByLabel("Username", { exact: true }).fill("shop");
    await card().getByLabel("Password", { exact: true }).fill("s3cret-pass");
    await card().getByRole("button", { name: "Save notifications" }).click();
    await card().getByRole("button", { name: "Saved" }).waitFor();
    // A reload returns to the sign-in screen.
    await reloadSignedIn(page, "Olivia Owner");
    await go("/settings?section=notifications");
    await text("Customer notifications").waitFor();
    const pass = card().getByLabel("Password", { exact: true });
    assert.equal(await pass.inputValue(), "");
    assert.equal(await pass.getAttribute("placeholder"), "Saved — leave blank to keep");
    assert.equal(await card().getByLabel("SMTP host", { exact: true }).inputValue(), "127.0.0.1");
    const stored = await call("get_notify_config", {});
    assert.equal(stored.smtp_pass, "");
    assert.equal(stored.smtp_pass_set, true);
    assert.equal((await page.content()).includes("s3cret-pass"), false);
  });

  it("edits a template, warning of a placeholder it cannot fill", async () => {
    await card().getByRole("button", { name: "Message templates" }).click();
    const ready = card().getByRole("region", { name: "Ready for pickup" });
    const sms = ready.getByLabel("SMS", { exact: true });
    await sms.fill("Hi {customer}, your {device} is ready by {eta}.");
    await ready.getByText("Unknown placeholder: {eta} — this won't be filled in and will be sent as-is.").waitFor();
    await sms.fill("Hi {customer}, your {device} is ready — see you soon!");
    await ready.getByText(/^\d+ chars · 1 SMS segment · unicode \(shorter segments\)$/).waitFor();
    await card().getByRole("button", { name: "Save notifications" }).click();
    await card().getByRole("button", { name: "Saved" }).waitFor();
    await card().scrollIntoViewIfNeeded();
    await shots("templates");
    const templates = await call("get_notify_templates", {});
    assert.equal(templates.ready.sms, "Hi {customer}, your {device} is ready — see you soon!");
    // The password saved before stays, though this save sent the field blank.
    assert.equal((await call("get_notify_config", {})).smtp_pass_set, true);
  });

  it("sends a test e-mail that arrives at the SMTP server", async () => {
    const to = card().getByPlaceholder("phone or email");
    await to.fill("   ");
    await card().getByRole("button", { name: "Test email" }).click();
    await text("Enter a phone number or email above to send a test to.").waitFor();
    await to.fill(" ann@example.com ");
    await card().getByRole("button", { name: "Test email" }).click();
    await text("Test email sent.").waitFor({ timeout: 20000 });
    assert.ok(existsSync(received));
    const got = mails();
    assert.equal(got.length, 1);
    const mail = JSON.stringify(got[0]);
    assert.ok(mail.includes("ann@example.com"), mail);
    assert.ok(mail.includes("Test — Corner Repairs"), mail);
    await shots("card");
  });

  it("shows a slow test sending, and takes no second press until the server answers", async () => {
    const sent = mails().length;
    await text("Test email sent.").waitFor({ state: "hidden", timeout: 10000 });
    writeFileSync(join(work, "control.json"), JSON.stringify({ data_delay: 6 }));
    try {
      await card().getByRole("button", { name: "Test email" }).click();
      const sending = card().getByRole("button", { name: "Sending…" });
      await sending.waitFor();
      assert.equal(await sending.isDisabled(), true);
      assert.equal(await card().getByRole("button", { name: "Test email" }).count(), 0);
      await sending.click({ force: true });
      // One picture only: the server answers within seconds.
      await page.screenshot({ path: join(shotsDir, "test-sending.png") });
      await card().getByRole("button", { name: "Test email" }).waitFor({ timeout: 20000 });
      await text("Test email sent.").waitFor();
      assert.equal(await card().getByRole("button", { name: "Test email" }).isEnabled(), true);
      assert.equal(mails().length, sent + 1);
    } finally {
      rmSync(join(work, "control.json"), { force: true });
    }
  });

  it("is worked by keyboard only: a channel ticked, a template edited, saved and a test sent", async () => {
    await reloadSignedIn(page, "Olivia Owner");
    await go("/settings?section=notifications");
    await text("Customer notifications").waitFor();
    await card().getByLabel("SMTP host", { exact: true }).waitFor();
    await tabTo(page, "SMS (your Twilio account)");
    await page.keyboard.press("Space");
    await tabTo(page, "Account SID");
    await page.keyboard.type("AC0123");
    await tabTo(page, "From number");
    await page.keyboard.type("+15550000001");
    await tabTo(page, "Automatically send an appointment reminder the day before");
    await page.keyboard.press("Space");
    await tabTo(page, "Message templates");
    await page.keyboard.press("Enter");
    assert.equal(await card().getByRole("button", { name: "Message templates" }).getAttribute("aria-expanded"), "true");
    // The first block is the received notice; its SMS text gets one more sentence.
    await tabTo(page, "SMS");
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Thanks!");
    await tabTo(page, "Save notifications");
    await page.keyboard.press("Enter");
    await card().getByRole("button", { name: "Saved" }).waitFor();
    assert.equal((await focused(page)).name, "Saved");

    await tabTo(page, "Send a test to", { back: true });
    await page.keyboard.type("kim@example.com");
    await tabTo(page, "Test email");
    await page.keyboard.press("Enter");
    await text("Test email sent.").waitFor({ timeout: 20000 });
    assert.ok(JSON.stringify(mails().at(-1)).includes("kim@example.com"));
    await shots("keyboard");

    const config = await call("get_notify_config", {});
    assert.equal(config.sms_enabled, true);
    assert.equal(config.twilio_sid, "AC0123");
    assert.equal(config.sms_from, "+15550000001");
    assert.equal(config.auto_notify_appointment, true);
    assert.ok((await call("get_notify_templates", {})).received.sms.endsWith(" Thanks!"));
  });

  it("ran without script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

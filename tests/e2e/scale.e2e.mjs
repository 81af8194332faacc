// End to end through the browser host on a fresh database: the frame and the screens around it
// at every display scale from 100% to 200% in small and large windows, and by keyboard: first-run
// set-up with Enter and Tab, the sign-in screen's error and Escape, the top bar and the staff rows
// at every size, the main area's scroll position between screens, and pictures (a transparent
// logo, a file that is no picture). Screenshots go to artifacts/screens/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, signInAs, staffRow } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const shotsDir = join(resolve(here, "../.."), "artifacts", "screens");
mkdirSync(shotsDir, { recursive: true });

const OWNER = "Kim Keys";
const TECH = "Tom Tester";
const TECH_PIN = "2468";
const LOCKED_TEXT =
  "Your account is locked after too many failed sign-in attempts. Please ask the Owner to unlock it.";
const WINDOWS = [
  [1024, 700],
  [1280, 800],
  [1600, 1000],
];
const SCALES = [100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200];
// Screenshots: both themes in the smallest window, the light one in a large window.
const SHOT_VIEWS = [
  ...[100, 150, 200].flatMap((scale) => ["light", "dark"].map((theme) => [1024, 700, scale, theme])),
  ...[100, 150, 200].map((scale) => [1600, 1000, scale, "light"]),
];

const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];

const go = (hashPath) => page.goto(`${new URL(baseUrl).origin}/#${hashPath}`);
const text = (t) => page.getByText(t, { exact: true });
const activeLabel = () =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "body";
    return a.getAttribute("aria-label") || a.id || a.textContent.trim();
  });

/** The window size, stored theme and scale, applied the way a start of the program applies them. */
async function view(width, height, scale, theme) {
  await page.setViewportSize({ width, height });
  await page.evaluate(([s, t]) => {
    localStorage.setItem("tavrel.scale", String(s));
    localStorage.setItem("tavrel.theme", t);
  }, [scale, theme]);
  await page.reload();
}

const shot = (name, [w, h, scale, theme]) =>
  page.screenshot({ path: join(shotsDir, `scale-${name}-${w}x${h}-${scale}-${theme}.png`), animations: "disabled" });

/** Signed in as the owner on the dashboard, whatever the test before left on the screen. */
async function freshOwner() {
  await page.reload();
  await signInAs(page, OWNER);
  await go("/");
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
}

/** A picture with transparent corners and an opaque blue disc in the middle, as PNG bytes. */
async function transparentPng() {
  const base64 = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = c.height = 64;
    const g = c.getContext("2d");
    g.fillStyle = "#1d4ed8";
    g.beginPath();
    g.arc(32, 32, 20, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL("image/png").split(",")[1];
  });
  return Buffer.from(base64, "base64");
}

/** The colour of one pixel of a picture given as a data URL. */
function pixelOf(src, x, y) {
  return page.evaluate(
    async ([s, px, py]) => {
      const img = new Image();
      img.src = s;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return Array.from(g.getImageData(px, py, 1, 1).data.slice(0, 3));
    },
    [src, x, y],
  );
}

async function choosePicture(trigger, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), trigger.click()]);
  await chooser.setFiles(file);
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await page.goto(baseUrl);
});

after(async () => {
  await browser?.close();
});

describe("first-run set-up by keyboard", () => {
  it("is drawn at every scale, its buttons within reach", async () => {
    for (const v of SHOT_VIEWS) {
      await view(...v);
      await text("Welcome — let’s set up").waitFor();
      await shot("setup", v);
      // A trial click scrolls the button into view and checks that nothing covers it.
      await page.getByRole("button", { name: "Continue" }).click({ trial: true, timeout: 2000 });
    }
    await view(1280, 800, 100, "light");
  });

  it("Enter continues and finishes when the step allows it; every step starts in its first control", async () => {
    await text("Step 1 of 3: Your shop").waitFor();
    assert.equal(await activeLabel(), "setup-shop-name");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("   ");
    await page.keyboard.press("Enter");
    await text("Step 1 of 3: Your shop").waitFor();
    assert.equal(await page.getByRole("button", { name: "Continue" }).isDisabled(), true);

    await page.keyboard.press("Control+A");
    await page.keyboard.type("Keyboard Repairs");
    await page.keyboard.press("Enter");
    await text("Step 2 of 3: Your trade").waitFor();
    // The chosen trade has the focus, and Tab goes on to the buttons, not out of the card.
    assert.equal(await activeLabel(), "Other / Generalanything else");
    await page.keyboard.press("Tab");
    assert.equal(await activeLabel(), "Back");
    await page.keyboard.press("Tab");
    assert.equal(await activeLabel(), "Continue");
    await page.keyboard.press("Enter");

    await text("Step 3 of 3: First user").waitFor();
    assert.equal(await activeLabel(), "setup-owner-name");
    await page.keyboard.press("Enter");
    await text("Step 3 of 3: First user").waitFor();
    await page.keyboard.type(`  ${OWNER}  `);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    await page.locator(".app-topbar").getByText(OWNER, { exact: true }).waitFor();
  });
});

describe("sign-in screen", () => {
  it("a technician with a password is added and the owner signs out", async () => {
    await go("/settings?section=staff");
    await page.locator("#staff").getByRole("button", { name: "Add", exact: true }).first().click();
    await page.getByPlaceholder("Name").fill(TECH);
    await page.getByPlaceholder("Password (optional — leave blank for no sign-in password)").fill(TECH_PIN);
    await page.locator("#staff form").getByRole("button", { name: "Add" }).click();
    await staffRow(page, TECH).waitFor();
    await page.getByRole("button", { name: "Sign out" }).click();
  });

  it("shows a refusal only in the password view; Escape goes back to the tiles", async () => {
    await page.getByRole("button", { name: new RegExp(TECH) }).click();
    await page.getByPlaceholder("Password").fill("1111");
    await page.keyboard.press("Enter");
    await text("Incorrect password.").waitFor();

    await page.getByRole("button", { name: "Choose a different user" }).click();
    await text("Who’s using Tavrel?").waitFor();
    assert.equal(await text("Incorrect password.").count(), 0, "the error stays with the password view");
    await page.getByRole("button", { name: new RegExp(TECH) }).click();
    await page.getByRole("heading", { name: TECH }).waitFor();
    assert.equal(await text("Incorrect password.").count(), 0, "choosing a tile clears the error");

    assert.equal(await activeLabel(), "Password");
    await page.keyboard.press("Escape");
    await text("Who’s using Tavrel?").waitFor();
    assert.match(await activeLabel(), new RegExp(`^.${TECH}Technician$`), "the focus is back on the tile");
  });

  it("repeated wrong passwords lock the technician out", async () => {
    await page.reload();
    await page.getByRole("button", { name: new RegExp(TECH) }).click();
    const field = page.getByPlaceholder("Password");
    let shown = "";
    for (let i = 0; i < 6 && shown !== LOCKED_TEXT; i++) {
      await field.fill(`wrong${i}`);
      await page.keyboard.press("Enter");
      await page.getByRole("alert").filter({ hasText: /./ }).waitFor();
      await page.waitForFunction(() => !document.querySelector('button[type="submit"]')?.textContent.includes("…"));
      shown = await page.getByRole("alert").textContent();
    }
    assert.equal(shown, LOCKED_TEXT);
  });
});

describe("the frame at every scale from 100% to 200%", () => {
  it("keeps the search box, theme toggle and sign-out in the top bar and under the pointer", async () => {
    await freshOwner();
    const faults = [];
    for (const [width, height] of WINDOWS) {
      await page.setViewportSize({ width, height });
      for (const scale of SCALES) {
        // What the stored scale applies at start-up, without a reload per size.
        await page.evaluate((z) => {
          document.documentElement.style.zoom = String(z);
        }, scale / 100);
        const found = await page.evaluate((owner) => {
          const bar = document.querySelector(".app-topbar").getBoundingClientRect();
          const out = [];
          const controls = {
            search: document.querySelector(".app-topbar input"),
            theme: document.querySelector('.app-topbar [aria-label="Toggle theme"]'),
            signOut: document.querySelector('.app-topbar [aria-label="Sign out"]'),
          };
          for (const [name, el] of Object.entries(controls)) {
            const r = el.getBoundingClientRect();
            if (r.left < bar.left || r.right > bar.right || r.right > innerWidth || r.width < 20) {
              out.push(`${name} at ${Math.round(r.left)}-${Math.round(r.right)} in a bar ${Math.round(bar.left)}-${Math.round(bar.right)}`);
              continue;
            }
            const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            if (!el.contains(hit)) out.push(`${name} is covered by ${hit?.tagName}`);
          }
          // The name is either readable (room for a few letters) or left out, never a sliver.
          const nameEl = [...document.querySelectorAll(".app-topbar span")].find((e) => e.textContent === owner);
          const name = nameEl.getBoundingClientRect();
          const zoom = Number(document.documentElement.style.zoom);
          const shown = getComputedStyle(nameEl).display !== "none";
          if (shown && name.width < 48 * zoom) out.push(`the name is ${Math.round(name.width)}px wide`);
          if (shown && name.height > 24 * zoom) out.push("the name wraps");
          if (zoom === 1 && name.width < nameEl.scrollWidth - 1) out.push("the name is cut at 100%");
          return out;
        }, OWNER);
        faults.push(...found.map((f) => `${width}x${height} at ${scale}%: ${f}`));
      }
    }
    assert.deepEqual(faults, []);
  });
  it("opens the search drop-down inside the window and wide enough to read, also where the box is narrow", async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    const faults = [];
    for (const scale of SCALES) {
      await page.evaluate((z) => {
        document.documentElement.style.zoom = String(z);
      }, scale / 100);
      const box = page.getByRole("combobox", { name: "Search" });
      await box.fill("");
      await box.fill("set");
      const list = await page.getByRole("listbox").evaluate((l) => {
        const r = l.getBoundingClientRect();
        const zoom = Number(document.documentElement.style.zoom);
        return { left: r.left, right: r.right, width: r.width / zoom };
      });
      if (list.right > 1024 || list.left < 0 || list.width < 255) faults.push(`${scale}%: ${JSON.stringify(list)}`);
      await page.keyboard.press("Escape");
    }
    await page.evaluate(() => {
      document.documentElement.style.zoom = "1";
    });
    assert.deepEqual(faults, []);
  });
});

describe("staff rows", () => {
  it("are one line each at 100% in 1024 and 1280 px windows, with the name uncut", async () => {
    await freshOwner();
    await go("/settings?section=staff");
    await staffRow(page, TECH).getByText("Locked", { exact: true }).waitFor();
    for (const [width, height] of WINDOWS.slice(0, 2)) {
      await page.setViewportSize({ width, height });
      const rows = await page.evaluate((names) =>
        [...document.querySelectorAll('[data-testid^="staff-row-"]')].map((row) => {
          const name = [...row.querySelectorAll("span")].find((e) => names.includes(e.textContent));
          const centres = [...row.querySelectorAll("button, select"), name].map((e) => {
            const r = e.getBoundingClientRect();
            return (r.top + r.bottom) / 2;
          });
          return {
            name: name.textContent,
            cut: name.scrollWidth > name.clientWidth,
            lines: Math.max(...centres) - Math.min(...centres) > 4 ? "several" : "one",
            controls: row.querySelectorAll("button, select").length,
          };
        }),
        [OWNER, TECH],
      );
      const tech = rows.find((r) => r.name === TECH);
      assert.equal(tech.controls, 7, "photo, Unlock, password, Permissions, role, Deactivate, Delete");
      assert.deepEqual(
        rows.map((r) => [r.name, r.cut, r.lines]),
        rows.map((r) => [r.name, false, "one"]),
        `${width}x${height}`,
      );
    }
  });
});

describe("the main area between screens", () => {
  it("opens a new screen at its top, and a Settings section still scrolls into view", async () => {
    // At 150% in a small window the dashboard too is longer than the main area, so a kept
    // position would show.
    await view(1024, 700, 150, "light");
    await freshOwner();
    const room = await page.locator("main").evaluate((m) => m.scrollHeight - m.clientHeight);
    assert.ok(room > 100, `the dashboard scrolls by ${room}px only`);
    await go("/settings");
    await page.locator("#backups").waitFor();
    await page.locator("main").evaluate((m) => m.scrollTo(0, 600));
    await page.waitForFunction(() => document.querySelector("main").scrollTop >= 600);
    await page.locator("aside").getByRole("link", { name: "Dashboard" }).click();
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    assert.equal(await page.locator("main").evaluate((m) => m.scrollTop), 0);

    await go("/settings?section=backups");
    await page.waitForFunction(() => {
      const card = document.querySelector("#backups");
      const main = document.querySelector("main");
      return card && main.scrollTop > 0 && Math.abs(card.getBoundingClientRect().top - main.getBoundingClientRect().top) < 200;
    });
    await view(1280, 800, 100, "light");
    await signInAs(page, OWNER);
  });
});

describe("pictures", () => {
  it("a transparent logo is stored on white; a file that is no picture is named as none", async () => {
    await go("/settings?section=logo");
    await page.locator("#logo").waitFor();
    await choosePicture(page.locator("#logo").getByRole("button", { name: "Upload" }), {
      name: "logo.png",
      mimeType: "image/png",
      buffer: await transparentPng(),
    });
    const logo = page.getByRole("img", { name: "Shop logo" });
    await logo.waitFor();
    const src = await logo.getAttribute("src");
    assert.match(src, /^data:image\/jpeg;base64,/);
    const [corner, centre] = [await pixelOf(src, 1, 1), await pixelOf(src, 32, 32)];
    assert.ok(corner.every((c) => c >= 245), `corner ${corner}`);
    assert.ok(centre[2] > 150 && centre[0] < 100, `centre ${centre}`);

    await choosePicture(page.locator("#logo").getByRole("button", { name: "Change" }), {
      name: "notes.png",
      mimeType: "image/png",
      buffer: Buffer.from("these are notes, not a picture"),
    });
    await text("Couldn't load notes.png: it isn't a picture.").waitFor();
    assert.equal(await logo.getAttribute("src"), src, "the logo stays as it was");

    await go("/settings?section=staff");
    await choosePicture(staffRow(page, TECH).getByRole("button", { name: "Change photo" }), {
      name: "face.jpg",
      mimeType: "image/jpeg",
      buffer: Buffer.from("no picture either"),
    });
    await page.getByText("Couldn't load face.jpg: it isn't a picture.", { exact: true }).last().waitFor();
  });
});

describe("screenshots of the screens at every scale", () => {
  it("sign-in, dashboard and the staff card", async () => {
    for (const v of SHOT_VIEWS) {
      await view(...v);
      await text("Who’s using Tavrel?").waitFor();
      await shot("signin", v);
      await page.getByRole("button", { name: new RegExp(TECH) }).click({ trial: true, timeout: 2000 });
      await signInAs(page, OWNER);
      await go("/");
      await page.getByRole("heading", { name: "Dashboard" }).waitFor();
      await shot("dashboard", v);
      await go("/settings?section=staff");
      await page.waitForTimeout(700); // the smooth scroll to the section
      await staffRow(page, TECH).scrollIntoViewIfNeeded();
      await shot("staff", v);
    }
    await view(1280, 800, 100, "light");
  });
});

describe("the whole run", () => {
  it("raised no uncaught script error", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

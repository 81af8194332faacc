// Shared by the window suite's files: a browser host on a data folder, and the program's window on
// the virtual display driven and pictured through xdotool, import and xwd.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const xdo = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

/** A browser host of `bin` on a data folder: its address, and a stop that waits for it to end. */
export async function host(bin, dataDir) {
  const child = spawn(bin, ["--serve", "--port", "0"], {
    env: { ...process.env, TAVREL_DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error("the browser host printed no address")), 20000);
    createInterface({ input: child.stdout }).on("line", (line) => {
      const m = /^Tavrel is serving at (http:\S+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        done(m[1]);
      }
    });
  });
  const stop = () => new Promise((done) => (child.exitCode !== null ? done() : (child.on("exit", done), child.kill("SIGTERM"))));
  return { url, stop };
}

/** The middle of what a locator shows, in the page's pixels, with its box. */
export async function centre(locator) {
  const b = await locator.boundingBox();
  if (!b) throw new Error(`nothing to press for ${locator}`);
  return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2), box: b };
}

/** Whether two pictures differ by no more than a text caret's blink. */
function nearlyEqual(a, b) {
  if (a.length !== b.length) return false;
  let differ = 0;
  for (let i = 0; i + 4 <= a.length; i += 4) if (a.readUInt32LE(i) !== b.readUInt32LE(i) && ++differ > 2000) return false;
  return true;
}

/**
 * The program's window once `win` names it: numbered pictures kept in `shots`, a wait for the
 * picture to settle, and a real click.
 */
export function windowDriver(shots) {
  let step = 0;
  let child = null;
  const driver = {
    win: "",
    /** What the program wrote to standard error so far. */
    errors: "",
    /**
     * Starts the program's window on the data folder `shop`, its prints written to `printFile`
     * and its engine's data under `xdg`, then waits for the front end's first render and for the
     * window on the display, and gives it the place and size asked for.
     */
    async start(bin, { shop, printFile, xdg, width, height }) {
      const log = join(shop, "startup.log");
      // The first render the window logs comes after what browser hosts on the folder logged.
      const logged = existsSync(log) ? readFileSync(log, "utf8").length : 0;
      child = spawn(bin, [], {
        env: { ...process.env, TAVREL_DATA_DIR: shop, TAVREL_PRINT_TO_FILE: printFile, XDG_DATA_HOME: join(xdg, "data"), XDG_CACHE_HOME: join(xdg, "cache") },
        stdio: ["ignore", "ignore", "pipe"],
      });
      child.stderr.on("data", (d) => (driver.errors += d));
      const rendered = () => existsSync(log) && / first_render=\d+ms$/m.test(readFileSync(log, "utf8").slice(logged));
      for (let i = 0; i < 600 && !rendered(); i++) await sleep(100);
      if (!rendered()) throw new Error(`no first render of the window within 60 s: ${driver.errors}`);
      for (let i = 0; i < 100 && driver.win === ""; i++) {
        try {
          driver.win = xdo("search", "--onlyvisible", "--pid", child.pid).split("\n")[0];
        } catch {
          await sleep(100);
        }
      }
      if (driver.win === "") throw new Error(`the program's window is not on the display: ${driver.errors}`);
      xdo("windowmove", driver.win, 0, 0);
      xdo("windowsize", "--sync", driver.win, width, height);
    },
    /** Stops the program, if it was started, and waits for it to end. */
    async stop() {
      if (!child) return;
      const c = child;
      c.kill("SIGTERM");
      await new Promise((done) => (c.exitCode !== null ? done() : c.on("exit", done)));
    },
    /** Keeps the window's picture, and answers its file (null when it could not be taken). */
    shot(name) {
      const file = join(shots, `${String(++step).padStart(2, "0")}-${name}.png`);
      try {
        execFileSync("import", ["-window", driver.win, file]);
        return file;
      } catch {
        // A picture is only for looking at after a failure.
        return null;
      }
    },
    /**
     * Waits until the window's picture has stayed the same for a second (the web view lays out a
     * larger display size slowly in a virtual display), `most` seconds at most, and keeps it.
     */
    async quiet(name, most = 30) {
      let last = null;
      let same = 0;
      const until = Date.now() + most * 1000;
      while (same < 2 && Date.now() < until) {
        await sleep(500);
        const picture = execFileSync("xwd", ["-id", driver.win, "-silent"], { maxBuffer: 64 << 20 });
        same = last !== null && nearlyEqual(picture, last) ? same + 1 : 0;
        last = picture;
      }
      return driver.shot(name);
    },
    /** Moves the pointer to `p` in the window, clicks, and keeps the settled picture. */
    async press(p, name) {
      xdo("mousemove", "--window", driver.win, p.x, p.y);
      await sleep(150);
      xdo("click", 1);
      return driver.quiet(name);
    },
  };
  return driver;
}

// Fails when the built front end's main script (the module script the entry page loads) is
// 300 kB (300,000 bytes, as Vite counts) or more before compression.
//   node scripts/check-main-script.mjs [ui/dist]
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const LIMIT = 300 * 1000;
const dist = process.argv[2] ?? "ui/dist";

function fail(text) {
  console.error(`main script: ${text}`);
  process.exit(1);
}

let html;
try {
  html = readFileSync(join(dist, "index.html"), "utf8");
} catch {
  fail(`${dist}/index.html is missing: build the front end first (make ui)`);
}
const scripts = [...html.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="\/?([^"]+)"/g)].map((m) => m[1]);
if (scripts.length !== 1) fail(`expected one module script in ${dist}/index.html, found ${scripts.length}`);
const file = join(dist, scripts[0]);
const size = statSync(file).size;
const shown = `${scripts[0]} is ${size.toLocaleString("en")} bytes (limit ${LIMIT.toLocaleString("en")})`;
if (size >= LIMIT) fail(`${shown}: move code out of the main script into a lazy screen`);
console.log(`main script: ${shown}`);

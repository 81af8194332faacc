// Fails when the built front end's scripts outgrow their limits, before compression (kB as Vite
// counts them, 1,000 bytes):
//   the main script (the module script the entry page loads)    under 300 kB
//   each script loaded on demand (a lazy screen, a dialog or a  under 100 kB, counted with the
//   library imported with import())                             scripts it imports that the main
//                                                               script does not already bring
//   node scripts/check-script-sizes.mjs [ui/dist]
import { readFileSync, statSync } from "node:fs";
import { dirname, join, posix } from "node:path";

const MAIN_LIMIT = 300 * 1000;
const LAZY_LIMIT = 100 * 1000;
const dist = process.argv[2] ?? "ui/dist";

const problems = [];
const fail = (text) => {
  console.error(`script sizes: ${text}`);
  process.exit(1);
};
const kb = (n) => `${n.toLocaleString("en")} bytes`;

let html;
try {
  html = readFileSync(join(dist, "index.html"), "utf8");
} catch {
  fail(`${dist}/index.html is missing: build the front end first (make ui)`);
}
const entries = [...html.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="\/?([^"]+)"/g)].map((m) => m[1]);
if (entries.length !== 1) fail(`expected one module script in ${dist}/index.html, found ${entries.length}`);
const main = entries[0];

// The built scripts are ES modules: their static imports (`import … from "./x.js"`,
// `import "./x.js"`) and their on-demand ones (`import("./x.js")`, any quotes) name files beside them.
const chunks = new Map();
function chunk(file) {
  let c = chunks.get(file);
  if (c) return c;
  const code = readFileSync(join(dist, file), "utf8");
  const beside = (m) => posix.join(dirname(file), m[1]);
  c = {
    size: statSync(join(dist, file)).size,
    imports: [...code.matchAll(/(?:\bfrom|\bimport)\s*["'](\.\.?\/[^"']+\.js)["']/g)].map(beside),
    lazy: [...code.matchAll(/\bimport\(\s*["'`](\.\.?\/[^"'`]+\.js)["'`]\s*\)/g)].map(beside),
  };
  chunks.set(file, c);
  return c;
}

// A script with every script it imports statically, however deep.
function closure(file, into = new Set()) {
  if (into.has(file)) return into;
  into.add(file);
  for (const f of chunk(file).imports) closure(f, into);
  return into;
}

const upfront = closure(main);
const mainSize = [...upfront].reduce((n, f) => n + chunk(f).size, 0);
if (chunk(main).size >= MAIN_LIMIT)
  problems.push(`the main script ${main} is ${kb(chunk(main).size)} (limit ${kb(MAIN_LIMIT)}): move code into a lazy screen`);
console.log(`script sizes: main script ${main} ${kb(chunk(main).size)}` +
  (upfront.size > 1 ? ` (${kb(mainSize)} with the ${upfront.size - 1} scripts it imports)` : ""));

// Every script reachable on demand, from the main script or from another one loaded on demand.
const lazy = new Set();
const todo = [...upfront];
while (todo.length > 0) {
  const file = todo.pop();
  for (const target of chunk(file).lazy) {
    if (lazy.has(target) || upfront.has(target)) continue;
    lazy.add(target);
    todo.push(...closure(target));
  }
}
if (lazy.size === 0) problems.push(`${main} loads no script on demand: the screens are expected to be lazy`);

const rows = [...lazy].map((file) => {
  const extra = [...closure(file)].filter((f) => !upfront.has(f));
  return { file, own: chunk(file).size, total: extra.reduce((n, f) => n + chunk(f).size, 0), count: extra.length };
});
rows.sort((a, b) => b.total - a.total);
for (const r of rows) {
  if (r.total >= LAZY_LIMIT)
    problems.push(`${r.file} loads ${kb(r.total)} with its imports (limit ${kb(LAZY_LIMIT)}): split it or share less`);
}
const largest = rows[0];
console.log(`script sizes: ${rows.length} scripts on demand, the largest ${largest?.file} ${kb(largest?.total ?? 0)}` +
  ` with its imports (limit ${kb(LAZY_LIMIT)})`);
if (problems.length > 0) fail(problems.join("\n"));

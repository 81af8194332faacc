// Measures, through the browser host, how long the repairs list, the repair screen and the
// customer screen take to show their first view after their data has arrived, on a seeded
// shop. Not part of the suite:
//   TAVREL_SEED_DATA_DIR=/tmp/shop/app build/tavrel_tests --gtest_filter=SeedDataDir.*
//   TAVREL_DATA_DIR=/tmp/shop/app build/tavrel --serve --port 0      (prints the address)
//   TAVREL_URL=<address> node tests/e2e/repairs-first-view.mjs
// For each visit it takes the time the last command answer came in before the view's marker
// appeared (the page's own fetch, wrapped) and the first frame painted after the marker, and
// prints the median and the worst of the differences.
import { launchChromium, postFromPage } from "./browser.mjs";

const baseUrl = process.env.TAVREL_URL;
if (!baseUrl) throw new Error("TAVREL_URL must name a browser host serving a seeded shop");
const RUNS = Number(process.env.RUNS ?? 15);

const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
page.setDefaultTimeout(20000);
await page.addInitScript(() => {
  // The time the body of each command's answer has been read, by command name.
  const arrived = {};
  window.__arrived = arrived;
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await original(input, init);
    let cmd = null;
    try {
      cmd = JSON.parse(init?.body ?? "null")?.cmd ?? null;
    } catch {
      cmd = null;
    }
    if (!cmd) return response;
    const text = await response.text();
    arrived[cmd] = performance.now();
    return new Response(text, { status: response.status, headers: response.headers });
  };
});
await page.goto(baseUrl);
await page.getByRole("button", { name: /Olive Owner/ }).click();
await page.getByRole("button", { name: "Sign out" }).waitFor();
const origin = new URL(baseUrl).origin;

/**
 * Opens the path and answers the time from the last command answer that came in before the
 * marker appeared to the first frame painted after it.
 */
async function visit(path, marker) {
  await page.goto(`${origin}/#/`);
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  return page.evaluate(
    ([p, m]) =>
      new Promise((resolve) => {
        for (const k of Object.keys(window.__arrived)) delete window.__arrived[k];
        const seen = () => {
          const hit = [...document.querySelectorAll(m.tag)].some((e) => e.textContent.startsWith(m.text));
          if (!hit) return false;
          const data = Math.max(...Object.values(window.__arrived));
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - data), 0));
          return true;
        };
        const observer = new MutationObserver(seen);
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        location.hash = p;
      }),
    [path, marker],
  );
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)].toFixed(1), worst: s[s.length - 1].toFixed(1) };
};

const list = [];
for (let i = 0; i < RUNS; i++) list.push(await visit("/tickets", { tag: "button", text: "#" }));
/** The first ids of a list command's answer, asked through the same endpoint as the page. */
const firstIds = async (cmd, args, n) => (await postFromPage(page, { cmd, args })).body.ok.slice(0, n).map((row) => row.id);
const ids = await firstIds("list_tickets", { filter: "active", search: null }, RUNS);
const detail = [];
for (const id of ids) detail.push(await visit(`/tickets/${id}`, { tag: "h3", text: "Timeline" }));
// The seeder's first customer (id 1 in its fresh database) has the long history of repairs.
const customerIds = [1, ...(await firstIds("list_customers", { query: "" }, RUNS - 1))];
const customer = [];
for (const id of customerIds) customer.push(await visit(`/customers/${id}`, { tag: "h3", text: "Repairs (" }));
console.log(`repairs list: first view ${JSON.stringify(stats(list))} ms after its data arrived (${RUNS} visits)`);
console.log(`repair screen: first view ${JSON.stringify(stats(detail))} ms after its data arrived (${ids.length} repairs)`);
console.log(`customer screen: first view ${JSON.stringify(stats(customer))} ms after its data arrived (${customerIds.length} customers)`);
await browser.close();

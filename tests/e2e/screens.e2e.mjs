// Every screen at every size: each path of the front end's route table (its records and print
// views too, on a shop full of rows with long names, long e-mail addresses, six- and seven-figure
// money and overlapping bookings) opened at 100 % and 200 % display size in a 1024×700 and a
// 1600×1000 window. A screen fails when one of its controls cannot be scrolled into view and
// clicked (the element at its centre is another), when a text is cut or runs out of its box
// without an ellipsis (or with one but no title that holds the whole text), or when the page
// or the main area scrolls sideways. Screenshots: artifacts/screens/routes/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { command, dayKey, launchChromium, root, shotsFolder, watchActivity } from "./browser.mjs";
import { measureLabel, measureScreen } from "./screens-measure.mjs";

const shotsDir = shotsFolder(join("screens", "routes"));
const OWNER = "Olivia Owner-Ashworth";
const baseUrl = process.env.TAVREL_URL;
let browser;
let page;
const scriptErrors = [];
const ids = {};
const faults = [];
const call = (cmd, args) => command(page, cmd, args);

const VIEWS = [
  { width: 1024, height: 700, scale: 100 },
  { width: 1024, height: 700, scale: 200 },
  { width: 1600, height: 1000, scale: 100 },
  { width: 1600, height: 1000, scale: 200 },
  // The smallest window, at the largest display size, for the screens with the widest tables.
  { width: 800, height: 600, scale: 200, only: ["/tickets/:id", "/purchase-orders/:id"] },
];

/** The paths of the route table, read from the table itself: "/tickets/:id", "/labels", … */
function routeTablePaths() {
  const source = readFileSync(join(root, "ui", "src", "app", "routes.tsx"), "utf8");
  const table = source.slice(source.indexOf("export const screenRoutes"));
  const body = table.slice(0, table.indexOf("\n];"));
  return [...body.matchAll(/\b(?:inLayout|printView)\(\s*"([^"]+)"/g)].map((m) => m[1]);
}

// The addresses that open a route on a seeded record, by route path; a route not named here is
// opened at its own path, and one with a parameter that is not named here fails the run.
const addressesOf = {
  "/tickets/:id": () => [`/tickets/${ids.ticket}`],
  "/customers/:id": () => [`/customers/${ids.customer}`],
  "/purchase-orders/:id": () => [`/purchase-orders/${ids.order}`],
  "/quotes/:id": () => [`/quotes/${ids.quote}`],
  "/invoices/:id": () => [`/invoices/${ids.invoice}`],
  "/tickets/:id/print": () => [`/tickets/${ids.ticket}/print`],
  "/labels": () => [`/labels?type=ticket&id=${ids.ticket}`, `/labels?type=product&id=${ids.product}`],
  "/sales/:id/receipt": () => [`/sales/${ids.sale}/receipt`],
  "/documents/:id/print": () => [`/documents/${ids.quote}/print`, `/documents/${ids.invoice}/print`],
  "/purchase-orders/:id/print": () => [`/purchase-orders/${ids.order}/print`],
};

/** Every address to check, with a file name for its screenshots. */
function addresses() {
  return routeTablePaths().flatMap((path) => {
    const list = addressesOf[path]?.() ?? [path];
    return list.map((address) => {
      assert.ok(!address.includes(":"), `no seeded record opens ${path}: name one in addressesOf`);
      const base = path === "/" ? "dashboard" : path.slice(1).replaceAll(":", "").replaceAll("/", "-");
      const variant = list.length > 1 ? `-${list.indexOf(address) + 1}` : "";
      return { path, address, shot: base + variant };
    });
  });
}

// What some screens must hold beyond the measure, by route path: each answers its faults.
const rowsOf = async (locators) => new Set((await Promise.all(locators.map((l) => l.boundingBox()))).map((b) => Math.round(b.y))).size;
const expectations = {
  // The header's buttons take two rows at most.
  "/tickets/:id": async () => {
    const names = ["Edit", "Print", "Label", "Invoice", "Charge", "Delete repair"];
    const rows = await rowsOf(names.map((name) => page.getByRole("button", { name, exact: true })));
    return rows > 2 ? [`the header's buttons take ${rows} rows`] : [];
  },
  // The order's lines never scroll sideways in their card: the Total stays in view.
  "/purchase-orders/:id": async () => {
    const box = await page.evaluate(() => {
      const frame = document.querySelector('table[aria-label="Order lines"]')?.parentElement;
      return frame ? [frame.scrollWidth, frame.clientWidth] : null;
    });
    if (!box) return ["the order's lines are not shown"];
    return box[0] > box[1] + 1 ? [`the order's lines scroll sideways (${box[0]} in ${box[1]})`] : [];
  },
  "/calendar": async (size) => {
    // Bookings that overlap in time stand side by side, none drawn over another.
    const overlaps = await page.evaluate(() =>
      [...document.querySelectorAll("[data-day]")].flatMap((day) => {
        const blocks = [...day.querySelectorAll("button[draggable='true']")].map((b) => [b.textContent.trim(), b.getBoundingClientRect()]);
        return blocks.flatMap(([a, r], i) =>
          blocks.slice(i + 1).flatMap(([b, q]) => {
            const w = Math.min(r.right, q.right) - Math.max(r.left, q.left);
            const h = Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top);
            return w > 1 && h > 1 ? [`the bookings "${a}" and "${b}" are drawn over each other`] : [];
          }),
        );
      }),
    );
    // The booking dialog has its date, start and length on one row.
    await page.getByRole("button", { name: "New booking" }).click();
    const dialog = page.getByRole("dialog");
    const rows = await rowsOf(["Date", "Start", "Duration"].map((label) => dialog.getByLabel(label, { exact: true })));
    await page.screenshot({ path: join(shotsDir, `calendar-booking-${size}.png`), animations: "disabled" });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    return [...overlaps, ...(rows > 1 ? [`the booking dialog puts Date, Start and Duration on ${rows} rows`] : [])];
  },
};

// ---- The seeded shop ------------------------------------------------------------------------

const LONG_NAME = "Maximiliana Konstantinopoulou-Vanderbilt";
const LONG_EMAIL = "maximiliana.konstantinopoulou-vanderbilt@workshop-and-household-supplies.example.com";
const TECH = "Bartholomew Featherstonehaugh";
const SIGNATURE_TERMS = [
  "I confirm that the item described above has been handed over for the repair shown, and that I have been told how long it may take.",
  "The shop is not responsible for data on the item: back it up first. Parts replaced become the shop's property unless asked for at drop-off.",
  "Items not collected within 90 days of our notice that they are ready may be sold to cover the cost of the repair and of storage.",
  "Payment is due on collection. A diagnosis fee is charged when a quote is declined.",
].join("\n\n");
// A 1×1 picture stands in for a drawn signature.
const SIGNATURE_IMAGE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

const now = new Date();
const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
const weekDay = (i) => dayKey(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));
const inDays = (n) => dayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() + n));

async function seedShop() {
  const tech = await call("create_employee", { input: { name: TECH, role: "technician" } });
  const customers = [];
  for (const [name, email, phone] of [
    [LONG_NAME, LONG_EMAIL, "+44 (0)20 7946 0018 ext. 4471"],
    ["Ann Lee", "ann@example.com", "555 0101"],
    ["Jean-Christophe Delacroix-Montgomery", "jc.delacroix-montgomery@example.org", "+33 1 42 68 53 00"],
    ["Bo Wu", "", "555 0199"],
  ]) {
    customers.push(
      await call("create_customer", {
        input: { name, email, phone, address: "Flat 12, 1042 Riverside Industrial Estate Road, Northampton NN4 7PB", notes: "" },
      }),
    );
  }
  ids.customer = customers[0];
  const supplier = await call("create_supplier", {
    input: { name: "Consolidated Electronic Components Wholesale Ltd", phone: "0800 123 4567", email: "orders@components-wholesale.example.com" },
  });
  const products = [];
  for (const [name, price, stock] of [
    ["Industrial ultrasonic cleaning station, 30 litre, heated", 1234567.89, 2],
    ["Replacement display assembly for 15-inch laptops (matte)", 249999.5, 0],
    ["USB-C charging port", 35, 40],
    ["Screen protector", 12.5, 1],
  ]) {
    products.push(
      await call("create_product", {
        input: {
          name, sku: `SKU-${products.length + 1}-LONG-CODE-000${products.length}`, barcode: "", kind: "part", cost: price / 2, price,
          taxable: true, track_stock: true, stock_qty: stock, reorder_level: 3, supplier_id: supplier, category: "Spare parts and assemblies",
        },
      }),
    );
  }
  ids.product = products[0];

  const statuses = ["awaiting_approval", "awaiting_parts", "in_progress", "ready", "diagnosing", "intake"];
  const priorities = ["urgent", "high", "normal", "low"];
  const tickets = [];
  for (let i = 0; i < 10; i++) {
    const customer = customers[i % customers.length];
    const asset = await call("create_asset", {
      input: { customer_id: customer, name: i % 2 ? "Laptop" : "Battery-powered workshop pressure washer with hose reel" },
    });
    const ticket = await call("create_ticket", {
      input: {
        customer_id: customer, asset_id: asset, priority: priorities[i % priorities.length], assigned_employee_id: tech,
        reported_fault: "Battery health warning after the last update; the device switches off at forty per cent and will not charge past eighty.",
        promised_at: inDays(2),
      },
    });
    await call("set_ticket_status", { ticketId: ticket, statusKey: statuses[i % statuses.length] });
    tickets.push(ticket);
  }
  ids.ticket = tickets[0];
  // A repair with short texts: a short customer name and item.
  ids.shortTicket = tickets[3];
  await call("add_ticket_note", { ticketId: ids.ticket, note: "Customer asked for a call before any part over £100 is ordered." });
  // Notes with long unbroken runs: a serial number and a pasted tracking address.
  await call("add_ticket_note", { ticketId: ids.ticket, note: `Serial ${"SN4K7Q2X9ZB8".repeat(6)}B41KZ7 checked against the box.` });
  await call("add_ticket_note", {
    ticketId: ids.ticket,
    note: "Sent back by courier: https://tracking.example-parcels.co.uk/track/consignment?ref=JD0002249871234567890&postcode=NN47PB&lang=en-GB",
  });
  // Signed at drop-off and at collection, each under terms of several paragraphs.
  for (const [kind, signer] of [["intake", LONG_NAME], ["pickup", "Ann Lee"]]) {
    await call("add_signature", { ticketId: ids.ticket, kind, signerName: signer, terms: SIGNATURE_TERMS, image: SIGNATURE_IMAGE });
  }

  const items = (price) => [
    { product_id: products[0], description: "Industrial ultrasonic cleaning station, 30 litre, heated", kind: "part", qty: 1, unit_price: price, taxable: true },
    { description: "Labour: strip down, clean and reassemble", kind: "service", qty: 3, unit_price: 85, taxable: true },
  ];
  ids.sale = await call("create_sale", { sale: { customer_id: ids.customer, items: items(1234567.89), payments: [] } });
  // A sale of a part known by a long code with no break in it.
  ids.codeSale = await call("create_sale", {
    sale: { items: [{ description: "LCD-ASSY-15IN-MATTE-NONGLARE-REV-C-0001234567", kind: "part", qty: 2, unit_price: 12.99, taxable: true }], payments: [] },
  });
  await call("create_sale", { sale: { items: [{ description: "Screen protector", kind: "part", qty: 2, unit_price: 12.5, taxable: true }], payments: [] } });
  ids.quote = await call("create_document", {
    doc: { kind: "quote", customer_id: ids.customer, ticket_id: ids.ticket, items: items(249999.5), note: "Valid while stock lasts.", valid_until: inDays(30) },
  });
  ids.invoice = await call("create_document", {
    doc: { kind: "invoice", customer_id: ids.customer, items: items(1234567.89), due_at: inDays(14) },
  });
  await call("record_document_payment", { documentId: ids.invoice, method: "card", amount: 100000 });
  // An invoice of several pages.
  ids.longInvoice = await call("create_document", {
    doc: {
      kind: "invoice", customer_id: customers[1], due_at: inDays(14),
      items: Array.from({ length: 48 }, (_, i) => ({
        description: i % 3 ? `Replacement part ${i + 1}` : `Labour: strip down, clean, test and reassemble, stage ${i + 1}`,
        kind: i % 3 ? "part" : "service", qty: (i % 4) + 1, unit_price: 1234.56 + i, taxable: true,
      })),
    },
  });
  await call("create_document", { doc: { kind: "quote", customer_id: customers[2], items: items(999.99) } });
  ids.order = await call("create_purchase_order", {
    po: {
      supplier_id: supplier, note: "Deliver to the back entrance.", expected_at: inDays(5),
      items: [
        { product_id: products[1], description: "Replacement display assembly for 15-inch laptops (matte)", qty: 12, unit_cost: 124999.75 },
        { product_id: products[2], description: "USB-C charging port", qty: 100, unit_cost: 17.5 },
      ],
    },
  });

  // A busy week: bookings that overlap in twos and threes, short and long, with and without a customer.
  const bookings = [
    [0, "09:00", "10:00", "Screen replacement and water damage assessment"], [0, "09:30", "10:00", "Battery check"],
    [0, "09:45", "11:15", "Data recovery from a failed drive"], [1, "11:00", "11:30", "Diagnostic"],
    [1, "11:00", "12:00", "Collection of a repaired pressure washer"], [2, "14:00", "14:15", "Quick look"],
    [2, "14:00", "16:00", "Motherboard rework"], [3, "08:00", "08:30", "Drop-off"], [4, "16:30", "17:30", "Keyboard swap"],
  ];
  for (const [day, start, end, title] of bookings) {
    await call("create_appointment", {
      input: { title, customer_id: customers[day % 3], employee_id: tech, start_at: `${weekDay(day)} ${start}`, end_at: `${weekDay(day)} ${end}` },
    });
  }
  for (let i = 0; i < 9; i++) {
    await call("create_reminder", {
      input: {
        customer_id: customers[i % customers.length],
        title: i % 2 ? "Battery health check" : "Annual service of the battery-powered workshop pressure washer",
        due_at: inDays(i - 3), recurrence_months: i % 3 ? 6 : null,
      },
    });
  }
}

// ---- The run --------------------------------------------------------------------------------

/**
 * Signs the owner in from the sign-in screen. It waits for the main area, not for a control of
 * the frame, so that a frame that hides one is reported by the measure instead of stopping here.
 */
async function signIn() {
  await page.getByText("Who’s using Tavrel?", { exact: true }).waitFor();
  await page.getByRole("button", { name: new RegExp(OWNER) }).click();
  await page.locator("main").waitFor();
}

/** The window size and display size, applied as a start of the program applies them, then signed in. */
async function view({ width, height, scale }) {
  await page.setViewportSize({ width, height });
  await page.evaluate((s) => localStorage.setItem("tavrel.scale", String(s)), scale);
  await page.goto(`${new URL(page.url()).origin}/#/`);
  await page.reload();
  await signIn();
}

/** Opens an address in the running page and waits until its commands have answered and nothing loads. */
async function open(address) {
  await page.evaluate((a) => {
    window.location.hash = `#${a}`;
  }, address);
  await page.waitForFunction(
    (a) => {
      const w = window;
      const here = decodeURI(w.location.hash.slice(1)) === a;
      const busy = !here || w.__pendingCommands > 0 || document.body.innerText.includes("Loading…");
      return !busy && performance.now() - w.__lastChange > 300;
    },
    address,
    { polling: 50 },
  );
}

before(async () => {
  assert.ok(baseUrl, "TAVREL_URL must name a fresh browser host (tests/e2e/run sets it)");
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1024, height: 700 }, locale: "en-GB" });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => scriptErrors.push(e.message));
  await watchActivity(page);
  await page.goto(baseUrl);
  await page.waitForFunction(() => sessionStorage.getItem("tavrel.token") !== null);
  const boot = await call("app_bootstrap");
  await call("save_settings", {
    settings: { ...boot.settings, shop_name: "Riverside Workshop & Household Repairs", currency_symbol: "£", tax_rate: 0.2, setup_complete: true },
  });
  await call("create_employee", { input: { name: OWNER, role: "owner" } });
  await page.reload();
  await signIn();
  await seedShop();
});

after(async () => {
  await browser?.close();
  // Every fault of the run in one file, to read beside the screenshots.
  writeFileSync(join(shotsDir, "faults.txt"), faults.length ? `${faults.join("\n")}\n` : "");
});

for (const v of VIEWS) {
  const size = `${v.width}x${v.height}-${v.scale}`;
  describe(`${v.width}×${v.height} at ${v.scale} %`, () => {
    before(() => view(v));
    it("the route table names screens to check", () => {
      assert.ok(routeTablePaths().length > 10, "the route table's paths were not found in routes.tsx");
    });
    for (const path of routeTablePaths().filter((p) => !v.only || v.only.includes(p))) {
      it(path, async () => {
        const problems = [];
        for (const { address, shot } of addresses().filter((a) => a.path === path)) {
          await open(address);
          await page.screenshot({ path: join(shotsDir, `${shot}-${size}.png`), animations: "disabled" });
          for (const p of await page.evaluate(measureScreen)) problems.push(`${address}: ${p}`);
          for (const p of (await expectations[path]?.(size)) ?? []) problems.push(`${address}: ${p}`);
        }
        faults.push(...problems.map((p) => `${size} ${p}`));
        assert.ok(problems.length === 0, `${path} at ${size}:\n  ${problems.join("\n  ")}`);
      });
    }
  });
}

// ---- Prints ---------------------------------------------------------------------------------
// Each print view printed to PDF with the page's own size (a label's) or on the paper it goes
// on, at 100 % and 200 % display size: a print takes the same pages at any display size, keeps
// a gap between its money columns, and keeps every word on the paper. Labels: one page each,
// their lines and barcode neither over each other nor cut. Pictures: artifacts/screens/prints/.

const printsDir = shotsFolder(join("screens", "prints"));
const margins = (m) => ({ top: m, right: m, bottom: m, left: m });
const SHEETS = { A4: { format: "A4", margin: margins("10mm") }, Letter: { format: "Letter", margin: margins("10mm") } };
const ROLLS = { "80mm": { width: "80mm", height: "297mm", margin: margins("3mm") } };
const LABEL_SIZES = ["2.25x1.25", "62x40", "50x25"];

/** Every print to make: a name, the address, the paper, and for labels the size to choose. */
function printJobs() {
  const jobs = [];
  const labels = { repair: ids.ticket, "short-repair": ids.shortTicket, product: ids.product };
  for (const labelSize of LABEL_SIZES) {
    for (const [kind, id] of Object.entries(labels)) {
      const type = kind === "product" ? "product" : "ticket";
      jobs.push({ name: `label-${kind}-${labelSize}`, address: `/labels?type=${type}&id=${id}`, labelSize, paper: { margin: margins("0") } });
    }
  }
  const onSheets = {
    "job-sheet": `/tickets/${ids.ticket}/print`,
    quote: `/documents/${ids.quote}/print`,
    invoice: `/documents/${ids.invoice}/print`,
    "long-invoice": `/documents/${ids.longInvoice}/print`,
    "purchase-order": `/purchase-orders/${ids.order}/print`,
    report: "/reports",
  };
  for (const [paperName, paper] of Object.entries(SHEETS)) {
    for (const [name, address] of Object.entries(onSheets)) jobs.push({ name: `${name}-${paperName}`, address, paper });
  }
  for (const [paperName, paper] of Object.entries({ ...SHEETS, ...ROLLS })) {
    jobs.push({ name: `receipt-${paperName}`, address: `/sales/${ids.sale}/receipt`, paper });
    jobs.push({ name: `receipt-code-${paperName}`, address: `/sales/${ids.codeSale}/receipt`, paper });
  }
  return jobs;
}

const poppler = (tool, args) => execFileSync(tool, args, { encoding: "utf8" });

/** The pages of a PDF file, each with its size in points, its text and its words' boxes. */
function readPdf(file) {
  const count = Number(/^Pages:\s+(\d+)/m.exec(poppler("pdfinfo", [file]))[1]);
  const html = poppler("pdftotext", ["-bbox", file, "-"]);
  const pages = [...html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([^]*?)<\/page>/g)].map(([, w, h, body]) => ({
    width: Number(w),
    height: Number(h),
    words: [...body.matchAll(/<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<\/word>/g)].map(
      ([, x0, y0, x1, y1, t]) => ({ x0: Number(x0), y0: Number(y0), x1: Number(x1), y1: Number(y1), text: t.replaceAll("&amp;", "&") }),
    ),
  }));
  for (let n = 1; n <= count; n++) pages[n - 1].text = poppler("pdftotext", ["-f", String(n), "-l", String(n), "-layout", file, "-"]);
  return pages;
}

/** What is wrong with one printed PDF, whatever the display size. */
function pdfFaults(job, pages) {
  const faults = [];
  if (job.labelSize && pages.length !== 1) faults.push(`one label takes ${pages.length} pages`);
  pages.forEach((p, i) => {
    for (const w of p.words) {
      if (w.x0 < -0.5 || w.x1 > p.width + 0.5) faults.push(`page ${i + 1}: "${w.text}" runs off the paper (${w.x0.toFixed(1)} to ${w.x1.toFixed(1)} of ${p.width})`);
    }
    // Two figures side by side with no gap read as one: "2£12.99£25.98".
    for (const m of p.text.matchAll(/\S*[\d.,]£\S*/g)) faults.push(`page ${i + 1}: money columns without a gap: "${m[0]}"`);
  });
  const pageOf = (text) => pages.findIndex((p) => p.text.includes(text));
  if (job.name.startsWith("job-sheet")) {
    // Each signature block (heading, terms, signer) stays on one page.
    const lines = pages.flatMap((p, n) => p.text.toLowerCase().split("\n").map((text) => ({ text, page: n + 1 })));
    for (const [heading, signer] of [["Drop-off authorisation", LONG_NAME], ["Collection confirmation", "Ann Lee"]]) {
      let from = 0;
      const found = [heading, "I confirm that", "diagnosis fee", signer].map((marker) => {
        const at = lines.findIndex((l, i) => i >= from && l.text.includes(marker.toLowerCase()));
        from = at + 1;
        return at < 0 ? null : lines[at].page;
      });
      if (found.includes(null)) faults.push(`the "${heading}" block is incomplete: ${JSON.stringify(found)}`);
      else if (new Set(found).size > 1) faults.push(`the "${heading}" block is split over pages ${[...new Set(found)].join(" and ")}`);
    }
  }
  if (job.name.startsWith("receipt") && !/Item\s+Qty\s+Price\s+Total/.test(pages[0].text)) faults.push("the receipt's heading row is cut");
  if (job.name.startsWith("long-invoice")) {
    if (pages.length < 2) faults.push("the long invoice fits one page: it tests no page break");
    pages.forEach((p, i) => {
      if (!/Description\s+Qty\s+Price\s+Total/.test(p.text)) faults.push(`page ${i + 1} has no heading row`);
    });
    const last = pages.at(-1).text;
    if (!/Total/.test(last.replace(/Description\s+Qty\s+Price\s+Total/, ""))) faults.push("the last page holds the closing line without the totals");
  }
  return faults;
}

/** Waits until the label page's print rules name the chosen size. */
function labelSizeShown(labelSize) {
  const width = { "2.25x1.25": "2.25in", "62x40": "62mm", "50x25": "50mm" }[labelSize];
  return page.waitForFunction((w) => [...document.querySelectorAll("style")].some((el) => el.textContent.includes(`size: ${w} `)), width);
}

/** Opens a print view, chooses its label size, and prints it to a PDF file; answers the file. */
async function printToPdf(job, size) {
  await open(job.address);
  if (job.labelSize) {
    await page.getByLabel("Label size").selectOption(job.labelSize);
    await labelSizeShown(job.labelSize);
  }
  const file = join(printsDir, `${job.name}-${size}.pdf`);
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true, ...job.paper });
  // A picture of each page, to look at.
  poppler("pdftoppm", ["-r", "72", "-png", file, file.replace(/\.pdf$/, "")]);
  return file;
}

describe("prints", () => {
  const counts = new Map();
  for (const scale of [100, 200]) {
    describe(`at ${scale} %`, () => {
      before(() => view({ width: 1024, height: 700, scale }));
      it("prints every print view within its paper, with gaps between its figures", async () => {
        const problems = [];
        for (const job of printJobs()) {
          const pages = readPdf(await printToPdf(job, scale));
          counts.set(`${job.name} ${scale}`, pages.length);
          for (const f of pdfFaults(job, pages)) problems.push(`${job.name}: ${f}`);
        }
        faults.push(...problems.map((p) => `prints ${scale} % ${p}`));
        assert.deepEqual(problems, []);
      });
      it("lays out every label's lines and barcode apart and whole", async () => {
        const problems = [];
        for (const job of printJobs().filter((j) => j.labelSize)) {
          await open(job.address);
          await page.getByLabel("Label size").selectOption(job.labelSize);
          await labelSizeShown(job.labelSize);
          await page.emulateMedia({ media: "print" });
          try {
            for (const f of await page.evaluate(measureLabel)) problems.push(`${job.name}: ${f}`);
          } finally {
            await page.emulateMedia({ media: null });
          }
        }
        faults.push(...problems.map((p) => `labels ${scale} % ${p}`));
        assert.deepEqual(problems, []);
      });
    });
  }
  it("takes as many pages at 200 % as at 100 %", () => {
    const differ = printJobs()
      .filter((job) => counts.get(`${job.name} 100`) !== counts.get(`${job.name} 200`))
      .map((job) => `${job.name}: ${counts.get(`${job.name} 100`)} pages at 100 %, ${counts.get(`${job.name} 200`)} at 200 %`);
    assert.ok(counts.size > 0, "nothing was printed");
    assert.deepEqual(differ, []);
  });
});

describe("the page", () => {
  it("raised no script errors", () => {
    assert.deepEqual(scriptErrors, []);
  });
});

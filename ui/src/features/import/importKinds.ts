// The four kinds of CSV import: their fields with the headings each is recognised by, the
// column guessing, the rows sent to the core and the result shown for the whole file.
import type { AssetRow, CustomerRow, ImportResult, ProductRow, SupplierRow } from "../../lib/records";
import { api } from "../../lib/api";
import { readNumberCell, type NumberForm } from "./numberCells";

export type ImportKind = "customers" | "products" | "suppliers" | "devices";

export interface ImportField {
  key: string;
  label: string;
  required?: boolean;
  number?: boolean;
  aliases: string[];
}

export interface ImportKindDef {
  title: string;
  noun: string;
  run: (rows: Record<string, string | number | null>[]) => Promise<ImportResult>;
  fields: ImportField[];
}

// A row is filled from its kind's field list, whose keys are the record's own, and sent only
// once every required field has a value (missingRequired).
function recordRows<Row>(rows: Record<string, string | number | null>[]): Row[] {
  return rows as unknown as Row[];
}

export const importKinds: Record<ImportKind, ImportKindDef> = {
  customers: {
    title: "Import customers",
    noun: "customer",
    run: (rows) => api.importCustomers(recordRows<CustomerRow>(rows)),
    fields: [
      { key: "name", label: "Name", required: true, aliases: ["customer", "customer name", "full name", "client", "contact", "company"] },
      { key: "phone", label: "Phone", aliases: ["mobile", "telephone", "tel", "cell", "phone number", "contact number"] },
      { key: "email", label: "Email", aliases: ["e-mail", "mail", "email address"] },
      { key: "address", label: "Address", aliases: ["street", "street address", "addr", "location", "postal address"] },
      { key: "notes", label: "Notes", aliases: ["note", "comment", "comments", "memo"] },
    ],
  },
  products: {
    title: "Import products & inventory",
    noun: "product",
    run: (rows) => api.importProducts(recordRows<ProductRow>(rows)),
    fields: [
      { key: "name", label: "Name", required: true, aliases: ["product", "item", "item name", "product name", "title"] },
      { key: "sku", label: "SKU / code", aliases: ["code", "item code", "product code", "stock code", "part number", "part no", "item number"] },
      { key: "barcode", label: "Barcode", aliases: ["upc", "ean", "gtin"] },
      { key: "description", label: "Description", aliases: ["desc", "details", "long description"] },
      { key: "price", label: "Sell price", number: true, aliases: ["price", "sell", "sale price", "retail", "retail price", "unit price", "sell price"] },
      { key: "cost", label: "Cost price", number: true, aliases: ["cost", "buy", "cost price", "wholesale", "buy price", "unit cost"] },
      { key: "stock_qty", label: "Stock on hand", number: true, aliases: ["stock", "qty", "quantity", "on hand", "stock qty", "in stock", "quantity on hand"] },
      { key: "reorder_level", label: "Reorder level", number: true, aliases: ["reorder", "reorder level", "min", "min stock", "minimum", "reorder point"] },
      { key: "kind", label: "Type", aliases: ["type", "category"] },
    ],
  },
  suppliers: {
    title: "Import suppliers",
    noun: "supplier",
    run: (rows) => api.importSuppliers(recordRows<SupplierRow>(rows)),
    fields: [
      { key: "name", label: "Name", required: true, aliases: ["supplier", "supplier name", "vendor", "company"] },
      { key: "phone", label: "Phone", aliases: ["mobile", "telephone", "tel", "contact number"] },
      { key: "email", label: "Email", aliases: ["e-mail", "mail", "email address"] },
      { key: "notes", label: "Notes", aliases: ["note", "comment", "comments"] },
    ],
  },
  devices: {
    title: "Import customer devices",
    noun: "device",
    run: (rows) => api.importAssets(recordRows<AssetRow>(rows)),
    fields: [
      { key: "customer_name", label: "Customer name", required: true, aliases: ["customer", "client", "owner", "full name"] },
      { key: "customer_email", label: "Customer email", aliases: ["email", "e-mail", "customer e-mail"] },
      { key: "customer_phone", label: "Customer phone", aliases: ["phone", "mobile", "customer mobile", "contact number"] },
      { key: "name", label: "Device", required: true, aliases: ["device", "item", "asset", "product", "description", "device name"] },
      { key: "asset_type", label: "Type", aliases: ["type", "category", "device type", "kind"] },
      { key: "serial", label: "Serial", aliases: ["serial number", "serial no", "sn"] },
      { key: "imei", label: "IMEI", aliases: ["imei number"] },
      { key: "brand", label: "Brand", aliases: ["make", "manufacturer"] },
      { key: "model", label: "Model", aliases: ["model number", "model no"] },
      { key: "notes", label: "Notes", aliases: ["note", "comment", "condition", "comments"] },
    ],
  },
};

export function normaliseHeading(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/g, "");
}

/**
 * The name each column is offered under: its heading; a heading met again gets the next free
 * count in brackets ("Stock", "Stock (2)"), so that every column can be chosen. A column without
 * a heading is offered under none (null).
 */
export function columnNames(headings: string[]): (string | null)[] {
  const own = new Set(headings);
  const taken = new Set<string>();
  return headings.map((h) => {
    if (h.trim() === "") return null;
    let name = h;
    for (let n = 2; taken.has(name) || (name !== h && own.has(name)); n++) name = `${h} (${n})`;
    taken.add(name);
    return name;
  });
}

/** For each field, the first heading that its key or an alias names, or "" (skipped). */
export function guessColumns(fields: ImportField[], headings: string[]): Record<string, string> {
  const normal = headings.map(normaliseHeading);
  const chosen: Record<string, string> = {};
  for (const f of fields) {
    const names = new Set([f.key, ...f.aliases].map(normaliseHeading));
    const i = normal.findIndex((h) => names.has(h));
    chosen[f.key] = i < 0 ? "" : headings[i];
  }
  return chosen;
}

export type CsvRow = Record<string, string | undefined>;
export type ImportRow = Record<string, string | number | null>;

/** A file's row as it is sent, and the cells of number fields that hold no number (field key to the cell's text). */
export interface BuiltRow {
  row: ImportRow;
  unreadable: Record<string, string>;
}

export function buildRow(fields: ImportField[], mapping: Record<string, string>, row: CsvRow, numbers: NumberForm): BuiltRow {
  const out: ImportRow = {};
  const unreadable: Record<string, string> = {};
  for (const f of fields) {
    const column = mapping[f.key];
    if (!column) continue;
    const cell = row[column];
    let value: string | number | null;
    if (f.number) {
      const read = readNumberCell(cell, numbers);
      if ("unreadable" in read) unreadable[f.key] = cell ?? "";
      value = "value" in read ? read.value : null;
    } else value = cell == null || cell.trim() === "" ? null : cell.trim();
    if (f.required && value === null) value = "";
    out[f.key] = value;
  }
  return { row: out, unreadable };
}

/** Longest stretch of a cell quoted in a message. */
const QUOTED_CHARS = 40;

/**
 * The message of a row left out for a cell that holds no number, naming its first such cell:
 * `Row 3: Sell price "1,5,0" isn't a number — skipped.`; null when every figure was read.
 */
export function unreadableMessage(fields: ImportField[], built: BuiltRow, rowNumber: number): string | null {
  const f = fields.find((field) => field.key in built.unreadable);
  if (!f) return null;
  const cell = built.unreadable[f.key].trim();
  const quoted = cell.length > QUOTED_CHARS ? `${cell.slice(0, QUOTED_CHARS - 1)}…` : cell;
  return `Row ${rowNumber}: ${f.label} "${quoted}" isn't a number — skipped.`;
}

/** The line over the rows that will be left out, with the form figures are read in ("1,234.56"). */
export function unreadableRowsText(n: number, sample: string): string {
  return `Read as ${sample}, ${n} row${n === 1 ? "" : "s"} with a figure that isn't one number will be skipped:`;
}

/** The core keeps at most this many messages; so does the whole file's result. */
const MAX_MESSAGES = 50;

/**
 * Why the core skipped a row, by its message (it skips a row that is already there without one);
 * the reasons in the order the result names them.
 */
const REASONS: [RegExp, string][] = [
  [/^Row \d+: missing a (device )?name/, "without a name"],
  [/^Row \d+: SKU\/barcode already used by /, "SKU or barcode already used"],
  [/ is too long /, "too long"],
  [/^Row \d+: \S.* must be /, "a figure out of range"],
  [/^Row \d+: no matching customer /, "no matching customer"],
];
const OTHER_REASON = "skipped for another reason";

/** How many rows were skipped for one reason, as the result names it ("2 already there"). */
export interface SkipReason {
  reason: string;
  count: number;
}

/**
 * The whole file's result from the core's result for the rows sent (`sent[i]` is the file's row
 * number of the i-th row sent, as the core numbers its messages from 1) and the rows left out
 * here with their messages: every message under the file's row number, in row order, and the
 * rows skipped counted by their reasons.
 */
export interface FileResult extends ImportResult {
  /** Of the rows skipped, those left out here for a figure that isn't one number. */
  unread: number;
  /** The rows the core skipped, by reason: already there, a clash, too long, ... */
  reasons: SkipReason[];
}

function reasonsOf(core: ImportResult): SkipReason[] {
  const counts = new Map<string, number>();
  const add = (reason: string, n: number) => n > 0 && counts.set(reason, (counts.get(reason) ?? 0) + n);
  // The core names every row it skips except one already there, so the rows without a message
  // are those; past the core's last message the reasons of further rows are unknown.
  const unnamed = core.skipped - core.errors.length;
  add(core.errors.length < MAX_MESSAGES ? "already there" : "more skipped (already there, or past the 50 reasons listed)", unnamed);
  for (const m of core.errors) add(REASONS.find(([re]) => re.test(m))?.[1] ?? OTHER_REASON, 1);
  const order = ["already there", "more skipped (already there, or past the 50 reasons listed)", ...REASONS.map(([, r]) => r), OTHER_REASON];
  return order.flatMap((reason) => (counts.has(reason) ? [{ reason, count: counts.get(reason)! }] : []));
}

export function fileResult(core: ImportResult, sent: number[], left: { row: number; message: string }[]): FileResult {
  const renumbered = core.errors.map((m) => {
    const at = /^Row (\d+):/.exec(m);
    const row = at ? sent[Number(at[1]) - 1] : undefined;
    return row === undefined ? { row: Infinity, message: m } : { row, message: m.replace(/^Row \d+:/, `Row ${row}:`) };
  });
  const messages = [...left, ...renumbered].sort((a, b) => a.row - b.row).map((m) => m.message);
  return {
    imported: core.imported,
    skipped: core.skipped + left.length,
    unread: left.length,
    reasons: reasonsOf(core),
    errors: messages.slice(0, MAX_MESSAGES),
  };
}

/** The first required field without a column, or null when every one has one. */
export function missingRequired(fields: ImportField[], mapping: Record<string, string>): ImportField | null {
  return fields.find((f) => f.required && !mapping[f.key]) ?? null;
}

export function importButtonText(n: number, noun: string): string {
  return `Import ${n} ${noun}${n === 1 ? "" : "s"}`;
}

/** "3 added · 1 already there · 1 SKU or barcode already used · 2 not read (a figure isn't one number)". */
export function doneText(r: Pick<FileResult, "imported" | "unread" | "reasons">): string {
  return [
    `${r.imported} added`,
    ...r.reasons.map((s) => `${s.count} ${s.reason}`),
    ...(r.unread > 0 ? [`${r.unread} not read (a figure isn't one number)`] : []),
  ].join(" · ");
}

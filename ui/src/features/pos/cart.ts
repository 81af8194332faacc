// The till's cart: its lines, what adding and editing do to them, the repair lines a charged
// repair starts with, the urgent-repair fee that follows the cart, and the product lookup of the
// search box's Enter.
import type { NewSale, Product, ShopSettings, TemplateItem } from "../../lib/records";
import { EXPEDITED_KIND, expeditedFeeAmount, expeditedFeeEnabled, expeditedFeeLabel, isUrgent } from "../../lib/itemTerms";

export interface CartLine {
  /** The till's own key, never sent. */
  key: string;
  product_id: number | null;
  description: string;
  kind: string;
  qty: number;
  unit_price: number;
  taxable: boolean;
  /** From the product, when the line was added from one: only for the stock warning. */
  track_stock?: boolean;
  stock_qty?: number;
}

let seq = 0;
const newKey = () => (typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `line-${++seq}`);

/** One more of a product already in the cart, or a new line of 1 for it. */
export function addProduct(lines: CartLine[], p: Product): CartLine[] {
  const i = lines.findIndex((l) => l.product_id === p.id);
  if (i >= 0) return lines.map((l, j) => (j === i ? { ...l, qty: l.qty + 1 } : l));
  return [
    ...lines,
    {
      key: newKey(),
      product_id: p.id,
      description: p.name,
      kind: p.kind,
      qty: 1,
      unit_price: p.price,
      taxable: p.taxable,
      track_stock: p.track_stock,
      stock_qty: p.stock_qty,
    },
  ];
}

export function customLine(description: string, price: number): CartLine {
  return { key: newKey(), product_id: null, description: description.trim(), kind: "custom", qty: 1, unit_price: price, taxable: true };
}

export function templateLines(items: TemplateItem[]): CartLine[] {
  return items.map((it) => ({
    key: newKey(),
    product_id: it.product_id ?? null,
    description: it.description,
    kind: it.kind,
    qty: it.qty,
    unit_price: it.unit_price,
    taxable: it.taxable,
  }));
}

/** A quantity as the till takes it: whole, at least 1; anything unreadable is 1. */
export function cartQty(value: number): number {
  return Number.isFinite(value) ? Math.max(1, Math.round(value)) : 1;
}

/** The warning under a line that asks for more than the stock read when it was added. */
export function stockWarning(l: CartLine): string | null {
  if (!l.track_stock || l.stock_qty === undefined || l.qty <= l.stock_qty) return null;
  return `only ${l.stock_qty} in stock`;
}

// ---- The urgent-repair fee -------------------------------------------------------------

type FeeSettings = Pick<
  ShopSettings,
  "expedited_fee_mode" | "expedited_fee_amount" | "expedited_fee_label" | "expedited_fee_taxable"
>;

/** The cart a repair charged at the till starts with: its line, and the fee when it is urgent. */
export function repairLines(ticketNumber: string, priority: string | null, s: FeeSettings): CartLine[] {
  const lines: CartLine[] = [
    { key: newKey(), product_id: null, description: `Repair #${ticketNumber}`, kind: "service", qty: 1, unit_price: 0, taxable: true },
  ];
  if (isUrgent(priority) && expeditedFeeEnabled(s)) {
    lines.push({
      key: newKey(),
      product_id: null,
      description: expeditedFeeLabel(s),
      kind: EXPEDITED_KIND,
      qty: 1,
      unit_price: expeditedFeeAmount(s, 0),
      taxable: s.expedited_fee_taxable ?? false,
    });
  }
  return lines;
}

/** Under a percentage fee, the first fee line follows the other lines; the same array when it already does. */
export function repriceFee(lines: CartLine[], s: FeeSettings): CartLine[] {
  if (s.expedited_fee_mode !== "percent") return lines;
  const i = lines.findIndex((l) => l.kind === EXPEDITED_KIND);
  if (i < 0) return lines;
  const base = lines.reduce((sum, l) => (l.kind === EXPEDITED_KIND ? sum : sum + l.qty * l.unit_price), 0);
  const fee = expeditedFeeAmount(s, base);
  const line = lines[i];
  if (Math.abs(line.unit_price - fee) < 0.005 && line.qty === 1) return lines;
  return lines.map((l, j) => (j === i ? { ...l, unit_price: fee, qty: 1 } : l));
}

// ---- Finding a product by its code -------------------------------------------------------

export type Lookup = { product: Product } | { error: string };

/** What Enter in the search box adds: an exact barcode or SKU, else the only result. */
export function pickByCode(text: string, found: Product[]): Lookup {
  const exact = found.find((p) => p.barcode === text || p.sku === text);
  if (exact) return { product: exact };
  if (found.length === 1) return { product: found[0] };
  if (found.length === 0) return { error: `No product matches “${text}”` };
  return { error: "No exact match — pick from the list" };
}

// ---- The sale ---------------------------------------------------------------------------

export function saleItems(lines: CartLine[]): NewSale["items"] {
  return lines.map((l) => ({
    product_id: l.product_id,
    description: l.description,
    kind: l.kind,
    qty: l.qty,
    unit_price: l.unit_price,
    taxable: l.taxable,
  }));
}

// The till's lines the core refuses, and its tenders: what covers the amount due, and the order
// split tenders are recorded in.
// The cart's totals come from the shared line figures, which round as the core does.
import { round2 } from "../../lib/money";
import type { NewPayment } from "../../lib/records";

// ---- Lines ------------------------------------------------------------------------------

/** The core's refusal of a line: a price below 0, or a quantity that is not above 0. */
export const LINE_REFUSAL = "line prices can't be negative and quantities must be greater than zero";

/** The core's refusal of a line of this quantity and price, or null when the core takes it. */
export const lineRefusal = (qty: number, unitPrice: number): string | null =>
  unitPrice < 0 || !(qty > 0) ? LINE_REFUSAL : null;

// ---- Tenders ----------------------------------------------------------------------------

export type TenderMethod = "cash" | "card" | "bank" | "other";

export const tenderMethods: { value: TenderMethod; label: string }[] = [
  { value: "cash", label: "Cash" },
  { value: "card", label: "Card" },
  { value: "bank", label: "Bank" },
  { value: "other", label: "Other" },
];

/** One row of the split entry: the amount as typed. */
export interface TenderRow {
  method: TenderMethod;
  amount: string;
}

/** Cash handed over and the change given, shown on the receipt right after the sale. */
export interface CashInfo {
  tendered: number;
  change: number;
}

const EPS = 0.000000001;

/** An amount as typed: its number, or 0 when the box is empty or holds no number. */
export const amountOf = (typed: string): number => {
  const n = typed.trim() === "" ? Number.NaN : Number(typed);
  return Number.isFinite(n) ? n : 0;
};

/** The core's refusal of a tender that is not above 0 once rounded to the cent. */
export const PAYMENT_REFUSAL = "Payment amounts must be greater than zero.";

/**
 * The core's refusal of a tender row as typed, or null: an empty row is no tender yet and is
 * left out, while anything typed must be an amount the core takes.
 */
export const tenderRefusal = (typed: string): string | null =>
  typed.trim() === "" || round2(amountOf(typed)) > 0 ? null : PAYMENT_REFUSAL;

/** What a row adds to the tenders: its amount when the core takes it, else nothing. */
const tendered = (row: TenderRow): number => (tenderRefusal(row.amount) === null ? amountOf(row.amount) : 0);

/**
 * The tenders recorded for the rows: non-cash rows first, then cash, each in entry order, never
 * more in all than the amount due. Cash given beyond it is change, not a payment.
 */
export function allocateTenders(rows: readonly TenderRow[], due: number): NewPayment[] {
  const ordered = [...rows.filter((r) => r.method !== "cash"), ...rows.filter((r) => r.method === "cash")];
  const out: NewPayment[] = [];
  let remaining = due;
  for (const row of ordered) {
    if (remaining <= 0.005) break;
    const a = round2(amountOf(row.amount));
    if (a <= 0) continue;
    const amount = Math.min(a, remaining);
    out.push({ method: row.method, amount });
    remaining = round2(remaining - amount);
  }
  return out;
}

/** The refusal of card and bank tenders above the amount due. */
export const NON_CASH_OVER = "Card/bank tenders can't exceed the amount due.";

export interface SplitSummary {
  entered: number;
  nonCash: number;
  owing: number;
  change: number;
  /** Card and bank rows add up to more than is due. */
  tooMuchNonCash: boolean;
  confirmable: boolean;
}

/**
 * The split's figures. A refused row counts for nothing (a negative one would otherwise take its
 * amount off the cash handed over) and holds the split back until it is mended or removed.
 */
export function splitSummary(rows: readonly TenderRow[], due: number): SplitSummary {
  const entered = round2(rows.reduce((s, r) => s + tendered(r), 0));
  const nonCash = round2(rows.filter((r) => r.method !== "cash").reduce((s, r) => s + tendered(r), 0));
  const owing = round2(due - entered);
  const change = Math.max(0, round2(entered - due));
  const tooMuchNonCash = nonCash > due + EPS;
  const refused = rows.some((r) => tenderRefusal(r.amount) !== null);
  return { entered, nonCash, owing, change, tooMuchNonCash, confirmable: entered >= due - EPS && !tooMuchNonCash && !refused };
}

/** The cash sum of the split rows, rounded; the cash information goes with it when above 0. */
export function splitCash(rows: readonly TenderRow[]): number {
  return round2(rows.filter((r) => r.method === "cash").reduce((s, r) => s + tendered(r), 0));
}

export interface Confirmed {
  tenders: NewPayment[];
  cash: CashInfo | null;
}

/** What the take-payment dialog confirms in single mode, or null while it cannot. */
export function confirmSingle(method: TenderMethod, tendered: string, due: number): Confirmed | null {
  if (method !== "cash") return { tenders: [{ method, amount: due }], cash: null };
  const t = amountOf(tendered);
  if (!(t >= due - EPS)) return null;
  return { tenders: [{ method, amount: due }], cash: { tendered: round2(t), change: Math.max(0, round2(t - due)) } };
}

/** What the take-payment dialog confirms in split mode, or null while it cannot. */
export function confirmSplit(rows: readonly TenderRow[], due: number): Confirmed | null {
  const summary = splitSummary(rows, due);
  if (!summary.confirmable) return null;
  const cash = splitCash(rows);
  return { tenders: allocateTenders(rows, due), cash: cash > 0 ? { tendered: cash, change: summary.change } : null };
}

/**
 * Why these tenders can't complete a sale of this total, or null when they can: they must cover
 * it, and its card and bank tenders must not exceed it.
 */
export function tendersRefusal(tenders: readonly NewPayment[], total: number, money: (n: number) => string): string | null {
  const due = round2(total);
  const paid = round2(tenders.reduce((s, t) => s + t.amount, 0));
  const nonCash = round2(tenders.filter((t) => t.method !== "cash").reduce((s, t) => s + t.amount, 0));
  if (nonCash > due) return NON_CASH_OVER;
  if (paid < due) return `The payments come to ${money(paid)}, less than the total of ${money(due)}.`;
  return null;
}

// Rules shared by the quote and invoice screens and their print view: the words of a kind, the
// status badges, the payment methods, the amount a payment may take, the expedited fee of the
// lines and the totals shown while a document is written (the figures the core will store for it).
import { api } from "../../lib/api";
import { formatPercent } from "../../lib/format";
import { expeditedFeeAmount, type FeeSettings } from "../../lib/itemTerms";
import type { DocumentDetail, TemplateItem } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { shownFigures, type FigureLine, type StoredFigures } from "../../components/lines/figures";

export const kindWord = (kind: string) => (kind === "quote" ? "Quote" : "Invoice");
export const listPath = (kind: string) => (kind === "quote" ? "/quotes" : "/invoices");

const statusDisplay: Record<string, { tone: string; label: string }> = {
  draft: { tone: "neutral", label: "Draft" },
  sent: { tone: "primary", label: "Sent" },
  accepted: { tone: "success", label: "Accepted" },
  declined: { tone: "danger", label: "Declined" },
  converted: { tone: "primary", label: "Converted" },
  expired: { tone: "warning", label: "Expired" },
  partial: { tone: "warning", label: "Part-paid" },
  paid: { tone: "success", label: "Paid" },
  void: { tone: "danger", label: "Void" },
};

/** A status's badge; a status the screens don't know shows its own text on a neutral badge. */
export function documentStatusDisplay(status: string): { tone: string; label: string } {
  return Object.prototype.hasOwnProperty.call(statusDisplay, status)
    ? statusDisplay[status]
    : { tone: "neutral", label: status };
}

/** The core's answer for a document id that names no live document (its area is read first). */
const NO_SUCH_DOCUMENT = "database error: Query returned no rows";

/**
 * The document an id of an address names, or null when there is none: an id that is not a whole
 * number, or one of a deleted or never-made document. Any other failure is thrown as it came.
 */
export async function readDocument(id: string | undefined): Promise<DocumentDetail | null> {
  const n = Number(id);
  if (!Number.isSafeInteger(n) || n <= 0) return null;
  try {
    return await api.getDocument(n);
  } catch (err) {
    if (errorText(err) === NO_SUCH_DOCUMENT) return null;
    throw err;
  }
}

/** The screen address of a document of this kind. */
export const documentPath = (kind: string, id: number) => `${listPath(kind)}/${id}`;

export const paymentMethods: ReadonlyArray<{ value: string; label: string }> = [
  { value: "cash", label: "Cash" },
  { value: "card", label: "Card" },
  { value: "bank", label: "Bank transfer" },
  { value: "other", label: "Other" },
];

export function methodLabel(method: string): string {
  return paymentMethods.find((m) => m.value === method)?.label ?? method;
}

/** Half a cent of slack: a balance typed back in full is never refused for rounding. */
export const BALANCE_SLACK = 0.005;

/** Whether a payment of this amount may be recorded against the balance. */
export function paymentAllowed(amount: number, balance: number): boolean {
  return Number.isFinite(amount) && amount > 0 && amount <= balance + BALANCE_SLACK;
}

/** Holds the first expedited line at the shop's percentage of the other lines, when it charges one. */
export function withExpeditedFee<L extends TemplateItem>(lines: L[], settings: FeeSettings): L[] {
  if (settings.expedited_fee_mode !== "percent") return lines;
  const at = lines.findIndex((l) => l.kind === "expedited");
  if (at < 0) return lines;
  const base = lines.reduce((s, l, i) => (i === at ? s : s + l.qty * l.unit_price), 0);
  const fee = expeditedFeeAmount(settings, base);
  const line = lines[at];
  if (line.qty === 1 && Math.abs(line.unit_price - fee) < 0.005) return lines;
  return lines.map((l, i) => (i === at ? { ...l, qty: 1, unit_price: fee } : l));
}

/** The figures shown while a document is written: the till's, as the core will store them. */
export const shownTotals = shownFigures;

/** What the editor shows in its totals: the figures, the rate named beside the tax, and a note. */
export interface EditorTotals {
  figures: StoredFigures;
  /** The rate the shown tax is worked at; null for a document stored before rates were kept. */
  rate: number | null;
  /** Says how saving changes the figures, when they are not the ones shown or printed; else null. */
  note: string | null;
}

const sameRate = (a: number, b: number) => Math.abs(a - b) < 1e-9;

const figuresDiffer = (a: StoredFigures, b: StoredFigures) =>
  a.subtotal !== b.subtotal || a.discount !== b.discount || a.tax !== b.tax || a.total !== b.total;

/** Whether the lines and discount amount being written are those the document's figures were worked from. */
function sameInputs(lines: readonly FigureLine[], discount: number, doc: DocumentDetail): boolean {
  return (
    discount === doc.discount &&
    lines.length === doc.items.length &&
    lines.every((l, i) => {
      const s = doc.items[i];
      return l.qty === s.qty && l.unit_price === s.unit_price && l.taxable === s.taxable;
    })
  );
}

/**
 * The totals of a document being written. A stored draft whose lines and discount are untouched
 * shows its stored figures at its stored rate, as its paper does; when saving it would work them
 * out to other figures (the shop's rate or its discount rule changed since), the note says so and
 * names them. Once its lines or discount change, the figures are worked at the shop's rate, and a
 * stored rate other than that one is named in the note.
 */
export function editorTotals(
  doc: DocumentDetail | null,
  lines: readonly FigureLine[],
  worked: StoredFigures,
  shopRate: number,
  words: { taxLabel: string | null | undefined; money: (amount: number) => string },
): EditorTotals {
  const label = words.taxLabel?.trim() || "tax";
  const storedRate = doc?.tax_rate ?? null;
  const rateMoved = storedRate !== null && !sameRate(storedRate, shopRate);
  if (doc === null || !sameInputs(lines, worked.discount, doc)) {
    const note =
      rateMoved && storedRate !== null
        ? `Saved at ${label} ${formatPercent(storedRate)}. Saving applies the new rate, ${formatPercent(shopRate)}, as shown.`
        : null;
    return { figures: worked, rate: shopRate, note };
  }
  const stored = { subtotal: doc.subtotal, discount: doc.discount, tax: doc.tax, total: doc.total };
  const after = `${label} ${words.money(worked.tax)}, total ${words.money(worked.total)}`;
  let note: string | null = null;
  if (rateMoved) note = `Saving applies the new ${label} rate, ${formatPercent(shopRate)}: ${after}.`;
  else if (figuresDiffer(stored, worked))
    note = `Saving works these figures out again with the shop's ${label} settings (${formatPercent(shopRate)}): ${after}.`;
  return { figures: stored, rate: storedRate, note };
}

// Small rules of the repair screens that are worth stating once: the overdue mark, the lines of
// an invoice made from a repair, and the label copies.
import { toDateKey } from "../../lib/format";
import type { ShopSettings } from "../../lib/records";
import type { NewDocumentItem } from "./records";
import { EXPEDITED_KIND, expeditedFeeAmount, expeditedFeeEnabled, expeditedFeeLabel, isUrgent } from "../../lib/itemTerms";

/** A promised date is overdue while the status is not terminal and the date is before today. */
export function isOverdue(promised: string | null | undefined, terminal: boolean, today: Date = new Date()): boolean {
  return !!promised && !terminal && promised < toDateKey(today);
}


/** The lines of a new invoice for a repair: the repair itself, and the fee when it is urgent. */
export function invoiceLinesFor(ticket: { number: number; priority: string }, settings: ShopSettings): NewDocumentItem[] {
  const lines: NewDocumentItem[] = [
    { product_id: null, description: `Repair #${ticket.number}`, kind: "service", qty: 1, unit_price: 0, taxable: true },
  ];
  if (isUrgent(ticket.priority) && expeditedFeeEnabled(settings)) {
    lines.push({
      product_id: null,
      description: expeditedFeeLabel(settings),
      kind: EXPEDITED_KIND,
      qty: 1,
      unit_price: expeditedFeeAmount(settings, 0),
      taxable: settings.expedited_fee_taxable !== false,
    });
  }
  return lines;
}

export const MAX_LABEL_COPIES = 500;

/** Label copies typed in the field: anything not a positive number is 1; at most 500. */
export function labelCopies(text: string): number {
  const n = Math.floor(Number(text));
  if (text.trim() === "" || !Number.isFinite(n) || n < 1) return 1;
  return Math.min(n, MAX_LABEL_COPIES);
}

// The discount entry of the till and the quote and invoice editor turned into an amount, and the
// taxable base after a discount. They mirror, for display, what the core computes; the core's
// figures are the ones stored.
import { round2 } from "../../lib/money";

export type DiscountType = "fixed" | "percent";

/** The discount of an entry: never negative, never above the subtotal, in cents. */
export function discountAmount(type: DiscountType, value: number, subtotal: number): number {
  const v = Number.isFinite(value) ? value : 0;
  const raw = type === "percent" ? (subtotal * v) / 100 : v;
  return round2(Math.min(Math.max(0, raw), Math.max(0, subtotal)));
}

/** The taxable sum after the discount takes its share of it, when the shop taxes after discounts. */
export function taxableAfterDiscount(taxable: number, subtotal: number, discount: number, afterDiscount: boolean): number {
  if (!afterDiscount || subtotal <= 0) return taxable;
  return Math.max(0, taxable - discount * (taxable / subtotal));
}

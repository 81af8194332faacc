// The figures of a list of lines (a sale at the till, a quote or an invoice being written) worked
// out step by step as the core does when it stores them: each line to the cent, then the
// subtotal, the discount and the tax, so the total on screen is always the total that is stored.
import { round2 } from "../../lib/money";
import { discountAmount, taxableAfterDiscount, type DiscountType } from "./discount";

export interface FigureLine {
  qty: number;
  unit_price: number;
  taxable: boolean;
}

export interface StoredFigures {
  subtotal: number;
  discount: number;
  tax: number;
  total: number;
}

/** A line's total as stored: its quantity times its price, to the cent. */
export const lineTotal = (l: Pick<FigureLine, "qty" | "unit_price">) => round2(l.qty * l.unit_price);

/**
 * The figures the core stores for these lines, discount amount and tax rate. The subtotal adds up
 * the lines each to the cent, and the tax is taken of the taxable lines as shown, that is of their
 * line totals (after the discount's share of them, when the shop taxes after discounts).
 */
export function storedFigures(lines: readonly FigureLine[], discount: number, taxRate: number, taxAfterDiscount: boolean): StoredFigures {
  let all = 0;
  let taxable = 0;
  for (const l of lines) {
    const line = lineTotal(l);
    all += line;
    if (l.taxable) taxable += line;
  }
  const subtotal = round2(all);
  const d = Math.max(round2(discount), 0);
  const base = taxableAfterDiscount(round2(taxable), subtotal, d, taxAfterDiscount);
  const tax = round2(base * taxRate);
  const total = round2(Math.max(subtotal - d + tax, 0));
  return { subtotal, discount: d, tax, total };
}

/**
 * The figures shown while lines are written, at the till and in the quote and invoice editor: the
 * discount entry taken of the subtotal on screen (the lines each to the cent), then every figure
 * as the core will store it. Its `discount` is the amount to send.
 */
export function shownFigures(
  lines: readonly FigureLine[],
  discountType: DiscountType,
  discountValue: number,
  taxRate: number,
  taxAfterDiscount: boolean,
): StoredFigures {
  const { subtotal } = storedFigures(lines, 0, 0, false);
  return storedFigures(lines, discountAmount(discountType, discountValue, subtotal), taxRate, taxAfterDiscount);
}

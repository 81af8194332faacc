// The rules of the inventory dialogs that are not drawing: what a stock action books, which
// quantities the dialog accepts, and a product form's numbers as they are sent.

export type StockAction = "add" | "remove" | "count";

export const stockActions: { value: StockAction; label: string }[] = [
  { value: "add", label: "Add stock (receive)" },
  { value: "remove", label: "Remove stock" },
  { value: "count", label: "Set exact count (stock take)" },
];

export type StockBooking = { delta: number; reason: "receive" | "adjust" | "stocktake" } | { error: string };

/**
 * What one application of the stock dialog books. Adding and removing take a positive, finite
 * quantity; a stock take takes a count of zero or more and books its difference to the quantity
 * the dialog showed.
 */
export function stockBooking(action: StockAction, typed: string, shownQty: number): StockBooking {
  const n = typed.trim() === "" ? Number.NaN : Number(typed);
  if (action === "count") {
    if (!Number.isFinite(n) || n < 0) return { error: "Enter a count of zero or more." };
    return { delta: n - shownQty, reason: "stocktake" };
  }
  if (!Number.isFinite(n) || n <= 0) return { error: "Enter a quantity greater than zero." };
  return action === "add" ? { delta: n, reason: "receive" } : { delta: -n, reason: "adjust" };
}

/** A number field's value as sent: an emptied or unreadable field counts as 0. */
export function fieldNumber(text: string): number {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) ? n : 0;
}

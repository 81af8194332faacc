// Card money taken for a cart whose sale was refused after the card was paid. It binds the cart it
// paid for: while it is held the cart can't change, and completing records that cart with the
// paid tenders. It is kept in the tab's session storage, so a reload or a visit to another screen
// comes back to it; only recording the sale or the cashier's answer to a question that names the
// amount lets it go (the payment stays in the card payments' ledger either way).
//
// What is kept is a refused sale only: while a recording is under way nothing is kept, so a reload
// in the middle of a recording that the core went on to commit never records the sale twice.
import { useCallback, useState } from "react";
import type { DiscountType } from "../../components/lines/discount";
import type { NewPayment } from "../../lib/records";
import type { CartLine } from "./cart";
import type { CashInfo } from "./saleMath";

/** The cart as it stood when its card was charged. */
export interface HeldCart {
  lines: CartLine[];
  discountType: DiscountType;
  discountText: string;
  customerId: number | null;
  ticketId: number | null;
}

/** A card collection: the tenders it is for, the amount charged and the cart it pays for. */
export interface Collection {
  tenders: NewPayment[];
  cash: CashInfo | null;
  amount: number;
  cart: HeldCart;
}

/** Card money taken for the cart whose sale is not recorded yet. */
export interface Held extends Collection {
  /** Why the sale was refused after the card was paid, once it was. */
  message: string | null;
}

export const HELD_KEY = "tavrel.heldCardPayment";

const isNumberOrNull = (v: unknown) => v === null || typeof v === "number";

/** The stored hold, when the tab keeps one that reads back whole. */
export function readHeld(): Held | null {
  let h: Partial<Held> & { cart?: Partial<HeldCart> };
  try {
    h = JSON.parse(sessionStorage.getItem(HELD_KEY) ?? "null") as typeof h;
  } catch {
    return null;
  }
  const cart = h?.cart;
  const whole =
    typeof h?.amount === "number" &&
    typeof h.message === "string" &&
    Array.isArray(h.tenders) &&
    cart !== undefined &&
    Array.isArray(cart.lines) &&
    cart.lines.length > 0 &&
    (cart.discountType === "fixed" || cart.discountType === "percent") &&
    typeof cart.discountText === "string" &&
    isNumberOrNull(cart.customerId) &&
    isNumberOrNull(cart.ticketId);
  return whole ? (h as Held) : null;
}

function keep(h: Held | null) {
  try {
    if (h?.message) sessionStorage.setItem(HELD_KEY, JSON.stringify(h));
    else sessionStorage.removeItem(HELD_KEY);
  } catch {
    // Storage may be refused; the hold still stands for as long as the screen is open.
  }
}

export interface HeldPayment {
  held: Held | null;
  /** Holds (or, with null, lets go of) card money; a refused sale's hold is kept for the tab. */
  hold: (h: Held | null) => void;
}

export function useHeldPayment(): HeldPayment {
  const [held, setHeld] = useState<Held | null>(readHeld);
  const hold = useCallback((h: Held | null) => {
    keep(h);
    setHeld(h);
  }, []);
  return { held, hold };
}

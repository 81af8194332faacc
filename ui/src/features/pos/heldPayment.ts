// Card money taken, or asked for, for a cart whose sale is not recorded yet. It binds the cart it
// is for: while it is held the cart can't change, and completing records that cart with the
// paid tenders. It is kept in the tab's session storage, so a reload or a visit to another screen
// comes back to it; only recording the sale, the card service's word that the checkout ended
// unpaid, or the cashier's answer to a question that names the amount lets it go (the payment
// stays in the card payments' ledger either way).
//
// Two states are kept: a refused sale, and a checkout that waits for the customer (charging the
// cart again shows that checkout, never a second one). While a recording is under way nothing is
// kept; the card tender names its checkout, so the core records a checkout once whatever the tab
// does after.
import { useCallback, useState } from "react";
import type { DiscountType } from "../../components/lines/discount";
import type { CheckoutLink, NewPayment } from "../../lib/records";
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

/** Card money taken, or a checkout waiting, for the cart whose sale is not recorded yet. */
export interface Held extends Collection {
  /** Why the sale was refused after the card was paid, once it was. */
  message: string | null;
  /** The checkout started for the cart and not yet seen paid, expired or recorded. */
  waiting?: CheckoutLink | null;
}

/** The card tenders as one tender that names its checkout: the core records a checkout once. */
export function namedTenders(tenders: NewPayment[], sessionId: string, amount: number): NewPayment[] {
  const first = tenders.findIndex((t) => t.method === "card");
  return tenders.flatMap((t, i) =>
    t.method !== "card" ? [t] : i === first ? [{ method: "card", amount, session_id: sessionId }] : [],
  );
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
  const waiting = h?.waiting;
  const isLink = typeof waiting?.session_id === "string" && typeof waiting.url === "string";
  const whole =
    typeof h?.amount === "number" &&
    (typeof h.message === "string" || (h.message === null && isLink)) &&
    (waiting === undefined || waiting === null || isLink) &&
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
    if (h?.message || h?.waiting) sessionStorage.setItem(HELD_KEY, JSON.stringify(h));
    else sessionStorage.removeItem(HELD_KEY);
  } catch {
    // Storage may be refused; the hold still stands for as long as the screen is open.
  }
}

export interface HeldPayment {
  held: Held | null;
  /** Holds (or, with null, lets go of) card money; a refused sale or a waiting checkout is kept for the tab. */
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

// Card money taken, or asked for, for a cart whose sale is not recorded yet. It binds the cart it
// is for: while it is held the cart can't change, and completing records that cart with the
// paid tenders. The binding (the cart and its tenders) is kept here in the tab's session storage,
// and the checkout's own state by useCheckout as every screen's checkout is kept, so a reload or a
// visit to another screen comes back to both; only recording the sale (here or in another tab),
// the card service's word that the checkout ended unpaid, or the cashier's answer to a question
// that names the amount lets it go (the payment stays in the card payments' ledger either way).
//
// Two states of the checkout bind the cart: paid and not recorded (a refused sale), and waiting
// for the customer (charging the cart again shows that checkout, never a second one). While a recording is under way nothing is
// kept; the card tender names its checkout, so the core records a checkout once whatever the tab
// does after.
import { useCallback, useState } from "react";
import type { DiscountType } from "../../components/lines/discount";
import type { CheckoutLink, NewPayment } from "../../lib/records";
import { readCheckout, TILL_REFERENCE, useCheckout, type CheckoutState } from "../../lib/useCheckout";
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

/** The stored binding, when the tab keeps one that reads back whole. */
function readBinding(): Collection | null {
  let h: Partial<Collection> & { cart?: Partial<HeldCart> };
  try {
    h = JSON.parse(sessionStorage.getItem(HELD_KEY) ?? "null") as typeof h;
  } catch {
    return null;
  }
  const cart = h?.cart;
  const whole =
    typeof h?.amount === "number" &&
    Array.isArray(h.tenders) &&
    cart !== undefined &&
    Array.isArray(cart.lines) &&
    cart.lines.length > 0 &&
    (cart.discountType === "fixed" || cart.discountType === "percent") &&
    typeof cart.discountText === "string" &&
    isNumberOrNull(cart.customerId) &&
    isNumberOrNull(cart.ticketId);
  return whole ? { tenders: h.tenders!, cash: h.cash ?? null, amount: h.amount!, cart: cart as HeldCart } : null;
}

/** The hold as the till shows it: the cart's binding with its checkout's state. */
function heldOf(binding: Collection | null, checkout: CheckoutState | null): Held | null {
  if (!binding) return null;
  if (checkout?.kind === "waiting") return { ...binding, message: null, waiting: checkout.link };
  if (checkout?.kind === "paid-unrecorded") return { ...binding, message: checkout.reason, waiting: null };
  return { ...binding, message: null, waiting: null };
}

/** The stored hold, when the tab keeps a binding and its checkout that both read back whole. */
export function readHeld(): Held | null {
  const checkout = readCheckout(TILL_REFERENCE, "tab");
  return checkout ? heldOf(readBinding(), checkout) : null;
}

/** The session a hold's card tender names. */
const sessionOf = (h: Collection) => h.tenders.find((t) => t.session_id)?.session_id ?? "";

export interface HeldPayment {
  held: Held | null;
  /** Holds (or, with null, lets go of) card money; a refused sale or a waiting checkout is kept for the tab. */
  hold: (h: Held | null) => void;
}

export function useHeldPayment(): HeldPayment {
  const checkout = useCheckout(TILL_REFERENCE, "tab");
  const [held, setHeld] = useState<Held | null>(readHeld);
  const { set } = checkout;
  const hold = useCallback(
    (h: Held | null) => {
      const state: CheckoutState | null = h?.waiting
        ? { kind: "waiting", link: h.waiting, amount: h.amount }
        : h?.message
          ? { kind: "paid-unrecorded", sessionId: sessionOf(h), amount: h.amount, reason: h.message }
          : null;
      set(state);
      try {
        // Only the cart's binding is kept here; its checkout is kept by useCheckout.
        if (h && state) {
          const binding: Collection = { tenders: h.tenders, cash: h.cash, amount: h.amount, cart: h.cart };
          sessionStorage.setItem(HELD_KEY, JSON.stringify(binding));
        } else sessionStorage.removeItem(HELD_KEY);
      } catch {
        // Storage may be refused; the hold still stands for as long as the screen is open.
      }
      setHeld(h ? heldOf(h, state) ?? null : null);
    },
    [set],
  );
  return { held, hold };
}

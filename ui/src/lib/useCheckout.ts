// A card checkout that a screen started for what it charges (the till's cart, an invoice), kept
// the same way for every such screen: while it waits for the customer, and once the card service
// took the money but nothing records it yet, it is kept under the screen's reference, so leaving
// the screen, a reload or a sign-out come back to it, and charging again shows it instead of
// starting another. A refusal to start one is the screen's to show and is not kept.
//
// The till keeps it for its tab (each tab has its own cart); an invoice for the whole browser, so
// a second tab finds it too. The core is the last guard either way: a till sale records a checkout
// once, and an invoice is given its waiting checkout again instead of a second one.
import { useCallback, useState } from "react";
import type { CheckoutLink } from "./records";

/** The reference of the till's checkouts. */
export const TILL_REFERENCE = "pos-sale";
/** The reference of an invoice's checkouts, as the core reads it. */
export const invoiceReference = (documentId: number) => `invoice:${documentId}`;
/** Whether a checkout was started for an invoice. */
export const isInvoiceReference = (reference: string | null | undefined) =>
  typeof reference === "string" && /^invoice:[1-9]\d*$/.test(reference);

export type CheckoutState =
  /** Started, and not seen paid, expired or recorded: the customer may still pay it. */
  | { kind: "waiting"; link: CheckoutLink; amount: number }
  /** The card service took `amount`, and nothing records it yet: `reason` says why. */
  | { kind: "paid-unrecorded"; sessionId: string; amount: number; reason: string }
  /** The core started none: `reason` is its text (one waits for another amount, the service is silent). */
  | { kind: "refused"; amount: number; reason: string };

export type CheckoutKeep = "tab" | "browser";

export const checkoutKey = (reference: string) => `tavrel.checkout.${reference}`;

function storage(keep: CheckoutKeep): Storage | null {
  try {
    return keep === "tab" ? window.sessionStorage : window.localStorage;
  } catch {
    return null;
  }
}

const isLink = (v: unknown): v is CheckoutLink =>
  typeof v === "object" && v !== null && typeof (v as CheckoutLink).session_id === "string" && typeof (v as CheckoutLink).url === "string";

/** The kept checkout of a reference, when one reads back whole. */
export function readCheckout(reference: string, keep: CheckoutKeep): CheckoutState | null {
  let s: Partial<Record<string, unknown>> | null;
  try {
    s = JSON.parse(storage(keep)?.getItem(checkoutKey(reference)) ?? "null") as typeof s;
  } catch {
    return null;
  }
  if (!s || typeof s.amount !== "number" || !Number.isFinite(s.amount)) return null;
  if (s.kind === "waiting" && isLink(s.link)) return s as CheckoutState;
  if (s.kind === "paid-unrecorded" && typeof s.sessionId === "string" && typeof s.reason === "string") return s as CheckoutState;
  return null;
}

/** Keeps (or, for null and a refusal, forgets) the checkout of a reference. */
export function keepCheckout(reference: string, keep: CheckoutKeep, state: CheckoutState | null) {
  const store = storage(keep);
  try {
    if (state && state.kind !== "refused") store?.setItem(checkoutKey(reference), JSON.stringify(state));
    else store?.removeItem(checkoutKey(reference));
  } catch {
    // Storage may be refused; the checkout is still kept for as long as the screen is open.
  }
}

export interface Checkout {
  state: CheckoutState | null;
  /** The checkout that waits for the customer, if one does. */
  waiting: CheckoutLink | null;
  /** Moves to a new state (null: recorded, ended unpaid, or given up), kept for the next visit. */
  set: (next: CheckoutState | null) => void;
  /** Reads the kept state again (another tab may have changed it). */
  reread: () => CheckoutState | null;
}

export function useCheckout(reference: string, keep: CheckoutKeep): Checkout {
  const [state, setState] = useState<CheckoutState | null>(() => readCheckout(reference, keep));
  const set = useCallback(
    (next: CheckoutState | null) => {
      keepCheckout(reference, keep, next);
      setState(next);
    },
    [reference, keep],
  );
  const reread = useCallback(() => {
    const now = readCheckout(reference, keep);
    setState(now);
    return now;
  }, [reference, keep]);
  return { state, waiting: state?.kind === "waiting" ? state.link : null, set, reread };
}

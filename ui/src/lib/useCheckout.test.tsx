// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import { cleanup, render } from "../test/dom";
import {
  checkoutKey,
  invoiceReference,
  isInvoiceReference,
  readCheckout,
  useCheckout,
  type Checkout,
  type CheckoutKeep,
  type CheckoutState,
} from "./useCheckout";

const link = { session_id: "cs_1", url: "https://pay.example/cs_1", status: "pending", amount: 6000 };
const waiting: CheckoutState = { kind: "waiting", link, amount: 60 };
const paid: CheckoutState = { kind: "paid-unrecorded", sessionId: "cs_1", amount: 60, reason: "invoice is void" };
const refused: CheckoutState = { kind: "refused", amount: 60, reason: "A card payment of 60.00 is already waiting…" };

/** Mounts a screen holding the hook; the answer reads what the hook gives now. */
function mount(reference: string, keep: CheckoutKeep) {
  let now!: Checkout;
  function Screen() {
    now = useCheckout(reference, keep);
    return null;
  }
  render(<Screen />);
  return () => now;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => cleanup());

describe("useCheckout", () => {
  it.each([
    ["waiting", waiting, waiting, link],
    ["paid, not recorded", paid, paid, null],
    ["refused: shown, never kept", refused, null, null],
    ["let go", null, null, null],
  ] as const)("%s: what a screen opened again finds", (_what, state, after, shownAgain) => {
    const ref = invoiceReference(12);
    const first = mount(ref, "browser");
    act(() => first().set(state));
    expect(first().state).toEqual(state);
    expect(first().waiting).toEqual(state?.kind === "waiting" ? link : null);
    cleanup();
    const again = mount(ref, "browser");
    expect(again().state).toEqual(after);
    expect(again().waiting).toEqual(shownAgain);
  });

  it("keeps the till's for its tab and an invoice's for the browser, each under its own reference", () => {
    const till = mount("pos-sale", "tab");
    const inv = mount(invoiceReference(12), "browser");
    act(() => till().set(waiting));
    act(() => inv().set(paid));
    expect(sessionStorage.getItem(checkoutKey("pos-sale"))).not.toBeNull();
    expect(localStorage.getItem(checkoutKey("pos-sale"))).toBeNull();
    expect(localStorage.getItem(checkoutKey(invoiceReference(12)))).not.toBeNull();
    expect(readCheckout(invoiceReference(13), "browser")).toBeNull();
    // A refusal forgets nothing but itself: the other reference keeps its own.
    act(() => inv().set(refused));
    expect(readCheckout("pos-sale", "tab")).toEqual(waiting);
  });

  it("reads again what another tab kept since the screen opened", () => {
    const ref = invoiceReference(12);
    const screen = mount(ref, "browser");
    expect(screen().state).toBeNull();
    localStorage.setItem(checkoutKey(ref), JSON.stringify(waiting));
    let reread: CheckoutState | null = null;
    act(() => {
      reread = screen().reread();
    });
    expect(reread).toEqual(waiting);
    expect(screen().waiting).toEqual(link);
  });

  it.each([
    ["not JSON", "{"],
    ["no amount", JSON.stringify({ kind: "waiting", link })],
    ["an amount that isn't a number", JSON.stringify({ ...waiting, amount: "60" })],
    ["a link without its address", JSON.stringify({ ...waiting, link: { session_id: "cs_1" } })],
    ["a refusal", JSON.stringify(refused)],
    ["an unknown kind", JSON.stringify({ ...waiting, kind: "held" })],
    ["paid without its reason", JSON.stringify({ kind: "paid-unrecorded", sessionId: "cs_1", amount: 60 })],
  ])("a kept value that doesn't read back whole is none: %s", (_what, text) => {
    localStorage.setItem(checkoutKey(invoiceReference(12)), text);
    expect(readCheckout(invoiceReference(12), "browser")).toBeNull();
  });

  it.each([
    ["invoice:12", true],
    ["invoice:1", true],
    ["invoice:", false],
    ["invoice:012", false],
    ["invoice:12x", false],
    ["pos-sale", false],
    [null, false],
  ])("%s names an invoice: %s", (reference, yes) => {
    expect(isInvoiceReference(reference)).toBe(yes);
  });
});

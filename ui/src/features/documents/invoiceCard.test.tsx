// @vitest-environment jsdom
// An invoice's card checkout through the page and the card dialog: one checkout however the page
// is left and come back to (Back, a reload, a second tab), shown beside the figures while it waits,
// asked about on opening, and the overpaid line.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { byText, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi(
  "getDocument",
  "reconcileDocumentPayments",
  "paymentEnabled",
  "listProducts",
  "lineItemSuggestions",
  "notifyChannels",
  "createCheckout",
  "checkPayment",
  "cancelPayment",
);
vi.mock("../../lib/api", () => ({ api }));
const app = {
  settings: { currency: "GBP", currency_symbol: "£", tax_rate: 0.2, tax_label: "VAT", tax_after_discount: true } as Record<string, unknown>,
  currentUser: { id: 2, role: "owner" },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => app }));

const { DocumentPage } = await import("./DocumentPage");
const { ConfirmDialog } = await import("../../components/Confirm");
const { checkoutKey, invoiceReference } = await import("../../lib/useCheckout");

const invoice = {
  id: 12,
  kind: "invoice",
  number: 1002,
  customer_id: 3,
  customer_name: "Ann Lee",
  ticket_id: null,
  status: "sent",
  subtotal: 60,
  discount: 0,
  tax: 0,
  total: 60,
  amount_paid: 0,
  balance: 60,
  note: null,
  valid_until: null,
  due_at: null,
  created_at: "2026-01-02 10:00:00",
  items: [{ product_id: null, description: "Screen", kind: "custom", qty: 1, unit_price: 60, taxable: false, line_total: 60 }],
  payments: [],
};
const linkA = { session_id: "cs_a", url: "https://pay.example/cs_a", status: "pending", amount: 6000 };
const waitingLine = "A card payment of £60.00 is waiting for this invoice.";
const button = (text: string) =>
  Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text);
const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });

function showInvoice() {
  return render(
    <MemoryRouter initialEntries={["/invoices/12"]}>
      <Routes>
        <Route path="/invoices/:id" element={<DocumentPage kind="invoice" />} />
      </Routes>
      <ConfirmDialog />
    </MemoryRouter>,
  );
}

/** Charge card, up to the dialog's wait. */
async function chargeCard() {
  click(button("Charge card")!);
  await settle();
  expect(byText(document.body, "Waiting for payment…")).not.toBeNull();
}

const says = (text: string) => document.body.textContent!.includes(text);

beforeEach(() => {
  resetFakes(api);
  localStorage.clear();
  sessionStorage.clear();
  api.getDocument.mockResolvedValue(invoice);
  api.paymentEnabled.mockResolvedValue(true);
  api.reconcileDocumentPayments.mockResolvedValue(0);
  api.listProducts.mockResolvedValue([]);
  api.lineItemSuggestions.mockResolvedValue([]);
  api.notifyChannels.mockResolvedValue({ email_enabled: false, sms_enabled: false });
  api.createCheckout.mockResolvedValue(linkA);
  api.checkPayment.mockResolvedValue("pending");
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("an invoice's waiting checkout", () => {
  it.each([
    ["left and opened again (Back)", "remount"],
    ["a reload", "remount"],
    ["a second tab", "second tab"],
  ])("comes back after %s: the page says it waits, and Charge card shows it again", async (_how, way) => {
    showInvoice();
    await settle(10);
    expect(says(waitingLine)).toBe(false);
    await chargeCard();
    expect(api.createCheckout).toHaveBeenCalledWith(60, "GBP", "Invoice #1002", invoiceReference(12));
    if (way === "second tab") {
      // The other tab was open before the checkout started: it reads the kept one when charging.
      cleanup();
      const kept = localStorage.getItem(checkoutKey(invoiceReference(12)));
      localStorage.clear();
      showInvoice();
      await settle(10);
      localStorage.setItem(checkoutKey(invoiceReference(12)), kept!);
    } else {
      // Behind the dialog the page says so already; the page is left with the dialog open.
      expect(says(waitingLine)).toBe(true);
      cleanup();
      showInvoice();
      await settle(10);
      // Asked about once on opening: still open.
      expect(api.checkPayment).toHaveBeenCalledWith("cs_a");
      expect(document.body.textContent).toContain(waitingLine);
    }
    await chargeCard();
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
    expect(document.body.textContent).toContain("Amount£60.00");
  });

  it.each([
    ["paid meanwhile", "paid", 1],
    ["expired", "canceled", 0],
  ])("kept, and found %s on opening, is let go (a paid one recorded)", async (_how, status, reconciled) => {
    localStorage.setItem(checkoutKey(invoiceReference(12)), JSON.stringify({ kind: "waiting", link: linkA, amount: 60 }));
    api.checkPayment.mockResolvedValue(status);
    showInvoice();
    await settle(10);
    expect(says(waitingLine)).toBe(false);
    expect(localStorage.getItem(checkoutKey(invoiceReference(12)))).toBeNull();
    // Once on opening as every invoice is, and once more for the payment found.
    expect(api.reconcileDocumentPayments).toHaveBeenCalledTimes(1 + reconciled);
  });

  it("answered by the core as paid meanwhile records it, and starts nothing", async () => {
    api.createCheckout.mockResolvedValue({ ...linkA, status: "paid" });
    showInvoice();
    await settle(10);
    click(button("Charge card")!);
    await settle();
    expect(byText(document.body, "Payment received")).not.toBeNull();
    await tick(900);
    await settle();
    expect(api.reconcileDocumentPayments).toHaveBeenCalledTimes(2);
    expect(localStorage.getItem(checkoutKey(invoiceReference(12)))).toBeNull();
  });

  it("refused by the core, says why in the dialog and beside the figures", async () => {
    const refused = "A card payment of 60.00 is waiting for invoice #1002, and the card service didn't answer in 30 seconds, so no other was started.";
    api.createCheckout.mockRejectedValue(new Error(refused));
    showInvoice();
    await settle(10);
    click(button("Charge card")!);
    await settle();
    expect(document.body.textContent!.split(refused).length - 1).toBe(2);
  });

  it.each([
    ["the card service expires it", () => api.cancelPayment.mockResolvedValue("canceled"), false],
    [
      "the card service is silent, and the cashier stops waiting",
      () => api.cancelPayment.mockRejectedValue(new Error("The card service didn't answer in 30 seconds; the payment is still waiting.")),
      true,
    ],
  ])("a waiting checkout is cancelled from the page: %s", async (_how, answer, asksToStop) => {
    localStorage.setItem(checkoutKey(invoiceReference(12)), JSON.stringify({ kind: "waiting", link: linkA, amount: 60 }));
    answer();
    showInvoice();
    await settle(10);
    click(button("Cancel payment…")!);
    await settle();
    click(button("Cancel payment")!);
    await settle();
    if (asksToStop) {
      expect(says("The card service didn't answer in 30 seconds; the payment is still waiting.")).toBe(true);
      expect(says("The customer may still pay the £60.00")).toBe(true);
      click(button("Stop waiting for £60.00")!);
      await settle();
    }
    expect(api.cancelPayment).toHaveBeenCalledWith("cs_a");
    expect(says(waitingLine)).toBe(false);
    expect(localStorage.getItem(checkoutKey(invoiceReference(12)))).toBeNull();
  });

  it("an invoice paid beyond its balance says so beside its payments", async () => {
    api.getDocument.mockResolvedValue({ ...invoice, status: "paid", amount_paid: 120, balance: -60 });
    showInvoice();
    await settle(10);
    expect(byText(document.body, "Overpaid £60.00: refund the difference in your card service.")).not.toBeNull();
    expect(button("Charge card")).toBeUndefined();
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactElement } from "react";
import { MemoryRouter } from "react-router-dom";
import { button, byText, cleanup, click, render as renderBare, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("getPaymentConfig", "savePaymentConfig", "testPaymentKey", "listPayments", "checkPayment");
vi.mock("../../lib/api", () => ({ api }));
const ctx = { settings: { currency_symbol: "€" }, currentUser: { id: 1, role: "owner" } as { id: number; role: string } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { CardPaymentsCard } = await import("./CardPaymentsCard");
const { toastStore } = await import("../../components/Toast");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
// Its rows link to the sale or invoice that records a payment.
const render = (el: ReactElement) => renderBare(<MemoryRouter>{el}</MemoryRouter>);
const payment = (over: Record<string, unknown>) => ({
  id: 1,
  session_id: "cs_1",
  amount: 1999,
  currency: "eur",
  description: null,
  reference: null,
  status: "pending",
  url: "",
  created_at: "2026-03-01 10:00:00",
  paid_at: null,
  ...over,
});

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser = { id: 1, role: "owner" };
  api.listPayments.mockResolvedValue([]);
  api.savePaymentConfig.mockResolvedValue(null);
});
afterEach(cleanup);

describe("card payments card", () => {
  it("shows nothing to an employee who is not an owner and asks nothing", async () => {
    ctx.currentUser = { id: 2, role: "manager" };
    const { container } = render(<CardPaymentsCard />);
    await settle();
    expect(container.innerHTML).toBe("");
    expect(api.getPaymentConfig).not.toHaveBeenCalled();
  });

  it("keeps a saved key unseen: a blank field is sent as blank and the field says so", async () => {
    api.getPaymentConfig.mockResolvedValue({ enabled: true, secret_key: "", secret_key_set: true });
    const { container } = render(<CardPaymentsCard />);
    await settle();
    const key = container.querySelector('input[type="password"]') as HTMLInputElement;
    expect(key.value).toBe("");
    expect(key.placeholder).toBe("Saved — leave blank to keep");
    click(button(container, "Save"));
    await settle();
    expect(api.savePaymentConfig).toHaveBeenCalledWith({ enabled: true, secret_key: "" });
    expect(button(container, "Saved")).toBeDefined();
    type(key, "sk_test_123");
    expect(button(container, "Save")).toBeDefined();
  });

  it("switching off hides the key but keeps it; the test saves first and names the refusal", async () => {
    api.getPaymentConfig.mockResolvedValue({ enabled: false, secret_key: "", secret_key_set: false });
    const { container } = render(<CardPaymentsCard />);
    await settle();
    expect(container.querySelector('input[type="password"]')).toBeNull();
    expect(button(container, "Test key").disabled).toBe(true);
    click(container.querySelector('input[type="checkbox"]')!);
    type(container.querySelector('input[type="password"]'), "sk_test_abc");
    click(container.querySelector('input[type="checkbox"]')!);
    click(button(container, "Save"));
    await settle();
    expect(api.savePaymentConfig).toHaveBeenLastCalledWith({ enabled: false, secret_key: "sk_test_abc" });

    click(container.querySelector('input[type="checkbox"]')!);
    api.testPaymentKey.mockRejectedValue(new Error("Enter your Stripe secret key first."));
    click(button(container, "Test key"));
    await settle();
    expect(api.savePaymentConfig).toHaveBeenLastCalledWith({ enabled: true, secret_key: "sk_test_abc" });
    expect(lastNotice()).toBe("Stripe rejected the key: Enter your Stripe secret key first.");
    api.testPaymentKey.mockResolvedValue(null);
    click(button(container, "Test key"));
    await settle();
    expect(lastNotice()).toBe("Success — your Stripe key works.");
  });

  it("shows a key test running and takes no second press until the service answers", async () => {
    api.getPaymentConfig.mockResolvedValue({ enabled: true, secret_key: "", secret_key_set: true });
    let answer!: (v: null) => void;
    api.testPaymentKey.mockImplementation(() => new Promise((r) => (answer = r)));
    const { container } = render(<CardPaymentsCard />);
    await settle();
    click(button(container, "Test key"));
    await settle();
    expect(button(container, "Testing…").disabled).toBe(true);
    click(button(container, "Testing…"));
    await settle();
    expect(api.testPaymentKey).toHaveBeenCalledTimes(1);
    answer(null);
    await settle();
    expect(lastNotice()).toBe("Success — your Stripe key works.");
    expect(button(container, "Test key").disabled).toBe(false);
  });

  it("lists recent payments in minor units, what each was for in words, and what records a paid one", async () => {
    api.getPaymentConfig.mockResolvedValue({ enabled: true, secret_key: "", secret_key_set: true });
    api.listPayments.mockResolvedValue([
      payment({ id: 2, reference: "pos-sale", status: "paid", paid_at: "2026-03-01 11:00:00", sale_id: 9, sale_number: 1002 }),
      payment({ id: 3, reference: "invoice:12", description: "Invoice #1001", status: "paid", invoice_id: 12, invoice_number: 1001 }),
      payment({ id: 6, reference: "pos-sale", status: "paid", sale_id: null, invoice_id: null }),
      payment({ id: 7, amount: 500, reference: "invoice:12", status: "canceled" }),
      payment({ id: 4, amount: 100, description: "Deposit" }),
      payment({ id: 5, amount: 100 }),
    ]);
    const { container } = render(<CardPaymentsCard />);
    await settle();
    expect(byText(container, "Recent card payments")).not.toBeNull();
    const rows = Array.from(container.querySelectorAll("li")).map((li) =>
      Array.from(li.children).map((c, i) => (i === 2 ? "" : c.textContent)),
    );
    expect(rows).toEqual([
      ["€19.99", "Till sale", "", "PaidRecorded on sale #1002"],
      ["€19.99", "Invoice #1001", "", "PaidRecorded on invoice #1001"],
      ["€19.99", "Till sale", "", "Paid · not recorded on a sale or invoice"],
      ["€5.00", "Invoice", "", "Canceled"],
      ["€1.00", "Deposit", "", "PendingCheck"],
      ["€1.00", "—", "", "PendingCheck"],
    ]);
    const links = Array.from(container.querySelectorAll("a")).map((a) => a.getAttribute("href"));
    expect(links).toEqual(["/sales/9/receipt", "/invoices/12"]);
  });

  it("checks a pending payment with the card service and reads the list again", async () => {
    api.getPaymentConfig.mockResolvedValue({ enabled: true, secret_key: "", secret_key_set: true });
    api.listPayments.mockResolvedValue([payment({ id: 4, session_id: "cs_4", reference: "pos-sale" })]);
    const { container } = render(<CardPaymentsCard />);
    await settle();
    const check = () => container.querySelector<HTMLButtonElement>('button[aria-label="Check the €19.99 payment"]');
    api.checkPayment.mockResolvedValueOnce("pending");
    click(check()!);
    await settle();
    expect(api.checkPayment).toHaveBeenCalledWith("cs_4");
    expect(lastNotice()).toBe("The card service still has this payment as pending.");

    api.checkPayment.mockRejectedValueOnce(new Error("timeout"));
    click(check()!);
    await settle();
    expect(lastNotice()).toBe("Couldn't check the payment: timeout");

    api.checkPayment.mockResolvedValueOnce("paid");
    api.listPayments.mockResolvedValue([payment({ id: 4, session_id: "cs_4", reference: "pos-sale", status: "paid" })]);
    click(check()!);
    await settle();
    expect(api.listPayments).toHaveBeenCalledTimes(3);
    expect(check()).toBeNull();
    expect(byText(container, "Paid · not recorded on a sale or invoice")).not.toBeNull();
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { button, byText, cleanup, click, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("getSale", "voidSale", "listSales", "paymentEnabled");
vi.mock("../../lib/api", () => ({ api }));
const ctx = {
  settings: { shop_name: "Corner Repairs", currency_symbol: "$", tax_label: "VAT", phone: "555 0100" },
  currentUser: { id: 4, role: "technician", permissions: {} as Record<string, boolean> },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { SaleReceipt } = await import("./SaleReceipt");
const { Sales } = await import("./Sales");
const { toastStore } = await import("../../components/Toast");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;

const sale = (over: Record<string, unknown> = {}) => ({
  id: 3,
  number: 1001,
  customer_id: null,
  customer_name: null,
  ticket_id: null,
  employee_name: "Olivia",
  status: "completed",
  subtotal: 19.98,
  discount: 0,
  tax: 4,
  total: 23.98,
  note: null,
  created_at: "2026-03-01 10:00:00",
  items: [{ description: "<i>Cable</i>", kind: "product", qty: 2, unit_price: 9.99, line_total: 19.98 }],
  payments: [
    { method: "cash", amount: 23.98 },
    { method: "voucher", amount: 0 },
  ],
  ...over,
});

function renderReceipt(state?: unknown) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: "/sales/3/receipt", state }]}>
      <Routes>
        <Route path="/sales/:id/receipt" element={<SaleReceipt />} />
        <Route path="/sales" element={<Sales />} />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser.permissions = {};
});
afterEach(() => {
  answerConfirm(false);
  cleanup();
});

describe("receipt", () => {
  it("shows the cash handed over and the change only when the till passed them", async () => {
    api.getSale.mockResolvedValue(sale());
    const { container } = renderReceipt({ tendered: 50, change: 26.02 });
    await settle();
    const text = container.textContent ?? "";
    expect(text).toContain("Receipt #1001");
    expect(text).toContain("Cash$23.98");
    expect(text).toContain("voucher$0.00");
    expect(text).toContain("Cash tendered$50.00Change$26.02");
    expect(text).toContain("VAT$4.00");
    expect(text).not.toContain("Discount");
    expect(text).not.toContain("Customer:");
    expect(container.querySelector("i")).toBeNull();
    expect(byText(container, "<i>Cable</i>")).not.toBeNull();

    cleanup();
    const again = renderReceipt();
    await settle();
    expect(again.container.textContent).not.toContain("Cash tendered");
    expect(again.container.textContent).not.toContain("Change");
  });

  it("prints each unit price with the digits it has", async () => {
    const screws = { description: "Screws M1.4", kind: "product", qty: 3, unit_price: 0.335, line_total: 1.01 };
    api.getSale.mockResolvedValue(sale({ items: [sale().items[0], screws] }));
    const { container } = renderReceipt();
    await settle();
    const cells = Array.from(container.querySelectorAll("tbody tr")).map((tr) => Array.from(tr.children, (td) => td.textContent));
    expect(cells).toEqual([
      ["<i>Cable</i>", "2", "$9.99", "$19.98"],
      ["Screws M1.4", "3", "$0.335", "$1.01"],
    ]);
  });

  it("voids after the question, then shows the voided sale without the button", async () => {
    api.getSale.mockResolvedValueOnce(sale({ discount: 2, customer_name: "Ann" })).mockResolvedValue(sale({ status: "void" }));
    api.voidSale.mockResolvedValue(null);
    const { container } = renderReceipt();
    await settle();
    // The discount carries the cart's minus sign (U+2212), never a hyphen.
    expect(container.textContent).toContain("Discount\u2212$2.00");
    expect(container.textContent).not.toMatch(/-\$/);
    expect(container.textContent).toContain("Customer: Ann");
    click(button(container, "Void / refund"));
    expect(confirmStore.get()).toMatchObject({ title: "Void / refund this sale?", confirmText: "Void / refund", danger: true });
    answerConfirm(true);
    await settle();
    expect(api.voidSale).toHaveBeenCalledWith(3, 4);
    expect(lastNotice()).toBe("Sale voided");
    expect(byText(container, "** VOIDED **")).not.toBeNull();
    expect(button(container, "Void / refund")).toBeUndefined();
  });

  it.each([
    ["a card tender with card payments on", [{ method: "card", amount: 23.98 }], true, true],
    ["a card tender while card payments can't be read", [{ method: "card", amount: 23.98 }], "unread", true],
    ["a card tender with card payments off", [{ method: "card", amount: 23.98 }], false, false],
    ["cash only with card payments on", [{ method: "cash", amount: 23.98 }], true, false],
  ])("voiding %s: the card service's refund is named only when it took the money", async (_what, payments, enabled, named) => {
    if (enabled === "unread") api.paymentEnabled.mockRejectedValue(new Error("database is locked"));
    else api.paymentEnabled.mockResolvedValue(enabled === true);
    api.getSale.mockResolvedValue(sale({ payments }));
    const { container } = renderReceipt();
    await settle();
    click(button(container, "Void / refund"));
    await settle();
    const base =
      "This reverses the sale and returns any tracked items to stock. It stays on record marked VOIDED. This can't be undone.";
    expect(confirmStore.get()?.message).toBe(
      named ? `${base}\n\nThe card payment isn't refunded here: refund it in your card service.` : base,
    );
  });

  it("has no void button without the permission, and shows the core's refusal", async () => {
    ctx.currentUser.permissions = { "action.void_refund": false };
    api.getSale.mockResolvedValue(sale());
    const { container } = renderReceipt();
    await settle();
    expect(button(container, "Void / refund")).toBeUndefined();

    cleanup();
    ctx.currentUser.permissions = {};
    api.voidSale.mockRejectedValue(new Error("only completed sales can be voided"));
    const again = renderReceipt();
    await settle();
    click(button(again.container, "Void / refund"));
    answerConfirm(true);
    await settle();
    expect(lastNotice()).toBe("only completed sales can be voided");
  });

  it("an unknown sale says so instead of waiting for ever", async () => {
    api.getSale.mockResolvedValue(null);
    const { container } = renderReceipt();
    await settle();
    expect(byText(container, "Not found.")).not.toBeNull();
  });
});

describe("sales list", () => {
  it("names walk-in sales and strikes through a voided total", async () => {
    api.listSales.mockResolvedValue([
      { id: 2, number: 1002, customer_name: null, total: 5, status: "void", item_count: 1, created_at: "2026-03-01 10:00:00" },
      { id: 1, number: 1001, customer_name: "Ann", total: 7, status: "completed", item_count: 3, created_at: "2026-03-01 09:00:00" },
    ]);
    const { container } = render(
      <MemoryRouter initialEntries={["/sales"]}>
        <Routes>
          <Route path="/sales" element={<Sales />} />
        </Routes>
      </MemoryRouter>,
    );
    await settle();
    expect(api.listSales).toHaveBeenCalledWith(200);
    const rows = Array.from(container.querySelectorAll("tbody tr")).map((r) =>
      Array.from(r.querySelectorAll("td"))
        .slice(0, 5)
        .map((td) => td.textContent),
    );
    expect(rows).toEqual([
      ["Sale #1002", "Walk-in", "1", "Voided", "$5.00"],
      ["Sale #1001", "Ann", "3", "Completed", "$7.00"],
    ]);
    expect(container.querySelector("tbody tr .line-through")?.textContent).toBe("$5.00");
  });
});

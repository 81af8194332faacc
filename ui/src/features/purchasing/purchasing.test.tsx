// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { button, byText, cleanup, click, fire, key, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes, type Answer } from "../../test/fakeApi";

const api = fakeApi(
  "listSuppliers",
  "getPurchaseOrder",
  "listProducts",
  "createPurchaseOrder",
  "updatePurchaseOrder",
  "receivePurchaseOrderItems",
  "receivePurchaseOrder",
  "listPurchaseOrders",
);
vi.mock("../../lib/api", () => ({ api }));
const ctx = {
  settings: { currency_symbol: "$", shop_name: "Corner Repairs" },
  currentUser: { id: 4, role: "technician", permissions: {} as Record<string, boolean> },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { PurchaseOrderPage } = await import("./PurchaseOrderPage");
const { PurchaseOrders } = await import("./PurchaseOrders");
const { PurchaseOrderPrint } = await import("./PurchaseOrderPrint");
const { purchaseOrderStatus, receiveLines } = await import("./orderRules");
const { toastStore } = await import("../../components/Toast");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/purchase-orders" element={<PurchaseOrders />} />
        <Route path="/purchase-orders/:id" element={<PurchaseOrderPage />} />
        <Route path="/purchase-orders/:id/print" element={<PurchaseOrderPrint />} />
        <Route path="*" element={<Where />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

const item = (id: number, qty: number, qty_received: number, over: Record<string, unknown> = {}) => ({
  id,
  product_id: id * 10,
  description: `Part ${id}`,
  qty,
  unit_cost: 2.5,
  qty_received,
  line_total: qty * 2.5,
  ...over,
});

const order = (status: string, items: NonNullable<Answer<"getPurchaseOrder">>["items"], over: Record<string, unknown> = {}) => ({
  id: 7,
  number: 1003,
  supplier_id: null,
  supplier_name: null,
  supplier_phone: null,
  supplier_email: null,
  status,
  total: 20,
  note: null,
  expected_at: null,
  received_at: null,
  created_at: "2026-03-01 10:00:00",
  items,
  ...over,
});

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser.permissions = {};
  api.listSuppliers.mockResolvedValue([]);
  api.listProducts.mockResolvedValue([]);
});
afterEach(cleanup);

describe("order rules", () => {
  it("receives only saved lines with a quantity above 0, in line order", () => {
    const lines = [
      { key: "a", id: 5, product_id: 1, description: "", qty: 3, unit_cost: 1, qty_received: 0 },
      { key: "b", id: null, product_id: 2, description: "", qty: 3, unit_cost: 1, qty_received: 0 },
      { key: "c", id: 6, product_id: 3, description: "", qty: 3, unit_cost: 1, qty_received: 0 },
      { key: "d", id: 2, product_id: 4, description: "", qty: 3, unit_cost: 1, qty_received: 0 },
    ];
    expect(receiveLines(lines, { 5: 0, 6: 2, 2: 1 })).toEqual([
      { item_id: 6, qty: 2 },
      { item_id: 2, qty: 1 },
    ]);
  });

  it.each([
    ["draft", "Draft", "neutral"],
    ["ordered", "Ordered", "primary"],
    ["received", "Received", "success"],
    ["cancelled", "Cancelled", "danger"],
    ["lost", "lost", "neutral"],
    ["toString", "toString", "neutral"],
  ])("status %s is shown as %s in %s", (status, label, tone) => {
    expect(purchaseOrderStatus(status)).toEqual({ label, tone });
  });
});

const options = (root: ParentNode) => Array.from(root.querySelectorAll<HTMLElement>('[role="option"]'));
const searchField = (root: ParentNode) => root.querySelector<HTMLInputElement>('input[placeholder="Search products to order…"]')!;
const product = (id: number, name: string, cost: number) => ({ id, name, cost });

/** Types into the order's product search and lets its pause pass and its answer arrive. */
async function search(root: ParentNode, text: string) {
  type(searchField(root), text);
  await act(async () => {
    vi.advanceTimersByTime(150);
  });
  await settle();
}

/** The new order's lines as they would be sent: description and quantity. */
async function createdLines(root: ParentNode) {
  click(button(root, "Create"));
  await settle();
  const calls = api.createPurchaseOrder.mock.calls;
  return calls[calls.length - 1][0].items.map((i: { description: string; qty: number }) => [i.description, i.qty]);
}

describe("order page: the product search is a combobox of the products found", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    api.createPurchaseOrder.mockResolvedValue(88);
    api.getPurchaseOrder.mockResolvedValue(order("draft", [item(1, 1, 0)], { id: 88 }));
  });
  afterEach(() => vi.useRealTimers());

  it("names its list, moves the highlight with the arrows and adds the highlighted product with Enter", async () => {
    api.listProducts.mockResolvedValue([product(1, "Battery", 12.4), product(2, "Battery cover", 3), product(3, "Battery tape", 1)]);
    const { container } = renderAt("/purchase-orders/new");
    await settle();
    const field = searchField(container);
    act(() => field.focus());
    expect([field.getAttribute("role"), field.getAttribute("aria-expanded"), field.getAttribute("aria-controls")]).toEqual([
      "combobox",
      "false",
      null,
    ]);
    await search(container, "bat");
    const list = container.querySelector('[role="listbox"]')!;
    expect(field.getAttribute("aria-expanded")).toBe("true");
    expect(field.getAttribute("aria-controls")).toBe(list.id);
    expect(options(list).map((o) => o.textContent)).toEqual(["Batterycost $12.40", "Battery covercost $3.00", "Battery tapecost $1.00"]);
    // Nothing is highlighted, and with three found Enter adds none of them.
    expect(field.getAttribute("aria-activedescendant")).toBeNull();
    fire(field, key("Enter"));
    expect(byText(container, "No items yet.")).not.toBeNull();

    fire(field, key("ArrowDown"));
    fire(field, key("ArrowDown"));
    fire(field, key("ArrowDown"));
    fire(field, key("ArrowDown")); // stays on the last
    fire(field, key("ArrowUp"));
    expect(field.getAttribute("aria-activedescendant")).toBe(options(list)[1].id);
    expect(options(list).map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true", "false"]);
    fire(field, key("Enter"));
    expect(field.value).toBe("");
    expect(container.querySelector('[role="listbox"]')).toBeNull();
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(document.activeElement).toBe(field);
    expect(await createdLines(container)).toEqual([["Battery cover", 1]]);
  });

  it("adds the only product found with Enter, and Escape closes the list until the text changes", async () => {
    api.listProducts.mockResolvedValue([product(5, "USB-C cable", 4)]);
    const { container } = renderAt("/purchase-orders/new");
    await settle();
    const field = searchField(container);
    act(() => field.focus());
    await search(container, "usb");
    fire(field, key("Escape"));
    expect([field.getAttribute("aria-expanded"), options(container).length]).toEqual(["false", 0]);
    expect(field.value).toBe("usb");
    await search(container, "usb-c");
    expect(options(container).length).toBe(1);
    fire(field, key("Enter"));
    expect(field.value).toBe("");
    expect(await createdLines(container)).toEqual([["USB-C cable", 1]]);
  });

  it("never adds a product found for an earlier text: Enter waits for the answer to the text as it stands", async () => {
    api.listProducts.mockImplementation((text) =>
      Promise.resolve(text === "cab" ? [product(5, "USB-C cable", 4)] : [product(6, "Cable tie", 0.1)]),
    );
    const { container } = renderAt("/purchase-orders/new");
    await settle();
    const field = searchField(container);
    act(() => field.focus());
    await search(container, "cab");
    expect(options(container).map((o) => o.textContent)).toEqual(["USB-C cablecost $4.00"]);
    // Typed on before the next search has run: the list for "cab" is gone, and Enter adds nothing.
    type(field, "cable t");
    expect(options(container)).toEqual([]);
    fire(field, key("Enter"));
    expect(byText(container, "No items yet.")).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(150);
    });
    await settle();
    fire(field, key("Enter"));
    expect(await createdLines(container)).toEqual([["Cable tie", 1]]);
  });
});

describe("order page: a line's quantity is typed", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    api.createPurchaseOrder.mockResolvedValue(88);
    api.getPurchaseOrder.mockResolvedValue(order("draft", [item(1, 1, 0)], { id: 88 }));
    api.listProducts.mockResolvedValue([product(5, "USB-C cable", 4)]);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["a whole number", ["100"], "100", 100],
    ["an emptied box, which keeps the last quantity", ["12", ""], "12", 12],
  ])("takes %s", async (_what, typed, shownAfter, sent) => {
    const { container } = renderAt("/purchase-orders/new");
    await settle();
    act(() => searchField(container).focus());
    await search(container, "usb");
    fire(searchField(container), key("Enter"));
    const qty = container.querySelector<HTMLInputElement>('input[aria-label="Quantity"]')!;
    expect([qty.type, qty.inputMode, qty.value]).toEqual(["text", "numeric", "1"]);
    act(() => qty.focus());
    for (const t of typed) type(qty, t);
    // While typed into, the box shows what is typed; left, the quantity the line has.
    expect(qty.value).toBe(typed[typed.length - 1]);
    act(() => qty.blur());
    expect(qty.value).toBe(shownAfter);
    expect(byText(container, `$${(sent * 4).toFixed(2)}`)).not.toBeNull();
    expect(await createdLines(container)).toEqual([["USB-C cable", sent]]);
  });

  it.each([
    ["a fraction", ["2", "2.", "2.6"]],
    ["0", ["0"]],
    ["a minus sign", ["-", "-3"]],
    ["an exponent", ["1", "1e", "1e6"]],
  ])("refuses %s, holding Create until it is mended", async (_what, typed) => {
    const { container } = renderAt("/purchase-orders/new");
    await settle();
    act(() => searchField(container).focus());
    await search(container, "usb");
    fire(searchField(container), key("Enter"));
    const qty = container.querySelector<HTMLInputElement>('input[aria-label="Quantity"]')!;
    act(() => qty.focus());
    for (const t of typed) type(qty, t);
    act(() => qty.blur());
    expect([qty.value, qty.getAttribute("aria-invalid")]).toEqual([typed[typed.length - 1], "true"]);
    expect(byText(container, "Enter a whole number of 1 or more.")).not.toBeNull();
    expect(button(container, "Create").disabled).toBe(true);
    type(qty, "3");
    expect(await createdLines(container)).toEqual([["USB-C cable", 3]]);
  });

  it("steps from a typed quantity with − and +", async () => {
    const { container } = renderAt("/purchase-orders/new");
    await settle();
    act(() => searchField(container).focus());
    await search(container, "usb");
    fire(searchField(container), key("Enter"));
    const qty = container.querySelector<HTMLInputElement>('input[aria-label="Quantity"]')!;
    act(() => qty.focus());
    type(qty, "40");
    act(() => qty.blur());
    click(container.querySelector('[aria-label="Increase quantity"]')!);
    click(container.querySelector('[aria-label="Increase quantity"]')!);
    click(container.querySelector('[aria-label="Decrease quantity"]')!);
    expect(qty.value).toBe("41");
    expect(await createdLines(container)).toEqual([["USB-C cable", 41]]);
  });
});

describe("order page", () => {
  it("creates a new order from a searched product and moves to its address", async () => {
    vi.useFakeTimers();
    try {
      api.listProducts.mockResolvedValue([{ id: 31, name: "Battery", cost: 12.4 }]);
      api.createPurchaseOrder.mockResolvedValue(88);
      api.getPurchaseOrder.mockResolvedValue(order("draft", [item(1, 1, 0)], { id: 88 }));
      const { container } = renderAt("/purchase-orders/new");
      await settle();
      expect(byText(container, "New purchase order")).not.toBeNull();
      expect(byText(container, "No items yet.")).not.toBeNull();
      expect(button(container, "Create").disabled).toBe(true);
      type(container.querySelector('input[placeholder="Search products to order…"]'), "bat");
      await act(async () => {
        vi.advanceTimersByTime(150);
      });
      await settle();
      expect(api.listProducts).toHaveBeenCalledWith("bat");
      click(options(container).find((o) => o.textContent === "Batterycost $12.40")!);
      expect((container.querySelector('input[placeholder="Search products to order…"]') as HTMLInputElement).value).toBe("");
      // The minus button never takes a line below 1.
      click(container.querySelector('[aria-label="Decrease quantity"]')!);
      click(container.querySelector('[aria-label="Increase quantity"]')!);
      click(container.querySelector('[aria-label="Increase quantity"]')!);
      type(container.querySelector("textarea"), "  ring first  ");
      click(button(container, "Create"));
      await settle();
      expect(api.createPurchaseOrder).toHaveBeenCalledWith({
        supplier_id: null,
        employee_id: 4,
        note: "ring first",
        expected_at: null,
        items: [{ product_id: 31, description: "Battery", qty: 3, unit_cost: 12.4 }],
      });
      expect(container.querySelector('[data-testid="where"]')?.textContent).toBe("/purchase-orders/88");
    } finally {
      vi.useRealTimers();
    }
  });

  it("an ordered order has no editing controls and receives line by line within what is outstanding", async () => {
    api.getPurchaseOrder.mockResolvedValue(order("ordered", [item(1, 10, 2), item(2, 4, 4), item(3, 5, 0)]));
    api.receivePurchaseOrderItems.mockResolvedValue(null);
    const { container } = renderAt("/purchase-orders/7");
    await settle();
    expect(container.querySelector('input[placeholder="Search products to order…"]')).toBeNull();
    expect(button(container, "Save")).toBeUndefined();
    expect(container.querySelector('[aria-label="Increase quantity"]')).toBeNull();
    expect(byText(container, "Partially received — 13 item(s) still outstanding.")).not.toBeNull();
    expect(button(container, "Mark as ordered")).toBeUndefined();
    expect(button(container, "Receive all remaining")).toBeDefined();
    expect(button(container, "Cancel order")).toBeDefined();

    click(button(container, "Receive some…"));
    const fields = Array.from(container.querySelectorAll<HTMLInputElement>('input[aria-label="Receive now"]'));
    expect(fields.map((f) => [f.value, f.disabled])).toEqual([
      ["8", false],
      ["0", true],
      ["5", false],
    ]);
    // Whole items within what is outstanding, as typed or refused: never another number.
    for (const [typed, refusal] of [
      ["50", "Enter a whole number from 0 to 8."],
      ["2.5", "Enter a whole number from 0 to 8."],
      ["-3", "Enter a whole number from 0 to 8."],
      ["1e6", "Enter a whole number from 0 to 8."],
    ]) {
      type(fields[0], typed);
      act(() => fields[0].blur());
      expect([fields[0].value, byText(container, refusal) !== null], typed).toEqual([typed, true]);
      expect(button(container, "Confirm received").disabled, typed).toBe(true);
    }
    type(fields[0], "0");
    type(fields[2], "0");
    click(button(container, "Confirm received"));
    expect(lastNotice()).toBe("Enter a quantity to receive on at least one line.");
    expect(api.receivePurchaseOrderItems).not.toHaveBeenCalled();

    type(fields[2], "2");
    click(button(container, "Confirm received"));
    await settle();
    expect(api.receivePurchaseOrderItems).toHaveBeenCalledWith(7, [{ item_id: 3, qty: 2 }], 4);
    expect(api.getPurchaseOrder).toHaveBeenCalledTimes(2);
    expect(container.querySelector('input[aria-label="Receive now"]')).toBeNull();
  });

  it("receiving a draft shows its lines as stored: only the quantity arrived is entered", async () => {
    api.getPurchaseOrder.mockResolvedValue(order("draft", [item(1, 3, 0), item(2, 2, 0)]));
    api.receivePurchaseOrderItems.mockResolvedValue(null);
    const { container } = renderAt("/purchase-orders/7");
    await settle();
    const edits = () =>
      container.querySelectorAll('input[aria-label="Unit cost"], input[aria-label="Description"], input[aria-label="Quantity"]');
    expect(edits().length).toBe(6);

    // The notes, supplier and date read as stored too, and nothing offers to save them.
    const details = () => {
      const note = container.querySelector("textarea");
      return {
        note: note !== null && !note.disabled && !note.readOnly,
        supplier: !container.querySelector("select")!.disabled,
        date: !container.querySelector<HTMLInputElement>('input[type="date"]')!.disabled,
        save: button(container, "Save") !== undefined,
      };
    };
    expect(details()).toEqual({ note: true, supplier: true, date: true, save: true });
    click(button(container, "Receive some…"));
    expect(edits().length).toBe(0);
    expect(details()).toEqual({ note: false, supplier: false, date: false, save: false });
    expect(container.querySelector('input[placeholder="Search products to order…"]')).toBeNull();
    expect(button(container, "Remove")).toBeUndefined();
    const rows = Array.from(container.querySelectorAll("tbody tr")).map((tr) =>
      Array.from(tr.querySelectorAll("td")).map((td) => td.querySelector("input")?.value ?? td.textContent),
    );
    expect(rows).toEqual([
      ["Part 1", "3", "0/3", "3", "$2.50", "$7.50"],
      ["Part 2", "2", "0/2", "2", "$2.50", "$5.00"],
    ]);
    click(button(container, "Confirm received"));
    await settle();
    expect(api.receivePurchaseOrderItems).toHaveBeenCalledWith(7, [{ item_id: 1, qty: 3 }, { item_id: 2, qty: 2 }], 4);

    // Leaving receive mode gives the draft its editing back.
    click(button(container, "Receive some…"));
    click(button(container, "Cancel"));
    expect(edits().length).toBe(6);
    expect(details()).toEqual({ note: true, supplier: true, date: true, save: true });
  });

  it.each([
    ["received", { received_at: "2026-03-02 09:00:00" }, {}, ["Received — stock updated."], ["Cancel order", "Delete"]],
    ["draft", {}, {}, ["Mark as ordered", "Cancel order", "Delete"], []],
    ["draft", {}, { "action.delete": false }, ["Mark as ordered"], ["Delete"]],
    ["cancelled", {}, {}, ["Delete"], ["Cancel order", "Receive all remaining"]],
  ])("a %s order offers the right actions", async (status, over, permissions, present, absent) => {
    ctx.currentUser.permissions = permissions;
    api.getPurchaseOrder.mockResolvedValue(order(status, [item(1, 2, status === "received" ? 2 : 0)], over));
    const { container } = renderAt("/purchase-orders/7");
    await settle();
    for (const text of present) expect(byText(container, text), text).not.toBeNull();
    for (const text of absent) expect(byText(container, text), text).toBeNull();
  });
});

describe("an address that names no order", () => {
  it.each([
    ["/purchase-orders/999", "no order", (): unknown => api.getPurchaseOrder.mockResolvedValue(null), "Not found."],
    ["/purchase-orders/abc", "not asked", (): unknown => undefined, "Not found."],
    [
      "/purchase-orders/7",
      "a refusal",
      (): unknown => api.getPurchaseOrder.mockRejectedValue("You don't have access to inventory."),
      "You don't have access to inventory.",
    ],
  ] as const)("%s answered by %s says so with the way back", async (path, _answer, answer, said) => {
    answer();
    const { container } = renderAt(path);
    await settle();
    expect(container.textContent).not.toContain("Loading…");
    expect(byText(container, said)).not.toBeNull();
    expect(byText(container, "All purchase orders")).not.toBeNull();
    if (path.endsWith("abc")) expect(api.getPurchaseOrder).not.toHaveBeenCalled();
  });
});

describe("order list and print", () => {
  it("lists with the filter key and opens an order", async () => {
    api.listPurchaseOrders.mockResolvedValue([
      {
        id: 7,
        number: 1003,
        supplier_name: null,
        status: "cancelled",
        total: 20,
        item_count: 1,
        created_at: "2026-03-01 10:00:00",
        expected_at: "2026-03-09",
      },
    ]);
    const { container } = renderAt("/purchase-orders");
    await settle();
    expect(api.listPurchaseOrders).toHaveBeenCalledWith("all");
    const cells = Array.from(container.querySelectorAll("tbody td")).map((td) => td.textContent);
    expect(cells.slice(0, 4)).toEqual(["PO #1003", "—", "Cancelled", "$20.00"]);
    expect(cells[4]).toBe(new Date(2026, 2, 9).toLocaleDateString(undefined, { dateStyle: "medium" }));
    api.listPurchaseOrders.mockResolvedValue([]);
    click(button(container, "Received"));
    await settle();
    expect(api.listPurchaseOrders).toHaveBeenLastCalledWith("received");
    expect(byText(container, "No purchase orders here")).not.toBeNull();
  });

  it("prints the stored figures and the note as text; a missing order says so", async () => {
    api.getPurchaseOrder.mockResolvedValueOnce(
      order("ordered", [item(1, 3, 0, { line_total: 7.5 }), item(2, 3, 0, { unit_cost: 0.335, line_total: 1.01 })], {
        supplier_name: "Parts Co",
        supplier_phone: "555",
        total: 7.5,
        note: "<b>side door</b>\nafter 2pm",
      }),
    );
    const { container } = renderAt("/purchase-orders/7/print");
    await settle();
    expect(container.textContent).toContain("PURCHASE ORDER");
    expect(container.textContent).toContain("#1003");
    expect(container.textContent).toContain("SupplierParts Co555");
    // Each unit cost with the digits it has, so each line checks by hand.
    const cells = Array.from(container.querySelectorAll("tbody tr")).map((tr) => Array.from(tr.children, (td) => td.textContent));
    expect(cells).toEqual([
      ["Part 1", "3", "$2.50", "$7.50"],
      ["Part 2", "3", "$0.335", "$1.01"],
    ]);
    expect(container.querySelector("b")).toBeNull();
    expect(byText(container, "<b>side door</b>\nafter 2pm")).not.toBeNull();

    cleanup();
    api.getPurchaseOrder.mockResolvedValueOnce(null);
    const again = renderAt("/purchase-orders/8/print");
    await settle();
    expect(byText(again.container, "Not found.")).not.toBeNull();
  });
});

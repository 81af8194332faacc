// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { button, byText, choose, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi(
  "listProducts",
  "listProductCategories",
  "setProductArchived",
  "listSuppliers",
  "createProduct",
  "updateProduct",
  "adjustStock",
  "createSupplier",
  "deleteSupplier",
);
vi.mock("../../lib/api", () => ({ api }));
const ctx = {
  settings: { currency_symbol: "$" },
  currentUser: { id: 4, role: "technician", permissions: {} as Record<string, boolean> },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { Inventory } = await import("./Inventory");
const { StockModal } = await import("./StockModal");
const { SuppliersModal } = await import("./SuppliersModal");
const { stockBooking } = await import("./stock");
const { toastStore } = await import("../../components/Toast");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const pause = () =>
  act(async () => {
    vi.advanceTimersByTime(200);
  });

const product = (over: Record<string, unknown> = {}) => ({
  id: 1,
  sku: "SCR-1",
  barcode: null,
  name: "Screen",
  description: null,
  kind: "part",
  cost: 20,
  price: 49.5,
  taxable: true,
  track_stock: true,
  stock_qty: 10,
  reorder_level: 2,
  supplier_id: null,
  supplier_name: null,
  low_stock: false,
  archived: false,
  category: null,
  ...over,
});

function renderScreen(path = "/inventory") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/inventory" element={<Inventory />} />
      </Routes>
    </MemoryRouter>,
  );
}

const search = (root: ParentNode) => root.querySelector('input[placeholder="Search by name, SKU, or barcode…"]');

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser.permissions = {};
  api.listProductCategories.mockResolvedValue([]);
  api.listSuppliers.mockResolvedValue([]);
  vi.useFakeTimers();
});
afterEach(() => {
  answerConfirm(false);
  cleanup();
  vi.useRealTimers();
});

describe("stock booking", () => {
  it.each([
    ["add", "5", 10, { delta: 5, reason: "receive" }],
    ["remove", "2.5", 10, { delta: -2.5, reason: "adjust" }],
    ["count", "7", 10, { delta: -3, reason: "stocktake" }],
    ["count", "0", 4, { delta: -4, reason: "stocktake" }],
    ["count", "12", -2, { delta: 14, reason: "stocktake" }],
    ["add", "0", 10, { error: "Enter a quantity greater than zero." }],
    ["remove", "-3", 10, { error: "Enter a quantity greater than zero." }],
    ["add", "", 10, { error: "Enter a quantity greater than zero." }],
    ["add", "1e400", 10, { error: "Enter a quantity greater than zero." }],
    ["count", "-1", 10, { error: "Enter a count of zero or more." }],
    ["count", " ", 10, { error: "Enter a count of zero or more." }],
  ] as const)("%s %j on %d books %j", (action, typed, shown, expected) => {
    expect(stockBooking(action, typed, shown)).toEqual(expected);
  });
});

describe("inventory list", () => {
  it("starts from the q parameter and reads once when typing pauses", async () => {
    api.listProducts.mockResolvedValue([product()]);
    const { container } = renderScreen("/inventory?q=scr");
    expect((search(container) as HTMLInputElement).value).toBe("scr");
    await pause();
    await settle();
    expect(api.listProducts.mock.calls).toEqual([["scr", false, false, null]]);

    type(search(container), "scre");
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
    type(search(container), "");
    await pause();
    await settle();
    expect(api.listProducts.mock.calls.slice(1)).toEqual([["", false, false, null]]);
  });

  it("shows stock only for tracked goods, and offers the category picker only once a category exists", async () => {
    api.listProducts.mockResolvedValue([
      product(),
      product({ id: 2, name: "Labour", kind: "service", track_stock: true, sku: null }),
      product({ id: 3, name: "Cable", kind: "product", track_stock: false, stock_qty: 3 }),
      product({ id: 4, name: "Battery", stock_qty: 1, low_stock: true }),
    ]);
    const { container } = renderScreen();
    await pause();
    await settle();
    expect(container.querySelector('select[aria-label="Filter by category"]')).toBeNull();
    const rows = Array.from(container.querySelectorAll("tbody tr"));
    const cells = rows.map((r) => Array.from(r.querySelectorAll("td")).map((td) => td.textContent));
    expect(cells.map((c) => c.slice(0, 5))).toEqual([
      ["ScreenSCR-1", "Part", "$49.50", "10", "—"],
      ["Labour", "Service", "$49.50", "—", "—"],
      ["CableSCR-1", "Product", "$49.50", "—", "—"],
      ["BatterySCR-1", "Part", "$49.50", "1Low", "—"],
    ]);
    // The service has neither the stock nor the label action; the untracked product only the label.
    expect(button(rows[1], "Adjust stock")).toBeUndefined();
    expect(rows[1].querySelector('[aria-label="Print label"]')).toBeNull();
    expect(button(rows[2], "Adjust stock")).toBeUndefined();
    expect(rows[2].querySelector('[aria-label="Print label"]')).not.toBeNull();

    api.listProductCategories.mockResolvedValue(["Screens"]);
    click(button(container, "Show archived"));
    await pause();
    await settle();
    expect(api.listProducts).toHaveBeenLastCalledWith("", false, true, null);
    const picker = container.querySelector('select[aria-label="Filter by category"]');
    expect(Array.from(picker!.querySelectorAll("option")).map((o) => o.textContent)).toEqual(["All categories", "Screens"]);
    choose(picker, "Screens");
    await pause();
    await settle();
    expect(api.listProducts).toHaveBeenLastCalledWith("", false, true, "Screens");
  });

  it("names the empty list by its filters", async () => {
    api.listProducts.mockResolvedValue([]);
    const { container } = renderScreen();
    await pause();
    await settle();
    expect(byText(container, "No products yet")).not.toBeNull();
    expect(button(container, "Add your first product")).toBeDefined();
    click(button(container, "Low stock only"));
    await pause();
    await settle();
    expect(byText(container, "No matching products")).not.toBeNull();
    expect(button(container, "Add your first product")).toBeUndefined();
  });

  it("asks before archiving but not before restoring, and reloads after each", async () => {
    api.listProducts.mockResolvedValue([product(), product({ id: 9, name: "Old", archived: true })]);
    api.setProductArchived.mockResolvedValue(null);
    const { container } = renderScreen();
    await pause();
    await settle();
    click(button(container, "Archive"));
    expect(confirmStore.get()?.title).toBe("Archive “Screen”?");
    answerConfirm(false);
    await settle();
    expect(api.setProductArchived).not.toHaveBeenCalled();

    click(button(container, "Archive"));
    answerConfirm(true);
    await settle();
    expect(api.setProductArchived).toHaveBeenCalledWith(1, true);
    expect(lastNotice()).toBe("Product archived");

    click(button(container, "Restore"));
    await settle();
    expect(confirmStore.get()).toBeNull();
    expect(api.setProductArchived).toHaveBeenLastCalledWith(9, false);
    expect(lastNotice()).toBe("Product restored");
    expect(api.listProducts).toHaveBeenCalledTimes(3);
  });
});

describe("product dialog", () => {
  it("saves a service untracked even when the box was ticked, and emptied numbers as 0", async () => {
    api.listProducts.mockResolvedValue([]);
    api.createProduct.mockResolvedValue(5);
    const { container } = renderScreen();
    await pause();
    await settle();
    click(button(container, "New product"));
    await settle();
    const dialog = container.ownerDocument.querySelector('[role="dialog"]')!;
    const create = button(dialog, "Create product");
    expect(create.disabled).toBe(true);
    type(dialog.querySelector("input"), "  ");
    expect(create.disabled).toBe(true);
    type(dialog.querySelector("input"), "Diagnosis");
    const labelled = (text: string) => {
      const label = Array.from(dialog.querySelectorAll("label")).find((l) => l.textContent === text);
      return label ? container.ownerDocument.getElementById(label.htmlFor) : null;
    };
    type(labelled("Opening stock"), "5");
    type(labelled("Sell price"), "");
    choose(labelled("Type"), "service");
    expect(labelled("Opening stock")).toBeNull();
    click(create);
    await settle();
    expect(api.createProduct).toHaveBeenCalledTimes(1);
    expect(api.createProduct.mock.calls[0][0]).toMatchObject({
      name: "Diagnosis",
      kind: "service",
      track_stock: false,
      price: 0,
      stock_qty: 5,
      supplier_id: null,
    });
    expect(container.ownerDocument.querySelector('[role="dialog"]')).toBeNull();
  });

  it("keeps the dialog open with the core's text when a save fails", async () => {
    api.listProducts.mockResolvedValue([product()]);
    api.updateProduct.mockRejectedValue(new Error('That SKU (SCR-1) is already used by "Other".'));
    const { container } = renderScreen();
    await pause();
    await settle();
    click(button(container, "Edit"));
    await settle();
    const dialog = container.ownerDocument.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("Edit product");
    click(button(dialog, "Save changes"));
    await settle();
    expect(api.updateProduct.mock.calls[0][0]).toBe(1);
    expect(lastNotice()).toBe('That SKU (SCR-1) is already used by "Other".');
    expect(container.ownerDocument.querySelector('[role="dialog"]')).not.toBeNull();
  });
});

describe("stock dialog", () => {
  it("refuses a quantity of 0 under the field and books a stock take as its difference", async () => {
    const onDone = vi.fn();
    api.adjustStock.mockResolvedValue(7);
    const { container } = render(<StockModal product={product() as never} onClose={vi.fn()} onDone={onDone} />);
    const dialog = container.ownerDocument.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("Current stock: 10");
    click(button(dialog, "Apply"));
    expect(byText(dialog, "Enter a quantity greater than zero.")).not.toBeNull();
    expect(api.adjustStock).not.toHaveBeenCalled();

    choose(dialog.querySelector("select"), "count");
    expect(byText(dialog, "New count")).not.toBeNull();
    type(dialog.querySelector('input[type="number"]'), "7");
    type(dialog.querySelector('input[placeholder="e.g. PO #123, supplier delivery"]'), "  shelf count ");
    click(button(dialog, "Apply"));
    await settle();
    expect(api.adjustStock).toHaveBeenCalledWith(1, -3, "stocktake", "shelf count", 4);
    expect(onDone).toHaveBeenCalled();
  });
});

describe("suppliers dialog", () => {
  it("adds a supplier with the name trimmed and the other fields as typed", async () => {
    api.listSuppliers.mockResolvedValueOnce([]).mockResolvedValue([{ id: 3, name: "Parts Co", phone: "555", email: "", notes: "" }]);
    api.createSupplier.mockResolvedValue(3);
    const { container } = render(<SuppliersModal onClose={vi.fn()} />);
    await settle();
    const dialog = container.ownerDocument.querySelector('[role="dialog"]')!;
    expect(byText(dialog, "No suppliers yet.")).not.toBeNull();
    click(button(dialog, "Add supplier"));
    const inputs = dialog.querySelectorAll("form input");
    type(inputs[0], "  Parts Co ");
    type(inputs[1], " 555");
    click(button(dialog.querySelector("form")!, "Add supplier"));
    await settle();
    expect(api.createSupplier).toHaveBeenCalledWith({ name: "Parts Co", phone: " 555", email: "", notes: "" });
    expect(dialog.querySelector("form")).toBeNull();
    expect(dialog.textContent).toContain("Parts Co555");
  });

  it.each([
    [{}, true],
    [{ "action.delete": false }, false],
  ])("with permissions %j the remove button is shown: %s", async (permissions, shown) => {
    ctx.currentUser.permissions = permissions;
    api.listSuppliers.mockResolvedValue([{ id: 3, name: "Parts Co", phone: null, email: null, notes: null }]);
    api.deleteSupplier.mockResolvedValue(null);
    const { container } = render(<SuppliersModal onClose={vi.fn()} />);
    await settle();
    const remove = container.ownerDocument.querySelector('[aria-label="Remove supplier"]');
    expect(remove !== null).toBe(shown);
    if (!remove) return;
    click(remove);
    expect(confirmStore.get()?.title).toBe("Remove “Parts Co”?");
    answerConfirm(true);
    await settle();
    expect(api.deleteSupplier).toHaveBeenCalledWith(3);
  });
});

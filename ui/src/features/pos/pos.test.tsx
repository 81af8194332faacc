// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { button, byText, choose, cleanup, click, fire, key, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi(
  "paymentEnabled",
  "getCustomer",
  "listCustomers",
  "listProducts",
  "createSale",
  "checkSale",
  "notifyChannels",
  "createCheckout",
  "checkPayment",
  "cancelPayment",
  "listPayments",
  "listTemplates",
  "getTemplate",
  "lineItemSuggestions",
);
vi.mock("../../lib/api", () => ({ api }));
const baseSettings = {
  currency: "USD",
  currency_symbol: "$",
  tax_label: "Tax",
  tax_rate: 0.2,
  tax_after_discount: false,
  expedited_fee_mode: "off",
  expedited_fee_amount: 0,
  expedited_fee_label: "",
  expedited_fee_taxable: true,
};
const ctx = {
  settings: { ...baseSettings } as Record<string, unknown>,
  currentUser: { id: 4, role: "technician", permissions: {} as Record<string, boolean> },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { POS } = await import("./POS");
const { ConfirmDialog } = await import("../../components/Confirm");
const { HELD_KEY } = await import("./heldPayment");
const { checkoutKey, TILL_REFERENCE } = await import("../../lib/useCheckout");
const { EXPIRED, recordedElsewhere } = await import("./useCharge");
const { noticesFrom } = await import("../../test/notices");
const { POS_SEARCH_PAUSE_MS } = await import("./ProductPanel");
const { CUSTOMER_SEARCH_PAUSE_MS } = await import("../../lib/customerSearch");
const { toastStore } = await import("../../components/Toast");
const { tabStops } = await import("../../components/ui");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;

let arrived: unknown = undefined;
function Receipt() {
  const loc = useLocation();
  arrived = loc.state;
  return <div data-testid="where">{loc.pathname}</div>;
}

function renderTill(path = "/pos") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/pos" element={<POS />} />
        <Route path="/sales/:id/receipt" element={<Receipt />} />
      </Routes>
      <ConfirmDialog />
    </MemoryRouter>,
  );
}

const product = (over: Record<string, unknown> = {}) => ({
  id: 1,
  sku: "CAB-1",
  barcode: "400100",
  name: "Cable",
  kind: "product",
  cost: 2,
  price: 9.99,
  taxable: true,
  track_stock: true,
  stock_qty: 1,
  ...over,
});

const doc = () => document;
const searchBox = () => doc().querySelector('input[placeholder="Search products, parts, services… (or scan a barcode)"]') as HTMLInputElement;
const enter = (el: Element) => fire(el, key("Enter"));
const cartRows = () => Array.from(doc().querySelectorAll('[aria-label="Cart"] > li'));
const qtyOf = (i: number) => (cartRows()[i].querySelector('input[aria-label="Quantity"]') as HTMLInputElement).value;
const dialog = () => doc().querySelector('[role="dialog"]') as HTMLElement;
/** The dialog on top, a question over another. */
const topDialog = () => Array.from(doc().querySelectorAll<HTMLElement>('[role="dialog"]')).pop()!;
const charge = () => Array.from(doc().querySelectorAll("button")).find((b) => b.textContent?.startsWith("Charge "))!;
/** The cart's button while card money is held for it. */
const complete = () => Array.from(doc().querySelectorAll("button")).find((b) => b.textContent?.startsWith("Complete sale $"))!;
const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });

async function scan(code: string) {
  type(searchBox(), code);
  enter(searchBox());
  await settle();
}

beforeEach(() => {
  resetFakes(api);
  ctx.settings = { ...baseSettings };
  ctx.currentUser.permissions = {};
  arrived = undefined;
  api.paymentEnabled.mockResolvedValue(false);
  api.listProducts.mockResolvedValue([]);
  api.notifyChannels.mockResolvedValue({ email_enabled: false, sms_enabled: false });
  api.lineItemSuggestions.mockResolvedValue([]);
  sessionStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("building the cart", () => {
  it("adds by code: an exact barcode or SKU wins, else the only result; the box clears", async () => {
    renderTill();
    await settle();
    api.listProducts.mockResolvedValue([product({ id: 2, name: "Cable long", barcode: "4001009" }), product()]);
    await scan("400100");
    expect(api.listProducts).toHaveBeenLastCalledWith("400100");
    expect(cartRows().map((r) => r.textContent?.split("$")[0])).toEqual(["Cable"]);
    expect(searchBox().value).toBe("");

    await scan("  400100 ");
    expect(api.listProducts).toHaveBeenLastCalledWith("400100");
    expect(cartRows()).toHaveLength(1);
    expect(qtyOf(0)).toBe("2");
    expect(cartRows()[0].textContent).toContain("only 1 in stock");

    await scan("cab");
    expect(lastNotice()).toBe("No exact match — pick from the list");
    api.listProducts.mockResolvedValue([]);
    await scan("zzz");
    expect(lastNotice()).toBe("No product matches “zzz”");
    expect(searchBox().value).toBe("zzz");
    api.listProducts.mockResolvedValue([product({ id: 3, name: "Case", sku: "X", barcode: null })]);
    await scan("cas");
    expect(cartRows()).toHaveLength(2);
  });

  it.each([
    // Typed => shown once the box is left, the line's quantity (its total), and whether Charge waits.
    ["7", "7", 7, false],
    ["", "1", 1, false],
    ["2.6", "2.6", 1, true],
    ["0", "0", 1, true],
    ["-4", "-4", 1, true],
    ["1e6", "1e6", 1, true],
  ])("typing %j in the quantity box shows %j", async (typed, shown, qty, held) => {
    renderTill();
    await settle();
    api.listProducts.mockResolvedValue([product()]);
    await scan("400100");
    const box = cartRows()[0].querySelector<HTMLInputElement>('input[aria-label="Quantity"]')!;
    const one = charge().textContent;
    act(() => box.focus());
    type(box, typed);
    act(() => box.blur());
    expect([qtyOf(0), charge().disabled]).toEqual([shown, held]);
    // The sale stays at the quantity the box last read.
    expect(charge().textContent === one).toBe(qty === 1);
  });

  it("a repair charged at the till starts with its line and the urgent fee, and links customer and repair", async () => {
    ctx.settings = { ...baseSettings, expedited_fee_mode: "flat", expedited_fee_amount: 25, expedited_fee_taxable: false };
    api.getCustomer.mockResolvedValue({ id: 7, name: "Ann Lee", phone: "555", email: null });
    api.createSale.mockResolvedValue(31);
    renderTill("/pos?customer=7&ticket=12&ticketNumber=1042&priority=urgent");
    await settle();
    expect(api.getCustomer).toHaveBeenCalledWith(7);
    expect(byText(doc().body, "Ann Lee")).not.toBeNull();
    expect(byText(doc().body, "Linked to repair")).not.toBeNull();
    expect(cartRows().map((r) => r.querySelector(".font-medium")?.textContent)).toEqual(["Repair #1042", "Expedited service"]);
    click(charge());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0]).toMatchObject({
      customer_id: 7,
      ticket_id: 12,
      employee_id: 4,
      discount: 0,
      tax_rate: 0.2,
      items: [
        { product_id: null, description: "Repair #1042", kind: "service", qty: 1, unit_price: 0, taxable: true },
        { product_id: null, description: "Expedited service", kind: "expedited", qty: 1, unit_price: 25, taxable: false },
      ],
      payments: [{ method: "cash", amount: 25 }],
      note: null,
    });
  });

  it("a percentage fee follows the other lines", async () => {
    ctx.settings = { ...baseSettings, expedited_fee_mode: "percent", expedited_fee_amount: 10, expedited_fee_label: "Rush" };
    renderTill("/pos?ticketNumber=1042&priority=urgent");
    await settle();
    expect(cartRows()[1].textContent).toContain("$0.00 each");
    api.listProducts.mockResolvedValue([product({ price: 120 })]);
    await scan("400100");
    expect(cartRows()[1].textContent).toContain("Rush");
    expect(cartRows()[1].textContent).toContain("$12.00 each");
  });

  it("adds a custom line with the trimmed description and resets the entry", async () => {
    renderTill();
    await settle();
    const add = doc().querySelector('[aria-label="Add custom item"]') as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    type(doc().querySelector('input[placeholder="Description"]'), "  Screen clean ");
    type(doc().querySelector('input[placeholder="Price"]'), "4.5");
    click(add);
    expect(cartRows()[0].textContent).toContain("Screen clean");
    expect(cartRows()[0].textContent).toContain("$4.50 each");
    expect((doc().querySelector('input[placeholder="Description"]') as HTMLInputElement).value).toBe("");
    expect((doc().querySelector('input[placeholder="Price"]') as HTMLInputElement).value).toBe("");
  });
});

describe("a custom line the core would refuse", () => {
  it("a negative price is refused at its box with the core's text and never reaches the cart", async () => {
    renderTill();
    await settle();
    const add = doc().querySelector('[aria-label="Add custom item"]') as HTMLButtonElement;
    const price = doc().querySelector('input[placeholder="Price"]') as HTMLInputElement;
    type(doc().querySelector('input[placeholder="Description"]'), "Trade-in");
    type(price, "-20");
    const refusal = doc().querySelector('[role="alert"]');
    expect(refusal?.textContent).toBe("line prices can't be negative and quantities must be greater than zero");
    expect(price.getAttribute("aria-invalid")).toBe("true");
    expect(price.getAttribute("aria-describedby")).toBe(refusal?.id);
    expect(add.disabled).toBe(true);
    enter(price);
    click(add);
    expect(cartRows()).toHaveLength(0);
    expect(charge().textContent).toBe("Charge $0.00");
    expect(price.value).toBe("-20");

    type(price, "0");
    expect(doc().querySelector('[role="alert"]')).toBeNull();
    enter(price);
    expect(cartRows()).toHaveLength(1);
    expect(cartRows()[0].textContent).toContain("Trade-in");
  });
});

describe("a small till", () => {
  const tile = (name: string) => doc().querySelector(`button[title="${name}"]`) as HTMLButtonElement;
  const bar = () => doc().querySelector("[data-cart-bar]");

  it("a tapped tile shows how many the cart holds and says politely what was added", async () => {
    api.listProducts.mockResolvedValue([product(), product({ id: 2, name: "Case", price: 5 })]);
    renderTill();
    await tick(POS_SEARCH_PAUSE_MS);
    await settle();
    const said = doc().querySelector('[role="status"]')!;
    expect(tile("Cable").textContent).not.toContain("in cart");
    click(tile("Cable"));
    expect(said.textContent).toBe("Added Cable · 1 in cart");
    click(tile("Cable"));
    click(tile("Case"));
    expect(tile("Cable").textContent).toContain("2 in cart");
    expect(tile("Case").textContent).toContain("1 in cart");
    expect(said.textContent).toBe("Added Case · 1 in cart");
    // Scanning a code says so too, and the count follows the cart's quantity.
    await scan("400100");
    expect(said.textContent).toBe("Added Cable · 3 in cart");
    type(cartRows()[0].querySelector('input[aria-label="Quantity"]'), "5");
    expect(tile("Cable").textContent).toContain("5 in cart");
    click(cartRows()[0].querySelector('[aria-label="Remove"]')!);
    expect(tile("Cable").textContent).not.toContain("in cart");
  });

  it("takes the tiles as one Tab stop, walked by the arrow keys, so Tab goes on to Charge in a few steps", async () => {
    const many = Array.from({ length: 30 }, (_, i) => product({ id: i + 1, name: `Part ${i + 1}`, barcode: null, sku: `P${i + 1}` }));
    api.listProducts.mockResolvedValue(many);
    renderTill();
    await tick(POS_SEARCH_PAUSE_MS);
    await settle();
    click(tile("Part 3"));
    // Tab passes over a control taken out of the order (tabindex -1).
    const stops = tabStops(document.body).filter((b) => b.tabIndex >= 0);
    const search = doc().querySelector('input[aria-label="Search products"]') as HTMLElement;
    const charge = stops.find((b) => b.textContent?.startsWith("Charge"))!;
    const between = stops.slice(stops.indexOf(search) + 1, stops.indexOf(charge));
    // One tile of the 30, then the custom item, the customer, the line and the discount.
    expect(between.filter((b) => b.title.startsWith("Part")).map((b) => b.title)).toEqual(["Part 1"]);
    expect(between.length).toBeLessThan(14);
    // The arrows walk the tiles and the Tab stop follows.
    tile("Part 3").focus();
    fire(tile("Part 3"), key("ArrowRight"));
    expect(doc().activeElement).toBe(tile("Part 4"));
    fire(tile("Part 4"), key("ArrowLeft"));
    fire(tile("Part 3"), key("ArrowLeft"));
    expect(doc().activeElement).toBe(tile("Part 2"));
    fire(tile("Part 2"), key("End"));
    expect(doc().activeElement).toBe(tile("Part 30"));
    fire(tile("Part 30"), key("ArrowRight"));
    expect(doc().activeElement).toBe(tile("Part 30"));
    fire(tile("Part 30"), key("Home"));
    expect(doc().activeElement).toBe(tile("Part 1"));
    fire(tile("Part 1"), key("ArrowRight"));
    // The Tab stop is the tile last walked to.
    expect(tabStops(document.body).filter((b) => b.tabIndex >= 0 && b.title.startsWith("Part")).map((b) => b.title)).toEqual(["Part 2"]);
  });

  it("the bar under the catalogue comes with the cart's first line and carries its count of lines and Charge with the total", async () => {
    renderTill();
    await settle();
    expect(bar()).toBeNull();
    api.listProducts.mockResolvedValue([product()]);
    await scan("400100");
    await scan("400100");
    expect(bar()!.textContent).toBe("1 lineCharge $23.98");
    api.listProducts.mockResolvedValue([product({ id: 2, name: "Case", price: 5, barcode: "77" })]);
    await scan("77");
    expect(bar()!.textContent).toBe("2 linesCharge $29.98");
    click(button(bar()!, "Charge $29.98"));
    expect(dialog().textContent).toContain("Amount due$29.98");
    click(button(dialog(), "Cancel"));
    for (const row of cartRows()) click(row.querySelector('[aria-label="Remove"]')!);
    expect(bar()).toBeNull();
  });
});

describe("the sale's customer", () => {
  const ann = { id: 7, name: "Ann Lee", phone: "555", email: null };
  const bob = { id: 8, name: "Bob Day", phone: null, email: null };
  async function pick(name: string) {
    click(button(doc().body, "Add customer"));
    await tick(CUSTOMER_SEARCH_PAUSE_MS);
    await settle();
    click(Array.from(dialog().querySelectorAll("li button")).find((b) => b.textContent?.includes(name))!);
    await settle();
  }

  it("a failed read leaves the sale without one and picking again reads again; the newest pick wins", async () => {
    api.listCustomers.mockResolvedValue([ann, bob]);
    renderTill();
    await settle();
    api.getCustomer.mockRejectedValueOnce(new Error("database is locked"));
    await pick("Ann Lee");
    expect(lastNotice()).toBe("database is locked");
    expect(byText(doc().body, "Ann Lee")).toBeNull();
    api.getCustomer.mockResolvedValueOnce(ann);
    await pick("Ann Lee");
    expect(api.getCustomer).toHaveBeenCalledTimes(2);
    expect(byText(doc().body, "Ann Lee")).not.toBeNull();

    // A slow answer for an earlier pick never replaces the customer picked after it.
    click(doc().querySelector('[aria-label="Remove customer"]')!);
    let answerAnn!: (c: typeof ann) => void;
    api.getCustomer.mockReturnValueOnce(new Promise((done) => (answerAnn = done))).mockResolvedValueOnce(bob);
    await pick("Ann Lee");
    await pick("Bob Day");
    await act(async () => answerAnn(ann));
    await settle();
    expect(byText(doc().body, "Bob Day")).not.toBeNull();
    expect(byText(doc().body, "Ann Lee")).toBeNull();
  });
});

describe("discount and totals", () => {
  it("shows and sends the core's figures", async () => {
    ctx.settings = { ...baseSettings, tax_after_discount: true };
    api.createSale.mockResolvedValue(5);
    renderTill();
    await settle();
    api.listProducts.mockResolvedValue([product()]);
    await scan("400100");
    await scan("400100");
    type(doc().querySelector('input[aria-label="Discount"]'), "5");
    expect(charge().textContent).toBe("Charge $17.98");
    choose(doc().querySelector('select[aria-label="Discount type"]'), "percent");
    type(doc().querySelector('input[aria-label="Discount"]'), "10");
    expect(doc().body.textContent).toContain("(−$2.00)");
    click(charge());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0]).toMatchObject({ discount: 2, payments: [{ method: "cash", amount: 21.58 }] });
  });

  it("takes a percentage of the subtotal shown, the lines each to the cent", async () => {
    api.createSale.mockResolvedValue(5);
    renderTill();
    await settle();
    const lines: [string, string, string][] = [
      ["Fuse", "0.335", "3"],
      ["Board", "10.125", "1"],
      ["Clip", "0.115", "2"],
      ["Lamp", "5.555", "1"],
    ];
    for (const [description, price, qty] of lines) {
      type(doc().querySelector('input[placeholder="Description"]'), description);
      type(doc().querySelector('input[placeholder="Price"]'), price);
      enter(doc().querySelector('input[placeholder="Price"]')!);
      type(cartRows()[cartRows().length - 1].querySelector('input[aria-label="Quantity"]'), qty);
    }
    choose(doc().querySelector('select[aria-label="Discount type"]'), "percent");
    type(doc().querySelector('input[aria-label="Discount"]'), "12.5");
    // 1.01 + 10.13 + 0.23 + 5.56 = 16.93 on screen (the unrounded lines make 16.915, whose 12.5 % is 2.11).
    expect(doc().body.textContent).toContain("Subtotal$16.93");
    expect(doc().body.textContent).toContain("(−$2.12)");
    // Tax 20 % of the 16.93 shown is 3.39 (of the unrounded 16.915, 3.38): 16.93 − 2.12 + 3.39.
    expect(charge().textContent).toBe("Charge $18.20");
    click(charge());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0]).toMatchObject({ discount: 2.12, payments: [{ method: "cash", amount: 18.2 }] });
  });

  it("without the discount permission the controls are off and the sale carries no discount", async () => {
    ctx.currentUser.permissions = { "action.discount": false };
    api.createSale.mockResolvedValue(5);
    renderTill();
    await settle();
    const input = doc().querySelector('input[aria-label="Discount"]') as HTMLInputElement;
    expect(input.disabled).toBe(true);
    expect(input.title).toBe("You're not allowed to give discounts.");
    expect((doc().querySelector('select[aria-label="Discount type"]') as HTMLSelectElement).disabled).toBe(true);
  });
});

describe("taking payment", () => {
  async function cartOf(price: number) {
    renderTill();
    await settle();
    api.listProducts.mockResolvedValue([product({ price, taxable: false })]);
    await scan("400100");
  }

  it("a cash sale records the due and hands the cash and change to the receipt", async () => {
    renderTill();
    await settle();
    api.listProducts.mockResolvedValue([product()]);
    await scan("400100");
    await scan("400100");
    api.createSale.mockResolvedValue(31);
    click(charge());
    expect(dialog().textContent).toContain("Amount due$23.98");
    type(dialog().querySelector('input[type="number"]'), "20");
    expect(button(dialog(), "Complete sale").disabled).toBe(true);
    type(dialog().querySelector('input[type="number"]'), "50");
    expect(dialog().textContent).toContain("Change$26.02");
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0].payments).toEqual([{ method: "cash", amount: 23.98 }]);
    expect(doc().querySelector('[data-testid="where"]')?.textContent).toBe("/sales/31/receipt");
    expect(arrived).toEqual({ tendered: 50, change: 26.02 });
  });

  it("a split records card before cash and refuses card beyond the due", async () => {
    await cartOf(40);
    click(charge());
    click(dialog().querySelector('input[type="checkbox"]')!);
    const amounts = () => Array.from(dialog().querySelectorAll<HTMLInputElement>('input[aria-label="Amount"]'));
    type(amounts()[0], "20");
    click(button(dialog(), "Add tender"));
    expect(amounts()[1].value).toBe("20");
    type(amounts()[1], "50");
    expect(dialog().textContent).toContain("Card/bank tenders can't exceed the amount due.");
    expect(button(dialog(), "Complete sale").disabled).toBe(true);
    type(amounts()[1], "30");
    expect(dialog().textContent).toContain("Change$10.00");
    api.createSale.mockResolvedValue(9);
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0].payments).toEqual([
      { method: "card", amount: 30 },
      { method: "cash", amount: 10 },
    ]);
    expect(arrived).toEqual({ tendered: 20, change: 10 });
  });

  it("a split row the core would refuse is refused where it is typed, and the cash handed over keeps its change", async () => {
    await cartOf(30);
    click(charge());
    click(dialog().querySelector('input[type="checkbox"]')!);
    const amounts = () => Array.from(dialog().querySelectorAll<HTMLInputElement>('input[aria-label="Amount"]'));
    type(amounts()[0], "40");
    click(button(dialog(), "Add tender"));
    // Covered already: the new row starts empty rather than at 0.
    expect(amounts()[1].value).toBe("");
    type(amounts()[1], "-10");
    const refusal = dialog().querySelector('[role="alert"]');
    expect(refusal?.textContent).toBe("Payment amounts must be greater than zero.");
    expect(amounts()[1].getAttribute("aria-invalid")).toBe("true");
    expect(amounts()[1].getAttribute("aria-describedby")).toBe(refusal?.id);
    expect(amounts()[0].getAttribute("aria-invalid")).toBeNull();
    expect(dialog().textContent).toContain("Entered$40.00Change$10.00");
    expect(button(dialog(), "Complete sale").disabled).toBe(true);
    fire(dialog().querySelector("form")!, new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
    expect(api.createSale).not.toHaveBeenCalled();

    click(dialog().querySelectorAll('[aria-label="Remove tender"]')[1]);
    expect(dialog().querySelector('[role="alert"]')).toBeNull();
    api.createSale.mockResolvedValue(8);
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0].payments).toEqual([{ method: "cash", amount: 30 }]);
    expect(arrived).toEqual({ tendered: 40, change: 10 });
  });

  it("a total of 0 cannot be completed", async () => {
    await cartOf(0);
    click(charge());
    expect(button(dialog(), "Complete sale").disabled).toBe(true);
  });

  it("with card payments off a card tender is recorded at once", async () => {
    await cartOf(15);
    click(charge());
    click(Array.from(dialog().querySelectorAll('[role="radio"]')).find((b) => b.textContent === "Card")!);
    api.createSale.mockResolvedValue(3);
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createCheckout).not.toHaveBeenCalled();
    expect(api.createSale.mock.calls[0][0].payments).toEqual([{ method: "card", amount: 15 }]);
  });

  it("a failed sale keeps the cart and shows the core's text in the dialog", async () => {
    await cartOf(15);
    api.createSale.mockRejectedValue(new Error('Not enough stock for "Cable": 1 on hand, 2 requested.'));
    click(charge());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe('Not enough stock for "Cable": 1 on hand, 2 requested.');
    expect(cartRows()).toHaveLength(1);
    expect(api.checkSale).not.toHaveBeenCalled();
    // Opened again, the dialog starts without the old refusal.
    click(button(dialog(), "Cancel"));
    click(charge());
    expect(dialog().querySelector('[role="alert"]')).toBeNull();
  });
});

describe("card collection", () => {
  async function splitTenAndFive(path = "/pos") {
    api.paymentEnabled.mockResolvedValue(true);
    renderTill(path);
    await settle();
    api.listProducts.mockResolvedValue([product({ price: 15, taxable: false })]);
    await scan("400100");
    click(charge());
    click(dialog().querySelector('input[type="checkbox"]')!);
    const amounts = () => Array.from(dialog().querySelectorAll<HTMLInputElement>('input[aria-label="Amount"]'));
    type(amounts()[0], "5");
    click(button(dialog(), "Add tender"));
    type(amounts()[1], "10");
    click(button(dialog(), "Complete sale"));
    await settle();
  }

  it("collects the card share first; closing asks, and a canceled checkout frees the cart as it stood", async () => {
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1" });
    api.checkPayment.mockResolvedValue("pending");
    await splitTenAndFive();
    expect(api.createCheckout).toHaveBeenCalledWith(10, "USD", "Point of sale", "pos-sale");
    expect(dialog().textContent).toContain("Card payment");
    // While it waits, the cart is bound to it and kept for the tab.
    expect(JSON.parse(sessionStorage.getItem(checkoutKey(TILL_REFERENCE))!).link.session_id).toBe("cs_1");
    expect(JSON.parse(sessionStorage.getItem(HELD_KEY)!).cart.lines).toHaveLength(1);
    expect(dialog().contains(doc().activeElement)).toBe(true);
    click(doc().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    click(button(topDialog(), "Keep waiting"));
    await settle();
    expect(dialog().textContent).toContain("Waiting for payment…");
    click(doc().querySelector('[aria-label="Close"]')!);
    await tick(0);
    await settle();
    api.cancelPayment.mockResolvedValue("canceled");
    click(button(topDialog(), "Cancel payment"));
    await settle();
    expect(api.cancelPayment).toHaveBeenCalledWith("cs_1");
    expect(dialog()).toBeNull();
    await tick(3000);
    expect(api.createSale).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
    expect(cartRows()).toHaveLength(1);
    expect(doc().querySelector('[aria-label="Card payment waiting"]')).toBeNull();
    expect(searchBox().matches(":disabled")).toBe(false);
    expect(charge().textContent).toBe("Charge $15.00");
  });

  it("a waiting checkout comes back with its cart after a reload, and charging shows it again, never a second one", async () => {
    api.checkSale.mockResolvedValue(null);
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1" });
    api.checkPayment.mockResolvedValue("pending");
    await splitTenAndFive();
    cleanup();

    renderTill();
    await settle();
    const notice = doc().querySelector('[aria-label="Card payment waiting"]')!;
    expect(notice.textContent).toContain("A card payment of $10.00 is waiting for this cart.");
    expect(doc().activeElement).toBe(notice);
    expect(cartRows()).toHaveLength(1);
    expect(searchBox().matches(":disabled")).toBe(true);
    // Nothing is paid yet: the totals show no card money.
    expect(doc().body.textContent).not.toContain("Card payment received");
    click(complete());
    expect(dialog().textContent).toContain("is waiting for this cart: completing the sale shows it again.");
    expect(dialog().textContent).toContain("Card$10.00Cash$5.00");
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.checkPayment).toHaveBeenLastCalledWith("cs_1");
    expect(dialog().textContent).toContain("Waiting for payment…");
    expect(api.createCheckout).toHaveBeenCalledTimes(1);

    api.checkPayment.mockResolvedValue("paid");
    api.createSale.mockResolvedValueOnce(46);
    await tick(3000);
    await settle();
    await tick(900);
    await settle();
    expect(api.createSale).toHaveBeenCalledTimes(1);
    expect(api.createSale.mock.calls[0][0].payments).toEqual([
      { method: "card", amount: 10, session_id: "cs_1" },
      { method: "cash", amount: 5 },
    ]);
    expect(api.checkSale).toHaveBeenCalledTimes(1);
    expect(doc().querySelector('[data-testid="where"]')?.textContent).toBe("/sales/46/receipt");
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
  });

  it("charging a cart whose checkout expired meanwhile says nothing was charged and frees the cart", async () => {
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1" });
    api.checkPayment.mockResolvedValue("pending");
    await splitTenAndFive();
    cleanup();
    renderTill();
    await settle();
    api.checkPayment.mockResolvedValue("canceled");
    click(complete());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(EXPIRED);
    // The take-payment dialog offers the methods again, for the cart as it stood.
    expect(dialog().querySelector('input[type="checkbox"]')?.closest("[hidden]")).toBeNull();
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
    click(button(dialog(), "Cancel"));
    expect(cartRows()).toHaveLength(1);
    expect(searchBox().matches(":disabled")).toBe(false);
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
    expect(api.createSale).not.toHaveBeenCalled();
  });

  it("a checkout found paid when it was to be canceled is held for the cart, and completing records it", async () => {
    api.checkSale.mockResolvedValue(null);
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1" });
    api.checkPayment.mockResolvedValue("pending");
    api.cancelPayment.mockResolvedValue("paid");
    await splitTenAndFive();
    fire(window, key("Escape"));
    await tick(0);
    await settle();
    click(button(topDialog(), "Cancel payment"));
    await settle();
    expect(dialog()).toBeNull();
    const notice = doc().querySelector('[aria-label="Card payment held"]')!;
    expect(notice.textContent).toContain(
      "The card was charged $10.00 before the payment could be canceled, and no sale records it yet.",
    );
    expect(doc().activeElement).toBe(notice);
    expect(doc().body.textContent).toContain("Card payment received$10.00");
    expect(api.createSale).not.toHaveBeenCalled();
    api.createSale.mockResolvedValueOnce(47);
    click(complete());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale.mock.calls[0][0].payments).toEqual([
      { method: "card", amount: 10, session_id: "cs_1" },
      { method: "cash", amount: 5 },
    ]);
    expect(doc().querySelector('[data-testid="where"]')?.textContent).toBe("/sales/47/receipt");
  });

  it.each([
    ["stock", 'Not enough stock for "USB-C cable 1m": 1 on hand, 5 requested.'],
    ["a negative line", "line prices can't be negative and quantities must be greater than zero"],
  ])("the core checks the sale before any card is charged: refused for %s, no card request", async (_what, text) => {
    api.checkSale.mockRejectedValue(new Error(text));
    await splitTenAndFive();
    expect(api.checkSale).toHaveBeenCalledTimes(1);
    expect(api.checkSale.mock.calls[0][0]).toMatchObject({
      employee_id: 4,
      tax_rate: 0.2,
      items: [{ product_id: 1, description: "Cable", qty: 1, unit_price: 15 }],
      payments: [
        { method: "card", amount: 10 },
        { method: "cash", amount: 5 },
      ],
    });
    expect(api.createCheckout).not.toHaveBeenCalled();
    expect(api.createSale).not.toHaveBeenCalled();
    expect(dialog().textContent).toContain("Take payment");
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(cartRows()).toHaveLength(1);
  });

  it("a sale refused after the card was paid keeps the paid tenders with the cart and never charges again", async () => {
    const refused = 'Not enough stock for "Cable": 0 on hand, 1 requested.';
    const said = `The card was charged $10.00, but the sale wasn't recorded: ${refused}`;
    api.checkSale.mockResolvedValue(null);
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1" });
    api.checkPayment.mockResolvedValue("paid");
    // The last cable went at another till between the check and the sale.
    api.createSale.mockRejectedValueOnce(new Error(refused)).mockRejectedValueOnce(new Error("database error: disk I/O error"));
    await splitTenAndFive();
    await tick(3000);
    await settle();
    expect(dialog().textContent).toContain("Payment received");
    await tick(900);
    await settle();
    expect(api.createSale).toHaveBeenCalledTimes(1);
    // The card tender names its checkout, so the core records it once.
    const paidTenders = [
      { method: "card", amount: 10, session_id: "cs_1" },
      { method: "cash", amount: 5 },
    ];
    expect(api.createSale.mock.calls[0][0].payments).toEqual(paidTenders);
    // The card dialog stays to say what happened.
    expect(dialog().textContent).toContain("Card payment");
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(said);
    click(button(dialog(), "Close"));
    expect(dialog()).toBeNull();
    expect(doc().body.textContent).toContain("Card payment received$10.00");

    // Closed and opened again, the take-payment dialog completes the paid tenders, charging nothing.
    expect(complete().textContent).toBe("Complete sale $15.00");
    for (let i = 0; i < 2; i++) {
      click(complete());
      expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(said);
      expect(dialog().textContent).toContain("Card$10.00Cash$5.00");
      expect(dialog().querySelector('input[type="checkbox"]')?.closest("[hidden]")).not.toBeNull();
      if (i === 0) click(button(dialog(), "Cancel"));
    }
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale).toHaveBeenCalledTimes(2);
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(
      "The card was charged $10.00, but the sale wasn't recorded: database error: disk I/O error",
    );
    api.createSale.mockResolvedValueOnce(44);
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale).toHaveBeenCalledTimes(3);
    for (const call of api.createSale.mock.calls) expect(call[0].payments).toEqual(paidTenders);
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
    expect(api.checkSale).toHaveBeenCalledTimes(1);
    expect(doc().querySelector('[data-testid="where"]')?.textContent).toBe("/sales/44/receipt");
    expect(arrived).toEqual({ tendered: 5, change: 0 });
  });

  /** A split of card 10 and cash 5, the card paid and the sale refused after it: the money is held. */
  async function heldTenAndFive(path = "/pos") {
    api.checkSale.mockResolvedValue(null);
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1" });
    api.checkPayment.mockResolvedValue("paid");
    api.createSale.mockRejectedValueOnce(new Error("database error: disk I/O error"));
    await splitTenAndFive(path);
    await tick(3000);
    await settle();
    await tick(900);
    await settle();
    click(button(dialog(), "Close"));
  }
  const said = "The card was charged $10.00, but the sale wasn't recorded: database error: disk I/O error";
  const paidTenders = [
    { method: "card", amount: 10, session_id: "cs_1" },
    { method: "cash", amount: 5 },
  ];
  const off = (el: Element | null | undefined) => el?.matches(":disabled");

  it("held card money binds its cart: nothing in it changes, and it goes only after a question naming the amount", async () => {
    await heldTenAndFive();
    const notice = doc().querySelector('[aria-label="Card payment held"]')!;
    expect(notice.textContent).toContain(said);
    expect(notice.textContent).toContain("The cart can't change while this card payment is held for it");
    expect(doc().activeElement).toBe(notice);
    const row = cartRows()[0];
    for (const name of ["Decrease quantity", "Increase quantity", "Quantity", "Remove"])
      expect(off(row.querySelector(`[aria-label="${name}"]`)), name).toBe(true);
    expect(off(doc().querySelector('[aria-label="Discount"]'))).toBe(true);
    expect(off(doc().querySelector('select[aria-label="Discount type"]'))).toBe(true);
    expect(off(button(doc().body, "Add customer"))).toBe(true);
    expect(off(searchBox())).toBe(true);
    expect(off(doc().querySelector('input[placeholder="Description"]'))).toBe(true);
    // A scanner's Enter reaches the box all the same, and adds nothing.
    api.listProducts.mockResolvedValue([product({ id: 2, name: "Case", barcode: "77" })]);
    await scan("77");
    expect(cartRows()).toHaveLength(1);
    expect(qtyOf(0)).toBe("1");

    // The question names the amount; keeping it keeps everything.
    click(button(notice as HTMLElement, "Release payment…"));
    await settle();
    expect(dialog().textContent).toContain("The card was charged $10.00 for this cart, and no sale records it.");
    expect(dialog().textContent).toContain("Recent card payments");
    click(button(dialog(), "Keep it"));
    await settle();
    expect(cartRows()).toHaveLength(1);
    expect(sessionStorage.getItem(HELD_KEY)).not.toBeNull();
    click(button(doc().querySelector('[aria-label="Card payment held"]') as HTMLElement, "Release payment…"));
    await settle();
    click(button(dialog(), "Release $10.00"));
    await settle();
    expect(cartRows()).toHaveLength(0);
    expect(doc().body.textContent).not.toContain("Card payment received");
    expect(doc().querySelector('[aria-label="Card payment held"]')).toBeNull();
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
    expect(off(searchBox())).toBe(false);
    expect(doc().activeElement).toBe(searchBox());
    expect(api.createSale).toHaveBeenCalledTimes(1);
  });

  it("a held payment comes back with its cart after a reload, and nothing is kept while its sale is recorded", async () => {
    api.getCustomer.mockResolvedValue({ id: 7, name: "Ann Lee", phone: "555", email: null });
    await heldTenAndFive("/pos?customer=7");
    expect(byText(doc().body, "Ann Lee")).not.toBeNull();
    cleanup();

    // The page loaded again, without the address that named the customer.
    api.getCustomer.mockReturnValue(new Promise(() => undefined));
    renderTill();
    await settle();
    expect(doc().querySelector('[aria-label="Card payment held"]')?.textContent).toContain(said);
    expect(cartRows().map((r) => r.querySelector(".font-medium")?.textContent)).toEqual(["Cable"]);
    expect(doc().body.textContent).toContain("Card payment received$10.00");
    click(complete());
    expect(dialog().textContent).toContain("Card$10.00Cash$5.00");
    let recorded!: (id: number) => void;
    api.createSale.mockReturnValueOnce(new Promise((done) => (recorded = done)));
    click(button(dialog(), "Complete sale"));
    await settle();
    // A reload now, with the core committing the sale, must not find the money still held.
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
    await act(async () => recorded(45));
    await settle();
    // The customer the cart had, though their reading has not come back this time.
    expect(api.createSale.mock.calls[1][0]).toMatchObject({ customer_id: 7, payments: paidTenders });
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
    expect(doc().querySelector('[data-testid="where"]')?.textContent).toBe("/sales/45/receipt");
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
  });

  // Another tab or till recorded this very payment: the hold goes, naming the sale, and no
  // question calls the payment unrecorded.
  it.each([
    ["completing again", "complete"],
    ["releasing", "release"],
  ])("a held payment another tab recorded is let go, naming the sale: %s", async (_how, by) => {
    await heldTenAndFive();
    const notices = noticesFrom();
    if (by === "complete") {
      api.createSale.mockRejectedValueOnce(new Error("This card payment is already recorded on sale #1002."));
      click(complete());
      click(button(dialog(), "Complete sale"));
    } else {
      api.listPayments.mockResolvedValue([{ session_id: "cs_1", status: "paid", sale_id: 9, sale_number: 1002 }]);
      click(button(doc().querySelector('[aria-label="Card payment held"]') as HTMLElement, "Release payment…"));
    }
    await settle();
    expect(doc().body.textContent).not.toContain("no sale records it");
    expect(notices()).toEqual([["success", recordedElsewhere("sale #1002")]]);
    expect(doc().querySelector('[aria-label="Card payment held"]')).toBeNull();
    expect(dialog()).toBeNull();
    expect(cartRows()).toHaveLength(0);
    expect(sessionStorage.getItem(HELD_KEY)).toBeNull();
    expect(sessionStorage.getItem(checkoutKey(TILL_REFERENCE))).toBeNull();
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
  });

  it("a release whose ledger names no sale still asks with the amount", async () => {
    await heldTenAndFive();
    api.listPayments.mockResolvedValue([{ session_id: "cs_1", status: "paid", sale_id: null, sale_number: null }]);
    click(button(doc().querySelector('[aria-label="Card payment held"]') as HTMLElement, "Release payment…"));
    await settle();
    expect(dialog().textContent).toContain("The card was charged $10.00 for this cart, and no sale records it.");
  });

  // While the card service is down, a waiting checkout can be given up without it: the cart is
  // free again, and the payment stays in the ledger to check later.
  it.each([
    ["charging the cart again", "charge"],
    ["the till's Cancel payment", "notice"],
  ])("a waiting checkout the card service can't be asked about is given up after a question naming the amount: %s", async (_how, by) => {
    api.checkSale.mockResolvedValue(null);
    api.createCheckout.mockResolvedValue({ session_id: "cs_1", url: "https://pay.example/cs_1", status: "pending", amount: 1000 });
    api.checkPayment.mockResolvedValue("pending");
    await splitTenAndFive();
    cleanup();
    renderTill();
    await settle();
    const silent = "The card service didn't answer in 30 seconds.";
    if (by === "charge") {
      api.checkPayment.mockRejectedValue(new Error(silent));
      click(complete());
      click(button(dialog(), "Complete sale"));
    } else {
      api.cancelPayment.mockRejectedValue(new Error("The card service didn't answer in 30 seconds; the payment is still waiting."));
      click(button(doc().querySelector('[aria-label="Card payment waiting"]') as HTMLElement, "Cancel payment…"));
      await settle();
      click(button(topDialog(), "Cancel payment"));
    }
    await settle();
    const question = topDialog();
    expect(question.textContent).toContain("Stop waiting for the card payment?");
    expect(question.textContent).toContain("The card service didn't answer in 30 seconds");
    expect(question.textContent).toContain("The customer may still pay the $10.00");
    expect(question.textContent).toContain("Recent card payments");
    click(button(question, "Keep waiting"));
    await settle();
    expect(doc().querySelector('[aria-label="Card payment waiting"]')).not.toBeNull();
    if (by === "charge") {
      click(button(dialog(), "Complete sale"));
    } else {
      click(button(doc().querySelector('[aria-label="Card payment waiting"]') as HTMLElement, "Cancel payment…"));
      await settle();
      click(button(topDialog(), "Cancel payment"));
    }
    await settle();
    click(button(topDialog(), "Stop waiting for $10.00"));
    await settle();
    expect(doc().querySelector('[aria-label="Card payment waiting"]')).toBeNull();
    expect(sessionStorage.getItem(checkoutKey(TILL_REFERENCE))).toBeNull();
    expect(cartRows()).toHaveLength(1);
    expect(searchBox().matches(":disabled")).toBe(false);
    expect(api.createCheckout).toHaveBeenCalledTimes(1);
    expect(api.createSale).not.toHaveBeenCalled();
  });

  it("a held payment that no longer covers the cart's total is never recorded", async () => {
    await heldTenAndFive();
    cleanup();
    // Kept for the tab, its cart now comes to more than its tenders (as a change to the shop's tax
    // settings can make it): the line is taxed at 20 %.
    const kept = JSON.parse(sessionStorage.getItem(HELD_KEY)!);
    kept.cart.lines[0].taxable = true;
    sessionStorage.setItem(HELD_KEY, JSON.stringify(kept));
    renderTill();
    await settle();
    click(complete());
    click(button(dialog(), "Complete sale"));
    await settle();
    expect(api.createSale).toHaveBeenCalledTimes(1);
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe(
      "The card was charged $10.00, but the sale wasn't recorded: The payments come to $15.00, less than the total of $18.00.",
    );
  });
});

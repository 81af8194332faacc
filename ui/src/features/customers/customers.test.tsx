// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { button, byText, cleanup, click, fire, key, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes, type Answer } from "../../test/fakeApi";

const api = fakeApi("listCustomers", "createCustomer", "updateCustomer");
vi.mock("../../lib/api", () => ({ api }));

const { Customers } = await import("./Customers");
const { CustomerFormModal } = await import("../../components/CustomerFormModal");
const { CustomerPickerModal } = await import("../../components/CustomerPickerModal");
const { toastStore } = await import("../../components/Toast");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const pause = () =>
  act(async () => {
    vi.advanceTimersByTime(200);
  });
const ann = { id: 1, name: "ann Lee", phone: "", email: "ann@example.com", address: null, notes: null };
const bob = { id: 2, name: "Bob Ray", phone: "(555) 0199", email: null, address: null, notes: null };

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function renderList() {
  return render(
    <MemoryRouter initialEntries={["/customers"]}>
      <Routes>
        <Route path="/customers" element={<Customers />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const searchBox = (root: ParentNode) => root.querySelector('input[placeholder="Search by name, phone, or email…"]');

beforeEach(() => {
  resetFakes(api);
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("customer list", () => {
  it("searches once, for the untrimmed text, when typing pauses", async () => {
    api.listCustomers.mockResolvedValue([]);
    const { container } = renderList();
    expect(container.textContent).toContain("Loading…");
    expect(api.listCustomers).not.toHaveBeenCalled();
    await pause();
    await settle();
    expect(api.listCustomers.mock.calls).toEqual([[""]]);

    let answer!: (v: Answer<"listCustomers">) => void;
    api.listCustomers.mockReturnValueOnce(new Promise((r) => (answer = r)));
    type(searchBox(container), " s");
    act(() => vi.advanceTimersByTime(150));
    type(searchBox(container), " sm");
    act(() => vi.advanceTimersByTime(150));
    expect(api.listCustomers).toHaveBeenCalledTimes(1);
    await pause();
    expect(api.listCustomers.mock.calls[1]).toEqual([" sm"]);
    expect(api.listCustomers).toHaveBeenCalledTimes(2);
    expect(container.textContent).toContain("Loading…");
    answer([bob]);
    await settle();
    expect(container.textContent).not.toContain("Loading…");
    expect(container.textContent).toContain("Bob Ray");
  });

  it("tells an empty shop from an empty search", async () => {
    api.listCustomers.mockResolvedValue([]);
    const { container } = renderList();
    await pause();
    await settle();
    expect(container.textContent).toContain("No customers yet");
    expect(button(container, "Add your first customer")).toBeTruthy();

    type(searchBox(container), "zed");
    await pause();
    await settle();
    expect(container.textContent).toContain("No matching customers");
    expect(button(container, "Add your first customer")).toBeUndefined();
  });

  it("shows a tile per customer with only the contact lines they have, and opens one", async () => {
    api.listCustomers.mockResolvedValue([ann, bob]);
    const { container } = renderList();
    await pause();
    await settle();
    const tiles = Array.from(container.querySelectorAll("main button, .grid > button"));
    expect(tiles.map((t) => t.textContent)).toEqual(["Aann Leeann@example.com", "BBob Ray(555) 0199"]);
    expect(tiles[0].querySelectorAll("svg")).toHaveLength(1);
    click(tiles[1]);
    expect(container.querySelector('[data-testid="where"]')?.textContent).toBe("/customers/2");
  });

  it("opens the new customer after creating it", async () => {
    api.listCustomers.mockResolvedValue([]);
    api.createCustomer.mockResolvedValue(42);
    const { container } = renderList();
    await pause();
    await settle();
    click(button(container, "New customer"));
    type(document.querySelector("#customer-name"), "Cy");
    click(button(document.body, "Create customer"));
    await settle();
    expect(container.querySelector('[data-testid="where"]')?.textContent).toBe("/customers/42");
  });
});

describe("customer form", () => {
  it("sends the five values as typed, blanks as empty texts, and makes one customer for a double press", async () => {
    let answer!: (v: Answer<"createCustomer">) => void;
    api.createCustomer.mockReturnValue(new Promise((r) => (answer = r)));
    const onSaved = vi.fn();
    render(<CustomerFormModal open onClose={() => {}} onSaved={onSaved} />);
    expect(byText(document.body, "New customer")).toBeTruthy();
    const save = () => button(document.body, "Create customer") ?? button(document.body, "Saving…");
    expect(save().disabled).toBe(true);
    type(document.querySelector("#customer-name"), "   ");
    expect(save().disabled).toBe(true);
    type(document.querySelector("#customer-name"), " Dee Ng ");
    type(document.querySelector("#customer-notes"), "line 1\nline 2");
    click(save());
    click(save());
    expect(api.createCustomer.mock.calls).toEqual([
      [{ name: " Dee Ng ", phone: "", email: "", address: "", notes: "line 1\nline 2" }],
    ]);
    expect(save().textContent).toBe("Saving…");
    expect(save().disabled).toBe(true);
    answer(7);
    await settle();
    expect(onSaved).toHaveBeenCalledWith(7);
  });

  it("edits the given customer and keeps the dialog and its contents when the save fails", async () => {
    api.updateCustomer.mockRejectedValueOnce("database error: disk I/O error").mockResolvedValueOnce(null);
    const onSaved = vi.fn();
    render(<CustomerFormModal open onClose={() => {}} customer={bob} onSaved={onSaved} />);
    expect(byText(document.body, "Edit customer")).toBeTruthy();
    expect((document.querySelector("#customer-phone") as HTMLInputElement).value).toBe("(555) 0199");
    expect((document.querySelector("#customer-email") as HTMLInputElement).value).toBe("");
    type(document.querySelector("#customer-email"), "bob@example.com");
    click(button(document.body, "Save changes"));
    await settle();
    expect(lastNotice()).toBe("database error: disk I/O error");
    expect(onSaved).not.toHaveBeenCalled();
    expect((document.querySelector("#customer-email") as HTMLInputElement).value).toBe("bob@example.com");

    click(button(document.body, "Save changes"));
    await settle();
    expect(api.updateCustomer).toHaveBeenLastCalledWith(2, {
      name: "Bob Ray",
      phone: "(555) 0199",
      email: "bob@example.com",
      address: "",
      notes: "",
    });
    expect(onSaved).toHaveBeenCalledWith(2);
  });
});

describe("customer picker", () => {
  it("picks a customer from the search, phone shown only when there is one", async () => {
    api.listCustomers.mockResolvedValue([ann, bob]);
    const onPick = vi.fn();
    render(<CustomerPickerModal open onClose={() => {}} onPick={onPick} />);
    expect(byText(document.body, "Choose a customer")).toBeTruthy();
    await pause();
    await settle();
    expect(api.listCustomers.mock.calls).toEqual([[""]]);
    const rows = Array.from(document.querySelectorAll("li button"));
    expect(rows.map((r) => r.textContent)).toEqual(["Aann Lee", "BBob Ray(555) 0199"]);
    click(rows[1]);
    expect(onPick).toHaveBeenCalledWith(2);

    api.listCustomers.mockResolvedValue([]);
    type(document.querySelector('input[placeholder="Search customers…"]'), "q");
    await pause();
    await settle();
    expect(document.body.textContent).toContain("No customers found.");
  });

  it("takes the keyboard: Enter picks the one match once its answer is in, the arrows walk the matches", async () => {
    const onPick = vi.fn();
    let answer: (found: Answer<"listCustomers">) => void = () => {};
    api.listCustomers.mockResolvedValue([ann, bob]);
    render(<CustomerPickerModal open onClose={() => {}} onPick={onPick} />);
    await pause();
    await settle();
    const search = document.querySelector('input[placeholder="Search customers…"]') as HTMLInputElement;
    // Two matches: Enter picks none; Down goes to the first, Down again to the second, Up and Up back.
    fire(search, key("Enter"));
    await settle();
    expect(onPick).not.toHaveBeenCalled();
    fire(search, key("ArrowDown"));
    const rows = Array.from(document.querySelectorAll("li button"));
    expect(document.activeElement).toBe(rows[0]);
    fire(rows[0], key("ArrowDown"));
    expect(document.activeElement).toBe(rows[1]);
    fire(rows[1], key("ArrowDown"));
    expect(document.activeElement).toBe(rows[1]);
    fire(rows[1], key("ArrowUp"));
    fire(rows[0], key("ArrowUp"));
    expect(document.activeElement).toBe(search);

    // Enter before the answer to "bo" waits for it, then picks its one match.
    api.listCustomers.mockReturnValue(new Promise((r) => (answer = r)));
    type(search, "bo");
    fire(search, key("Enter"));
    await pause();
    await settle();
    expect(onPick).not.toHaveBeenCalled();
    answer([bob]);
    await settle();
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(onPick).toHaveBeenCalledWith(2);
    // Typing again forgets an Enter that waits.
    api.listCustomers.mockReturnValue(new Promise((r) => (answer = r)));
    type(search, "an");
    fire(search, key("Enter"));
    type(search, "ann");
    await pause();
    answer([ann]);
    await settle();
    expect(onPick).toHaveBeenCalledTimes(1);
  });

  it("swaps to the form for a new customer: cancel comes back, saving is the pick", async () => {
    api.listCustomers.mockResolvedValue([]);
    api.createCustomer.mockResolvedValue(9);
    const onPick = vi.fn();
    render(<CustomerPickerModal open onClose={() => {}} onPick={onPick} />);
    click(button(document.body, "New customer"));
    expect(byText(document.body, "Choose a customer")).toBeNull();
    click(button(document.body, "Cancel"));
    expect(byText(document.body, "Choose a customer")).toBeTruthy();

    click(button(document.body, "New customer"));
    type(document.querySelector("#customer-name"), "Eve");
    click(button(document.body, "Create customer"));
    await settle();
    expect(onPick).toHaveBeenCalledWith(9);
  });
});

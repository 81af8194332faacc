// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { byText, cleanup, click, fire, key, mouseDown, render, settle, type } from "../../test/dom";
import type { Product } from "../../lib/records";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("listTemplates", "getTemplate", "lineItemSuggestions", "listProducts");
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ settings: { currency_symbol: "$" } }) }));

const { TemplatePicker } = await import("./TemplatePicker");
const { LineItemInput } = await import("./LineItemInput");
const { ProductSearch } = await import("./ProductSearch");
const { CustomLineEntry } = await import("./LineEditor");
const { Modal } = await import("../ui");

const tick = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  resetFakes(api);
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("template menu", () => {
  it("lists the templates each time it opens, hands over the chosen lines and closes", async () => {
    const onApply = vi.fn();
    api.listTemplates.mockResolvedValueOnce([]).mockResolvedValue([{ id: 5, name: "Screen swap", note: null, item_count: 2, total: 89 }]);
    const items = [{ product_id: null, description: "Labour", kind: "service", qty: 1, unit_price: 40, taxable: true }];
    api.getTemplate.mockResolvedValue({ id: 5, name: "Screen swap", note: null, items });
    const { container } = render(<TemplatePicker onApply={onApply} />);
    const toggle = container.querySelector("button")!;
    click(toggle);
    await settle();
    expect(container.textContent).toBe("TemplateNo templates yet. Create them in Settings.");
    click(toggle);
    click(toggle);
    await settle();
    expect(api.listTemplates).toHaveBeenCalledTimes(2);
    const entry = Array.from(container.querySelectorAll("button")).find((b) => b.textContent?.includes("Screen swap"))!;
    expect(entry.textContent).toBe("Screen swap · 2 items$89.00");
    click(entry);
    await settle();
    expect(api.getTemplate).toHaveBeenCalledWith(5);
    expect(onApply).toHaveBeenCalledWith(items);
    expect(byText(container, "Screen swap · 2 items")).toBeNull();
  });

  it("closes on Escape pressed on its button, which keeps the focus", async () => {
    api.listTemplates.mockResolvedValue([]);
    const { container } = render(<TemplatePicker onApply={vi.fn()} />);
    const toggle = container.querySelector("button")!;
    act(() => toggle.focus());
    click(toggle);
    await settle();
    expect(container.textContent).toContain("No templates yet.");
    fire(toggle, key("Escape"));
    expect(container.textContent).toBe("Template");
    expect(document.activeElement).toBe(toggle);
  });

  it("closes on a click outside", async () => {
    api.listTemplates.mockResolvedValue([]);
    const { container } = render(<TemplatePicker onApply={vi.fn()} />);
    click(container.querySelector("button")!);
    await settle();
    fire(document.body, mouseDown());
    expect(container.textContent).toBe("Template");
  });
});

describe("line description input", () => {
  function Harness({ onPick }: { onPick: (s: unknown) => void }) {
    return <LineItemInput value={value} onChange={(v) => (value = v)} onPick={onPick} placeholder="Description" />;
  }
  let value = "";

  it("lists earlier lines on focus, asks again when typing pauses, and picks on mouse-down", async () => {
    value = "";
    const onPick = vi.fn();
    api.lineItemSuggestions.mockResolvedValue([{ description: "Screen clean", unit_price: 5, taxable: true }]);
    const r = render(<Harness onPick={onPick} />);
    const input = r.container.querySelector("input")!;
    act(() => input.focus());
    await tick(0);
    await settle();
    expect(api.lineItemSuggestions).toHaveBeenCalledWith("", 8);
    expect(r.container.querySelector('[role="option"]')?.textContent).toBe("Screen clean$5.00");

    type(input, "scr");
    r.rerender(<Harness onPick={onPick} />);
    await tick(100);
    expect(api.lineItemSuggestions).toHaveBeenCalledTimes(1);
    await tick(50);
    await settle();
    expect(api.lineItemSuggestions).toHaveBeenLastCalledWith("scr", 8);

    fire(r.container.querySelector('[role="option"]')!, mouseDown());
    expect(onPick).toHaveBeenCalledWith({ description: "Screen clean", unit_price: 5, taxable: true });
    expect(r.container.querySelector('[role="option"]')).toBeNull();
  });

  it("is a combobox of its suggestions: the highlighted one is its active descendant, Enter chooses it", async () => {
    value = "";
    const onPick = vi.fn();
    const two = [
      { description: "Screen clean", unit_price: 5, taxable: true },
      { description: "Battery swap", unit_price: 40, taxable: true },
    ];
    api.lineItemSuggestions.mockResolvedValue(two);
    const r = render(<Harness onPick={onPick} />);
    const input = r.container.querySelector("input")!;
    expect([input.getAttribute("role"), input.getAttribute("aria-expanded")]).toEqual(["combobox", "false"]);
    // A closed list is not in the page, so the input names none.
    expect(input.getAttribute("aria-controls")).toBeNull();
    act(() => input.focus());
    await tick(0);
    await settle();
    const list = r.container.querySelector('[role="listbox"]')!;
    expect(input.getAttribute("aria-expanded")).toBe("true");
    expect(input.getAttribute("aria-controls")).toBe(list.id);
    expect(input.getAttribute("aria-activedescendant")).toBeNull();
    fire(input, key("ArrowDown"));
    fire(input, key("ArrowDown"));
    const options = Array.from(list.querySelectorAll('[role="option"]'));
    expect(input.getAttribute("aria-activedescendant")).toBe(options[1].id);
    expect(options.map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true"]);
    expect(new Set(options.map((o) => o.id)).size).toBe(2);
    fire(input, key("Enter"));
    expect(onPick).toHaveBeenCalledWith(two[1]);
    expect(document.activeElement).toBe(input);
  });
});

describe("product search", () => {
  it("hands over the chosen product, empties itself and keeps the focus; Escape empties it before it closes a dialog", async () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    const product = { id: 9, name: "Adhesive strip", kind: "part", price: 2.5, taxable: false };
    api.listProducts.mockResolvedValue([product]);
    render(
      <Modal open onClose={onClose} title="Template">
        <ProductSearch limit={20} onPick={onPick} />
      </Modal>,
    );
    const input = document.querySelector<HTMLInputElement>('input[placeholder="Search products to add…"]')!;
    type(input, "adh");
    await tick(150);
    await settle();
    expect(api.listProducts).toHaveBeenLastCalledWith("adh");
    const choice = byText(document.body, "Adhesive strip")!.closest('[role="option"]')!;
    click(choice);
    expect(onPick).toHaveBeenCalledWith(product);
    expect(input.value).toBe("");
    expect(document.activeElement).toBe(input);

    type(input, "adh");
    await tick(150);
    await settle();
    // Escape closes the list, then empties the field, and only then closes the dialog.
    expect(input.getAttribute("aria-expanded")).toBe("true");
    fire(input, key("Escape"));
    expect([input.value, input.getAttribute("aria-expanded")]).toEqual(["adh", "false"]);
    fire(input, key("Escape"));
    expect(input.value).toBe("");
    expect(onClose).not.toHaveBeenCalled();
    fire(input, key("Escape"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("lists only the answer to the text in the field, never an earlier one while the newer search runs", async () => {
    const onPick = vi.fn();
    const answers = new Map<string, (list: Partial<Product>[]) => void>();
    api.listProducts.mockImplementation((q) => new Promise((r) => answers.set(String(q), r)));
    const cable = { id: 1, name: "Cable", kind: "part", price: 5, taxable: true };
    const screen = { id: 2, name: "Screen", kind: "part", price: 80, taxable: true };
    render(<ProductSearch limit={20} onPick={onPick} />);
    const input = document.querySelector<HTMLInputElement>('input[placeholder="Search products to add…"]')!;
    await tick(300);
    type(input, "c");
    await tick(150);
    answers.get("c")!([cable, screen]);
    await settle();
    expect(byText(document.body, "Screen")).not.toBeNull();

    type(input, "cab");
    await settle();
    expect(byText(document.body, "Screen")).toBeNull();
    await tick(150);
    await settle();
    expect(byText(document.body, "Screen")).toBeNull();
    answers.get("cab")!([cable]);
    await settle();
    expect(byText(document.body, "Cable")).not.toBeNull();
    expect(byText(document.body, "Screen")).toBeNull();
    click(byText(document.body, "Cable")!.closest('[role="option"]')!);
    expect(onPick).toHaveBeenCalledWith(cable);
    // The empty text lists nothing, so the whole catalogue is never asked for.
    await tick(300);
    expect(api.listProducts.mock.calls.map(([q]) => q)).toEqual(["c", "cab"]);
  });
});

describe("an Enter pressed before the search has answered", () => {
  const cable = { id: 1, name: "Cable", kind: "part", price: 5, taxable: true };
  const screen = { id: 2, name: "Screen", kind: "part", price: 80, taxable: true };
  it.each<[string, string[], Partial<Product>[] | "fails", string | null]>([
    // What is typed (an Enter after the first text, the rest typed after it), the answer => what is added.
    ["waits for the answer and adds its one match", ["cab"], [cable], "Cable"],
    ["adds nothing when the answer holds two, and offers them", ["ca"], [cable, screen], null],
    ["adds nothing when nothing is found", ["zz"], [], null],
    ["adds nothing when the search fails", ["cab"], "fails", null],
    ["is dropped when the text changes before the answer", ["ca", "cab"], [cable], null],
  ])("%s", async (_what, texts, answer, added) => {
    const onPick = vi.fn();
    const answers = new Map<string, { resolve: (list: Partial<Product>[]) => void; reject: (e: unknown) => void }>();
    api.listProducts.mockImplementation((q) => new Promise((resolve, reject) => answers.set(String(q), { resolve, reject })));
    render(<ProductSearch limit={20} onPick={onPick} />);
    const input = document.querySelector<HTMLInputElement>('input[placeholder="Search products to add…"]')!;
    act(() => input.focus());
    type(input, texts[0]);
    // Before the pause is over, and again while the search runs.
    fire(input, key("Enter"));
    await tick(150);
    fire(input, key("Enter"));
    for (const t of texts.slice(1)) {
      type(input, t);
      await tick(150);
    }
    for (const [, a] of answers) {
      if (answer === "fails") a.reject("database error");
      else a.resolve(answer);
    }
    await settle();
    expect(onPick.mock.calls.map(([p]) => p.name)).toEqual(added ? [added] : []);
    expect(input.value).toBe(added ? "" : texts[texts.length - 1]);
    if (answer !== "fails" && answer.length > 1) expect(document.querySelectorAll('[role="option"]')).toHaveLength(answer.length);
    // A later answer never takes an Enter that was given up.
    await tick(300);
    await settle();
    expect(onPick).toHaveBeenCalledTimes(added ? 1 : 0);
  });
});

describe("custom line entry", () => {
  interface Entry {
    description: HTMLInputElement;
    price: HTMLInputElement;
    plus: HTMLButtonElement;
  }
  const press = (el: Element) => fire(el, key("Enter"));
  it.each([
    ["Enter in the description", (e: Entry) => press(e.description)],
    ["Enter in the price", (e: Entry) => press(e.price)],
    [
      "the add button",
      (e: Entry) => {
        act(() => e.plus.focus());
        click(e.plus);
      },
    ],
  ])("adds the line on %s, empties the entry and puts the focus back in the description", async (_how, add) => {
    api.lineItemSuggestions.mockResolvedValue([]);
    const onAdd = vi.fn();
    const { container } = render(<CustomLineEntry placeholder="Or add a custom line…" suggest onAdd={onAdd} />);
    const description = container.querySelector<HTMLInputElement>('input[placeholder="Or add a custom line…"]')!;
    const price = container.querySelector<HTMLInputElement>('input[placeholder="Price"]')!;
    const plus = container.querySelector<HTMLButtonElement>('button[aria-label="Add line item"]')!;
    press(description);
    expect(onAdd).not.toHaveBeenCalled();
    type(description, "  Diagnostic ");
    type(price, "25");
    add({ description, price, plus });
    expect(onAdd).toHaveBeenCalledTimes(1);
    expect(onAdd).toHaveBeenCalledWith("Diagnostic", 25);
    expect(description.value).toBe("");
    expect(price.value).toBe("");
    expect(document.activeElement).toBe(description);
  });
});

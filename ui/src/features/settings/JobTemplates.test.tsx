// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { byText, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";
import { toastStore } from "../../components/Toast";

const api = fakeApi("listTemplates", "getTemplate", "createTemplate", "updateTemplate", "deleteTemplate", "listProducts");
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ settings: { currency_symbol: "£" } }) }));

const { JobTemplatesCard } = await import("./JobTemplatesCard");
const { TemplateEditor } = await import("./JobTemplatesEditor");

afterEach(() => {
  cleanup();
  resetFakes(api);
});

const OWNER_ONLY = "This action requires an Owner sign-in.";
const notices = () => toastStore.get().map((n) => n.msg);
const button = (label: string, root: ParentNode = document) =>
  Array.from(root.querySelectorAll("button")).find(
    (b) => b.getAttribute("aria-label") === label || b.textContent?.trim() === label,
  ) as HTMLButtonElement;
const input = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLInputElement;

describe("job templates card", () => {
  it("lists each template's line count and total; a refused delete leaves the list", async () => {
    api.listTemplates.mockResolvedValue([
      { id: 1, name: "Screen replacement", item_count: 2, total: 129.5 },
      { id: 2, name: "Empty", item_count: 0, total: 0 },
    ]);
    api.deleteTemplate.mockRejectedValue(OWNER_ONLY);
    const { container } = render(<JobTemplatesCard />);
    await settle();
    const rows = Array.from(container.querySelectorAll("li")).map((li) => li.textContent);
    expect(rows).toEqual(["Screen replacement2 items · £129.50", "Empty0 items · £0.00"]);
    click(button("Delete", container.querySelectorAll("li")[0]));
    await settle();
    expect(notices()).toContain(OWNER_ONLY);
    expect(api.listTemplates).toHaveBeenCalledTimes(1);
    expect(container.querySelectorAll("li")).toHaveLength(2);
  });

  it("says so when there are none", async () => {
    api.listTemplates.mockResolvedValue([]);
    const { container } = render(<JobTemplatesCard />);
    await settle();
    expect(byText(container, "No templates yet.")).not.toBeNull();
  });
});

describe("template editor", () => {
  const template = {
    id: 5,
    name: "Battery",
    note: null,
    items: [
      { product_id: 3, description: "Battery pack", kind: "part", qty: 1, unit_price: 40, taxable: true },
      { product_id: null, description: "Fitting", kind: "service", qty: 2, unit_price: 15, taxable: false },
    ],
  };

  it("keeps the lines in order with their edits, quantity never below one, and adds product and custom lines", async () => {
    api.listProducts.mockResolvedValue([{ id: 9, name: "Adhesive strip", kind: "part", price: 2.5, taxable: false }]);
    api.updateTemplate.mockResolvedValue(null);
    const saved = vi.fn();
    render(<TemplateEditor open onClose={() => {}} template={template} onSaved={saved} />);
    await settle();
    expect(byText(document.body, "Edit template")).not.toBeNull();
    const first = document.querySelectorAll("li")[0];
    click(button("Decrease quantity", first));
    click(button("Increase quantity", document.querySelectorAll("li")[1]));

    vi.useFakeTimers();
    type(input("Search products to add…"), "adh");
    await vi.advanceTimersByTimeAsync(150);
    vi.useRealTimers();
    await settle();
    expect(api.listProducts).toHaveBeenLastCalledWith("adh");
    const option = document.querySelector('[role="option"]')!;
    expect(option.textContent).toBe("Adhesive strip£2.50");
    click(option);
    expect(input("Search products to add…").value).toBe("");

    expect(button("Add line item").disabled).toBe(true);
    type(input("Custom line"), "  Labour ");
    type(input("Price"), "25");
    click(button("Add line item"));
    expect(input("Custom line").value).toBe("");
    expect(input("Price").value).toBe("");

    click(button("Save"));
    await settle();
    expect(api.updateTemplate).toHaveBeenCalledWith(5, {
      name: "Battery",
      note: null,
      items: [
        { product_id: 3, description: "Battery pack", kind: "part", qty: 1, unit_price: 40, taxable: true },
        { product_id: null, description: "Fitting", kind: "service", qty: 3, unit_price: 15, taxable: false },
        { product_id: 9, description: "Adhesive strip", kind: "part", qty: 1, unit_price: 2.5, taxable: false },
        { product_id: null, description: "Labour", kind: "service", qty: 1, unit_price: 25, taxable: true },
      ],
    });
    expect(saved).toHaveBeenCalled();
  });

  it("creates a template without lines; a refusal keeps the editor open", async () => {
    api.listProducts.mockResolvedValue([]);
    api.createTemplate.mockRejectedValue(OWNER_ONLY);
    const saved = vi.fn();
    render(<TemplateEditor open onClose={() => {}} template={null} onSaved={saved} />);
    await settle();
    expect(byText(document.body, "No line items yet.")).not.toBeNull();
    expect(button("Create template").disabled).toBe(true);
    const name = document.querySelector('input[placeholder="e.g. Screen replacement"]') as HTMLInputElement;
    type(name, " Quick check ");
    type(document.querySelector('input[placeholder="optional"]'), "  ");
    click(button("Create template"));
    await settle();
    expect(api.createTemplate).toHaveBeenCalledWith({ name: "Quick check", note: null, items: [] });
    expect(saved).not.toHaveBeenCalled();
    expect(notices()).toContain(OWNER_ONLY);
    expect(name.value).toBe(" Quick check ");
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router-dom";
import { button, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes, type Answer } from "../../test/fakeApi";

const api = fakeApi("businessReport");
vi.mock("../../lib/api", () => ({ api }));
const printPage = vi.fn();
vi.mock("../../lib/print", () => ({ printPage: () => printPage() }));
const ctx = { settings: { currency_symbol: "$", tax_label: "Tax" } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { Reports } = await import("./Reports");

const report = (total: number): Answer<"businessReport"> => ({
  sales: { total, count: 1, average: total, tax: 0, discount: 0, cogs: 0, profit: total },
  by_day: [],
  top_products: [],
  repairs: { opened: 0, closed: 0, open_now: 0 },
  employees: [],
  inventory: { cost_value: 0, retail_value: 0, low_stock: 0 },
});

/** Holds the reports back: the answer to the latest question is given when the test says. */
function heldAnswers() {
  const pending: ((r: Answer<"businessReport">) => void)[] = [];
  api.businessReport.mockImplementation(() => new Promise((r) => pending.push(r)));
  return (r: Answer<"businessReport">) => pending[pending.length - 1](r);
}

function screen() {
  const { container } = render(
    <MemoryRouter>
      <Reports />
    </MemoryRouter>,
  );
  const field = (id: string) => container.querySelector(`#${id}`);
  return {
    subtitle: () => container.querySelector("h1")?.nextElementSibling?.textContent,
    figures: () => container.querySelector("[aria-busy]")!,
    sales: () => container.querySelector("[aria-busy] .tabular-nums")?.textContent,
    print: () => button(container, "Print"),
    exportButton: () => button(container, "Export"),
    custom: () => click(button(container, "Custom")),
    from: (v: string) => type(field("report-from"), v),
    to: (v: string) => type(field("report-to"), v),
  };
}

beforeEach(() => {
  resetFakes(api);
  printPage.mockReset();
});
afterEach(cleanup);

describe("reports screen", () => {
  it("counts each employee's sales as English does", async () => {
    api.businessReport.mockResolvedValue({
      ...report(40),
      employees: [
        { name: "Ann", count: 1, total: 10, employee_id: 1 },
        { name: "Bo", count: 3, total: 30, employee_id: null },
      ],
    });
    const { container } = render(
      <MemoryRouter>
        <Reports />
      </MemoryRouter>,
    );
    await settle();
    const rows = Array.from(container.querySelectorAll("li")).map((li) => li.textContent);
    expect(rows).toEqual(["Ann1 sale$10.00", "Bo3 sales$30.00"]);
  });


  it("names, prints and exports only the report on screen, dimmed while it isn't the range asked for", async () => {
    const answer = heldAnswers();
    const s = screen();
    await settle();
    answer(report(10));
    await settle();
    s.custom();
    s.from("2020-01-01");
    s.to("2020-01-31");
    await settle();
    answer(report(31));
    await settle();
    const current = (subtitle: string, sales: string) => {
      expect(s.subtitle()).toBe(subtitle);
      expect(s.sales()).toBe(sales);
      expect(s.figures().className).not.toContain("opacity-60");
      expect([s.print().disabled, s.exportButton().disabled]).toEqual([false, false]);
    };
    const stale = (subtitle: string, sales: string) => {
      expect(s.subtitle()).toBe(subtitle);
      expect(s.sales()).toBe(sales);
      expect(s.figures().className).toContain("opacity-60");
      expect([s.print().disabled, s.exportButton().disabled]).toEqual([true, true]);
    };
    current("Custom · 2020-01-01 → 2020-01-31", "$31.00");

    // A start after the end: nothing is asked, and January stays on screen under its own name.
    const asked = api.businessReport.mock.calls.length;
    s.to("2019-12-01");
    await settle();
    expect(api.businessReport).toHaveBeenCalledTimes(asked);
    stale("Custom · 2020-01-01 → 2020-01-31", "$31.00");
    click(s.print());
    expect(printPage).not.toHaveBeenCalled();

    // A real range again: January stays named while February loads.
    s.to("2020-02-29");
    await settle();
    expect(api.businessReport).toHaveBeenLastCalledWith("2020-01-01", "2020-02-29");
    stale("Custom · 2020-01-01 → 2020-01-31", "$31.00");
    answer(report(60));
    await settle();
    current("Custom · 2020-01-01 → 2020-02-29", "$60.00");
    click(s.print());
    expect(printPage).toHaveBeenCalledTimes(1);
  });

  it("prints no control: the range inputs and buttons are hidden on paper, the subtitle names the range", async () => {
    api.businessReport.mockResolvedValue(report(5));
    const s = screen();
    s.custom();
    s.from("2020-01-01");
    s.to("2020-01-31");
    await settle();
    const controls = Array.from(document.querySelectorAll("input, button, select"));
    expect(controls.map((c) => c.id || c.textContent)).toEqual(expect.arrayContaining(["report-from", "report-to"]));
    const printed = controls.filter((c) => !c.closest(".print\\:hidden"));
    expect(printed.map((c) => c.id || c.textContent)).toEqual([]);
    expect(s.subtitle()).toBe("Custom · 2020-01-01 → 2020-01-31");
  });
});

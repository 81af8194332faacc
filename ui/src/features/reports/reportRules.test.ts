import { describe, expect, it } from "vitest";
import type { BusinessReport } from "../../lib/records";
import { chartSeries, presetRange, rangeError, rangeValid, reportCsv, reportFileName } from "./reportRules";

describe("presetRange", () => {
  const custom = { from: "2024-01-01", to: "2024-01-09" };
  it.each([
    ["month", new Date(2025, 2, 14), "2025-03-01", "2025-03-14"],
    ["7d", new Date(2025, 2, 3), "2025-02-25", "2025-03-03"],
    ["30d", new Date(2024, 2, 1), "2024-02-01", "2024-03-01"],
    ["today", new Date(2025, 11, 31, 23, 59), "2025-12-31", "2025-12-31"],
    ["month", new Date(2025, 0, 1), "2025-01-01", "2025-01-01"],
    ["custom", new Date(2025, 0, 1), "2024-01-01", "2024-01-09"],
  ] as const)("%s on %s", (key, now, from, to) => {
    expect(presetRange(key, now, custom)).toEqual({ from, to });
  });

  it.each([
    [{ from: "2025-01-02", to: "2025-01-01" }, false],
    [{ from: "", to: "2025-01-01" }, false],
    [{ from: "2025-01-01", to: "2025-01-01" }, true],
    // A year typed with too many digits, or a day no calendar has.
    [{ from: "122026-02-04", to: "2026-02-05" }, false],
    [{ from: "2026-02-01", to: "2026-02-30" }, false],
  ])("range %j valid: %s", (r, ok) => expect(rangeValid(r)).toBe(ok));

  it.each([
    [{ from: "2026-02-01", to: "20260-02-05" }, "Enter a real date."],
    [{ from: "", to: "2026-02-05" }, "Enter a real date."],
    [{ from: "2026-02-06", to: "2026-02-05" }, "Pick a start date on or before the end date."],
    [{ from: "2026-02-05", to: "2026-02-05" }, null],
  ])("range %j: %s", (r, text) => expect(rangeError(r)).toBe(text));
});

describe("chartSeries", () => {
  const sales = [
    { date: "2025-01-02", total: 10, count: 1 },
    { date: "2025-02-10", total: 5, count: 2 },
    { date: "2025-03-30", total: 7, count: 1 },
  ];
  it("fills every day of a short range, across month ends", () => {
    const s = chartSeries({ from: "2025-01-30", to: "2025-02-10" }, sales);
    expect(s).toHaveLength(12);
    expect(s[0]).toEqual({ date: "2025-01-30", total: 0, count: 0 });
    expect(s[11]).toEqual(sales[1]);
  });
  it("draws 92 days in full, and only days with sales past that", () => {
    expect(chartSeries({ from: "2025-01-01", to: "2025-04-02" }, sales)).toHaveLength(92);
    expect(chartSeries({ from: "2025-01-01", to: "2025-04-10" }, sales)).toEqual(sales);
  });
  it("walks the days across a daylight-saving change without repeating or losing one", () => {
    const s = chartSeries({ from: "2025-03-25", to: "2025-04-02" }, []);
    expect(s.map((d) => d.date.slice(8))).toEqual(["25", "26", "27", "28", "29", "30", "31", "01", "02"]);
  });
});

describe("csv", () => {
  const report: BusinessReport = {
    sales: { total: 1234.5, count: 3, tax: 10, discount: 0, average: 411.5, cogs: 100, profit: 1124.5 },
    by_day: [{ date: "2025-03-01", total: 1234.5, count: 3 }],
    top_products: [{ description: 'Cable, 2m "USB"', qty: 2, revenue: 20, product_id: 4 }],
    repairs: { opened: 4, closed: 2, open_now: 7 },
    employees: [{ name: "Unassigned", count: 3, total: 1234.5, employee_id: null }],
    inventory: { cost_value: 50, retail_value: 80.25, low_stock: 1 },
  };

  it("writes the whole report after a byte-order mark, with LF line ends and no final line end", () => {
    const text = reportCsv(report, "This month", { from: "2025-03-01", to: "2025-03-14" });
    expect(text).toBe(
      "\ufeff" +
      [
        "Tavrel — Report",
        "Range,This month,2025-03-01,2025-03-14",
        "",
        "Summary",
        "Sales total,1234.5",
        "Transactions,3",
        "Average sale,411.5",
        "Gross profit,1124.5",
        "Cost of goods sold,100",
        "Tax collected,10",
        "Discounts given,0",
        "Repairs opened,4",
        "Repairs closed,2",
        "Open now,7",
        "",
        "Sales by day,Date,Total,Count",
        ",2025-03-01,1234.5,3",
        "",
        "Top sellers,Item,Qty,Revenue",
        ',"Cable, 2m ""USB""",2,20',
        "",
        "Sales by staff,Name,Sales,Total",
        ",Unassigned,3,1234.5",
        "",
        "Inventory",
        "Stock at cost,50",
        "Stock at retail,80.25",
        "Low stock items,1",
      ].join("\n"),
    );
    expect(text.endsWith("\n")).toBe(false);
    expect(reportFileName({ from: "2025-03-01", to: "2025-03-14" })).toBe("tavrel-report_2025-03-01_2025-03-14.csv");
  });

  it("writes every money cell to the cent, whatever noise the sums carry", () => {
    const noisy: BusinessReport = {
      sales: { total: 184.16000000000003, count: 2, tax: 29.189999999999998, discount: 0.1 + 0.2, average: 92.08000000000001, cogs: 2.675, profit: -0.125 },
      by_day: [{ date: "2025-03-01", total: 184.16000000000003, count: 2 }],
      top_products: [{ description: "Cable", qty: 0.1 + 0.2, revenue: 19.999999999999996, product_id: 4 }],
      repairs: { opened: 0, closed: 0, open_now: 0 },
      employees: [{ name: "Ann", count: 2, total: 184.16000000000003, employee_id: 1 }],
      inventory: { cost_value: 1.005, retail_value: 1e-9, low_stock: 0 },
    };
    const lines = reportCsv(noisy, "Today", { from: "2025-03-01", to: "2025-03-01" }).split("\n");
    for (const cell of [
      "Sales total,184.16",
      "Average sale,92.08",
      "Gross profit,-0.13",
      "Cost of goods sold,2.68",
      "Tax collected,29.19",
      "Discounts given,0.3",
      ",2025-03-01,184.16,2",
      // A quantity is not money: it keeps its own figure.
      ",Cable,0.30000000000000004,20",
      ",Ann,2,184.16",
      "Stock at cost,1",
      "Stock at retail,0",
    ]) {
      expect(lines).toContain(cell);
    }
  });
});

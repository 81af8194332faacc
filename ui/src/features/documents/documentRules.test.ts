import { describe, expect, it } from "vitest";
import { shownTotals } from "./documentRules";

const line = (qty: number, unit_price: number, taxable = true) => ({ qty, unit_price, taxable });

describe("the editor's totals", () => {
  // 1.01 + 10.13 + 0.23 + 5.56: the lines on screen make 16.93, their unrounded sum 16.915.
  const lines = [line(3, 0.335), line(1, 10.125), line(2, 0.115), line(1, 5.555)];

  it.each([
    ["12.5 % of the shown subtotal", "percent", 12.5, 0, false, { subtotal: 16.93, discount: 2.12, tax: 0, total: 14.81 }],
    // 20 % of the 16.93 shown is 3.386 (of the unrounded 16.915, 3.383).
    ["with tax on the lines", "percent", 12.5, 0.2, false, { subtotal: 16.93, discount: 2.12, tax: 3.39, total: 18.2 }],
    ["tax after the discount", "percent", 12.5, 0.2, true, { subtotal: 16.93, discount: 2.12, tax: 2.96, total: 17.77 }],
    ["a fixed amount as typed", "fixed", 2.115, 0, false, { subtotal: 16.93, discount: 2.12, tax: 0, total: 14.81 }],
    ["never above the subtotal", "percent", 150, 0, false, { subtotal: 16.93, discount: 16.93, tax: 0, total: 0 }],
  ] as const)("%s", (_what, type, value, rate, after, figures) => {
    expect(shownTotals(lines, type, value, rate, after)).toEqual(figures);
  });
});

import { describe, expect, it } from "vitest";
import { discountAmount, taxableAfterDiscount } from "../../components/lines/discount";
import { formatMoney } from "../../lib/format";
import type { NewPayment } from "../../lib/records";
import {
  allocateTenders,
  confirmSingle,
  confirmSplit,
  splitSummary,
  tenderRefusal,
  tendersRefusal,
  type TenderRow,
} from "./saleMath";

describe("discount entry", () => {
  it.each([
    ["percent", 12.5, 80, 10],
    ["fixed", 120, 100, 100],
    ["fixed", -5, 100, 0],
    ["percent", 50, 0, 0],
    ["fixed", 5, 0, 0],
    ["fixed", Number.NaN, 50, 0],
    ["percent", 10, 33.35, 3.34],
  ] as const)("%s %d on %d is %d", (type, value, subtotal, amount) => {
    expect(discountAmount(type, value, subtotal)).toBe(amount);
  });

  it.each([
    [60, 100, 10, true, 54],
    [60, 100, 10, false, 60],
    [60, 0, 10, true, 60],
    [10, 20, 30, true, 0],
  ])("taxable %d of %d after a discount of %d (flag %s) is %d", (taxable, subtotal, discount, flag, base) => {
    expect(taxableAfterDiscount(taxable, subtotal, discount, flag)).toBe(base);
  });
});

const rows = (...r: [TenderRow["method"], string][]): TenderRow[] => r.map(([method, amount]) => ({ method, amount }));

describe("tenders", () => {
  it.each([
    ["card before cash, cash beyond the due is change", rows(["cash", "20"], ["card", "30"]), 40, [["card", 30], ["cash", 10]]],
    ["non-cash rows first, each in entry order", rows(["cash", "5"], ["bank", "3"], ["card", "2"]), 10, [["bank", 3], ["card", 2], ["cash", 5]]],
    ["empty, unreadable and negative rows are skipped", rows(["card", ""], ["bank", "x"], ["other", "-4"], ["cash", "12"]), 12, [["cash", 12]]],
    ["rows after the due is covered are left out", rows(["card", "10"], ["cash", "10"]), 10, [["card", 10]]],
    ["amounts are rounded to the cent", rows(["card", "3.333"], ["cash", "10"]), 10, [["card", 3.33], ["cash", 6.67]]],
    ["a due of 0 records nothing", rows(["cash", "5"]), 0, []],
  ])("%s", (_name, entered, due, expected) => {
    expect(allocateTenders(entered, due)).toEqual(expected.map(([method, amount]) => ({ method, amount })));
  });

  it("refuses card and bank tenders above the due, and shows what is still owed", () => {
    expect(splitSummary(rows(["card", "50"]), 40)).toMatchObject({ tooMuchNonCash: true, confirmable: false });
    expect(confirmSplit(rows(["card", "50"]), 40)).toBeNull();
    expect(splitSummary(rows(["card", "25"], ["cash", "10"]), 40)).toMatchObject({ owing: 5, confirmable: false });
    expect(confirmSplit(rows(["card", "30"], ["cash", "20"]), 40)).toEqual({
      tenders: [
        { method: "card", amount: 30 },
        { method: "cash", amount: 10 },
      ],
      cash: { tendered: 20, change: 10 },
    });
    expect(confirmSplit(rows(["card", "10"], ["bank", "5"]), 15)).toEqual({
      tenders: [
        { method: "card", amount: 10 },
        { method: "bank", amount: 5 },
      ],
      cash: null,
    });
  });

  it.each([
    ["a negative card row beside the cash", rows(["card", "-10"], ["cash", "40"]), 30],
    ["a row of 0", rows(["cash", "0"], ["cash", "30"]), 30],
    ["an amount that is 0 to the cent", rows(["card", "0.004"], ["cash", "30"]), 30],
    ["a negative cash row", rows(["cash", "40"], ["cash", "-10"]), 30],
  ])("%s is refused with the core's text and holds the split back", (_name, entered, due) => {
    expect(entered.map((r) => tenderRefusal(r.amount)).filter(Boolean)).toEqual(["Payment amounts must be greater than zero."]);
    expect(splitSummary(entered, due).confirmable).toBe(false);
    expect(confirmSplit(entered, due)).toBeNull();
  });

  it("a refused row takes nothing off the cash handed over, and an empty row is no tender yet", () => {
    expect(splitSummary(rows(["card", "-10"], ["cash", "40"]), 30)).toMatchObject({ entered: 40, nonCash: 0, change: 10 });
    expect(tenderRefusal("")).toBeNull();
    expect(confirmSplit(rows(["card", ""], ["cash", "40"]), 30)).toEqual({
      tenders: [{ method: "cash", amount: 30 }],
      cash: { tendered: 40, change: 10 },
    });
  });

  it("single cash records the due and keeps what was handed over", () => {
    expect(confirmSingle("cash", "50", 23.98)).toEqual({
      tenders: [{ method: "cash", amount: 23.98 }],
      cash: { tendered: 50, change: 26.02 },
    });
    expect(confirmSingle("cash", "23.97", 23.98)).toBeNull();
    expect(confirmSingle("card", "", 23.98)).toEqual({ tenders: [{ method: "card", amount: 23.98 }], cash: null });
  });
});

describe("tenders against the sale's total", () => {
  const tenders = (...t: [NewPayment["method"], number][]) => t.map(([method, amount]) => ({ method, amount }));
  it.each([
    ["a card paid for a smaller cart", tenders(["card", 97.09]), 1567.78, "The payments come to $97.09, less than the total of $1,567.78."],
    ["a card paid for a larger cart", tenders(["card", 21.58]), 10.79, "Card/bank tenders can't exceed the amount due."],
    ["bank and card over the total with cash beside", tenders(["bank", 10], ["card", 5.01], ["cash", 1]), 15, "Card/bank tenders can't exceed the amount due."],
    ["a cent short", tenders(["card", 10], ["cash", 4.99]), 15, "The payments come to $14.99, less than the total of $15.00."],
    ["card and cash that cover it", tenders(["card", 10], ["cash", 5]), 15, null],
    ["tenders summed to the cent", tenders(["cash", 0.1], ["cash", 0.2]), 0.3, null],
    ["no tenders for a total of 0", tenders(), 0, null],
  ])("%s", (_name, paid, total, refusal) => {
    expect(tendersRefusal(paid, total, (n) => formatMoney(n, "$"))).toBe(refusal);
  });
});

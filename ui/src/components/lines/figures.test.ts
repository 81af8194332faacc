import { describe, expect, it } from "vitest";
import { storedFigures } from "./figures";

const line = (qty: number, unit_price: number, taxable = true) => ({ qty, unit_price, taxable });

describe("the figures equal the core's stored figures", () => {
  it.each([
    ["two taxable lines of 9.99 at 20 %", [line(2, 9.99)], 0, 0.2, false, [19.98, 0, 4.0, 23.98]],
    ["a discount of 5, tax before it", [line(2, 9.99)], 5, 0.2, false, [19.98, 5, 4.0, 18.98]],
    ["a discount of 5, tax after it", [line(2, 9.99)], 5, 0.2, true, [19.98, 5, 3.0, 17.98]],
    ["mixed lines, tax after a discount of 10", [line(1, 60), line(1, 40, false)], 10, 0.1, true, [100, 10, 5.4, 95.4]],
    ["a discount above the subtotal", [line(1, 3)], 8, 0, false, [3, 8, 0, 0]],
    ["a negative discount", [line(1, 3)], -2, 0, false, [3, 0, 0, 3]],
    ["a discount of 2.345", [line(1, 10)], 2.345, 0, false, [10, 2.35, 0, 7.65]],
    ["three lines of 0.333", [line(1, 0.333), line(1, 0.333), line(1, 0.333)], 0, 0, false, [0.99, 0, 0, 0.99]],
    // Each line is rounded before it is added, so the subtotal is not the rounded gross.
    ["lines that round up one by one", [line(1, 0.005), line(1, 0.005)], 0, 0, false, [0.02, 0, 0, 0.02]],
    ["tax of the line as shown", [line(3, 0.335)], 0, 0.2, false, [1.01, 0, 0.2, 1.21]],
    // Shown as 16.93 (16.915 unrounded): 20 % of what is shown is 3.386, of the unrounded sum 3.383.
    ["tax of the lines as shown", [line(3, 0.335), line(1, 10.125), line(2, 0.115), line(1, 5.555)], 0, 0.2, false, [16.93, 0, 3.39, 20.32]],
    // The discount's share of the taxable line as shown: 5 × 10.13 / 12.81 (of 10.125 / 12.8 unrounded).
    ["tax after a discount, of the lines as shown", [line(1, 10.125), line(1, 2.675, false)], 5, 0.2, true, [12.81, 5, 1.24, 9.05]],
    // Fractions of a cent on three lines, 12.5 % off (1.42 of the gross 11.36) and tax after it.
    ["lines with fractions of a cent", [line(3, 0.335), line(1, 10.125), line(2, 0.115)], 1.42, 0.2, true, [11.37, 1.42, 1.99, 11.94]],
  ])("%s", (_name, lines, discount, rate, after, [subtotal, d, tax, total]) => {
    expect(storedFigures(lines, discount, rate, after)).toEqual({ subtotal, discount: d, tax, total });
  });
});

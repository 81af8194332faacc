import { describe, expect, it } from "vitest";
import { round2 } from "./money";

describe("cent rounding as the core does it", () => {
  it.each([
    [1.005, 1.0],
    [2.675, 2.68],
    [-2.675, -2.68],
    [2.345, 2.35],
    [10.004, 10.0],
    [0.125, 0.13],
    [-0.125, -0.13],
    [3.996, 4.0],
  ])("round2(%d) = %d", (x, r) => {
    expect(round2(x)).toBe(r);
  });
});

import { describe, expect, it } from "vitest";
import { discountAmount } from "../components/lines/discount";
import { expeditedFeeAmount } from "./itemTerms";
import { round2 } from "./money";
import cases from "./money.cases.json";

// The same table is run against the core's rounding (src/core/money_test.cpp).
describe("cent rounding as the core does it", () => {
  it.each(cases.cents)("round2(%d) = %d", (x, r) => {
    expect(round2(x)).toBe(r);
  });

  const fee = (mode: string, amount: number) => ({ expedited_fee_mode: mode, expedited_fee_amount: amount, expedited_fee_label: "" });

  const percents = cases.percent.map(([base, percent, cents]) => ({ base, percent, cents }));
  it.each(percents)("$percent per cent of $base: a discount and an expedited fee are both $cents", ({ base, percent, cents }) => {
    expect(discountAmount("percent", percent, base)).toBe(cents);
    expect(expeditedFeeAmount(fee("percent", percent), base)).toBe(cents);
  });

  it.each(cases.cents.filter(([x]) => x > 0))("a flat fee of %d is %d", (x, r) => {
    expect(expeditedFeeAmount(fee("flat", x), 0)).toBe(r);
  });
});

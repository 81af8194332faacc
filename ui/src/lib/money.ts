// Money to the cent as the core rounds it: every amount the core works out (line totals,
// subtotals, discounts, tax, totals, report sums) is rounded this way where it is computed, so a
// figure the screens work out or write out from these rules is the figure the core keeps.

/** x to the cent, halves away from zero, in double precision (1.005 gives 1.00, 2.675 gives 2.68). */
export function round2(x: number): number {
  const scaled = x * 100;
  return (scaled < 0 ? -Math.round(-scaled) : Math.round(scaled)) / 100;
}

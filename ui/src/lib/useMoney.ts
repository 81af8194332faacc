// The shop's money format for the screens: an amount with the currency symbol of the settings, and
// a unit price with every decimal it has.
import { useCallback } from "react";
import { useApp } from "./appContext";
import { formatMoney, formatUnitPrice } from "./format";

export function useMoney(): (amount: number) => string {
  const symbol = useApp().settings.currency_symbol;
  return useCallback((amount: number) => formatMoney(amount, symbol), [symbol]);
}

export function useUnitPrice(): (amount: number) => string {
  const symbol = useApp().settings.currency_symbol;
  return useCallback((amount: number) => formatUnitPrice(amount, symbol), [symbol]);
}

// The shop's money format for the screens: an amount with the currency symbol of the settings.
import { useCallback } from "react";
import { useApp } from "./appContext";
import { formatMoney } from "./format";

export function useMoney(): (amount: number) => string {
  const symbol = useApp().settings.currency_symbol;
  return useCallback((amount: number) => formatMoney(amount, symbol), [symbol]);
}

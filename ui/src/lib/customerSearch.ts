// The customer searches wait until typing pauses, then search for the text exactly as typed
// (untrimmed; the empty text lists everyone).
import { useEffect, useState } from "react";
import { api } from "./api";
import type { Customer } from "./records";
import { useLoad } from "./useLoad";

/** How long typing must pause before a customer search runs. */
export const CUSTOMER_SEARCH_PAUSE_MS = 200;

/**
 * The text once it has stayed unchanged for the pause; undefined until the first pause is over,
 * so the first search on opening waits like any other.
 */
export function useSettledText(text: string, pauseMs = CUSTOMER_SEARCH_PAUSE_MS): string | undefined {
  const [settled, setSettled] = useState<string | undefined>(undefined);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(text), pauseMs);
    return () => clearTimeout(timer);
  }, [text, pauseMs]);
  return settled;
}

export interface CustomerSearch {
  /** The text of the search whose answer is shown (or awaited); undefined before the first. */
  query: string | undefined;
  customers: Customer[] | undefined;
  /** From the end of a pause until its answer arrives. */
  loading: boolean;
}

/** Searches the customers for the typed text after each pause; failures show a notice. */
export function useCustomerSearch(text: string): CustomerSearch {
  const query = useSettledText(text);
  const load = useLoad<Customer[] | undefined>(
    () => (query === undefined ? Promise.resolve(undefined) : api.listCustomers(query)),
    [query],
    "notice",
  );
  return { query, customers: load.data, loading: query === undefined || load.loading };
}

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

/**
 * Searches the customers for the typed text after each pause; failures show a notice. Each answer
 * keeps the text it answers, so `loading` holds from the render a new text settles in (before
 * its call is under way) until that text's own answer is in.
 */
export function useCustomerSearch(text: string): CustomerSearch {
  const query = useSettledText(text);
  const load = useLoad<{ query: string; customers: Customer[] } | undefined>(
    () =>
      query === undefined ? Promise.resolve(undefined) : api.listCustomers(query).then((customers) => ({ query, customers })),
    [query],
    "notice",
  );
  const stale = load.error === null && load.data?.query !== query;
  return { query, customers: load.data?.customers, loading: query === undefined || load.loading || stale };
}

// The search that adds a product to an order as a line at its cost: once typing pauses it asks for
// the matching products and offers the first of them as the field's list (only those found for the
// text as it stands). Enter adds the highlighted product, or the only one found.
import { useState } from "react";
import { Search } from "lucide-react";
import { Combobox } from "../../components/Combobox";
import { api } from "../../lib/api";
import type { Product } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { useMoney } from "../../lib/useMoney";

/** How long the product search waits for typing to pause. */
export const ORDER_SEARCH_PAUSE_MS = 150;
const SEARCH_RESULTS = 24;
const NONE: Product[] = [];

export interface OrderSearch {
  text: string;
  setText: (text: string) => void;
  /** The products found for the text in the field; none while its search is still on its way. */
  found: Product[];
}

/** The search's text and what it found; the page holds it, so it outlasts the page's loading. */
export function useOrderSearch(): OrderSearch {
  const [text, setText] = useState("");
  const blank = text.trim() === "";
  const answer = useLoad(
    async () => ({ text, products: (await api.listProducts(text)).slice(0, SEARCH_RESULTS) }),
    [text],
    "silent",
    // Nothing is asked for a blank text, so the whole catalogue is never read for it.
    { wait: ORDER_SEARCH_PAUSE_MS, skip: blank },
  ).data;
  const found = !blank && answer?.text === text ? answer.products : NONE;
  return { text, setText, found };
}

export function OrderProductSearch({ search, onPick }: { search: OrderSearch; onPick: (p: Product) => void }) {
  const money = useMoney();
  return (
    <Combobox
      label="Search products to order"
      placeholder="Search products to order…"
      value={search.text}
      onChange={search.setText}
      options={search.found}
      optionKey={(p) => p.id}
      renderOption={(p) => (
        <>
          <span className="min-w-0 truncate">{p.name}</span>
          <span className="shrink-0 text-sm text-muted-foreground">cost {money(p.cost)}</span>
        </>
      )}
      onPick={(p) => {
        onPick(p);
        search.setText("");
      }}
      icon={
        <Search
          className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground"
          aria-hidden="true"
        />
      }
    />
  );
}

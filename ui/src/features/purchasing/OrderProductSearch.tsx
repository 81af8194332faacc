// The search that adds a product to an order as a line at its cost: once typing pauses it asks for
// the matching products and lists the first of them under the field while the field holds text.
import { useState } from "react";
import { Search } from "lucide-react";
import { Input } from "../../components/ui";
import { api } from "../../lib/api";
import { useSettledText } from "../../lib/customerSearch";
import type { Product } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { useMoney } from "../../lib/useMoney";

/** How long the product search waits for typing to pause. */
export const ORDER_SEARCH_PAUSE_MS = 150;
const SEARCH_RESULTS = 24;

export interface OrderSearch {
  text: string;
  setText: (text: string) => void;
  /** The products found for the text as it last settled. */
  found: Product[];
}

/** The search's text and what it found; the page holds it, so it outlasts the page's loading. */
export function useOrderSearch(): OrderSearch {
  const [text, setText] = useState("");
  const settled = useSettledText(text, ORDER_SEARCH_PAUSE_MS);
  const found = useLoad<Product[]>(
    () => (settled ? api.listProducts(settled).then((r) => r.slice(0, SEARCH_RESULTS)) : Promise.resolve([])),
    [settled],
    "silent",
  );
  return { text, setText, found: found.data ?? [] };
}

export function OrderProductSearch({ search, onPick }: { search: OrderSearch; onPick: (p: Product) => void }) {
  const money = useMoney();
  const showResults = search.text !== "" && search.found.length > 0;
  return (
    <div className="relative">
      <Search
        className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground"
        aria-hidden="true"
      />
      <Input
        aria-label="Search products to order"
        placeholder="Search products to order…"
        className="pl-10"
        value={search.text}
        onChange={(e) => search.setText(e.target.value)}
      />
      {showResults ? (
        <ul className="absolute z-20 mt-1 max-h-72 w-full overflow-y-auto rounded-md border border-border bg-surface shadow-lg">
          {search.found.map((p) => (
            <li key={p.id}>
              <button
                type="button"
                onClick={() => {
                  onPick(p);
                  search.setText("");
                }}
                className="flex w-full items-center justify-between gap-3 px-3.5 py-2 text-left hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
              >
                <span className="truncate">{p.name}</span>
                <span className="shrink-0 text-sm text-muted-foreground">cost {money(p.cost)}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

// The catalogue search that adds a product as a line: 150 ms after the text last changes it asks
// for the products matching it, and while the text is not empty lists the first of them under the
// field (only those found for the text as it stands); choosing one hands it over and empties the
// search.
import { useRef, useState } from "react";
import { Search } from "lucide-react";
import { useApp } from "../../lib/appContext";
import { Input, cn } from "../ui";
import { api } from "../../lib/api";
import { formatMoney } from "../../lib/format";
import { useLoad } from "../../lib/useLoad";
import type { Product } from "../../lib/records";

/** How long typing must pause before the catalogue is searched again. */
export const PRODUCT_SEARCH_PAUSE_MS = 150;

export interface ProductSearchProps {
  onPick: (product: Product) => void;
  /** How many of the products found are offered. */
  limit: number;
  className?: string;
}

export function ProductSearch({ onPick, limit, className }: ProductSearchProps) {
  const { settings } = useApp();
  const [query, setQuery] = useState("");
  // The products found, with the text they were found for: only the answer to the text in the
  // field is ever listed, never an earlier one while the newer search runs.
  const found = useLoad(
    async () => {
      const list = await api.listProducts(query);
      return { query, products: Array.isArray(list) ? list.slice(0, limit) : [] };
    },
    [query, limit],
    "silent",
    // Nothing is listed for an empty text, so the whole catalogue is never read for it.
    { wait: PRODUCT_SEARCH_PAUSE_MS, skip: query === "" },
  ).data;
  const field = useRef<HTMLInputElement>(null);

  const offered = query !== "" && found?.query === query ? found.products : [];

  return (
    <div className={cn("relative", className)}>
      <Search className="pointer-events-none absolute left-3 top-3.5 h-4 w-4 text-muted-foreground" aria-hidden="true" />
      <Input
        ref={field}
        className="pl-9"
        aria-label="Search products to add…"
        placeholder="Search products to add…"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          // Escape empties the search before it would close a dialog around it.
          if (e.key === "Escape" && query !== "") {
            e.stopPropagation();
            setQuery("");
          }
        }}
      />
      {offered.length > 0 && (
        <ul className="absolute inset-x-0 top-full z-10 mt-1 max-h-72 overflow-y-auto rounded-md border border-border bg-surface shadow-lg">
          {offered.map((p) => (
            <li key={p.id}>
              <button
                type="button"
                className="flex w-full items-center justify-between gap-3 px-3 py-2 text-left hover:bg-surface-muted focus-visible:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                onClick={() => {
                  onPick(p);
                  setQuery("");
                  // The list goes away with the button: the focus goes back to the search.
                  field.current?.focus();
                }}
              >
                <span className="min-w-0 truncate">{p.name}</span>
                <span className="shrink-0 text-sm text-muted-foreground">{formatMoney(p.price, settings.currency_symbol)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// The catalogue search that adds a product as a line (to a quote, an invoice, a job template or a
// purchase order): 150 ms after the text last changes it asks for the products matching it, and
// while the text is not empty offers the first of them as the field's list (only those found for
// the text as it stands); choosing one hands it over and empties the search. An Enter pressed
// before the answer is in waits for it and adds the one product found.
import { useState, type ReactNode } from "react";
import { Search } from "lucide-react";
import { Combobox } from "../Combobox";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { useMoney } from "../../lib/useMoney";
import type { Product } from "../../lib/records";

/** How long typing must pause before the catalogue is searched again. */
export const PRODUCT_SEARCH_PAUSE_MS = 150;
const NONE: Product[] = [];

export interface ProductSearchState {
  text: string;
  setText: (text: string) => void;
  /** The products found for the text in the field; none while its search is still on its way. */
  found: Product[];
  /** True while the answer for the text in the field is still to come. */
  pending: boolean;
}

/** The search's text and what it found, at most `limit` products. */
export function useProductSearch(limit: number): ProductSearchState {
  const [text, setText] = useState("");
  const blank = text.trim() === "";
  // The products found, with the text they were found for: only the answer to the text in the
  // field is ever offered, never an earlier one while the newer search runs.
  const answer = useLoad(
    async () => {
      const list = await api.listProducts(text);
      return { text, products: Array.isArray(list) ? list.slice(0, limit) : NONE };
    },
    [text, limit],
    "silent",
    // Nothing is asked for a blank text, so the whole catalogue is never read for it.
    { wait: PRODUCT_SEARCH_PAUSE_MS, skip: blank },
  );
  const current = !blank && answer.data?.text === text;
  return {
    text,
    setText,
    found: current ? answer.data!.products : NONE,
    // A failed search has no answer to wait for.
    pending: !blank && !current && answer.error === null,
  };
}

export interface ProductSearchFieldProps {
  search: ProductSearchState;
  onPick: (product: Product) => void;
  /** The field's accessible name; its placeholder too unless one is given. */
  label: string;
  placeholder?: string;
  /** What each product offered shows beside its name (its price, or its cost). */
  detail: (product: Product) => ReactNode;
  className?: string;
}

export function ProductSearchField({ search, onPick, label, placeholder = label, detail, className }: ProductSearchFieldProps) {
  return (
    <Combobox
      className={className}
      label={label}
      placeholder={placeholder}
      value={search.text}
      onChange={search.setText}
      options={search.found}
      pending={search.pending}
      optionKey={(p) => p.id}
      renderOption={(p) => (
        <>
          <span className="min-w-0 truncate">{p.name}</span>
          <span className="shrink-0 text-sm text-muted-foreground">{detail(p)}</span>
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

export interface ProductSearchProps {
  onPick: (product: Product) => void;
  /** How many of the products found are offered. */
  limit: number;
  className?: string;
}

/** The search of the quote, invoice and job-template editors: products offered at their price. */
export function ProductSearch({ onPick, limit, className }: ProductSearchProps) {
  const search = useProductSearch(limit);
  const money = useMoney();
  return (
    <ProductSearchField
      search={search}
      onPick={onPick}
      label="Search products to add…"
      detail={(p) => money(p.price)}
      className={className}
    />
  );
}

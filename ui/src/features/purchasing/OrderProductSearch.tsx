// The search that adds a product to an order as a line at its cost: the catalogue search of the
// line editors, its products offered with their cost. The page holds its state, so that it
// outlasts the page's loading.
import { ProductSearchField, useProductSearch, type ProductSearchState } from "../../components/lines/ProductSearch";
import type { Product } from "../../lib/records";
import { useMoney } from "../../lib/useMoney";

const SEARCH_RESULTS = 24;

export const useOrderSearch = () => useProductSearch(SEARCH_RESULTS);

export function OrderProductSearch({ search, onPick }: { search: ProductSearchState; onPick: (p: Product) => void }) {
  const money = useMoney();
  return (
    <ProductSearchField
      search={search}
      onPick={onPick}
      label="Search products to order"
      placeholder="Search products to order…"
      detail={(p) => `cost ${money(p.cost)}`}
    />
  );
}

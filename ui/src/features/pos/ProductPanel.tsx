// The till's catalogue side: job templates, the search box (Enter adds the product a scanned or
// typed code names) and the tiles of the products the search finds, each adding one to the cart.
import { useState, type RefObject } from "react";
import { Search } from "lucide-react";
import { Input } from "../../components/ui";
import { toast } from "../../components/Toast";
import { TemplatePicker } from "../../components/lines/TemplatePicker";
import { api } from "../../lib/api";
import { useSettledText } from "../../lib/customerSearch";
import type { Product, TemplateItem } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { useMoney } from "../../lib/useMoney";
import { pickByCode } from "./cart";

export const POS_SEARCH_PAUSE_MS = 150;
const TILES = 40;

export interface ProductPanelProps {
  searchBox: RefObject<HTMLInputElement>;
  onAdd: (p: Product) => void;
  onTemplate: (items: TemplateItem[]) => void;
}

export function ProductPanel({ searchBox, onAdd, onTemplate }: ProductPanelProps) {
  const money = useMoney();
  const [search, setSearch] = useState("");
  const settled = useSettledText(search, POS_SEARCH_PAUSE_MS);
  const tiles = useLoad<Product[]>(
    () => (settled === undefined ? Promise.resolve([]) : api.listProducts(settled).then((r) => r.slice(0, TILES))),
    [settled],
    "silent",
  );

  const lookUp = async () => {
    const text = search.trim();
    if (text === "") return;
    try {
      const found = await api.listProducts(text);
      const picked = pickByCode(text, found);
      if ("error" in picked) {
        toast.error(picked.error);
        return;
      }
      onAdd(picked.product);
      setSearch("");
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  return (
    <>
      <div className="flex flex-col gap-3">
        <div>
          <TemplatePicker onApply={onTemplate} />
        </div>
        <div className="relative">
          <Search
            className="pointer-events-none absolute top-1/2 left-3.5 h-4 w-4 -translate-y-1/2 text-muted-foreground"
            aria-hidden="true"
          />
          <Input
            ref={searchBox}
            autoFocus
            aria-label="Search products"
            placeholder="Search products, parts, services… (or scan a barcode)"
            className="pl-10"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void lookUp();
              }
            }}
          />
        </div>
      </div>
      {/* As many columns of tiles as the room holds, each wide enough for a name's words and a large price. */}
      <div className="grid grid-cols-[repeat(auto-fill,minmax(min(9rem,100%),1fr))] gap-2">
        {(tiles.data ?? []).map((p) => (
          <button
            key={p.id}
            type="button"
            title={p.name}
            onClick={() => onAdd(p)}
            className="flex min-h-20 flex-col justify-between gap-1 rounded-lg border border-border bg-surface p-3 text-left shadow-sm transition-colors hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
          >
            <span className="line-clamp-2 font-medium [overflow-wrap:anywhere]">{p.name}</span>
            <span className="text-sm tabular-nums text-muted-foreground [overflow-wrap:anywhere]">{money(p.price)}</span>
          </button>
        ))}
      </div>
    </>
  );
}

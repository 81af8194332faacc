// The till's catalogue side: job templates, the search box (Enter adds the product a scanned or
// typed code names) and the tiles of the products the search finds, each adding one to the cart.
// The tiles are one stop of the Tab order, walked with the arrow keys, so that Tab goes on from
// the search box to the cart and its Charge in a few steps, however many products are shown.
// Where the cart's bar stands over the foot of a short window, the box being typed into and the
// first row of what it finds are brought up above the bar.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { Search } from "lucide-react";
import { Input, cn } from "../../components/ui";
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
  /** The cart's bar, where it stands over the foot of the window. */
  bar: RefObject<HTMLElement>;
  /** How many of each product the cart holds, by product id: shown on its tile. */
  inCart: ReadonlyMap<number, number>;
  onAdd: (p: Product) => void;
  onTemplate: (items: TemplateItem[]) => void;
}

/** What is said, politely, when a product goes into the cart. */
export function addedText(name: string, count: number): string {
  return `Added ${name} · ${count} in cart`;
}

/**
 * Brings the search box to the top of its scrolling area when the first row of what it finds (or
 * the box itself) lies under the bar, so that both stand above the bar while the box is in use.
 */
export function keepAboveBar(box: HTMLElement | null, firstTile: Element | null, bar: HTMLElement | null): void {
  if (!box || !bar || document.activeElement !== box) return;
  // A bar that isn't shown (the cart stands beside the catalogue) has no box.
  const top = bar.getBoundingClientRect();
  if (top.height === 0) return;
  const under = (firstTile ?? box).getBoundingClientRect().bottom > top.top;
  if (under) box.scrollIntoView?.({ block: "start" });
}

export function ProductPanel({ searchBox, bar, inCart, onAdd, onTemplate }: ProductPanelProps) {
  const money = useMoney();
  const [search, setSearch] = useState("");
  // Where the cart stands out of sight, under the tiles, the tile's count and this line say that a
  // product was added (the count makes each add of one product a new line to read out).
  const [said, setSaid] = useState("");
  const add = (p: Product) => {
    onAdd(p);
    setSaid(addedText(p.name, (inCart.get(p.id) ?? 0) + 1));
  };
  const settled = useSettledText(search, POS_SEARCH_PAUSE_MS);
  const tiles = useLoad<Product[]>(
    () => (settled === undefined ? Promise.resolve([]) : api.listProducts(settled).then((r) => r.slice(0, TILES))),
    [settled],
    "silent",
  );
  const grid = useRef<HTMLDivElement>(null);
  const keepInView = () => keepAboveBar(searchBox.current, grid.current?.firstElementChild ?? null, bar.current);
  // Once what the search found is drawn, and when the bar comes with the cart's first line.
  const filled = inCart.size > 0;
  useEffect(
    () => keepAboveBar(searchBox.current, grid.current?.firstElementChild ?? null, bar.current),
    [tiles.data, filled, searchBox, bar],
  );

  // The tile that takes the Tab stop: the one last focused, the first after a new search.
  const [current, setCurrent] = useState(0);
  const shown = tiles.data ?? [];
  const stop = Math.min(current, Math.max(shown.length - 1, 0));
  useEffect(() => setCurrent(0), [tiles.data]);
  const onTileKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const buttons = Array.from(grid.current?.querySelectorAll<HTMLButtonElement>(":scope > button") ?? []);
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    // A row holds the tiles level with the first one.
    const columns = Math.max(buttons.filter((b) => b.offsetTop === buttons[0].offsetTop).length, 1);
    const moves: Record<string, number> = {
      ArrowRight: at + 1,
      ArrowLeft: at - 1,
      ArrowDown: at + columns,
      ArrowUp: at - columns,
      Home: 0,
      End: buttons.length - 1,
    };
    if (!(e.key in moves)) return;
    e.preventDefault();
    const next = Math.min(Math.max(moves[e.key], 0), buttons.length - 1);
    setCurrent(next);
    buttons[next].focus();
  };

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
      add(picked.product);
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
            className="scroll-mt-4 pl-10"
            value={search}
            onFocus={keepInView}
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
      <div
        ref={grid}
        role="toolbar"
        aria-label="Products"
        onKeyDown={onTileKey}
        className="grid grid-cols-[repeat(auto-fill,minmax(min(9rem,100%),1fr))] gap-2"
      >
        {shown.map((p, i) => (
          <button
            key={p.id}
            type="button"
            title={p.name}
            tabIndex={i === stop ? 0 : -1}
            onFocus={() => setCurrent(i)}
            onClick={() => add(p)}
            className={cn(
              "relative flex min-h-20 flex-col justify-between gap-1 rounded-lg border bg-surface p-3 text-left shadow-sm transition-colors hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-60 disabled:hover:bg-surface",
              inCart.has(p.id) ? "border-primary" : "border-border",
            )}
          >
            {inCart.has(p.id) ? (
              <span className="absolute -top-2 -right-2 min-w-6 rounded-full bg-primary px-1.5 text-center text-xs font-semibold leading-6 text-primary-foreground tabular-nums shadow-sm">
                {inCart.get(p.id)}
                <span className="sr-only"> in cart</span>
              </span>
            ) : null}
            <span className="line-clamp-2 font-medium [overflow-wrap:anywhere]">{p.name}</span>
            <span className="text-sm tabular-nums text-muted-foreground [overflow-wrap:anywhere]">{money(p.price)}</span>
          </button>
        ))}
      </div>
      <p role="status" className="sr-only">
        {said}
      </p>
    </>
  );
}

// The search field of the top bar: pages of the program found locally at once, records found by
// the core's `search` after a short pause, both cut down to what the signed-in employee may use.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router-dom";
import {
  type LucideIcon,
  Calendar,
  CornerDownLeft,
  FileText,
  Package,
  ReceiptText,
  Search,
  User,
  Wrench,
} from "lucide-react";
import { useApp } from "./appContext";
import { api } from "../lib/api";
import { canArea } from "../lib/access";
import type { SearchHit } from "../lib/records";
import { mayOpen, searchPages } from "./routes";

export interface SearchEntry {
  kind: string;
  label: string;
  sublabel?: string | null;
  route: string;
}

type Who = Parameters<typeof canArea>[0];

export const searchGroups: { kind: string; heading: string; icon: LucideIcon }[] = [
  { kind: "page", heading: "Go to", icon: CornerDownLeft },
  { kind: "customer", heading: "Customers", icon: User },
  { kind: "repair", heading: "Repairs", icon: Wrench },
  { kind: "product", heading: "Inventory", icon: Package },
  { kind: "quote", heading: "Quotes", icon: FileText },
  { kind: "invoice", heading: "Invoices", icon: ReceiptText },
  { kind: "appointment", heading: "Appointments", icon: Calendar },
];

const MAX_PAGES = 6;
const SEARCH_DELAY_MS = 140;

/** The pages whose label or keywords contain the trimmed, lower-cased text, at most six. */
export function paletteMatches(text: string, user: Who): SearchEntry[] {
  const q = text.trim().toLowerCase();
  if (!q) return [];
  return searchPages
    .filter((p) => mayOpen(user, p) && `${p.label} ${p.keywords}`.toLowerCase().includes(q))
    .slice(0, MAX_PAGES)
    .map((p) => ({ kind: "page", label: p.label, route: p.route }));
}

function groupIndex(kind: string): number {
  // A kind outside the table sorts before "page".
  return searchGroups.findIndex((g) => g.kind === kind);
}

/** Pages, then the hits the employee may open, grouped in display order (stable within a group). */
export function combineEntries(pages: SearchEntry[], hits: SearchHit[], user: Who): SearchEntry[] {
  const allowed: SearchEntry[] = hits
    .filter((h) => canArea(user, h.area))
    .map((h) => ({ kind: h.kind, label: h.label, sublabel: h.sublabel, route: h.route }));
  return [...pages, ...allowed]
    .map((e, i) => ({ e, i }))
    .sort((a, b) => groupIndex(a.e.kind) - groupIndex(b.e.kind) || a.i - b.i)
    .map((x) => x.e);
}

/** The highlight after an arrow key, kept within the rows. */
export function moveHighlight(current: number, key: "ArrowDown" | "ArrowUp", rows: number): number {
  if (key === "ArrowDown") return rows === 0 ? 0 : Math.min(current + 1, rows - 1);
  return Math.max(current - 1, 0);
}

export function GlobalSearch() {
  const { currentUser } = useApp();
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const rootRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Each request gets a number; an answer for a text that has since changed is dropped.
  const requestSeq = useRef(0);

  useEffect(() => {
    clearTimeout(timer.current);
    const seq = ++requestSeq.current;
    if (!text.trim()) {
      setHits([]);
      return;
    }
    timer.current = setTimeout(() => {
      api.search(text, null).then(
        (res: SearchHit[]) => {
          if (seq === requestSeq.current) setHits(Array.isArray(res) ? res : []);
        },
        () => {
          if (seq === requestSeq.current) setHits([]);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer.current);
  }, [text]);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  const entries = useMemo(
    () => combineEntries(paletteMatches(text, currentUser), hits, currentUser),
    [text, hits, currentUser],
  );

  const choose = (entry: SearchEntry) => {
    navigate(entry.route);
    setOpen(false);
    setText("");
    setHighlight(0);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => moveHighlight(h, e.key as "ArrowDown" | "ArrowUp", entries.length));
    } else if (e.key === "Enter") {
      const entry = entries[highlight];
      if (entry) {
        e.preventDefault();
        choose(entry);
      }
    } else if (e.key === "Escape") {
      setOpen(false);
    }
  };

  const trimmed = text.trim();
  const showList = open && trimmed !== "";

  return (
    <div ref={rootRef} className="relative w-full max-w-[28rem] flex-1">
      <Search
        className="pointer-events-none absolute top-1/2 left-3 size-5 -translate-y-1/2 text-muted-foreground"
        aria-hidden
      />
      <input
        type="text"
        role="combobox"
        aria-label="Search"
        aria-expanded={showList}
        aria-controls={showList ? "global-search-list" : undefined}
        aria-autocomplete="list"
        aria-activedescendant={showList && entries[highlight] ? `global-search-${highlight}` : undefined}
        placeholder="Search customers, repairs, products, settings…"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setHighlight(0);
          setOpen(true);
        }}
        onFocus={() => setOpen(true)}
        onKeyDown={onKeyDown}
        className="h-10 w-full rounded-md border border-border bg-surface pr-3 pl-10 text-base text-foreground outline-none placeholder:text-muted-foreground focus:border-primary focus:ring-3 focus:ring-primary/15"
      />
      {showList && (
        <div
          id="global-search-list"
          role="listbox"
          aria-label="Search results"
          className="absolute top-12 right-0 left-0 z-40 min-w-64 window-cap-70 overflow-y-auto rounded-lg border border-border bg-surface p-1.5 shadow-lg"
        >
          {entries.length === 0 ? (
            <p className="px-3 py-4 text-center text-sm text-muted-foreground">
              No matches for “{trimmed}”.
            </p>
          ) : (
            entries.map((entry, i) => {
              const group = searchGroups.find((g) => g.kind === entry.kind);
              const Icon = group?.icon ?? CornerDownLeft;
              const newGroup = i === 0 || entries[i - 1].kind !== entry.kind;
              return (
                <div key={`${entry.kind}:${entry.route}:${entry.label}:${i}`}>
                  {newGroup && (
                    <div className="px-3 pt-2 pb-1 text-xs font-semibold tracking-wider text-muted-foreground uppercase">
                      {group?.heading ?? entry.kind}
                    </div>
                  )}
                  <div
                    id={`global-search-${i}`}
                    role="option"
                    aria-selected={i === highlight}
                    onMouseEnter={() => setHighlight(i)}
                    onClick={() => choose(entry)}
                    className={
                      "flex cursor-pointer items-center gap-3 rounded-md px-3 py-2 " +
                      (i === highlight ? "bg-primary/10" : "hover:bg-surface-muted")
                    }
                  >
                    <Icon className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                    <div className="min-w-0 flex-1">
                      <div className="truncate text-sm font-medium">{entry.label}</div>
                      {typeof entry.sublabel === "string" && entry.sublabel !== "" && (
                        <div className="truncate text-xs text-muted-foreground">{entry.sublabel}</div>
                      )}
                    </div>
                  </div>
                </div>
              );
            })
          )}
        </div>
      )}
    </div>
  );
}

// A quantity typed into a box between − and +: the till's cart, the lines of a quote, an invoice,
// a job template or a purchase order, and the quantity a delivery brings. A quantity is whole and
// within its bounds, and is read as it was typed or refused: "2.5", "-3" or "1e6" never turn into
// another number. While the box is typed into it shows what is typed; each entry that reads as a
// quantity is handed on at once. One that doesn't is marked with the reason beside the box, which
// keeps it until it is mended, and the screen is told, so that it holds what would use the
// quantity (Save, Charge, Confirm received). An emptied box names no new quantity: left, it shows
// the quantity again.
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { Minus, Plus } from "lucide-react";
import { Button, Input, cn } from "../ui";

/** A typed quantity: digits only, as typed, within [min, max]; null for any other text. */
export function typedQty(text: string, min = 1, max = Infinity): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= min && n <= max ? n : null;
}

/** Why a typed text is no quantity; null when it reads as one or is empty. */
export function qtyRefusal(text: string, min = 1, max = Infinity): string | null {
  if (text.trim() === "" || typedQty(text, min, max) !== null) return null;
  return Number.isFinite(max) ? `Enter a whole number from ${min} to ${max}.` : `Enter a whole number of ${min} or more.`;
}

export interface QtyFieldProps {
  qty: number;
  onChange: (qty: number) => void;
  /** The least and the most the quantity may be: 1 and no limit unless given. */
  min?: number;
  max?: number;
  /** The box's accessible name. */
  label?: string;
  disabled?: boolean;
  /** Told whether what is typed is refused (true) or not (false, also when the box goes away). */
  onRefused?: (refused: boolean) => void;
}

export function QtyField({ qty, onChange, min = 1, max = Infinity, label = "Quantity", disabled = false, onRefused }: QtyFieldProps) {
  // What is typed, while it is typed (and after, while it is refused); null shows the quantity itself.
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? String(qty);
  const refusal = typed === null ? null : qtyRefusal(typed, min, max);
  const messageId = useId();

  const told = useRef(onRefused);
  told.current = onRefused;
  const refused = refusal !== null;
  useEffect(() => {
    told.current?.(refused);
  }, [refused]);
  useEffect(() => () => told.current?.(false), []);

  const step = (by: number) => {
    setTyped(null);
    const next = Math.min(max, Math.max(min, qty + by));
    if (next !== qty) onChange(next);
  };
  const stepOnArrow = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
    e.preventDefault();
    step(e.key === "ArrowUp" ? 1 : -1);
  };

  return (
    <span className="inline-flex flex-col items-start">
      <span className="inline-flex items-center gap-0.5">
        <Button variant="ghost" size="sm" aria-label="Decrease quantity" disabled={disabled} onClick={() => step(-1)}>
          <Minus className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Input
          type="text"
          inputMode="numeric"
          autoComplete="off"
          aria-label={label}
          aria-invalid={refused || undefined}
          aria-describedby={refused ? messageId : undefined}
          disabled={disabled}
          className={cn("h-9 px-1.5 text-center tabular-nums", refused && "border-danger")}
          // As wide as its digits (three at least), so a long quantity is never cut and a short one
          // leaves the room to the line's other cells.
          style={{ width: `calc(${Math.max(3, shown.length)}ch + 1.25rem)` }}
          value={shown}
          onFocus={(e) => e.target.select()}
          onKeyDown={stepOnArrow}
          onChange={(e) => {
            setTyped(e.target.value);
            const n = typedQty(e.target.value, min, max);
            if (n !== null && n !== qty) onChange(n);
          }}
          // Left empty or with a quantity, the box shows the quantity; a refused text stays, marked.
          onBlur={() => setTyped((t) => (t !== null && qtyRefusal(t, min, max) !== null ? t : null))}
        />
        <Button variant="ghost" size="sm" aria-label="Increase quantity" disabled={disabled} onClick={() => step(1)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
        </Button>
      </span>
      {refused ? (
        <span id={messageId} className="max-w-48 text-xs text-danger">
          {refusal}
        </span>
      ) : null}
    </span>
  );
}

/** The quantity boxes of a screen whose typed text is refused: `any` while one is. */
export interface RefusedQtys {
  any: boolean;
  /** The `onRefused` of the box of one line, the same function for as long as the screen lives. */
  report: (key: string | number) => (refused: boolean) => void;
}

export function useRefusedQtys(): RefusedQtys {
  const [refused, setRefused] = useState<ReadonlySet<string | number>>(() => new Set());
  const reporters = useRef(new Map<string | number, (refused: boolean) => void>());
  const report = useCallback((key: string | number) => {
    let f = reporters.current.get(key);
    if (!f) {
      f = (is: boolean) =>
        setRefused((s) => {
          if (s.has(key) === is) return s;
          const next = new Set(s);
          if (is) next.add(key);
          else next.delete(key);
          return next;
        });
      reporters.current.set(key, f);
    }
    return f;
  }, []);
  return { any: refused.size > 0, report };
}

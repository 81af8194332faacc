// A line's quantity as the till's cart takes it: typed into a number box between − and +, whole
// and at least 1. While the box is being typed into it shows what is typed; each entry that reads
// as a quantity is handed on at once, and one that doesn't (an emptied box, 0) leaves the quantity
// as it was, which the box shows again when it loses the focus.
import { useState } from "react";
import { Minus, Plus } from "lucide-react";
import { Button, Input } from "../ui";

/** A typed quantity: whole (halves up) and at least 1; null for a text that names none. */
export function typedQty(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n) || n < 1) return null;
  return Math.round(n);
}

export interface QtyFieldProps {
  qty: number;
  onChange: (qty: number) => void;
  disabled?: boolean;
}

export function QtyField({ qty, onChange, disabled = false }: QtyFieldProps) {
  // What is typed, while the box has the focus; null shows the quantity itself.
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? String(qty);
  return (
    <span className="inline-flex items-center gap-0.5">
      <Button variant="ghost" size="sm" aria-label="Decrease quantity" disabled={disabled} onClick={() => onChange(Math.max(1, qty - 1))}>
        <Minus className="h-4 w-4" aria-hidden="true" />
      </Button>
      <Input
        type="number"
        inputMode="numeric"
        min={1}
        step={1}
        aria-label="Quantity"
        disabled={disabled}
        className="h-9 px-1.5 text-center tabular-nums"
        // As wide as its digits (three at least), so a long quantity is never cut and a short one
        // leaves the room to the line's other cells.
        style={{ width: `calc(${Math.max(3, shown.length)}ch + 1.25rem)` }}
        value={shown}
        onFocus={(e) => e.target.select()}
        onChange={(e) => {
          setTyped(e.target.value);
          const n = typedQty(e.target.value);
          if (n !== null && n !== qty) onChange(n);
        }}
        onBlur={() => setTyped(null)}
      />
      <Button variant="ghost" size="sm" aria-label="Increase quantity" disabled={disabled} onClick={() => onChange(qty + 1)}>
        <Plus className="h-4 w-4" aria-hidden="true" />
      </Button>
    </span>
  );
}

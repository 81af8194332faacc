// One line of the cart: what it is, its price and total, a stock warning when it asks for more
// than there is, and its quantity and remove controls (off while the cart is bound to a payment).
import { memo } from "react";
import { Minus, Plus, Trash2 } from "lucide-react";
import { Button, Input } from "../../components/ui";
import { useMoney } from "../../lib/useMoney";
import { stockWarning, type CartLine } from "./cart";

interface CartRowProps {
  line: CartLine;
  locked: boolean;
  onQty: (key: string, qty: number) => void;
  onRemove: (key: string) => void;
}

export const CartRow = memo(function CartRow({ line: l, locked, onQty, onRemove }: CartRowProps) {
  const money = useMoney();
  const warning = stockWarning(l);
  return (
    <li className="py-2.5">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="break-words font-medium">{l.description}</div>
          <div className="text-sm text-muted-foreground">{money(l.unit_price)} each</div>
        </div>
        <div className="text-right">
          <div className="font-medium tabular-nums">{money(l.qty * l.unit_price)}</div>
          {warning ? <div className="text-xs text-warning">{warning}</div> : null}
        </div>
      </div>
      <div className="mt-1.5 flex items-center gap-1">
        <Button variant="ghost" size="sm" aria-label="Decrease quantity" disabled={locked} onClick={() => onQty(l.key, l.qty - 1)}>
          <Minus className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Input
          type="number"
          min={1}
          aria-label="Quantity"
          disabled={locked}
          className="h-9 w-16 px-2 text-center"
          value={l.qty}
          onFocus={(e) => e.target.select()}
          onChange={(e) => onQty(l.key, e.target.value === "" ? Number.NaN : Number(e.target.value))}
        />
        <Button variant="ghost" size="sm" aria-label="Increase quantity" disabled={locked} onClick={() => onQty(l.key, l.qty + 1)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Button variant="ghost" size="sm" aria-label="Remove" className="ml-auto" disabled={locked} onClick={() => onRemove(l.key)}>
          <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
        </Button>
      </div>
    </li>
  );
});

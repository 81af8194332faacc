// One line of the cart: what it is, its price and total, a stock warning when it asks for more
// than there is, and its quantity and remove controls (off while the cart is bound to a payment).
import { memo } from "react";
import { Trash2 } from "lucide-react";
import { Button } from "../../components/ui";
import { QtyField } from "../../components/lines/QtyField";
import { useMoney } from "../../lib/useMoney";
import { stockWarning, type CartLine } from "./cart";

interface CartRowProps {
  line: CartLine;
  locked: boolean;
  onQty: (key: string, qty: number) => void;
  onQtyRefused: (key: string) => (refused: boolean) => void;
  onRemove: (key: string) => void;
}

export const CartRow = memo(function CartRow({ line: l, locked, onQty, onQtyRefused, onRemove }: CartRowProps) {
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
      <div className="mt-1.5 flex items-start gap-1">
        <QtyField qty={l.qty} disabled={locked} onChange={(qty) => onQty(l.key, qty)} onRefused={onQtyRefused(l.key)} />
        <Button variant="ghost" size="sm" aria-label="Remove" className="ml-auto" disabled={locked} onClick={() => onRemove(l.key)}>
          <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
        </Button>
      </div>
    </li>
  );
});

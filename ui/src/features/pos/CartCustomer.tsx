// The head of the cart: the sale's customer (added from the picker, or taken off, unless the cart
// is bound to a payment) and, for a repair charged at the till, that the sale is linked to it.
import { Link2, UserPlus, X } from "lucide-react";
import { Button } from "../../components/ui";
import type { SaleCustomer } from "./useSaleDraft";

export interface CartCustomerProps {
  customer: SaleCustomer | null;
  locked: boolean;
  linked: boolean;
  onAdd: () => void;
  onRemove: () => void;
}

export function CartCustomer({ customer, locked, linked, onAdd, onRemove }: CartCustomerProps) {
  return (
    <div className="flex items-center justify-between gap-2 border-b border-border px-4 py-3">
      <div className="min-w-0">
        {customer ? (
          <span className="flex items-center gap-1">
            <span className="truncate font-medium">{customer.name}</span>
            <Button variant="ghost" size="sm" aria-label="Remove customer" disabled={locked} onClick={onRemove}>
              <X className="h-4 w-4" aria-hidden="true" />
            </Button>
          </span>
        ) : (
          <Button variant="secondary" size="sm" disabled={locked} onClick={onAdd}>
            <UserPlus className="h-4 w-4" aria-hidden="true" />
            Add customer
          </Button>
        )}
        {linked ? (
          <span className="mt-1 flex items-center gap-1 text-xs text-muted-foreground">
            <Link2 className="h-3.5 w-3.5" aria-hidden="true" />
            Linked to repair
          </span>
        ) : null}
      </div>
    </div>
  );
}

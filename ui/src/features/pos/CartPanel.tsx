// The cart: the sale's customer, its lines, its figures and the charge. It stays in view beside
// the catalogue where the room is wide, and comes under it where the room is narrow.
import { ShoppingCart } from "lucide-react";
import { Card } from "../../components/ui";
import { CartCustomer } from "./CartCustomer";
import { CartRow } from "./CartRow";
import { CartTotals } from "./CartTotals";
import { SaleActions } from "./SaleActions";
import type { Charge } from "./useCharge";
import type { SaleDraft } from "./useSaleDraft";

export interface CartPanelProps {
  draft: SaleDraft;
  charge: Charge;
  onPickCustomer: () => void;
}

export function CartPanel({ draft, charge, onPickCustomer }: CartPanelProps) {
  const { lines } = draft;
  return (
    // Its lines scroll; the customer, the totals and Charge do not.
    <Card className="flex min-h-0 flex-col self-start lg:sticky lg:top-0 lg:max-h-[calc(100cqh-10.5rem)]">
      <CartCustomer
        customer={draft.customer}
        linked={draft.ticketId !== null}
        onAdd={onPickCustomer}
        onRemove={draft.removeCustomer}
      />
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-2">
        {lines.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-10 text-center text-muted-foreground">
            <ShoppingCart className="h-8 w-8" aria-hidden="true" />
            Add items to start a sale
          </div>
        ) : (
          <ul className="divide-y divide-border" aria-label="Cart">
            {lines.map((l) => (
              <CartRow key={l.key} line={l} onQty={draft.setQty} onRemove={draft.removeLine} />
            ))}
          </ul>
        )}
      </div>
      <CartTotals draft={draft} cardPaid={charge.cardPaid} />
      <SaleActions total={draft.figures.total} disabled={lines.length === 0 || charge.busy} onCharge={charge.openPayment} />
    </Card>
  );
}

// The cart: the sale's customer, its lines, its figures and the charge. It stays in view beside
// the catalogue where the room is wide, and comes under it where the room is narrow; there a bar
// with its count of lines, its total and Charge stays at the foot of the window instead.
import { ShoppingCart } from "lucide-react";
import { Button, Card } from "../../components/ui";
import { useMoney } from "../../lib/useMoney";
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
      <div className="max-lg:hidden">
        <SaleActions total={draft.figures.total} disabled={chargeOff(draft, charge)} onCharge={charge.openPayment} />
      </div>
    </Card>
  );
}

const chargeOff = (draft: SaleDraft, charge: Charge) => draft.lines.length === 0 || charge.busy;

/** The cart's size as the bar says it. */
export function linesText(count: number): string {
  return count === 0 ? "Cart empty" : count === 1 ? "1 line" : `${count} lines`;
}

/** Where the cart stands under the catalogue: its count of lines, its total and Charge, kept in view. */
export function CartBar({ draft, charge }: Pick<CartPanelProps, "draft" | "charge">) {
  const money = useMoney();
  const total = draft.figures.total;
  return (
    // It stands on the window's lower edge, over the main area's bottom padding, which it fills;
    // it keeps to the page's width, so that the page never runs out of its box sideways.
    <div className="sticky -bottom-6 z-10 -mb-6 mt-4 bg-background pb-6 max-md:-bottom-4 max-md:-mb-4 max-md:pb-4 lg:hidden">
      <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 rounded-lg border border-border bg-surface px-4 py-3 shadow-lg">
        <div className="flex min-w-0 flex-wrap items-baseline gap-x-3">
          <span className="text-muted-foreground">{linesText(draft.lines.length)}</span>
          <span className="text-lg font-semibold tabular-nums [overflow-wrap:anywhere]">{money(total)}</span>
        </div>
        <Button size="lg" className="max-sm:w-full" disabled={chargeOff(draft, charge)} onClick={charge.openPayment}>
          Charge {money(total)}
        </Button>
      </div>
    </div>
  );
}

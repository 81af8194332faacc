// The cart: the sale's customer, its lines, its figures and the charge. It stays in view beside
// the catalogue where the room is wide, and comes under it where the room is narrow; there a bar
// with its count of lines, its total and Charge stays at the foot of the window instead, once the
// cart holds a line. While card money is held for the cart, nothing in it changes and its button
// completes the sale that money paid for.
import type { Ref } from "react";
import { ShoppingCart } from "lucide-react";
import { Button, Card } from "../../components/ui";
import { useMoney } from "../../lib/useMoney";
import { CartCustomer } from "./CartCustomer";
import { CartRow } from "./CartRow";
import { CartTotals } from "./CartTotals";
import { SaleActions, chargeText } from "./SaleActions";
import type { Charge } from "./useCharge";
import type { SaleDraft } from "./useSaleDraft";

export interface CartPanelProps {
  draft: SaleDraft;
  charge: Charge;
  onPickCustomer: () => void;
}

export function CartPanel({ draft, charge, onPickCustomer }: CartPanelProps) {
  const { lines } = draft;
  const locked = charge.held !== null;
  return (
    // Its lines scroll; the customer, the totals and Charge do not.
    <Card className="flex min-h-0 flex-col self-start lg:sticky lg:top-0 lg:max-h-[calc(100cqh-10.5rem)]">
      <CartCustomer
        customer={draft.customer}
        locked={locked}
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
              <CartRow
                key={l.key}
                line={l}
                locked={locked}
                onQty={draft.setQty}
                onQtyRefused={draft.reportQty}
                onRemove={draft.removeLine}
              />
            ))}
          </ul>
        )}
      </div>
      <CartTotals draft={draft} locked={locked} cardPaid={charge.cardPaid} />
      <div className="max-lg:hidden">
        <SaleActions
          total={draft.figures.total}
          held={locked}
          disabled={chargeOff(draft, charge)}
          onCharge={charge.openPayment}
        />
      </div>
    </Card>
  );
}

// A quantity typed that is no whole number holds the charge until it is mended.
const chargeOff = (draft: SaleDraft, charge: Charge) => draft.lines.length === 0 || draft.qtyRefused || charge.busy;

/** The cart's size as the bar says it. */
export function linesText(count: number): string {
  return count === 0 ? "Cart empty" : count === 1 ? "1 line" : `${count} lines`;
}

/** Where the cart stands under the catalogue: its count of lines and Charge with its total, kept in view. */
export function CartBar({ draft, charge, bar }: Pick<CartPanelProps, "draft" | "charge"> & { bar: Ref<HTMLDivElement> }) {
  const money = useMoney();
  if (draft.lines.length === 0) return null;
  return (
    // It stands on the window's lower edge, over the main area's bottom padding, which it fills;
    // it keeps to the page's width, so that the page never runs out of its box sideways. One row
    // for as long as the room holds it, so that a short window keeps room for what is above it.
    <div
      ref={bar}
      data-cart-bar
      className="sticky -bottom-6 z-10 -mb-6 mt-4 bg-background pb-6 max-md:-bottom-4 max-md:-mb-4 max-md:pb-4 lg:hidden"
    >
      <div className="flex flex-wrap items-center justify-between gap-x-3 gap-y-1 rounded-lg border border-border bg-surface px-3 py-2 shadow-lg">
        <span className="text-muted-foreground">{linesText(draft.lines.length)}</span>
        <Button className="min-w-0 [overflow-wrap:anywhere]" disabled={chargeOff(draft, charge)} onClick={charge.openPayment}>
          {chargeText(charge.held !== null, money(draft.figures.total))}
        </Button>
      </div>
    </div>
  );
}

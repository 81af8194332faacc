// The till: the catalogue and custom lines on one side, the cart on the other (under it where the
// room is narrow, with the cart's bar kept in view), and the dialogs of a charge: the tenders, the
// card collection, the customer. Card money held for a cart whose sale was refused binds it: the
// till says so above everything, and offers to complete that sale or, after asking, to let it go.
// A checkout that waits for the customer binds it too, until charging the cart shows it again.
import { useEffect, useMemo, useRef, useState } from "react";
import { TriangleAlert } from "lucide-react";
import { useMoney } from "../../lib/useMoney";
import { TILL_REFERENCE } from "../../lib/useCheckout";
import { Button, PageHeader } from "../../components/ui";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { CardPaymentModal } from "./CardPaymentModal";
import { CartBar, CartPanel } from "./CartPanel";
import { CustomItemCard } from "./CustomItemCard";
import { useHeldPayment } from "./heldPayment";
import { ProductPanel } from "./ProductPanel";
import { TakePaymentModal } from "./TakePaymentModal";
import { useCharge } from "./useCharge";
import { useSaleDraft } from "./useSaleDraft";

/** Why the cart can't change while card money is held for it. */
export const HELD_CART = "The cart can't change while this card payment is held for it: complete the sale to record it.";
/** Why the cart can't change while a checkout waits for it. */
export const WAITING_CART =
  "The cart can't change while the customer may still pay: charge the sale to see the payment again, or to cancel it.";

export function POS() {
  const heldPayment = useHeldPayment();
  const draft = useSaleDraft(heldPayment.held?.cart ?? null);
  const charge = useCharge(draft, heldPayment);
  const money = useMoney();
  const [picking, setPicking] = useState(false);
  const searchBox = useRef<HTMLInputElement>(null);
  const notice = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const { customer, lines } = draft;
  const held = charge.held;
  const inCart = useMemo(() => {
    const counts = new Map<number, number>();
    for (const l of lines) if (l.product_id !== null) counts.set(l.product_id, (counts.get(l.product_id) ?? 0) + l.qty);
    return counts;
  }, [lines]);
  // A till opened on a held payment starts at what it says, the search box being off; once the
  // payment is let go, the search box has the focus again. A checkout started from the card dialog
  // leaves the focus in the dialog.
  const isHeld = held !== null;
  const wasHeld = useRef(false);
  const inDialog = useRef(false);
  inDialog.current = charge.collecting !== null;
  useEffect(() => {
    if (isHeld && !inDialog.current) notice.current?.focus();
    else if (!isHeld && wasHeld.current) searchBox.current?.focus();
    wasHeld.current = isHeld;
  }, [isHeld]);

  return (
    // Below the wide layout, whatever takes the focus scrolls clear of the cart's bar.
    <div className="max-lg:[&_:is(a,button,input,select,textarea)]:scroll-mb-24">
      <PageHeader title="Point of Sale" />
      {held?.message || held?.waiting ? (
        <div
          ref={notice}
          tabIndex={-1}
          role="group"
          aria-label={held.waiting ? "Card payment waiting" : "Card payment held"}
          className="mb-5 flex flex-wrap items-center justify-between gap-3 rounded-lg border border-warning bg-surface p-4 shadow-sm outline-none focus-visible:outline-2 focus-visible:outline-ring"
        >
          <div className="flex min-w-0 flex-1 basis-64 items-start gap-3">
            <TriangleAlert className="mt-0.5 h-5 w-5 shrink-0 text-warning" aria-hidden="true" />
            <div className="min-w-0 [overflow-wrap:anywhere]">
              <p className="font-medium">{held.waiting ? `A card payment of ${money(held.amount)} is waiting for this cart.` : held.message}</p>
              <p className="mt-1 text-sm text-muted-foreground">{held.waiting ? WAITING_CART : HELD_CART}</p>
            </div>
          </div>
          {held.waiting ? (
            <Button variant="secondary" disabled={charge.stopping} onClick={() => void charge.stopWaiting()}>
              {charge.stopping ? "Canceling the payment…" : "Cancel payment…"}
            </Button>
          ) : (
            <Button variant="secondary" onClick={() => void charge.release()}>
              Release payment…
            </Button>
          )}
        </div>
      ) : null}
      <div className="grid gap-5 lg:grid-cols-[minmax(0,1fr)_24rem]">
        <fieldset disabled={held !== null} className="m-0 min-w-0 border-0 p-0">
          <legend className="sr-only">Products and custom items</legend>
          <div className="flex flex-col gap-4">
            <ProductPanel searchBox={searchBox} bar={bar} inCart={inCart} onAdd={draft.addProduct} onTemplate={draft.addTemplate} />
            <CustomItemCard onAdd={draft.addCustom} />
          </div>
        </fieldset>
        <CartPanel draft={draft} charge={charge} onPickCustomer={() => setPicking(true)} />
      </div>
      <CartBar draft={draft} charge={charge} bar={bar} />

      <TakePaymentModal
        open={charge.paying}
        total={draft.figures.total}
        busy={charge.busy}
        error={charge.error}
        held={held}
        onCancel={charge.closePayment}
        onConfirm={charge.confirm}
      />
      <CardPaymentModal
        open={charge.collecting !== null}
        amount={charge.collecting?.amount ?? 0}
        description="Point of sale"
        reference={TILL_REFERENCE}
        customerPhone={customer?.phone || null}
        customerEmail={customer?.email || null}
        session={charge.resuming}
        onSession={charge.checkoutStarted}
        onEnded={charge.checkoutEnded}
        onPaidMeanwhile={charge.paidMeanwhile}
        onClose={() => {
          charge.endCollection();
          (held ? notice : searchBox).current?.focus();
        }}
        onPaid={charge.cardCollected}
      />
      <CustomerPickerModal
        open={picking}
        onClose={() => setPicking(false)}
        onPick={(id) => {
          setPicking(false);
          draft.pickCustomer(id);
        }}
      />
    </div>
  );
}

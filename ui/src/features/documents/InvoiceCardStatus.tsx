// What an invoice's card payments say beside its figures: a checkout that waits for the customer
// (charging the card shows it again), card money taken that the invoice doesn't record yet, and
// money a card service took beyond the balance, to be refunded there. On opening, a kept checkout
// is asked about once: one paid meanwhile is recorded, one that ended is let go.
import { useEffect, useRef } from "react";
import { TriangleAlert } from "lucide-react";
import { Button } from "../../components/ui";
import { api } from "../../lib/api";
import { cancelWaiting } from "../pos/CardPaymentModal";
import type { DocumentDetail } from "../../lib/records";
import type { Checkout } from "../../lib/useCheckout";
import { useMoney } from "../../lib/useMoney";

/** The line of an invoice whose card payment waits for the customer. */
export const waitingLine = (amount: string) => `A card payment of ${amount} is waiting for this invoice.`;
/** The line of an invoice paid beyond its balance. */
export const overpaidLine = (amount: string) => `Overpaid ${amount}: refund the difference in your card service.`;

/**
 * After the invoice's paid card payments were recorded: nothing is left unrecorded, and a kept
 * checkout that waited is let go once the card service says it was paid (now recorded) or ended.
 */
export async function settleAfterReconcile(checkout: Checkout) {
  const s = checkout.state;
  if (!s) return;
  if (s.kind !== "waiting") {
    checkout.set(null);
    return;
  }
  try {
    if ((await api.checkPayment(s.link.session_id)) !== "pending") checkout.set(null);
  } catch {
    // Unanswered: it stays waiting.
  }
}

export function InvoiceCardStatus({
  doc,
  checkout,
  reload,
}: {
  doc: DocumentDetail;
  checkout: Checkout;
  reload: () => Promise<void>;
}) {
  const money = useMoney();
  const state = checkout.state;
  const asked = useRef(false);
  const { set } = checkout;

  useEffect(() => {
    if (asked.current || state?.kind !== "waiting") return;
    asked.current = true;
    const session = state.link.session_id;
    api.checkPayment(session).then(
      async (status) => {
        if (status === "canceled") set(null);
        else if (status === "paid") {
          try {
            await api.reconcileDocumentPayments(doc.id);
            set(null);
          } finally {
            await reload();
          }
        }
      },
      // Unanswered: it stays waiting, and charging the card asks again.
      () => undefined,
    );
  }, [state, doc.id, set, reload]);

  /** Cancels the waiting checkout (or, with the service silent, stops waiting for it). */
  const cancel = async () => {
    if (state?.kind !== "waiting") return;
    const outcome = await cancelWaiting(state.link.session_id, money(state.amount));
    if (outcome === "canceled" || outcome === "stopped") set(null);
    else if (outcome === "paid") {
      try {
        await api.reconcileDocumentPayments(doc.id);
        set(null);
      } finally {
        await reload();
      }
    }
  };

  const overpaid = doc.kind === "invoice" && doc.balance < 0 ? -doc.balance : 0;
  if (!state && overpaid === 0) return null;
  return (
    <div className="flex flex-col gap-2 text-sm" data-selectable>
      {state?.kind === "waiting" ? (
        <div className="flex flex-wrap items-start gap-2">
          <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
          <p role="status" className="min-w-0 flex-1 basis-40">
            <span>{waitingLine(money(state.amount))}</span>{" "}
            <span className="text-muted-foreground">Charge card shows it again.</span>
          </p>
          <Button variant="ghost" size="sm" className="-my-1 ml-auto shrink-0" onClick={() => void cancel()}>
            Cancel payment…
          </Button>
        </div>
      ) : null}
      {state?.kind === "paid-unrecorded" ? (
        <p role="alert" className="flex items-start gap-2">
          <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
          <span>
            {`The card was charged ${money(state.amount)}, but the invoice doesn't record it yet: ${state.reason}`}{" "}
            <span className="text-muted-foreground">Check for payment records it.</span>
          </span>
        </p>
      ) : null}
      {state?.kind === "refused" ? (
        <p role="alert" className="text-danger">
          {state.reason}
        </p>
      ) : null}
      {overpaid > 0 ? (
        <p role="status" className="flex items-start gap-2 font-medium">
          <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
          <span>{overpaidLine(money(overpaid))}</span>
        </p>
      ) : null}
    </div>
  );
}

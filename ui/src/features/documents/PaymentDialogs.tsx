// The payment dialogs of an invoice: a payment recorded by hand, and a card charged through the
// card service, after which the invoice's card payments are picked up. The invoice is read again
// after either.
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import type { DocumentDetail } from "../../lib/records";
import { invoiceReference, type Checkout } from "../../lib/useCheckout";
import { errorText } from "../../lib/useLoad";
import { CardPaymentModal } from "../pos/CardPaymentModal";
import { RecordPaymentModal } from "./RecordPaymentModal";

export type PaymentDialog = "payment" | "card";

export function PaymentDialogs({
  doc,
  open,
  onClose,
  reload,
  checkout,
}: {
  doc: DocumentDetail;
  /** The invoice's card checkout: a waiting one is shown again instead of starting another. */
  checkout: Checkout;
  /** The dialog shown, if any. */
  open: PaymentDialog | null;
  onClose: () => void;
  reload: () => Promise<void>;
}) {
  const symbol = useApp().settings.currency_symbol;
  return (
    <>
      <RecordPaymentModal
        open={open === "payment"}
        balance={doc.balance}
        symbol={symbol}
        onClose={onClose}
        onConfirm={async (method, amount) => {
          try {
            await api.recordDocumentPayment(doc.id, method, amount);
            onClose();
            await reload();
          } catch (err) {
            toast.error(errorText(err));
          }
        }}
      />
      {open === "card" && (
        <CardPaymentModal
          open
          amount={checkout.state?.kind === "waiting" ? checkout.state.amount : doc.balance}
          description={`Invoice #${doc.number}`}
          reference={invoiceReference(doc.id)}
          customerPhone={doc.customer_phone ?? null}
          customerEmail={doc.customer_email ?? null}
          session={checkout.waiting}
          onSession={(link) => {
            // The core may answer the invoice's checkout that waits already, or one paid meanwhile.
            if (link.status !== "paid") checkout.set({ kind: "waiting", link, amount: link.amount / 100 });
          }}
          onEnded={() => checkout.set(null)}
          onRefused={(reason) => checkout.set({ kind: "refused", amount: doc.balance, reason })}
          onClose={onClose}
          onPaid={async () => {
            const paid = checkout.state;
            onClose();
            try {
              await api.reconcileDocumentPayments(doc.id);
              checkout.set(null);
            } catch (err) {
              // Paid and not recorded yet: said beside the invoice's figures until it is.
              if (paid?.kind === "waiting")
                checkout.set({ kind: "paid-unrecorded", sessionId: paid.link.session_id, amount: paid.amount, reason: errorText(err) });
              toast.error(errorText(err));
            }
            await reload();
          }}
        />
      )}
    </>
  );
}

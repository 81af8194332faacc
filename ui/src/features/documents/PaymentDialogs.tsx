// The payment dialogs of an invoice: a payment recorded by hand, and a card charged through the
// card service, after which the invoice's card payments are picked up. The invoice is read again
// after either.
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import type { DocumentDetail } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { CardPaymentModal } from "../pos/CardPaymentModal";
import { RecordPaymentModal } from "./RecordPaymentModal";

export type PaymentDialog = "payment" | "card";

export function PaymentDialogs({
  doc,
  open,
  onClose,
  reload,
}: {
  doc: DocumentDetail;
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
          amount={doc.balance}
          description={`Invoice #${doc.number}`}
          reference={`invoice:${doc.id}`}
          customerPhone={doc.customer_phone ?? null}
          customerEmail={doc.customer_email ?? null}
          onClose={onClose}
          onPaid={async () => {
            onClose();
            try {
              await api.reconcileDocumentPayments(doc.id);
            } catch (err) {
              toast.error(errorText(err));
            }
            await reload();
          }}
        />
      )}
    </>
  );
}

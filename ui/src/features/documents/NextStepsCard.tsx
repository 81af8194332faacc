// What can be done next with a stored quote or invoice: mark a draft as sent, convert a quote to an
// invoice or start a repair from it, take an invoice's payment by hand or by card, ask the card
// service for a payment made through a link, or delete it. Each runs under the page's busy flag.
import { useNavigate } from "react-router-dom";
import { CreditCard, Send } from "lucide-react";
import { useApp } from "../../app/appContext";
import { confirm } from "../../components/Confirm";
import { toast } from "../../components/Toast";
import { Button, Card, CardContent } from "../../components/ui";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import type { DocumentDetail } from "../../lib/records";
import type { Action } from "../../lib/useAction";
import { useMoney } from "../../lib/useMoney";
import { kindWord, listPath } from "./documentRules";
import type { PaymentDialog } from "./PaymentDialogs";

export function NextStepsCard({
  doc,
  cardsOn,
  action: { busy, run },
  reload,
  onPay,
  onReconciled,
}: {
  doc: DocumentDetail;
  /** Whether the shop takes card payments. */
  cardsOn: boolean;
  action: Action;
  reload: () => Promise<void>;
  /** Opens one of the payment dialogs. */
  onPay: (dialog: PaymentDialog) => void;
  /** The invoice's paid card payments were just recorded. */
  onReconciled?: () => void;
}) {
  const navigate = useNavigate();
  const { currentUser } = useApp();
  const money = useMoney();
  const isQuote = doc.kind === "quote";
  const payable = !isQuote && doc.status !== "void" && doc.balance > 0;

  const markSent = () =>
    run(async () => {
      await api.setDocumentStatus(doc.id, "sent");
      await reload();
    });

  const convert = () =>
    run(async () => {
      const invoiceId = await api.convertQuoteToInvoice(doc.id);
      navigate(`/invoices/${invoiceId}`);
    });

  const startRepair = () =>
    run(async () => {
      const ticketId = await api.documentToTicket(doc.id, currentUser?.id ?? null);
      navigate(`/tickets/${ticketId}`);
    });

  const checkPayment = () =>
    run(async () => {
      const amount = await api.reconcileDocumentPayments(doc.id);
      onReconciled?.();
      await reload();
      if (amount > 0) toast.success(`${money(amount)} card payment recorded.`);
      else toast("No new card payment yet.");
    });

  const remove = async () => {
    const ok = await confirm({
      title: `Delete this ${kindWord(doc.kind).toLowerCase()}?`,
      message: "This can't be undone.",
      confirmText: "Delete",
      danger: true,
    });
    if (!ok) return;
    await run(async () => {
      await api.deleteDocument(doc.id);
      navigate(listPath(doc.kind));
    });
  };

  return (
    <Card>
      <CardContent className="flex flex-col gap-2 pt-5">
        {doc.status === "draft" && (
          <Button variant="secondary" disabled={busy} onClick={() => void markSent()}>
            <Send className="h-4 w-4" aria-hidden="true" />
            Mark as sent
          </Button>
        )}
        {isQuote && doc.status !== "converted" && (
          <Button variant="secondary" disabled={busy} onClick={() => void convert()}>
            Convert to invoice
          </Button>
        )}
        {isQuote && doc.customer_id != null && doc.ticket_id == null && (
          <Button variant="secondary" disabled={busy} onClick={() => void startRepair()}>
            Start repair
          </Button>
        )}
        {payable && (
          <Button disabled={busy} onClick={() => onPay("payment")}>
            Record payment
          </Button>
        )}
        {payable && cardsOn && (
          <>
            <Button variant="secondary" disabled={busy} onClick={() => onPay("card")}>
              <CreditCard className="h-4 w-4" aria-hidden="true" />
              Charge card
            </Button>
            <Button variant="secondary" disabled={busy} onClick={() => void checkPayment()}>
              Check for payment
            </Button>
          </>
        )}
        {canAction(currentUser, "delete") && (
          <Button variant="ghost" className="text-danger" disabled={busy} onClick={() => void remove()}>
            Delete
          </Button>
        )}
      </CardContent>
    </Card>
  );
}

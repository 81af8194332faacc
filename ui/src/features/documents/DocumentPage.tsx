// One quote or invoice: written and changed while it is a draft, then sent, paid by hand or by
// a card link, converted to an invoice, turned into a repair, printed or deleted. The totals
// shown while editing are worked out as the core stores them, so saving keeps what was shown.
// The page reads the document and lays out its cards; the draft, the cards and the dialogs each
// keep their own work.
import { useState } from "react";
import { Link, useParams } from "react-router-dom";
import { ArrowLeft } from "lucide-react";
import { Card, CardContent, Input, PageHeader } from "../../components/ui";
import { Field } from "../../components/Field";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { NotesCard } from "../../components/lines/LineEditor";
import { useAction } from "../../lib/useAction";
import { invoiceReference, useCheckout } from "../../lib/useCheckout";
import { FIRST_DAY, LAST_DAY } from "../../lib/dates";
import { CustomerField } from "./CustomerField";
import { DocumentActionsBar } from "./DocumentActionsBar";
import { InvoiceCardStatus, settleAfterReconcile } from "./InvoiceCardStatus";
import { LinesPanel } from "./LinesPanel";
import { NextStepsCard } from "./NextStepsCard";
import { PaymentDialogs, type PaymentDialog } from "./PaymentDialogs";
import { TotalsList } from "./TotalsList";
import { kindWord, listPath } from "./documentRules";
import { useDocumentDraft } from "./useDocumentDraft";
import { useDocumentRecord } from "./useDocumentRecord";

/** "All quotes" or "All invoices": the way back to the kind's list. */
function BackLink({ path, w }: { path: string; w: string }) {
  return (
    <Link
      to={path}
      className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
    >
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      {`All ${w}s`}
    </Link>
  );
}

export function DocumentPage({ kind = "invoice" }: { kind?: string }) {
  const { id } = useParams();
  return <DocumentView key={`${kind}:${id}`} kind={kind} id={id ?? "new"} />;
}

function DocumentView({ kind, id }: { kind: string; id: string }) {
  const creating = id === "new";
  const W = kindWord(kind);
  const w = W.toLowerCase();
  const path = listPath(kind);
  const isQuote = kind === "quote";

  const { doc, unreadable, cardsOn, load } = useDocumentRecord(kind, id);
  const action = useAction();
  const draft = useDocumentDraft({ kind, creating, doc, reload: load, run: action.run });
  const [dialog, setDialog] = useState<"customer" | PaymentDialog | null>(null);
  const editable = creating || doc?.status === "draft";
  // An invoice's card checkout, kept as the till keeps its cart's (one per invoice).
  const checkout = useCheckout(invoiceReference(Number(id) || 0), "browser");
  const pay = (d: PaymentDialog) => {
    // Another tab may have started or ended the invoice's checkout since this page opened.
    if (d === "card") checkout.reread();
    setDialog(d);
  };

  if (!creating && !doc) {
    if (unreadable === null) return <div className="py-10 text-center text-muted-foreground">Loading…</div>;
    return (
      <div>
        <BackLink path={path} w={w} />
        <p className="py-10 text-center text-muted-foreground" data-selectable>
          {unreadable}
        </p>
      </div>
    );
  }

  return (
    <div>
      <BackLink path={path} w={w} />
      <PageHeader
        className="flex-wrap"
        title={creating || !doc ? `New ${w}` : `${W} #${doc.number}`}
        action={
          <DocumentActionsBar
            doc={doc}
            creating={creating}
            editable={editable}
            busy={action.busy}
            canSave={draft.canSave}
            onSave={draft.save}
          />
        }
      />
      <div className="@container">
        <div className="grid grid-cols-1 gap-5 @3xl:grid-cols-3">
          <div className="flex min-w-0 flex-col gap-5 @3xl:col-span-2">
            <LinesPanel lines={draft.lines} setLines={draft.setLines} editable={editable} qtyRefused={draft.qtyRefused} />
            <NotesCard
              editable={editable}
              value={draft.note}
              onChange={draft.setNote}
              placeholder="Notes shown on the document…"
              stored={doc?.note}
            />
          </div>
          <div className="flex min-w-0 flex-col gap-5">
            <Card>
              <CardContent className="flex flex-col gap-4 pt-5">
                <CustomerField customer={draft.customer} editable={editable} onAdd={() => setDialog("customer")} />
                <Field label={isQuote ? "Valid until" : "Due date"} error={draft.wrongDate}>
                  <Input
                    id="document-date"
                    type="date"
                    min={FIRST_DAY}
                    max={LAST_DAY}
                    disabled={!editable}
                    value={draft.date}
                    onChange={(e) => draft.setDate(e.target.value)}
                  />
                </Field>
                <TotalsList draft={draft} doc={doc} editable={editable} isQuote={isQuote} />
                {doc && !isQuote && <InvoiceCardStatus doc={doc} checkout={checkout} reload={load} />}
              </CardContent>
            </Card>
            {doc && (
              <NextStepsCard
                doc={doc}
                cardsOn={cardsOn}
                action={action}
                reload={load}
                onPay={pay}
                onReconciled={() => void settleAfterReconcile(checkout)}
              />
            )}
          </div>
        </div>
      </div>
      <CustomerPickerModal
        open={dialog === "customer"}
        onClose={() => setDialog(null)}
        onPick={(c) => {
          setDialog(null);
          void draft.customer.pick(c);
        }}
      />
      {doc && (
        <PaymentDialogs
          doc={doc}
          open={dialog === "customer" ? null : dialog}
          onClose={() => setDialog(null)}
          reload={load}
          checkout={checkout}
        />
      )}
    </div>
  );
}

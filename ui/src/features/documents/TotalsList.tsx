// The figures of a quote or invoice: while it is a draft, those of the lines being written with the
// discount entry (a fixed amount or a percentage, for those allowed to give one), with a note when
// saving would store other figures than those shown; otherwise those stored at the rate they were
// worked at, with what an invoice has been paid and its balance.
import { useApp } from "../../app/appContext";
import { Input, Select } from "../../components/ui";
import { canAction } from "../../lib/access";
import { taxLineLabel } from "../../lib/format";
import type { DocumentDetail } from "../../lib/records";
import { useMoney } from "../../lib/useMoney";
import { amountOf } from "../../components/lines/LineEditor";
import { type DiscountType } from "../../components/lines/discount";
import type { DocumentDraft } from "./useDocumentDraft";

export function TotalsList({
  draft,
  doc,
  editable,
  isQuote,
}: {
  draft: DocumentDraft;
  doc: DocumentDetail | null;
  editable: boolean;
  isQuote: boolean;
}) {
  const { settings, currentUser } = useApp();
  const money = useMoney();
  const { worked, discountType, discountText } = draft;
  const stored = doc ? { subtotal: doc.subtotal, discount: doc.discount, tax: doc.tax, total: doc.total } : worked;
  const totals = editable ? draft.shown.figures : stored;
  const rate = editable ? draft.shown.rate : doc?.tax_rate ?? null;
  const note = editable ? draft.shown.note : null;
  const mayDiscount = canAction(currentUser, "discount");

  return (
    <>
      <dl className="grid grid-cols-[1fr_auto] items-center gap-x-3 gap-y-2 border-t border-border pt-4">
        <dt>Subtotal</dt>
        <dd className="text-right tabular-nums">{money(totals.subtotal)}</dd>
        <dt>
          Discount
          {editable && discountType === "percent" && amountOf(discountText) > 0 && (
            <span className="ml-1 text-sm text-muted-foreground">{`(−${money(worked.discount)})`}</span>
          )}
        </dt>
        <dd className="text-right tabular-nums">
          {editable ? (
            <span className="flex justify-end gap-1">
              <Select
                className="w-16"
                aria-label="Discount type"
                disabled={!mayDiscount}
                value={discountType}
                onChange={(e) => draft.setDiscountType(e.target.value as DiscountType)}
              >
                <option value="fixed">{settings.currency_symbol}</option>
                <option value="percent">%</option>
              </Select>
              <Input
                className="w-24"
                type="number"
                step="0.01"
                aria-label="Discount"
                disabled={!mayDiscount}
                title={mayDiscount ? undefined : "You're not allowed to give discounts."}
                value={discountText === "0" ? "" : discountText}
                onChange={(e) => draft.setDiscountText(e.target.value)}
              />
            </span>
          ) : (
            money(doc?.discount ?? 0)
          )}
        </dd>
        <dt>{taxLineLabel(settings.tax_label, rate)}</dt>
        <dd className="text-right tabular-nums">{money(totals.tax)}</dd>
        <dt className="font-semibold">Total</dt>
        <dd className="text-right font-semibold tabular-nums">{money(totals.total)}</dd>
        {doc && !isQuote && doc.amount_paid > 0 && (
          <>
            <dt>Paid</dt>
            <dd className="text-right tabular-nums">{money(doc.amount_paid)}</dd>
            <dt className="font-semibold">Balance</dt>
            <dd className="text-right font-semibold tabular-nums">{money(doc.balance)}</dd>
          </>
        )}
      </dl>
      {note ? (
        <p role="status" className="mt-3 rounded-md border border-warning/40 bg-warning/10 p-3 text-sm">
          {note}
        </p>
      ) : null}
    </>
  );
}

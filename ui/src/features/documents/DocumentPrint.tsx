// The printable page of one quote or invoice: the shop's letterhead, the customer, the lines,
// the stored totals and payments, and the note.
import { useParams } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { PrintFrame } from "../../components/PrintFrame";
import { ShopContact } from "../../components/ShopContact";
import { deduction, formatDate, taxLineLabel } from "../../lib/format";
import type { DocumentDetail } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { methodLabel, readDocument } from "./documentRules";
import { useMoney, useUnitPrice } from "../../lib/useMoney";

export function DocumentPrint() {
  const { id } = useParams();
  const { settings } = useApp();
  const money = useMoney();
  const unitPrice = useUnitPrice();
  const load = useLoad<DocumentDetail | null>(() => readDocument(id), [id], "silent");
  const doc = load.data;
  const logo = settings.logo?.startsWith("data:image/") ? settings.logo : "";
  const quote = doc?.kind === "quote";
  // A line the tax is not charged on says so, so that the customer can check the tax line.
  const untaxedNote = `No ${settings.tax_label?.trim() || "tax"}`;

  return (
    <PrintFrame loading={doc === undefined} error={load.error} missing={doc === null}>
      {doc ? (
        <div className="text-sm">
          <div className="flex items-start justify-between gap-6 border-b border-black pb-4">
            <div className="min-w-0">
              {logo ? <img src={logo} alt="" className="mb-2 max-h-16" /> : null}
              <h1 className="text-xl font-semibold">{settings.shop_name}</h1>
              <ShopContact settings={settings} />
              <div className="mt-3 text-lg font-semibold tracking-wide">{quote ? "QUOTE" : "INVOICE"}</div>
            </div>
            <div className="shrink-0 text-right">
              <div className="text-2xl font-semibold">{`#${doc.number}`}</div>
              <div>{formatDate(doc.created_at)}</div>
              {quote && doc.valid_until ? <div>{`Valid until ${formatDate(doc.valid_until)}`}</div> : null}
              {!quote && doc.due_at ? <div>{`Due ${formatDate(doc.due_at)}`}</div> : null}
            </div>
          </div>
          {doc.customer_name ? (
            <div className="mt-4">
              <div className="font-semibold">Bill to</div>
              <div>{doc.customer_name}</div>
              {doc.customer_phone ? <div>{doc.customer_phone}</div> : null}
              {doc.customer_email ? <div>{doc.customer_email}</div> : null}
            </div>
          ) : null}
          <table className="print-table mt-5">
            <thead>
              <tr className="border-b border-black">
                <th className="py-1 font-semibold">Description</th>
                <th className="print-num py-1 text-center font-semibold">Qty</th>
                <th className="print-num py-1 font-semibold">Price</th>
                <th className="print-num py-1 font-semibold">Total</th>
              </tr>
            </thead>
            <tbody>
              {doc.items.map((it, i) => (
                <tr key={i} className="border-b border-[#ddd] align-top">
                  <td className="print-text py-1">
                    {it.description}
                    {it.taxable ? null : <div className="text-xs italic">{untaxedNote}</div>}
                  </td>
                  <td className="print-num py-1 text-center">{it.qty}</td>
                  <td className="print-num py-1">{unitPrice(it.unit_price)}</td>
                  <td className="print-num py-1">{money(it.line_total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {/* The totals, payments, note and closing line go over to a new page together, so the
              last page never holds the closing line alone. */}
          <div className="print-keep">
            <div className="mt-3 flex justify-end">
              <dl className="grid min-w-56 grid-cols-[1fr_auto] gap-x-6 gap-y-1">
                <dt>Subtotal</dt>
                <dd className="whitespace-nowrap text-right tabular-nums">{money(doc.subtotal)}</dd>
                {doc.discount > 0 ? (
                  <>
                    <dt>Discount</dt>
                    <dd className="whitespace-nowrap text-right tabular-nums">{deduction(money(doc.discount))}</dd>
                  </>
                ) : null}
                <dt>{taxLineLabel(settings.tax_label, doc.tax_rate ?? null)}</dt>
                <dd className="whitespace-nowrap text-right tabular-nums">{money(doc.tax)}</dd>
                <dt className="font-semibold">Total</dt>
                <dd className="whitespace-nowrap text-right font-semibold tabular-nums">{money(doc.total)}</dd>
                {!quote && doc.amount_paid > 0 ? (
                  <>
                    <dt>Paid</dt>
                    <dd className="whitespace-nowrap text-right tabular-nums">{money(doc.amount_paid)}</dd>
                    <dt className="font-semibold">Balance due</dt>
                    <dd className="whitespace-nowrap text-right font-semibold tabular-nums">{money(doc.balance)}</dd>
                  </>
                ) : null}
              </dl>
            </div>
            {doc.payments.length > 0 ? (
              <ul className="mt-4 border-t border-[#ddd] pt-2">
                {doc.payments.map((p, i) => (
                  <li key={i} className="flex justify-between gap-4">
                    <span className="min-w-0 [overflow-wrap:anywhere]">{`${methodLabel(p.method)} · ${formatDate(p.created_at)}`}</span>
                    <span className="whitespace-nowrap tabular-nums">{money(p.amount)}</span>
                  </li>
                ))}
              </ul>
            ) : null}
            {doc.note ? <p className="mt-4 whitespace-pre-wrap break-words">{doc.note}</p> : null}
            <p className="mt-8 text-center">
              {quote ? "This quote is an estimate and may be subject to change." : "Thank you for your business!"}
            </p>
          </div>
        </div>
      ) : null}
    </PrintFrame>
  );
}

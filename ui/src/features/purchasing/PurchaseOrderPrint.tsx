// The printable purchase order: the shop, the supplier, the lines with their stored totals and
// the note.
import { useParams } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { PrintFrame } from "../../components/PrintFrame";
import { ShopContact } from "../../components/ShopContact";
import { formatDate } from "../../lib/format";
import type { PurchaseOrderDetail } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { useMoney, useUnitPrice } from "../../lib/useMoney";
import { readOrder } from "./usePurchaseOrderDraft";

export function PurchaseOrderPrint() {
  const { id } = useParams();
  const { settings } = useApp();
  const money = useMoney();
  const unitPrice = useUnitPrice();
  const load = useLoad<PurchaseOrderDetail | null>(() => readOrder(id), [id], "silent");
  const o = load.data;
  const logo = settings.logo?.startsWith("data:image/") ? settings.logo : "";

  return (
    <PrintFrame loading={load.loading || !o} error={load.error} missing={load.data === null}>
      {o ? (
        <div className="text-sm">
          <div className="flex items-start justify-between gap-6">
            <div>
              {logo ? <img src={logo} alt="" className="mb-2 max-h-16" /> : null}
              <div className="text-lg font-semibold">{settings.shop_name}</div>
              <ShopContact settings={settings} />
              <div className="mt-3 text-xl font-bold tracking-wide">PURCHASE ORDER</div>
            </div>
            <div className="text-right">
              <div className="text-lg font-semibold">#{o.number}</div>
              <div>{formatDate(o.created_at)}</div>
              {o.expected_at ? <div>Expected {formatDate(o.expected_at)}</div> : null}
            </div>
          </div>
          {o.supplier_name ? (
            <div className="mt-6">
              <div className="text-xs font-semibold uppercase tracking-wide text-[#555]">Supplier</div>
              <div className="font-medium">{o.supplier_name}</div>
              {o.supplier_phone ? <div>{o.supplier_phone}</div> : null}
              {o.supplier_email ? <div>{o.supplier_email}</div> : null}
            </div>
          ) : null}
          <table className="print-table mt-6">
            <thead>
              <tr className="border-b border-black">
                <th className="py-1.5 font-semibold">Item</th>
                <th className="print-num py-1.5 font-semibold">Qty</th>
                <th className="print-num py-1.5 font-semibold">Unit cost</th>
                <th className="print-num py-1.5 font-semibold">Total</th>
              </tr>
            </thead>
            <tbody>
              {o.items.map((it) => (
                <tr key={it.id} className="border-b border-[#ddd] align-top">
                  <td className="print-text py-1.5">{it.description}</td>
                  <td className="print-num py-1.5">{it.qty}</td>
                  <td className="print-num py-1.5">{unitPrice(it.unit_cost)}</td>
                  <td className="print-num py-1.5">{money(it.line_total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="mt-3 flex justify-end gap-6 text-base font-bold">
            <span>Total</span>
            <span className="whitespace-nowrap tabular-nums">{money(o.total)}</span>
          </div>
          {o.note ? <p className="mt-6 whitespace-pre-wrap">{o.note}</p> : null}
        </div>
      ) : null}
    </PrintFrame>
  );
}

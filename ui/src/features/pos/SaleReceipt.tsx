// The printable receipt of one sale, where a sale is also voided. Straight after the till
// records a cash sale it also shows the cash handed over and the change; these are never stored.
import { useEffect, useState } from "react";
import { useLocation, useNavigate, useParams } from "react-router-dom";
import { ArrowLeft } from "lucide-react";
import { useApp } from "../../app/appContext";
import { confirm } from "../../components/Confirm";
import { PrintFrame } from "../../components/PrintFrame";
import { ShopContact } from "../../components/ShopContact";
import { Button } from "../../components/ui";
import { toast } from "../../components/Toast";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import { deduction, formatDateTime } from "../../lib/format";
import type { SaleDetail } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import type { CashInfo } from "./saleMath";
import { tenderLabel } from "./saleStatus";
import { useMoney, useUnitPrice } from "../../lib/useMoney";

function cashInfoOf(state: unknown): CashInfo | null {
  if (!state || typeof state !== "object") return null;
  const { tendered, change } = state as Record<string, unknown>;
  return typeof tendered === "number" && typeof change === "number" ? { tendered, change } : null;
}

const CARD_NOT_REFUNDED = "The card payment isn't refunded here: refund it in your card service.";

/**
 * Whether card payments go through the card service: with them on, the till takes every card
 * tender there. When that can't be read the answer is yes, so the warning, which is true of any
 * card tender, is given rather than left out.
 */
const cardServiceOn = () => api.paymentEnabled().catch(() => true);

export function SaleReceipt() {
  const { id } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const money = useMoney();
  const unitPrice = useUnitPrice();
  // Read once: the state is then taken out of the history entry, so a reload shows no cash.
  const [cash] = useState<CashInfo | null>(() => cashInfoOf(location.state));
  useEffect(() => {
    if (location.state != null) navigate(location.pathname, { replace: true, state: null });
    // Only the state the receipt was opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const load = useLoad<SaleDetail | null>(() => api.getSale(Number(id)), [id], "silent");
  const sale = load.data;
  const logo = settings.logo?.startsWith("data:image/") ? settings.logo : "";
  const voided = sale?.status === "void";

  const voidSale = async () => {
    if (!sale) return;
    // Asked only for a sale with a card tender; any other is answered at once.
    const viaCardService = sale.payments.some((p) => p.method === "card") && (await cardServiceOn());
    const message =
      "This reverses the sale and returns any tracked items to stock. It stays on record marked VOIDED. This can't be undone.";
    const ok = await confirm({
      title: "Void / refund this sale?",
      message: viaCardService ? `${message}\n\n${CARD_NOT_REFUNDED}` : message,
      confirmText: "Void / refund",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.voidSale(sale.id, currentUser?.id ?? null);
      toast.success("Sale voided");
      await load.reload();
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  return (
    <PrintFrame
      maxWidth={520}
      loading={sale === undefined}
      error={load.error}
      missing={sale === null}
      left={
        <Button variant="ghost" onClick={() => navigate("/pos")}>
          <ArrowLeft className="h-5 w-5" aria-hidden="true" /> New sale
        </Button>
      }
      actions={
        sale && !voided && canAction(currentUser, "void_refund") ? (
          <Button variant="secondary" onClick={() => void voidSale()}>
            Void / refund
          </Button>
        ) : null
      }
    >
      {sale ? (
        <div className="text-sm">
          <div className="flex flex-col items-center gap-0.5 text-center">
            {logo ? <img src={logo} alt="" className="mb-2 max-h-16" /> : null}
            <div className="text-lg font-semibold">{settings.shop_name}</div>
            <ShopContact settings={settings} />
            <div className="mt-3 font-semibold">Receipt #{sale.number}</div>
            <div>{formatDateTime(sale.created_at)}</div>
            {sale.customer_name ? <div>Customer: {sale.customer_name}</div> : null}
          </div>
          {/* On a roll too narrow for a name beside its figures, each name takes a line of its own. */}
          <div className="receipt-room">
            <table className="print-table receipt-lines mt-5">
              <thead>
                <tr className="border-b border-black">
                  <th className="py-1 font-semibold">Item</th>
                  <th className="print-num py-1 font-semibold">Qty</th>
                  <th className="print-num py-1 font-semibold">Price</th>
                  <th className="print-num py-1 font-semibold">Total</th>
                </tr>
              </thead>
              <tbody>
                {sale.items.map((it, i) => (
                  <tr key={i} className="border-b border-[#ddd] align-top">
                    <td className="print-text py-1">{it.description}</td>
                    <td className="print-num py-1">{it.qty}</td>
                    <td className="print-num py-1">{unitPrice(it.unit_price)}</td>
                    <td className="print-num py-1">{money(it.line_total)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <dl className="mt-3 grid grid-cols-[1fr_auto] gap-x-4 gap-y-1">
            <dt>Subtotal</dt>
            <dd className="whitespace-nowrap text-right tabular-nums">{money(sale.subtotal)}</dd>
            {sale.discount > 0 ? (
              <>
                <dt>Discount</dt>
                <dd className="whitespace-nowrap text-right tabular-nums">{deduction(money(sale.discount))}</dd>
              </>
            ) : null}
            <dt>{settings.tax_label}</dt>
            <dd className="whitespace-nowrap text-right tabular-nums">{money(sale.tax)}</dd>
            <dt className="text-base font-bold">Total</dt>
            <dd className="whitespace-nowrap text-right text-base font-bold tabular-nums">{money(sale.total)}</dd>
          </dl>
          <dl className="mt-3 grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 border-t border-[#ddd] pt-2">
            {sale.payments.map((p, i) => (
              <div key={i} className="contents">
                <dt>{tenderLabel(p.method)}</dt>
                <dd className="whitespace-nowrap text-right tabular-nums">{money(p.amount)}</dd>
              </div>
            ))}
            {cash ? (
              <>
                <dt>Cash tendered</dt>
                <dd className="whitespace-nowrap text-right tabular-nums">{money(cash.tendered)}</dd>
                <dt>Change</dt>
                <dd className="whitespace-nowrap text-right tabular-nums">{money(cash.change)}</dd>
              </>
            ) : null}
          </dl>
          {voided ? <p className="mt-4 text-center text-lg font-bold text-[#dc2626]">** VOIDED **</p> : null}
          <p className="mt-6 text-center">Thank you for your business!</p>
        </div>
      ) : null}
    </PrintFrame>
  );
}

// Charging the sale being built: the take-payment dialog, then, when card payments are on and a
// card tender is due, the card collection, and last the sale recorded and its receipt opened.
// Card money the service reported paid stays with the cart, so a retry after a failed sale never
// charges the card again; an emptied cart is a new sale and carries none of it over.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { round2 } from "../../lib/money";
import type { NewPayment } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { saleItems } from "./cart";
import type { CashInfo, Confirmed } from "./saleMath";
import type { SaleDraft } from "./useSaleDraft";

/** A card collection under way: the tenders it is for and the amount being charged now. */
export interface Collection {
  tenders: NewPayment[];
  cash: CashInfo | null;
  amount: number;
}

export interface Charge {
  /** The take-payment dialog is open. */
  paying: boolean;
  openPayment: () => void;
  closePayment: () => void;
  /** While the sale is being recorded. */
  busy: boolean;
  /** What the take-payment dialog confirmed: recorded at once, or the card share collected first. */
  confirm: (confirmed: Confirmed) => void;
  /** The card collection whose dialog is open, if any. */
  collecting: Collection | null;
  /** The card dialog closed, paid or not. */
  endCollection: () => void;
  /** The card dialog saw the collection paid: the sale is recorded. */
  cardCollected: () => Promise<void>;
  /** Card money already received for this cart. */
  cardPaid: number;
}

export function useCharge(draft: SaleDraft): Charge {
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const cardPayments = useLoad(() => api.paymentEnabled(), [], "silent");
  const cardOn = cardPayments.data === true;
  const [paying, setPaying] = useState(false);
  const [collection, setCollection] = useState<Collection | null>(null);
  const [cardPaid, setCardPaid] = useState(0);
  const { busy, run } = useAction();

  const empty = draft.lines.length === 0;
  useEffect(() => {
    if (empty) setCardPaid(0);
  }, [empty]);

  const record = (tenders: NewPayment[], cash: CashInfo | null) =>
    run(async () => {
      const id = await api.createSale({
        customer_id: draft.customer?.id ?? null,
        ticket_id: draft.ticketId,
        employee_id: currentUser?.id ?? null,
        discount: draft.discount,
        tax_rate: settings.tax_rate,
        items: saleItems(draft.lines),
        payments: tenders,
        note: null,
      });
      setPaying(false);
      navigate(`/sales/${id}/receipt`, { state: cash ?? undefined });
    });

  const confirm = ({ tenders, cash }: Confirmed) => {
    const card = tenders.filter((t) => t.method === "card");
    if (!cardOn || card.length === 0) {
      void record(tenders, cash);
      return;
    }
    const amount = round2(card.reduce((s, t) => s + t.amount, 0)) || draft.figures.total;
    const toCollect = round2(amount - cardPaid);
    if (toCollect <= 0.005) {
      void record(tenders, cash);
      return;
    }
    setPaying(false);
    setCollection({ tenders, cash, amount: toCollect });
  };

  const cardCollected = async () => {
    if (!collection) return;
    setCardPaid((p) => round2(p + collection.amount));
    await record(collection.tenders, collection.cash);
  };

  return {
    paying,
    openPayment: () => setPaying(true),
    closePayment: () => setPaying(false),
    busy,
    confirm,
    collecting: collection,
    endCollection: () => setCollection(null),
    cardCollected,
    cardPaid,
  };
}

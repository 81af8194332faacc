// Charging the sale being built: the take-payment dialog, then, when card payments are on and a
// card tender is due, the card collection, and last the sale recorded and its receipt opened.
// A card is charged only for a sale the core has just checked, and card money the service
// reported paid stays with the cart: when the sale is still refused, the cart keeps the paid
// tenders and completing again records them, never starting a second charge. An emptied cart is a
// new sale and carries none of it over.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { round2 } from "../../lib/money";
import type { NewPayment, NewSale } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { useMoney } from "../../lib/useMoney";
import { saleItems } from "./cart";
import type { CashInfo, Confirmed } from "./saleMath";
import type { SaleDraft } from "./useSaleDraft";

/** A card collection under way: the tenders it is for and the amount being charged. */
export interface Collection {
  tenders: NewPayment[];
  cash: CashInfo | null;
  amount: number;
}

/** Card money taken for this cart whose sale is not recorded yet. */
export interface Held extends Collection {
  /** Why the sale was refused after the card was paid, once it was. */
  message: string | null;
}

export interface Charge {
  /** The take-payment dialog is open. */
  paying: boolean;
  openPayment: () => void;
  closePayment: () => void;
  /** While the sale is being checked or recorded. */
  busy: boolean;
  /** Why the take-payment dialog's last confirm recorded nothing (no card was charged for it). */
  error: string | null;
  /** What the take-payment dialog confirmed: recorded at once, or the card share collected first. */
  confirm: (confirmed: Confirmed) => void;
  /** The card collection whose dialog is open, if any. */
  collecting: Collection | null;
  /** The card dialog closed, paid or not. */
  endCollection: () => void;
  /**
   * The card dialog saw the collection paid: the sale is recorded. Rejects with what the dialog
   * is to say when the sale is refused all the same.
   */
  cardCollected: () => Promise<void>;
  /** Card money taken for this cart whose sale is not recorded yet. */
  held: Held | null;
  /** The amount of that card money (0 when there is none). */
  cardPaid: number;
}

export function useCharge(draft: SaleDraft): Charge {
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const money = useMoney();
  const cardPayments = useLoad(() => api.paymentEnabled(), [], "silent");
  const cardOn = cardPayments.data === true;
  const [paying, setPaying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [collection, setCollection] = useState<Collection | null>(null);
  const [held, setHeld] = useState<Held | null>(null);
  const { busy, run } = useAction();

  const empty = draft.lines.length === 0;
  useEffect(() => {
    if (empty) setHeld(null);
  }, [empty]);

  const saleOf = (tenders: NewPayment[]): NewSale => ({
    customer_id: draft.customer?.id ?? null,
    ticket_id: draft.ticketId,
    employee_id: currentUser?.id ?? null,
    discount: draft.discount,
    tax_rate: settings.tax_rate,
    items: saleItems(draft.lines),
    payments: tenders,
    note: null,
  });

  /** Records the sale and opens its receipt; answers the core's refusal, or null. */
  const record = async (tenders: NewPayment[], cash: CashInfo | null): Promise<string | null> => {
    try {
      const id = await api.createSale(saleOf(tenders));
      setPaying(false);
      navigate(`/sales/${id}/receipt`, { state: cash ?? undefined });
      return null;
    } catch (err) {
      return errorText(err);
    }
  };

  const unrecorded = (amount: number, reason: string) =>
    `The card was charged ${money(amount)}, but the sale wasn't recorded: ${reason}`;

  const confirm = (confirmed: Confirmed) =>
    void run(async () => {
      setError(null);
      if (held) {
        // The card money is in: the sale is recorded with the tenders it paid, and nothing is charged.
        const reason = await record(held.tenders, held.cash);
        if (reason) setHeld({ ...held, message: unrecorded(held.amount, reason) });
        return;
      }
      const { tenders, cash } = confirmed;
      const card = tenders.filter((t) => t.method === "card");
      if (!cardOn || card.length === 0) {
        setError(await record(tenders, cash));
        return;
      }
      // The core refuses now, before the card is charged, what it would refuse once it was.
      try {
        await api.checkSale(saleOf(tenders));
      } catch (err) {
        setError(errorText(err));
        return;
      }
      const amount = round2(card.reduce((s, t) => s + t.amount, 0)) || draft.figures.total;
      setPaying(false);
      setCollection({ tenders, cash, amount });
    });

  const cardCollected = async () => {
    if (!collection) return;
    const paid = collection;
    setHeld({ ...paid, message: null });
    const outcome: { reason: string | null } = { reason: null };
    await run(async () => {
      outcome.reason = await record(paid.tenders, paid.cash);
    });
    if (outcome.reason === null) return;
    const message = unrecorded(paid.amount, outcome.reason);
    setHeld({ ...paid, message });
    throw new Error(message);
  };

  return {
    paying,
    openPayment: () => {
      setError(null);
      setPaying(true);
    },
    closePayment: () => setPaying(false),
    busy,
    error,
    confirm,
    collecting: collection,
    endCollection: () => setCollection(null),
    cardCollected,
    held,
    cardPaid: held?.amount ?? 0,
  };
}

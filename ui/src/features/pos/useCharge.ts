// Charging the sale being built: the take-payment dialog, then, when card payments are on and a
// card tender is due, the card collection, and last the sale recorded and its receipt opened.
// A card is charged only for a sale the core has just checked, and card money the service
// reported paid binds the cart it paid for (heldPayment.ts): when the sale is still refused, the
// cart keeps the paid tenders and can't change, and completing again records them, never
// starting a second charge. A checkout that waits for the customer binds the cart the same way
// until it is paid, expired or recorded: charging the cart again reads it and shows it again. The
// card tender names its checkout, so the core records it once. No sale is recorded whose tenders
// fall short of its total or whose card and bank tenders exceed it.
import { useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { confirm as ask } from "../../components/Confirm";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { round2 } from "../../lib/money";
import type { CheckoutLink, NewPayment, NewSale } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { useMoney } from "../../lib/useMoney";
import { saleItems } from "./cart";
import { askToStopWaiting, cancelWaiting } from "./CardPaymentModal";
import { namedTenders, type Collection, type Held, type HeldPayment } from "./heldPayment";
import { tendersRefusal, type CashInfo, type Confirmed } from "./saleMath";
import type { SaleDraft } from "./useSaleDraft";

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
  /** The waiting checkout that dialog shows again, in place of starting one. */
  resuming: CheckoutLink | null;
  /** The card dialog started the collection's checkout: it waits with the cart from now on. */
  checkoutStarted: (link: CheckoutLink) => void;
  /** The checkout ended unpaid (expired, or canceled): the cart is free again, as it stood. */
  checkoutEnded: () => void;
  /** Asked to cancel, the card service said the checkout was paid: it is held for the cart. */
  paidMeanwhile: () => void;
  /** The card dialog closed, paid or not. */
  endCollection: () => void;
  /**
   * The card dialog saw the collection paid: the sale is recorded. Rejects with what the dialog
   * is to say when the sale is refused all the same.
   */
  cardCollected: () => Promise<void>;
  /** Card money taken, or a checkout waiting, for this cart whose sale is not recorded yet. */
  held: Held | null;
  /** The amount of that card money (0 when there is none, or while its checkout waits). */
  cardPaid: number;
  /** Asks, naming the amount, and then lets go of the held card money and empties the cart. */
  release: () => Promise<void>;
  /**
   * Cancels the cart's waiting checkout at the card service; when the service can't be asked, asks
   * (naming the amount) to stop waiting without it, which frees the cart.
   */
  stopWaiting: () => Promise<void>;
  /** While stopWaiting asks the card service to cancel. */
  stopping: boolean;
}

/** The sale or invoice the core says records a card payment already ("… already recorded on sale #1002."). */
export function recordedOn(reason: string): string | null {
  const m = /already recorded on (sale|invoice) #(\d+)\.$/.exec(reason);
  return m ? `${m[1]} #${m[2]}` : null;
}

/** What the till says when it lets go of a payment that another tab or till recorded. */
export const recordedElsewhere = (on: string) => `This card payment is already recorded on ${on}: the cart was cleared.`;

/** What the take-payment dialog says when the checkout that waited for the cart ended unpaid. */
export const EXPIRED = "That card payment was canceled or has expired, so nothing was charged: take the payment again.";


export function useCharge(draft: SaleDraft, { held, hold }: HeldPayment): Charge {
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const money = useMoney();
  const cardPayments = useLoad(() => api.paymentEnabled(), [], "silent");
  const cardOn = cardPayments.data === true;
  const [paying, setPaying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [collection, setCollection] = useState<Held | null>(null);
  const [stopping, setStopping] = useState(false);
  const { busy, run } = useAction();
  // The newest hold, for the card dialog's answers that come after the screen drew.
  const heldNow = useRef(held);
  heldNow.current = held;

  const saleOf = (tenders: NewPayment[]): NewSale => ({
    customer_id: draft.customerId,
    ticket_id: draft.ticketId,
    employee_id: currentUser?.id ?? null,
    discount: draft.discount,
    tax_rate: settings.tax_rate,
    items: saleItems(draft.lines),
    payments: tenders,
    note: null,
  });

  /** Records the sale and opens its receipt; answers the refusal, or null. */
  const record = async (tenders: NewPayment[], cash: CashInfo | null): Promise<string | null> => {
    const refused = tendersRefusal(tenders, draft.figures.total, money);
    if (refused) return refused;
    try {
      const id = await api.createSale(saleOf(tenders));
      hold(null);
      setPaying(false);
      navigate(`/sales/${id}/receipt`, { state: cash ?? undefined });
      return null;
    } catch (err) {
      return errorText(err);
    }
  };

  /**
   * Records the sale that card money was taken for, and answers what to say when it is refused
   * (or null): the money stays held for the cart then, and is kept for the tab.
   */
  const recordPaid = async (paid: Collection): Promise<string | null> => {
    hold({ ...paid, message: null, waiting: null });
    const reason = await record(paid.tenders, paid.cash);
    if (reason === null) return null;
    // Another tab or till recorded this very payment (for this very cart): the hold is let go.
    const on = recordedOn(reason);
    if (on) {
      letGo(on);
      return null;
    }
    const message = `The card was charged ${money(paid.amount)}, but the sale wasn't recorded: ${reason}`;
    hold({ ...paid, message, waiting: null });
    return message;
  };

  const confirm = (confirmed: Confirmed) =>
    void run(async () => {
      setError(null);
      if (held?.waiting) {
        // A checkout waits for this cart: it is read first, and shown again while it still waits.
        const waiting = held;
        let status: string;
        try {
          status = await api.checkPayment(held.waiting.session_id);
        } catch (err) {
          // The card service can't say how it stands: the checkout may be given up without it.
          setError(errorText(err));
          if (await askToStopWaiting(money(waiting.amount), errorText(err))) {
            freeCart(waiting);
            setError(null);
            setPaying(false);
          }
          return;
        }
        if (status === "paid") await recordPaid(waiting);
        else if (status === "canceled") {
          freeCart(waiting);
          setError(EXPIRED);
        } else {
          setPaying(false);
          setCollection(waiting);
        }
        return;
      }
      if (held) {
        // The card money is in: the sale is recorded with the tenders it paid, and nothing is charged.
        await recordPaid(held);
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
        const refused = tendersRefusal(tenders, draft.figures.total, money);
        if (refused) throw new Error(refused);
        await api.checkSale(saleOf(tenders));
      } catch (err) {
        setError(errorText(err));
        return;
      }
      const amount = round2(card.reduce((s, t) => s + t.amount, 0)) || draft.figures.total;
      setPaying(false);
      setCollection({ tenders, cash, amount, cart: draft.snapshot(), message: null, waiting: null });
    });

  /** Lets go of card money that a sale or invoice already records, naming it; the cart is emptied. */
  const letGo = (on: string) => {
    hold(null);
    draft.clear();
    setPaying(false);
    toast.success(recordedElsewhere(on));
  };

  /** Lets go of a checkout that ended unpaid; the cart stays as it was, free to change. */
  const freeCart = (h: Held) => {
    hold(null);
    draft.restore(h.cart);
  };

  const checkoutStarted = (link: CheckoutLink) => {
    const base = collection;
    if (!base) return;
    const named: Held = { ...base, tenders: namedTenders(base.tenders, link.session_id, base.amount), waiting: link };
    hold(named);
    setCollection((c) => (c === base ? named : c));
  };

  const checkoutEnded = () => {
    const h = heldNow.current;
    if (h?.waiting) freeCart(h);
  };

  const paidMeanwhile = () => {
    const h = heldNow.current;
    if (!h?.waiting) return;
    const message = `The card was charged ${money(h.amount)} before the payment could be canceled, and no sale records it yet.`;
    hold({ ...h, message, waiting: null });
  };

  const cardCollected = async () => {
    if (!collection) return;
    const paid = collection;
    const outcome: { message: string | null } = { message: null };
    await run(async () => {
      outcome.message = await recordPaid(paid);
    });
    if (outcome.message !== null) throw new Error(outcome.message);
  };

  const release = async () => {
    if (!held || held.waiting) return;
    // No question calls a recorded payment unrecorded: the ledger is read first.
    const session = held.tenders.find((t) => t.session_id)?.session_id;
    if (session) {
      try {
        const row = (await api.listPayments(100)).find((p) => p.session_id === session);
        const on = row?.sale_number != null ? `sale #${row.sale_number}` : row?.invoice_number != null ? `invoice #${row.invoice_number}` : null;
        if (on) {
          letGo(on);
          return;
        }
      } catch {
        // Unread, the question below still names the amount.
      }
    }
    const amount = money(held.amount);
    const yes = await ask({
      title: "Release the card payment?",
      message:
        `The card was charged ${amount} for this cart, and no sale records it. Releasing it empties the cart. ` +
        "The payment stays listed under Recent card payments in Settings; refund it in your card service if no sale " +
        "is to record it.",
      confirmText: `Release ${amount}`,
      cancelText: "Keep it",
      danger: true,
    });
    if (!yes) return;
    hold(null);
    draft.clear();
  };

  const stopWaiting = async () => {
    const h = heldNow.current;
    if (!h?.waiting || stopping) return;
    setStopping(true);
    try {
      const outcome = await cancelWaiting(h.waiting.session_id, money(h.amount));
      // The cart may have moved on meanwhile (another answer came first).
      if (heldNow.current?.waiting?.session_id !== h.waiting.session_id) return;
      if (outcome === "canceled" || outcome === "stopped") freeCart(h);
      else if (outcome === "paid") paidMeanwhile();
    } finally {
      setStopping(false);
    }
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
    resuming: collection?.waiting ?? null,
    checkoutStarted,
    checkoutEnded,
    paidMeanwhile,
    endCollection: () => setCollection(null),
    cardCollected,
    held,
    cardPaid: held && !held.waiting ? held.amount : 0,
    release,
    stopWaiting,
    stopping,
  };
}

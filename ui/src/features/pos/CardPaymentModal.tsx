// The card-payment dialog: creates a hosted checkout for an amount (or shows again one that still
// waits), shows the cashier the payment page to open, copy, text or e-mail, and watches the
// session until it is paid or ends. While it waits, closing it asks first: keep waiting, or cancel
// the payment, which expires the checkout at the card service so it can no longer be paid. When
// the paid callback fails, the dialog stays open with its text instead of closing.
import { useEffect, useRef, useState } from "react";
import { CircleCheck, Copy, ExternalLink, Loader2, Mail, MessageSquare } from "lucide-react";
import { useApp } from "../../app/appContext";
import { answerConfirm, confirm as ask } from "../../components/Confirm";
import { Button, Modal } from "../../components/ui";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import { formatMoney } from "../../lib/format";
import { openAddress } from "../../lib/opener";
import type { CheckoutLink } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";

export const POLL_MS = 3000;
export const PAID_CLOSE_MS = 900;
const COPIED_MS = 1500;

/** What the dialog says when the card service kept a checkout open that it was asked to cancel. */
export const NOT_CANCELED = "The card service didn't cancel the payment, so the customer can still pay it: keep waiting, or try again.";

/** Asks whether to cancel a checkout that waits for `amount`. */
export function askCancelPayment(amount: string): Promise<boolean> {
  return ask({
    title: "Cancel the card payment?",
    message:
      `The customer hasn't paid the ${amount} yet. Keep waiting, or cancel the payment: its payment page ` +
      "then stops taking the card.",
    confirmText: "Cancel payment",
    cancelText: "Keep waiting",
    danger: true,
  });
}

/**
 * Asks whether to stop waiting for a checkout the card service can't cancel now (it is silent or
 * failing): the customer may still pay it, and it stays under Recent card payments to check later.
 */
export function askToStopWaiting(amount: string, why: string): Promise<boolean> {
  return ask({
    title: "Stop waiting for the card payment?",
    message:
      `${/^The card service/.test(why) ? why : `The card service can't say how the payment stands: ${why}`}` +
      (/[.!?]$/.test(why) ? " " : ". ") +
      `The customer may still pay the ${amount} on its payment page. Stop waiting and the payment stays ` +
      "listed under Recent card payments in Settings, to check later.",
    confirmText: `Stop waiting for ${amount}`,
    cancelText: "Keep waiting",
    danger: true,
  });
}

/**
 * Cancels a waiting checkout from outside its dialog, after asking: "canceled" (expired at the
 * card service), "paid" (paid meanwhile), "stopped" (the service couldn't be asked, and the
 * cashier chose to stop waiting without it) or "kept" (kept waiting).
 */
export async function cancelWaiting(sessionId: string, amount: string): Promise<"canceled" | "paid" | "stopped" | "kept"> {
  if (!(await askCancelPayment(amount))) return "kept";
  let why: string;
  try {
    const status = await api.cancelPayment(sessionId);
    if (status === "canceled" || status === "paid") return status;
    toast.error(NOT_CANCELED);
    return "kept";
  } catch (err) {
    why = errorText(err);
  }
  return (await askToStopWaiting(amount, why)) ? "stopped" : "kept";
}

export interface CardPaymentModalProps {
  open: boolean;
  amount: number;
  description: string;
  /** The till's reference, or an invoice's (lib/useCheckout). */
  reference: string;
  customerPhone?: string | null;
  customerEmail?: string | null;
  /** A checkout that still waits, shown again in place of starting another. */
  session?: CheckoutLink | null;
  /** A checkout was started (it may be paid from now on, whether or not the dialog stays open). */
  onSession?: (link: CheckoutLink) => void;
  /** The checkout ended unpaid (it expired, or the cashier cancelled it), or was given up unpaid. */
  onEnded?: () => void;
  /** The core started no checkout and said why (one waits for another amount, the service is silent). */
  onRefused?: (reason: string) => void;
  /** Asked to cancel, the card service said it was paid meanwhile; without it, `onPaid` runs. */
  onPaidMeanwhile?: () => void;
  onClose: () => void;
  /** Runs once the payment is seen; a rejection's text is shown, and the dialog stays open. */
  onPaid: () => void | Promise<void>;
}

type Phase = "creating" | "awaiting" | "paid" | "canceled" | "error";

export function CardPaymentModal(props: CardPaymentModalProps) {
  if (!props.open) return null;
  return <CardPaymentBody {...props} />;
}

function Spinner() {
  return <Loader2 className="h-5 w-5 animate-spin text-muted-foreground" aria-hidden="true" />;
}

// Mounted once per opening, so every opening starts from a fresh session (or the one it is given).
function CardPaymentBody({
  amount,
  description,
  reference,
  customerPhone,
  customerEmail,
  session,
  onSession,
  onEnded,
  onRefused,
  onPaidMeanwhile,
  onClose,
  onPaid,
}: CardPaymentModalProps) {
  const { settings } = useApp();
  const [phase, setPhaseState] = useState<Phase>("creating");
  const [url, setUrl] = useState("");
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [canceling, setCanceling] = useState(false);
  // The cancel found the card service silent or failing: the checkout may be given up without it.
  const [unanswered, setUnanswered] = useState(false);
  const [copied, setCopied] = useState(false);
  // The link is offered by text or e-mail only where that channel is on and the customer has it.
  const channels = useLoad(() => api.notifyChannels(), [], "silent");
  const canText = channels.data?.sms_enabled === true && !!customerPhone;
  const canEmail = channels.data?.email_enabled === true && !!customerEmail;
  const live = useRef(true);
  const latest = useRef({ onClose, onPaid, onSession, onEnded, onRefused, onPaidMeanwhile });
  latest.current = { onClose, onPaid, onSession, onEnded, onRefused, onPaidMeanwhile };
  const phaseNow = useRef<Phase>("creating");
  const setPhase = (p: Phase) => {
    phaseNow.current = p;
    setPhaseState(p);
  };
  const sessionId = useRef("");
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  const paidTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The close question is open, or the cancel request is on its way: polls wait meanwhile, so that
  // nothing changes under the cashier's answer (a payment made meanwhile is the cancel's answer).
  const asking = useRef(false);
  const cancelling = useRef(false);
  const money = (n: number) => formatMoney(n, settings.currency_symbol);

  const stop = () => {
    if (poll.current) clearInterval(poll.current);
    poll.current = null;
  };

  /** The payment is in: the paid callback runs, and the dialog closes once it has. */
  const paid = () => {
    stop();
    setPhase("paid");
    paidTimer.current = setTimeout(async () => {
      try {
        await latest.current.onPaid();
      } catch (e) {
        // Paid, but what it paid for failed: the dialog stays open to say so.
        if (live.current) {
          setError(errorText(e));
          setPhase("error");
        }
        return;
      }
      latest.current.onClose();
    }, PAID_CLOSE_MS);
  };

  useEffect(() => {
    live.current = true;
    const watch = (link: CheckoutLink) => {
      sessionId.current = link.session_id;
      setUrl(link.url);
      setPhase("awaiting");
      let reading = false;
      poll.current = setInterval(() => {
        if (reading || asking.current || cancelling.current) return;
        reading = true;
        api
          .checkPayment(link.session_id)
          .then((status) => {
            if (!live.current || poll.current === null || asking.current || cancelling.current) return;
            if (status === "paid") paid();
            else if (status === "canceled") {
              stop();
              setPhase("canceled");
              latest.current.onEnded?.();
            }
          })
          // A failed poll is silent; the next one may still see the payment.
          .catch(() => undefined)
          .finally(() => {
            reading = false;
          });
      }, POLL_MS);
    };

    if (session) watch(session);
    else
      api.createCheckout(amount, settings.currency, description, reference).then(
        (link) => {
          // Told even after the dialog went: the checkout may be paid from now on.
          latest.current.onSession?.(link);
          if (!live.current) return;
          // The core answered a checkout of this invoice that was paid meanwhile: nothing was started.
          if (link.status === "paid") {
            setUrl(link.url);
            sessionId.current = link.session_id;
            paid();
          } else watch(link);
        },
        (e: unknown) => {
          latest.current.onRefused?.(errorText(e));
          if (!live.current) return;
          setError(errorText(e));
          setPhase("error");
        },
      );

    return () => {
      live.current = false;
      stop();
      if (paidTimer.current) clearTimeout(paidTimer.current);
      // Its question goes with it (the screen was left while it stood).
      if (asking.current) answerConfirm(false);
    };
    // One checkout per opening; the dialog is mounted afresh each time it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /** Asks whether to cancel the waiting payment, and cancels it at the card service when told to. */
  const askToCancel = async () => {
    if (asking.current || cancelling.current) return;
    asking.current = true;
    const yes = await askCancelPayment(money(amount));
    asking.current = false;
    if (!yes || !live.current || phaseNow.current !== "awaiting") return;
    cancelling.current = true;
    setCanceling(true);
    setNotice("");
    setUnanswered(false);
    try {
      const status = await api.cancelPayment(sessionId.current);
      if (!live.current) return;
      if (status === "canceled") {
        stop();
        latest.current.onEnded?.();
        latest.current.onClose();
      } else if (status === "paid") {
        if (latest.current.onPaidMeanwhile) {
          stop();
          latest.current.onPaidMeanwhile();
          latest.current.onClose();
        } else paid();
      } else setNotice(NOT_CANCELED);
    } catch (e) {
      // The core's own words: the card service didn't answer, or failed, and the payment still waits.
      if (live.current) {
        setNotice(errorText(e));
        setUnanswered(true);
      }
    } finally {
      cancelling.current = false;
      if (live.current) setCanceling(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url);
      setCopied(true);
      setTimeout(() => live.current && setCopied(false), COPIED_MS);
    } catch {
      // The clipboard may be unavailable; the link stays on screen.
    }
  };

  const send = async (channel: "sms" | "email") => {
    const recipient = channel === "sms" ? customerPhone : customerEmail;
    try {
      await api.sendPaymentLink(channel, recipient ?? "", url);
      toast.success(channel === "sms" ? "Payment link texted to the customer." : "Payment link emailed to the customer.");
    } catch (e) {
      toast.error(`${channel === "sms" ? "Couldn't text link: " : "Couldn't email link: "}${errorText(e)}`);
    }
  };

  const openPage = () => void openAddress(url);

  /** Gives the checkout up without the card service, after asking with its amount. */
  const stopWaiting = async () => {
    if (asking.current || cancelling.current) return;
    asking.current = true;
    const yes = await askToStopWaiting(money(amount), notice);
    asking.current = false;
    if (!yes || !live.current || phaseNow.current !== "awaiting") return;
    stop();
    latest.current.onEnded?.();
    latest.current.onClose();
  };

  // A paid dialog closes itself once the paid callback has run; one that is still creating its
  // checkout waits for it, so that no checkout is started that nothing shows; one that waits asks.
  // The question comes once the press that asked for it is over: a press outside moves the focus
  // after its handlers have run, and the question is to keep it.
  // While the cancel waits on a silent service the dialog can be left: the checkout keeps waiting
  // with what it is for, and charging again shows it.
  const close = () => {
    if (phase === "awaiting" && canceling) onClose();
    else if (phase === "awaiting") setTimeout(() => void askToCancel(), 0);
    else if (phase !== "paid" && phase !== "creating") onClose();
  };

  return (
    <Modal open onClose={close} title="Card payment">
      <div className="flex flex-col gap-4">
        <div className="flex items-baseline justify-between">
          <span className="text-muted-foreground">Amount</span>
          <span className="text-2xl font-semibold tabular-nums">{money(amount)}</span>
        </div>
        {phase === "creating" ? (
          <p className="flex items-center gap-2 text-muted-foreground" role="status">
            <Spinner />
            Creating secure payment…
          </p>
        ) : null}
        {phase === "error" ? (
          <>
            <p className="text-danger" role="alert" data-selectable>
              {error}
            </p>
            <div className="flex justify-end">
              <Button variant="secondary" onClick={onClose}>
                Close
              </Button>
            </div>
          </>
        ) : null}
        {phase === "awaiting" ? (
          <>
            <p className="text-sm text-muted-foreground">
              Send this secure Stripe link to the customer to pay by card. This window updates automatically once they've
              paid.
            </p>
            <div className="flex flex-wrap gap-2">
              <Button onClick={openPage}>
                <ExternalLink className="h-4 w-4" aria-hidden="true" />
                Open payment page
              </Button>
              <Button variant="secondary" onClick={() => void copy()}>
                <Copy className="h-4 w-4" aria-hidden="true" />
                {copied ? "Copied" : "Copy link"}
              </Button>
              {canText ? (
                <Button variant="secondary" onClick={() => void send("sms")}>
                  <MessageSquare className="h-4 w-4" aria-hidden="true" />
                  Text link
                </Button>
              ) : null}
              {canEmail ? (
                <Button variant="secondary" onClick={() => void send("email")}>
                  <Mail className="h-4 w-4" aria-hidden="true" />
                  Email link
                </Button>
              ) : null}
            </div>
            <p className="flex items-center gap-2 text-muted-foreground" role="status">
              <Spinner />
              {canceling ? "Canceling the payment…" : "Waiting for payment…"}
            </p>
            {notice ? (
              <p className="text-sm text-danger" role="alert" data-selectable>
                {notice}
              </p>
            ) : null}
            {unanswered && !canceling ? (
              <div className="flex justify-end">
                <Button variant="secondary" onClick={() => void stopWaiting()}>
                  Stop waiting…
                </Button>
              </div>
            ) : null}
          </>
        ) : null}
        {phase === "paid" ? (
          <p className="flex items-center gap-2 font-medium text-success" role="status">
            <CircleCheck className="h-6 w-6" aria-hidden="true" />
            Payment received
          </p>
        ) : null}
        {phase === "canceled" ? (
          <>
            <p className="text-muted-foreground">Payment was canceled or expired.</p>
            <div className="flex justify-end">
              <Button variant="secondary" onClick={onClose}>
                Close
              </Button>
            </div>
          </>
        ) : null}
      </div>
    </Modal>
  );
}

// The card-payment dialog: creates a hosted checkout for an amount, shows the cashier the
// payment page to open, copy, text or e-mail, and watches the session until it is paid or ends.
// When the paid callback fails, the dialog stays open with its text instead of closing.
import { useEffect, useRef, useState } from "react";
import { CircleCheck, Copy, ExternalLink, Loader2, Mail, MessageSquare } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Button, Modal } from "../../components/ui";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import { formatMoney } from "../../lib/format";
import { openAddress } from "../../lib/opener";
import { errorText, useLoad } from "../../lib/useLoad";

export const POLL_MS = 3000;
export const PAID_CLOSE_MS = 900;
const COPIED_MS = 1500;

export interface CardPaymentModalProps {
  open: boolean;
  amount: number;
  description: string;
  /** "pos-sale", or "invoice:" and the document id. */
  reference: string;
  customerPhone?: string | null;
  customerEmail?: string | null;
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

// Mounted once per opening, so every opening starts from a fresh session.
function CardPaymentBody({ amount, description, reference, customerPhone, customerEmail, onClose, onPaid }: CardPaymentModalProps) {
  const { settings } = useApp();
  const [phase, setPhase] = useState<Phase>("creating");
  const [url, setUrl] = useState("");
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(false);
  // The link is offered by text or e-mail only where that channel is on and the customer has it.
  const channels = useLoad(() => api.notifyChannels(), [], "silent");
  const canText = channels.data?.sms_enabled === true && !!customerPhone;
  const canEmail = channels.data?.email_enabled === true && !!customerEmail;
  const live = useRef(true);
  const latest = useRef({ onClose, onPaid });
  latest.current = { onClose, onPaid };

  useEffect(() => {
    live.current = true;
    let poll: ReturnType<typeof setInterval> | null = null;
    let paidTimer: ReturnType<typeof setTimeout> | null = null;
    const stop = () => {
      if (poll) clearInterval(poll);
      poll = null;
    };

    api.createCheckout(amount, settings.currency, description, reference).then(
      (link) => {
        if (!live.current) return;
        setUrl(link.url);
        setPhase("awaiting");
        let asking = false;
        poll = setInterval(() => {
          if (asking) return;
          asking = true;
          api
            .checkPayment(link.session_id)
            .then((status) => {
              if (!live.current || poll === null) return;
              if (status === "paid") {
                stop();
                setPhase("paid");
                paidTimer = setTimeout(async () => {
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
              } else if (status === "canceled") {
                stop();
                setPhase("canceled");
              }
            })
            // A failed poll is silent; the next one may still see the payment.
            .catch(() => undefined)
            .finally(() => {
              asking = false;
            });
        }, POLL_MS);
      },
      (e: unknown) => {
        if (!live.current) return;
        setError(errorText(e));
        setPhase("error");
      },
    );

    return () => {
      live.current = false;
      stop();
      if (paidTimer) clearTimeout(paidTimer);
    };
    // One checkout per opening; the dialog is mounted afresh each time it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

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

  // A paid dialog closes itself once the paid callback has run.
  const close = () => {
    if (phase !== "paid") onClose();
  };

  return (
    <Modal open onClose={close} title="Card payment">
      <div className="flex flex-col gap-4">
        <div className="flex items-baseline justify-between">
          <span className="text-muted-foreground">Amount</span>
          <span className="text-2xl font-semibold tabular-nums">{formatMoney(amount, settings.currency_symbol)}</span>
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
              Waiting for payment…
            </p>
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

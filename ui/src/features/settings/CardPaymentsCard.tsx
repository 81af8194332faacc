// The Settings screen's card-payments card (owners only): switches card payments on, keeps the
// shop's secret key for the card service, tests it, and lists the latest card payments: what each
// was for, the sale or invoice that records a paid one (or a mark that nothing does), and a check
// of a pending one with the card service. The key never comes back from the core: a blank field
// keeps the stored one.
import { useEffect, useState } from "react";
import { Link } from "react-router-dom";
import { Check, CreditCard } from "lucide-react";
import { useApp } from "../../app/appContext";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { Badge, Button, Card, CardContent, CardHeader, CardTitle, Input, type BadgeTone } from "../../components/ui";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import { formatDateTime, formatMoney } from "../../lib/format";
import type { CardPayment, PaymentConfig } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { errorText, useLoad } from "../../lib/useLoad";
import { isInvoiceReference, TILL_REFERENCE } from "../../lib/useCheckout";

const RECENT = 10;

export function paymentStatus(status: string): { label: string; tone: BadgeTone } {
  if (status === "paid") return { label: "Paid", tone: "success" };
  if (status === "canceled") return { label: "Canceled", tone: "danger" };
  return { label: "Pending", tone: "warning" };
}

/** What a payment was for, in words: the till, an invoice, or what it was started with. */
export function paymentPurpose(p: CardPayment): string {
  if (p.reference === TILL_REFERENCE) return "Till sale";
  if (isInvoiceReference(p.reference)) return p.description || "Invoice";
  return p.description || p.reference || "—";
}

/** Where a paid payment is recorded: a sale's receipt or an invoice, or null when nothing records it. */
export function recordedOn(p: CardPayment): { text: string; to: string } | null {
  if (p.sale_id != null) return { text: `Recorded on sale #${p.sale_number ?? p.sale_id}`, to: `/sales/${p.sale_id}/receipt` };
  if (p.invoice_id != null)
    return { text: `Recorded on invoice #${p.invoice_number ?? p.invoice_id}`, to: `/invoices/${p.invoice_id}` };
  return null;
}

export const NOT_RECORDED = "Paid · not recorded on a sale or invoice";

export function CardPaymentsCard() {
  const { currentUser } = useApp();
  if (currentUser?.role !== "owner") return null;
  return <CardPaymentsBody />;
}

const NO_PAYMENTS: CardPayment[] = [];

function CardPaymentsBody() {
  const { settings } = useApp();
  // Until it has loaded, the card draws nothing.
  const config = useLoad(() => api.getPaymentConfig(), [], "silent").data ?? null;
  const [form, setForm] = useState<Required<PaymentConfig>>({ enabled: false, secret_key: "" });
  const list = useLoad(() => api.listPayments(RECENT), [], "silent");
  const payments = list.data ?? NO_PAYMENTS;
  const [checking, setChecking] = useState<number | null>(null);
  const [saved, setSaved] = useState(false);
  const { busy: saving, run: runSave } = useAction();
  const { busy: testing, run: runTest } = useAction("Stripe rejected the key");

  useEffect(() => {
    if (config) setForm({ enabled: config.enabled, secret_key: config.secret_key });
  }, [config]);

  if (!config) return null;

  const change = (next: Partial<PaymentConfig>) => {
    setForm((f) => ({ ...f, ...next }));
    setSaved(false);
  };

  const save = () =>
    runSave(async () => {
      await api.savePaymentConfig(form);
      setSaved(true);
    });

  const test = () =>
    runTest(async () => {
      await api.savePaymentConfig(form);
      await api.testPaymentKey();
      toast.success("Success — your Stripe key works.");
    });

  // The card service's word on a pending payment, as the core reads it; the list is read again.
  const check = async (p: CardPayment) => {
    setChecking(p.id);
    try {
      const status = await api.checkPayment(p.session_id);
      if (status === "pending") toast("The card service still has this payment as pending.");
      await list.reload();
    } catch (e) {
      toast.error(`Couldn't check the payment: ${errorText(e)}`);
    } finally {
      setChecking(null);
    }
  };

  return (
    <Card id="payments" className="mb-6 scroll-mt-24">
      <CardHeader>
        <CardTitle>Card payments</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <p className="text-sm text-muted-foreground">
          Take card payments through <strong className="text-foreground">your own Stripe account</strong> — the money goes
          straight to you and your key stays on this computer. At checkout the customer pays on a secure Stripe page (open it
          here, or send them the link), so card numbers never touch this app.
        </p>
        <Checkbox
          label={
            <span className="inline-flex items-center gap-2">
              <CreditCard className="h-4 w-4" aria-hidden="true" />
              Enable card payments
            </span>
          }
          checked={form.enabled}
          onChange={(e) => change({ enabled: e.target.checked })}
        />
        {form.enabled ? (
          <Field
            label="Stripe secret key"
            hint="Find it in your Stripe Dashboard under Developers → API keys. A test key (sk_test_…) lets you try the whole flow without charging real cards."
          >
            <Input
              type="password"
              autoComplete="off"
              placeholder={config.secret_key_set ? "Saved — leave blank to keep" : "sk_live_… (or sk_test_… while testing)"}
              value={form.secret_key}
              onChange={(e) => change({ secret_key: e.target.value })}
            />
          </Field>
        ) : null}
        <div className="flex flex-wrap gap-2">
          <Button disabled={saving} onClick={() => void save()}>
            {saved ? (
              <>
                <Check className="h-4 w-4" aria-hidden="true" />
                Saved
              </>
            ) : (
              "Save"
            )}
          </Button>
          <Button variant="secondary" disabled={!form.enabled || testing} onClick={() => void test()}>
            {testing ? "Testing…" : "Test key"}
          </Button>
        </div>
        {payments.length > 0 ? (
          <div>
            <h4 className="mb-2 font-medium">Recent card payments</h4>
            <ul className="divide-y divide-border rounded-lg border border-border">
              {payments.map((p) => {
                const st = paymentStatus(p.status);
                const amount = formatMoney(p.amount / 100, settings.currency_symbol);
                const recorded = p.status === "paid" ? recordedOn(p) : null;
                return (
                  <li key={p.id} className="flex flex-wrap items-center gap-x-4 gap-y-1 px-3 py-2 text-sm">
                    <span className="w-24 font-medium tabular-nums">{amount}</span>
                    <span className="min-w-0 flex-1 basis-32 [overflow-wrap:anywhere]">{paymentPurpose(p)}</span>
                    <span className="text-muted-foreground">{formatDateTime(p.paid_at || p.created_at)}</span>
                    <span className="flex min-w-0 flex-wrap items-center gap-x-3 gap-y-1">
                      {p.status === "paid" && !recorded ? (
                        <Badge tone="warning" className="whitespace-normal">
                          {NOT_RECORDED}
                        </Badge>
                      ) : (
                        <Badge tone={st.tone}>{st.label}</Badge>
                      )}
                      {recorded ? (
                        <Link to={recorded.to} className="text-primary underline underline-offset-4">
                          {recorded.text}
                        </Link>
                      ) : null}
                      {p.status === "pending" ? (
                        <Button
                          variant="secondary"
                          size="sm"
                          aria-label={`Check the ${amount} payment`}
                          disabled={checking !== null}
                          onClick={() => void check(p)}
                        >
                          {checking === p.id ? "Checking…" : "Check"}
                        </Button>
                      ) : null}
                    </span>
                  </li>
                );
              })}
            </ul>
          </div>
        ) : null}
      </CardContent>
    </Card>
  );
}

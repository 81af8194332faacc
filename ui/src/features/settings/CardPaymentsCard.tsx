// The Settings screen's card-payments card (owners only): switches card payments on, keeps the
// shop's secret key for the card service, tests it, and lists the latest card payments. The key
// never comes back from the core: a blank field keeps the stored one.
import { useEffect, useState } from "react";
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
import { useLoad } from "../../lib/useLoad";

const RECENT = 10;

export function paymentStatus(status: string): { label: string; tone: BadgeTone } {
  if (status === "paid") return { label: "Paid", tone: "success" };
  if (status === "canceled") return { label: "Canceled", tone: "danger" };
  return { label: "Pending", tone: "warning" };
}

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
  const payments = useLoad(() => api.listPayments(RECENT), [], "silent").data ?? NO_PAYMENTS;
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
                return (
                  <li key={p.id} className="flex flex-wrap items-center gap-x-4 gap-y-1 px-3 py-2 text-sm">
                    <span className="w-24 font-medium tabular-nums">{formatMoney(p.amount / 100, settings.currency_symbol)}</span>
                    <span className="min-w-0 flex-1 truncate">{p.reference || p.description || "—"}</span>
                    <span className="text-muted-foreground">{formatDateTime(p.paid_at || p.created_at)}</span>
                    <Badge tone={st.tone}>{st.label}</Badge>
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

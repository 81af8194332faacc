// The invoice's payment dialog: a payment taken by hand, never more than the balance due.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Field } from "../../components/Field";
import { Button, Input, Modal, Select } from "../../components/ui";
import { formatMoney } from "../../lib/format";
import { BALANCE_SLACK, paymentAllowed, paymentMethods } from "./documentRules";

export interface RecordPaymentModalProps {
  open: boolean;
  balance: number;
  symbol: string;
  onClose: () => void;
  /** Records the payment; the dialog stays busy until it settles. */
  onConfirm: (method: string, amount: number) => Promise<void>;
}

export function RecordPaymentModal({ open, balance, symbol, onClose, onConfirm }: RecordPaymentModalProps) {
  // The method chosen last is kept for the next payment while the page stays open.
  const [method, setMethod] = useState("card");
  const [amount, setAmount] = useState(String(balance));
  const [saving, setSaving] = useState(false);
  const busy = useRef(false);

  useEffect(() => {
    if (open) setAmount(String(balance));
  }, [open, balance]);

  const value = amount.trim() === "" ? NaN : Number(amount);
  const tooMuch = Number.isFinite(value) && value > balance + BALANCE_SLACK;
  const allowed = paymentAllowed(value, balance);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy.current || !allowed) return;
    busy.current = true;
    setSaving(true);
    try {
      await onConfirm(method, value);
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title="Record payment">
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <div className="flex items-baseline justify-between">
          <span className="text-muted-foreground">Balance due</span>
          <span className="text-2xl font-semibold tabular-nums">{formatMoney(balance, symbol)}</span>
        </div>
        <Field label="Method">
          <Select value={method} onChange={(e) => setMethod(e.target.value)}>
            {paymentMethods.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </Select>
        </Field>
        <Field
          label="Amount"
          error={tooMuch ? `Amount can\u2019t exceed the ${formatMoney(balance, symbol)} balance due.` : undefined}
        >
          <Input autoFocus type="number" step="0.01" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </Field>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!allowed || saving}>
            {`Record ${formatMoney(Number.isFinite(value) ? value : 0, symbol)}`}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

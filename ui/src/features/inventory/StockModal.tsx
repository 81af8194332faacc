// The stock dialog: adds, removes or counts one product's stock, with an optional note.
import { useState } from "react";
import { useApp } from "../../app/appContext";
import { Field } from "../../components/Field";
import { Button, Input, Modal, Select } from "../../components/ui";
import { api } from "../../lib/api";
import type { Product } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { stockActions, stockBooking, type StockAction } from "./stock";

export interface StockModalProps {
  product: Product;
  onClose: () => void;
  onDone: () => void;
}

export function StockModal({ product, onClose, onDone }: StockModalProps) {
  const { currentUser } = useApp();
  const [action, setAction] = useState<StockAction>("add");
  const [qty, setQty] = useState("0");
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useAction();

  const apply = () => {
    const booking = stockBooking(action, qty, product.stock_qty);
    if ("error" in booking) {
      setError(booking.error);
      return;
    }
    void run(async () => {
      await api.adjustStock(product.id, booking.delta, booking.reason, note.trim() || null, currentUser?.id ?? null);
      onDone();
    });
  };

  return (
    <Modal open onClose={onClose} title={`Stock — ${product.name}`}>
      <form
        className="flex flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          apply();
        }}
      >
        <p>
          Current stock: <span className="font-semibold tabular-nums">{product.stock_qty}</span>
        </p>
        <Field label="Action">
          <Select
            value={action}
            onChange={(e) => {
              setAction(e.target.value as StockAction);
              setError(null);
            }}
          >
            {stockActions.map((a) => (
              <option key={a.value} value={a.value}>
                {a.label}
              </option>
            ))}
          </Select>
        </Field>
        <Field label={action === "count" ? "New count" : "Quantity"} error={error}>
          <Input
            type="number"
            step={1}
            autoFocus
            value={qty}
            onChange={(e) => {
              setQty(e.target.value);
              setError(null);
            }}
          />
        </Field>
        <Field label="Note (optional)">
          <Input placeholder="e.g. PO #123, supplier delivery" value={note} onChange={(e) => setNote(e.target.value)} />
        </Field>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? "Saving…" : "Apply"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

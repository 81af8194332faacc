// Booking a delivery in line by line: while it is on, each saved line takes the quantity arrived
// (starting from what is outstanding; its box takes whole items within it), and confirming books
// the lines above 0, never while a box holds a quantity it refused.
import { useEffect, useState } from "react";
import { toast } from "../../components/Toast";
import { api } from "../../lib/api";
import { receiveLines, receivePreset, type OrderLine } from "./orderRules";
import type { PurchaseOrderDraft } from "./usePurchaseOrderDraft";

export interface OrderReceiving {
  /** True while the quantities arrived are being entered. */
  active: boolean;
  start: () => void;
  leave: () => void;
  /** The quantity entered for the line; 0 for a line not saved yet. */
  quantityOf: (line: OrderLine) => number;
  /** Takes the quantity arrived for a saved line (its box reads it within what is outstanding). */
  take: (line: OrderLine, qty: number) => void;
  confirm: () => void;
}

export function useOrderReceiving(draft: PurchaseOrderDraft): OrderReceiving {
  const [active, setActive] = useState(false);
  const [toReceive, setToReceive] = useState<Record<number, number>>({});

  // Another order starts outside receiving.
  useEffect(() => {
    setActive(false);
  }, [draft.idParam]);

  const confirm = () => {
    const id = draft.id;
    if (id === null || draft.qtyRefused) return;
    const picked = receiveLines(draft.lines, toReceive);
    if (picked.length === 0) {
      toast.error("Enter a quantity to receive on at least one line.");
      return;
    }
    void draft.act(async () => {
      await api.receivePurchaseOrderItems(id, picked, draft.employeeId);
      setActive(false);
    });
  };

  return {
    active,
    start: () => {
      setToReceive(receivePreset(draft.lines));
      setActive(true);
    },
    leave: () => setActive(false),
    quantityOf: (l) => (l.id !== null ? (toReceive[l.id] ?? 0) : 0),
    take: (l, qty) => {
      const lineId = l.id;
      if (lineId === null) return;
      setToReceive((r) => ({ ...r, [lineId]: qty }));
    },
    confirm,
  };
}

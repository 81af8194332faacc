// The purchase-order rules of the screens: status labels, the page's editable lines and their
// figures, and what receiving sends.
import type { BadgeTone } from "../../components/ui";
import type { NewPO, PurchaseOrderDetail, ReceiveLine } from "../../lib/records";

const statuses: Record<string, { label: string; tone: BadgeTone }> = {
  draft: { label: "Draft", tone: "neutral" },
  ordered: { label: "Ordered", tone: "primary" },
  received: { label: "Received", tone: "success" },
  cancelled: { label: "Cancelled", tone: "danger" },
};

export function purchaseOrderStatus(status: string): { label: string; tone: BadgeTone } {
  return Object.prototype.hasOwnProperty.call(statuses, status) ? statuses[status] : { label: status, tone: "neutral" };
}

export const statusFilters = [
  { key: "all", label: "All" },
  { key: "draft", label: "Draft" },
  { key: "ordered", label: "Ordered" },
  { key: "received", label: "Received" },
] as const;

export interface OrderLine {
  key: string;
  /** The saved line's id; null for a line not saved yet. */
  id: number | null;
  product_id: number | null;
  description: string;
  qty: number;
  unit_cost: number;
  qty_received: number;
}

let lineSeq = 0;
export const lineKey = () => `l${++lineSeq}`;

export function linesOf(order: PurchaseOrderDetail): OrderLine[] {
  return order.items.map((it) => ({
    key: lineKey(),
    id: it.id,
    product_id: it.product_id ?? null,
    description: it.description,
    qty: it.qty,
    unit_cost: it.unit_cost,
    qty_received: it.qty_received,
  }));
}

export const lineTotal = (l: Pick<OrderLine, "qty" | "unit_cost">) => l.qty * l.unit_cost;
export const displayedTotal = (lines: OrderLine[]) => lines.reduce((s, l) => s + lineTotal(l), 0);
export const outstandingOf = (l: Pick<OrderLine, "qty" | "qty_received">) => Math.max(0, l.qty - l.qty_received);
export const outstanding = (lines: OrderLine[]) => lines.reduce((s, l) => s + outstandingOf(l), 0);
export const partlyReceived = (lines: OrderLine[]) => lines.some((l) => l.qty_received > 0);

/** The quantities "Receive some…" starts from: each saved line's outstanding quantity. */
export function receivePreset(lines: OrderLine[]): Record<number, number> {
  const preset: Record<number, number> = {};
  for (const l of lines) if (l.id !== null) preset[l.id] = outstandingOf(l);
  return preset;
}

/** The saved lines with a quantity above 0 to receive, in line order. */
export function receiveLines(lines: OrderLine[], toReceive: Record<number, number>): ReceiveLine[] {
  return lines.flatMap((l) => (l.id !== null && (toReceive[l.id] ?? 0) > 0 ? [{ item_id: l.id, qty: toReceive[l.id] }] : []));
}

export function newPO(
  supplierId: string,
  employeeId: number | null,
  note: string,
  expectedAt: string,
  lines: OrderLine[],
): NewPO {
  return {
    supplier_id: supplierId === "" ? null : Number(supplierId),
    employee_id: employeeId,
    note: note.trim() === "" ? null : note.trim(),
    expected_at: expectedAt === "" ? null : expectedAt,
    items: lines.map((l) => ({ product_id: l.product_id, description: l.description, qty: l.qty, unit_cost: l.unit_cost })),
  };
}

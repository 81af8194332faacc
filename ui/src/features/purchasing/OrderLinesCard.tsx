// The order's lines: edited in place while the order is a draft; once ordered, what has arrived of
// each, and while a delivery is booked in, the quantity arrived now. Booking in records quantities
// only, so while it runs the lines are shown as they are, not edited.
import { Trash2 } from "lucide-react";
import { DataTable, type Column } from "../../components/DataTable";
import { Button, Card, CardContent, Input, cn } from "../../components/ui";
import { QtyField } from "../../components/lines/QtyField";
import { useMoney } from "../../lib/useMoney";
import { lineTotal, outstandingOf, type OrderLine } from "./orderRules";
import type { OrderReceiving } from "./useOrderReceiving";
import type { PurchaseOrderDraft } from "./usePurchaseOrderDraft";

export function OrderLinesCard({ draft, receiving }: { draft: PurchaseOrderDraft; receiving: OrderReceiving }) {
  const money = useMoney();
  const { lines } = draft;
  const editable = draft.editable && !receiving.active;
  const change = draft.changeLine;
  // Where the columns don't fit (a small window, a large display size) the table stacks each
  // line's cells under their headings, so the total and the buttons stay in view.
  const columns: Column<OrderLine>[] = [
    {
      key: "item",
      header: "Item",
      cell: (l) =>
        editable ? (
          <Input
            aria-label="Description"
            className="h-9 min-w-[min(10rem,100%)]"
            value={l.description}
            onChange={(e) => change(l.key, { description: e.target.value })}
          />
        ) : (
          l.description
        ),
    },
    {
      key: "qty",
      header: "Qty",
      className: "tabular-nums",
      cell: (l) =>
        editable ? <QtyField qty={l.qty} onChange={(qty) => change(l.key, { qty })} onRefused={draft.reportQty(l.key)} /> : l.qty,
    },
  ];
  if (!editable)
    columns.push({
      key: "received",
      header: "Received",
      className: "tabular-nums",
      cell: (l) => (
        <span
          className={cn(
            l.qty_received >= l.qty ? "text-success" : l.qty_received > 0 ? "text-warning" : "text-muted-foreground",
          )}
        >
          {l.qty_received}/{l.qty}
        </span>
      ),
    });
  if (receiving.active)
    columns.push({
      key: "receive",
      header: "Receive now",
      // Whole items, from none to what is outstanding, as typed or refused.
      cell: (l) => (
        <QtyField
          label="Receive now"
          min={0}
          max={outstandingOf(l)}
          disabled={l.id === null || outstandingOf(l) <= 0}
          qty={receiving.quantityOf(l)}
          onChange={(qty) => receiving.take(l, qty)}
          onRefused={draft.reportQty(`receive-${l.key}`)}
        />
      ),
    });
  columns.push(
    {
      key: "cost",
      header: "Unit cost",
      className: "tabular-nums",
      cell: (l) =>
        editable ? (
          <Input
            type="number"
            aria-label="Unit cost"
            className="h-9 w-28"
            step={0.01}
            value={Number.isFinite(l.unit_cost) ? l.unit_cost : 0}
            onChange={(e) => {
              const n = Number(e.target.value);
              change(l.key, { unit_cost: Number.isFinite(n) ? n : 0 });
            }}
          />
        ) : (
          money(l.unit_cost)
        ),
    },
    {
      key: "total",
      header: <span className="block text-right">Total</span>,
      className: "text-right tabular-nums",
      cell: (l) => money(lineTotal(l)),
    },
  );
  if (editable)
    columns.push({
      key: "remove",
      header: <span className="block text-right">Actions</span>,
      className: "text-right",
      cell: (l) => (
        <Button variant="ghost" size="sm" onClick={() => draft.removeLine(l.key)}>
          <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
          Remove
        </Button>
      ),
    });
  return (
    <Card>
      <CardContent className="p-0">
        {lines.length === 0 ? (
          <p className="p-5 text-muted-foreground">No items yet.</p>
        ) : (
          <DataTable
            compact
            aria-label="Order lines"
            className="rounded-none border-0 bg-transparent"
            columns={columns}
            rows={lines}
            rowKey={(l) => l.key}
            empty={null}
          />
        )}
      </CardContent>
    </Card>
  );
}

// The order's lines: edited in place while the order is a draft; once ordered, what has arrived of
// each, and while a delivery is booked in, the quantity arrived now. Booking in records quantities
// only, so while it runs the lines are shown as they are, not edited.
import { Trash2 } from "lucide-react";
import { Button, Card, CardContent, Input, cn } from "../../components/ui";
import { QtyStepper } from "../../components/lines/LineEditor";
import { useMoney } from "../../lib/useMoney";
import { lineTotal, outstandingOf, type OrderLine } from "./orderRules";
import type { OrderReceiving } from "./useOrderReceiving";
import type { PurchaseOrderDraft } from "./usePurchaseOrderDraft";

export function OrderLinesCard({ draft, receiving }: { draft: PurchaseOrderDraft; receiving: OrderReceiving }) {
  const { lines } = draft;
  const editable = draft.editable && !receiving.active;
  return (
    <Card>
      <CardContent className="p-0">
        {lines.length === 0 ? (
          <p className="p-5 text-muted-foreground">No items yet.</p>
        ) : (
          <div className="overflow-x-auto">
            <table className="w-full text-left text-sm" aria-label="Order lines">
              <thead className="bg-surface-muted text-muted-foreground">
                <tr>
                  <th className="px-3 py-2 font-medium">Item</th>
                  <th className="px-3 py-2 font-medium">Qty</th>
                  {!editable ? <th className="px-3 py-2 font-medium">Received</th> : null}
                  {receiving.active ? <th className="px-3 py-2 font-medium">Receive now</th> : null}
                  <th className="px-3 py-2 font-medium">Unit cost</th>
                  <th className="px-3 py-2 text-right font-medium">Total</th>
                  {editable ? <th className="px-3 py-2" /> : null}
                </tr>
              </thead>
              <tbody>
                {lines.map((l) => (
                  <OrderLineRow key={l.key} line={l} draft={draft} editable={editable} receiving={receiving} />
                ))}
              </tbody>
            </table>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

interface OrderLineRowProps {
  line: OrderLine;
  draft: PurchaseOrderDraft;
  editable: boolean;
  receiving: OrderReceiving;
}

function OrderLineRow({ line: l, draft, editable, receiving }: OrderLineRowProps) {
  const money = useMoney();
  const change = draft.changeLine;
  return (
    <tr className="border-t border-border">
      <td className="px-3 py-2">
        {editable ? (
          <Input
            aria-label="Description"
            className="h-9 min-w-40"
            value={l.description}
            onChange={(e) => change(l.key, { description: e.target.value })}
          />
        ) : (
          l.description
        )}
      </td>
      <td className="px-3 py-2 tabular-nums">
        {editable ? <QtyStepper qty={l.qty} onChange={(qty) => change(l.key, { qty })} /> : l.qty}
      </td>
      {!editable ? (
        <td
          className={cn(
            "px-3 py-2 tabular-nums",
            l.qty_received >= l.qty ? "text-success" : l.qty_received > 0 ? "text-warning" : "text-muted-foreground",
          )}
        >
          {l.qty_received}/{l.qty}
        </td>
      ) : null}
      {receiving.active ? (
        <td className="px-3 py-2">
          <Input
            type="number"
            aria-label="Receive now"
            className="h-9 w-24"
            min={0}
            max={outstandingOf(l)}
            step={1}
            disabled={l.id === null || outstandingOf(l) <= 0}
            value={receiving.quantityOf(l)}
            onChange={(e) => receiving.type(l, e.target.value)}
          />
        </td>
      ) : null}
      <td className="px-3 py-2 tabular-nums">
        {editable ? (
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
        )}
      </td>
      <td className="px-3 py-2 text-right tabular-nums">{money(lineTotal(l))}</td>
      {editable ? (
        <td className="px-3 py-2 text-right">
          <Button variant="ghost" size="sm" onClick={() => draft.removeLine(l.key)}>
            <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
            Remove
          </Button>
        </td>
      ) : null}
    </tr>
  );
}

// What can be done with a stored order, by its status: mark a draft as ordered, book in all that
// is outstanding or line by line, cancel it, and delete it (for those allowed to) unless received.
import { useNavigate } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { Button, Card, CardContent } from "../../components/ui";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import type { PurchaseOrderDetail } from "../../lib/records";
import { outstanding, partlyReceived } from "./orderRules";
import type { OrderReceiving } from "./useOrderReceiving";
import type { PurchaseOrderDraft } from "./usePurchaseOrderDraft";

export interface OrderActionsCardProps {
  order: PurchaseOrderDetail;
  draft: PurchaseOrderDraft;
  receiving: OrderReceiving;
}

export function OrderActionsCard({ order, draft, receiving }: OrderActionsCardProps) {
  const navigate = useNavigate();
  const { currentUser } = useApp();
  const { busy, act } = draft;
  const s = order.status;
  const open = s === "draft" || s === "ordered";
  const left = outstanding(draft.lines);
  const partly = partlyReceived(draft.lines);
  return (
    <Card>
      <CardContent className="flex flex-col gap-2 pt-5">
        {s === "draft" ? (
          <Button variant="secondary" disabled={busy} onClick={() => void act(() => api.setPurchaseOrderStatus(order.id, "ordered"))}>
            Mark as ordered
          </Button>
        ) : null}
        {open && left > 0 && !receiving.active ? (
          <>
            <Button disabled={busy} onClick={() => void act(() => api.receivePurchaseOrder(order.id, draft.employeeId))}>
              Receive all remaining
            </Button>
            <Button variant="secondary" disabled={busy} onClick={receiving.start}>
              Receive some…
            </Button>
          </>
        ) : null}
        {receiving.active ? (
          <>
            <p className="text-sm text-muted-foreground">Enter the quantity arrived for each line, then confirm.</p>
            <Button disabled={busy || draft.qtyRefused} onClick={receiving.confirm}>
              Confirm received
            </Button>
            <Button variant="ghost" onClick={receiving.leave}>
              Cancel
            </Button>
          </>
        ) : null}
        {s === "received" && order.received_at ? <p className="text-sm text-success">Received — stock updated.</p> : null}
        {s === "ordered" && partly && left > 0 && !receiving.active ? (
          <p className="text-sm text-warning">Partially received — {left} item(s) still outstanding.</p>
        ) : null}
        {open ? (
          <Button variant="secondary" disabled={busy} onClick={() => void act(() => api.cancelPurchaseOrder(order.id))}>
            Cancel order
          </Button>
        ) : null}
        {s !== "received" && canAction(currentUser, "delete") ? (
          <Button
            variant="danger"
            disabled={busy}
            onClick={() =>
              void act(
                () => api.deletePurchaseOrder(order.id),
                () => navigate("/purchase-orders"),
              )
            }
          >
            Delete
          </Button>
        ) : null}
      </CardContent>
    </Card>
  );
}

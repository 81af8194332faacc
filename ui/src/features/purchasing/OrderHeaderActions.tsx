// The buttons of the order's header: its print view once it is stored, and creating or saving it
// while it can be changed (a draft, not while a delivery is booked in).
import { useNavigate } from "react-router-dom";
import { Printer } from "lucide-react";
import { Button } from "../../components/ui";
import type { PurchaseOrderDraft } from "./usePurchaseOrderDraft";

export function OrderHeaderActions({ draft, editable }: { draft: PurchaseOrderDraft; editable: boolean }) {
  const navigate = useNavigate();
  const { order, busy } = draft;
  return (
    <div className="flex gap-2">
      {order ? (
        <Button variant="secondary" onClick={() => navigate(`/purchase-orders/${order.id}/print`)}>
          <Printer className="h-4 w-4" aria-hidden="true" />
          Print
        </Button>
      ) : null}
      {editable ? (
        <Button disabled={draft.lines.length === 0 || draft.qtyRefused || busy} onClick={draft.save}>
          {busy ? "Saving…" : draft.isNew ? "Create" : "Save"}
        </Button>
      ) : null}
    </div>
  );
}

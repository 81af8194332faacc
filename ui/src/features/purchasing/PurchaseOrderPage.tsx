// One purchase order: edits a draft, moves it to ordered, books deliveries in (all that is
// outstanding, or line by line), cancels and deletes. The id "new" opens an empty order.
import { Link, useParams } from "react-router-dom";
import { ArrowLeft } from "lucide-react";
import { Badge, PageHeader } from "../../components/ui";
import { NotesCard } from "../../components/lines/LineEditor";
import { purchaseOrderStatus } from "./orderRules";
import { usePurchaseOrderDraft } from "./usePurchaseOrderDraft";
import { useOrderReceiving } from "./useOrderReceiving";
import { OrderProductSearch, useOrderSearch } from "./OrderProductSearch";
import { OrderHeaderActions } from "./OrderHeaderActions";
import { OrderLinesCard } from "./OrderLinesCard";
import { OrderDetailsCard } from "./OrderDetailsCard";
import { OrderActionsCard } from "./OrderActionsCard";

function BackLink() {
  return (
    <Link
      to="/purchase-orders"
      className="mb-3 inline-flex items-center gap-1.5 rounded-sm text-sm text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
    >
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      All purchase orders
    </Link>
  );
}

export function PurchaseOrderPage() {
  const { id: idParam } = useParams();
  const draft = usePurchaseOrderDraft(idParam);
  const receiving = useOrderReceiving(draft);
  const search = useOrderSearch();
  const { order } = draft;
  // While a delivery is booked in, the order reads as stored: its lines, notes, supplier and date.
  const editable = draft.editable && !receiving.active;

  if (!draft.isNew && order === null) {
    if (draft.unreadable === null) return <div className="py-10 text-center text-muted-foreground">Loading…</div>;
    return (
      <div>
        <BackLink />
        <p className="py-10 text-center text-muted-foreground" data-selectable>
          {draft.unreadable}
        </p>
      </div>
    );
  }

  const status = order ? purchaseOrderStatus(order.status) : null;
  return (
    <div>
      <BackLink />
      <PageHeader
        title={
          <span className="inline-flex flex-wrap items-center gap-3">
            {order ? `PO #${order.number}` : "New purchase order"}
            {status ? <Badge tone={status.tone}>{status.label}</Badge> : null}
          </span>
        }
        action={<OrderHeaderActions draft={draft} editable={editable} />}
      />
      <div className="grid gap-5 xl:grid-cols-[1fr_18rem]">
        <div className="flex min-w-0 flex-col gap-5">
          {editable ? <OrderProductSearch search={search} onPick={draft.addProduct} /> : null}
          <OrderLinesCard draft={draft} receiving={receiving} />
          <NotesCard
            editable={editable}
            value={draft.note}
            onChange={draft.setNote}
            placeholder="Notes for the supplier…"
            stored={order?.note}
          />
        </div>
        <div className="flex flex-col gap-5">
          <OrderDetailsCard draft={draft} editable={editable} />
          {order ? <OrderActionsCard order={order} draft={draft} receiving={receiving} /> : null}
        </div>
      </div>
    </div>
  );
}

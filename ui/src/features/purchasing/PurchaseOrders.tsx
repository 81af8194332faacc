// The purchase-order list, filtered by status.
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { Plus } from "lucide-react";
import { useApp } from "../../app/appContext";
import { DataTable, type Column } from "../../components/DataTable";
import { Badge, Button, Card, CardContent, PageHeader, cn } from "../../components/ui";
import { api } from "../../lib/api";
import { formatDate, formatMoney } from "../../lib/format";
import type { PurchaseOrderSummary } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { purchaseOrderStatus, statusFilters } from "./orderRules";

export function PurchaseOrders() {
  const navigate = useNavigate();
  const { settings } = useApp();
  const [status, setStatus] = useState<string>("all");
  const orders = useLoad<PurchaseOrderSummary[]>(() => api.listPurchaseOrders(status), [status], "notice");
  const rows = orders.data ?? [];
  const create = () => navigate("/purchase-orders/new");

  const columns: Column<PurchaseOrderSummary>[] = [
    { key: "order", header: "Order", cell: (o) => <span className="font-medium">PO #{o.number}</span> },
    { key: "supplier", header: "Supplier", cell: (o) => o.supplier_name || "—" },
    {
      key: "status",
      header: "Status",
      cell: (o) => {
        const s = purchaseOrderStatus(o.status);
        return <Badge tone={s.tone}>{s.label}</Badge>;
      },
    },
    { key: "total", header: "Total", className: "tabular-nums", cell: (o) => formatMoney(o.total, settings.currency_symbol) },
    { key: "expected", header: "Expected", cell: (o) => (o.expected_at ? formatDate(o.expected_at) || "—" : "—") },
    { key: "created", header: "Created", cell: (o) => formatDate(o.created_at) },
  ];

  return (
    <div>
      <PageHeader
        title="Purchase orders"
        action={
          <Button onClick={create}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            New order
          </Button>
        }
      />
      <div className="mb-5 flex flex-wrap gap-2" role="group" aria-label="Status">
        {statusFilters.map((f) => (
          <button
            key={f.key}
            type="button"
            aria-pressed={status === f.key}
            onClick={() => setStatus(f.key)}
            className={cn(
              "h-10 rounded-full border px-4 text-sm font-medium transition-colors",
              "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
              status === f.key
                ? "border-primary bg-primary text-primary-foreground"
                : "border-border bg-surface text-muted-foreground hover:bg-surface-muted",
            )}
          >
            {f.label}
          </button>
        ))}
      </div>
      {orders.loading && orders.data === undefined ? (
        <div className="py-10 text-center text-muted-foreground">Loading…</div>
      ) : rows.length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center gap-3 p-10 text-center">
            <p className="text-muted-foreground">No purchase orders here</p>
            <Button onClick={create}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              New order
            </Button>
          </CardContent>
        </Card>
      ) : (
        <DataTable
          columns={columns}
          rows={rows}
          rowKey={(o) => o.id}
          empty=""
          aria-label="Purchase orders"
          onRowClick={(o) => navigate(`/purchase-orders/${o.id}`)}
        />
      )}
    </div>
  );
}

// The list of recent sales; a row opens its receipt.
import { useNavigate } from "react-router-dom";
import { Banknote } from "lucide-react";
import { useApp } from "../../app/appContext";
import { DataTable, type Column } from "../../components/DataTable";
import { Badge, Card, CardContent, PageHeader, cn } from "../../components/ui";
import { api } from "../../lib/api";
import { formatDateTime, formatMoney } from "../../lib/format";
import type { SaleSummary } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { saleStatus } from "./saleStatus";

const LIST_LIMIT = 200;

export function Sales() {
  const navigate = useNavigate();
  const { settings } = useApp();
  const sales = useLoad<SaleSummary[]>(() => api.listSales(LIST_LIMIT), [], "silent");
  const rows = sales.data ?? [];

  const columns: Column<SaleSummary>[] = [
    { key: "sale", header: "Sale", cell: (s) => <span className="font-medium">Sale #{s.number}</span> },
    { key: "customer", header: "Customer", cell: (s) => s.customer_name ?? "Walk-in" },
    { key: "items", header: "Items", className: "tabular-nums", cell: (s) => s.item_count },
    {
      key: "status",
      header: "Status",
      cell: (s) => {
        const st = saleStatus(s.status);
        return <Badge tone={st.tone}>{st.label}</Badge>;
      },
    },
    {
      key: "total",
      header: <span className="block text-right">Total</span>,
      className: "text-right tabular-nums",
      cell: (s) => (
        <span className={cn(s.status === "void" && "text-muted-foreground line-through")}>
          {formatMoney(s.total, settings.currency_symbol)}
        </span>
      ),
    },
    { key: "date", header: "Date", cell: (s) => formatDateTime(s.created_at) },
  ];

  return (
    <div>
      <PageHeader title="Sales" subtitle="Every completed sale" />
      {sales.loading ? (
        <div className="py-10 text-center text-muted-foreground">Loading…</div>
      ) : rows.length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center gap-2 p-10 text-center">
            <Banknote className="h-10 w-10 text-muted-foreground" aria-hidden="true" />
            <p className="font-medium">No sales yet</p>
            <p className="text-muted-foreground">Completed sales from the Point of Sale appear here.</p>
          </CardContent>
        </Card>
      ) : (
        <DataTable
          columns={columns}
          rows={rows}
          rowKey={(s) => s.id}
          empty=""
          aria-label="Sales"
          onRowClick={(s) => navigate(`/sales/${s.id}/receipt`)}
        />
      )}
    </div>
  );
}

// The list of quotes or of invoices, newest number first, with a status filter.
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { FileText, Plus } from "lucide-react";
import { DataTable, type Column } from "../../components/DataTable";
import { Badge, Button, Card, PageHeader } from "../../components/ui";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import { formatDate } from "../../lib/format";
import type { DocumentSummary } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { documentStatusDisplay, kindWord, listPath } from "./documentRules";
import { useMoney } from "../../lib/useMoney";

const filters: Record<"quote" | "invoice", ReadonlyArray<[string, string]>> = {
  quote: [
    ["all", "All"],
    ["draft", "Draft"],
    ["sent", "Sent"],
    ["accepted", "Accepted"],
    ["converted", "Converted"],
  ],
  invoice: [
    ["all", "All"],
    ["draft", "Draft"],
    ["sent", "Sent"],
    ["partial", "Part-paid"],
    ["paid", "Paid"],
  ],
};

export function DocumentsList({ kind = "invoice" }: { kind?: string }) {
  const navigate = useNavigate();
  const money = useMoney();
  const [filter, setFilter] = useState("all");
  const W = kindWord(kind);
  const w = W.toLowerCase();
  const path = listPath(kind);
  const list = useLoad(() => api.listDocuments(kind, filter), [kind, filter], "silent");
  const rows = Array.isArray(list.data) ? list.data : [];
  const isInvoice = kind !== "quote";

  const columns: Column<DocumentSummary>[] = [
    { key: "number", header: W, className: "font-medium whitespace-nowrap", cell: (d) => `${W} #${d.number}` },
    { key: "customer", header: "Customer", cell: (d) => d.customer_name || "—" },
    {
      key: "status",
      header: "Status",
      cell: (d) => {
        const badge = documentStatusDisplay(d.status);
        return <Badge tone={badge.tone}>{badge.label}</Badge>;
      },
    },
    {
      key: "total",
      header: <span className="block text-right">Total</span>,
      className: "text-right tabular-nums",
      cell: (d) => money(d.total),
    },
    ...(isInvoice
      ? [
          {
            key: "balance",
            header: <span className="block text-right">Balance</span>,
            className: "text-right tabular-nums",
            cell: (d: DocumentSummary) =>
              d.balance > 0 ? <span className="text-warning">{money(d.balance)}</span> : "—",
          },
        ]
      : []),
    { key: "date", header: "Date", className: "whitespace-nowrap", cell: (d) => formatDate(d.created_at) },
  ];

  const newButton = (
    <Button onClick={() => navigate(`${path}/new`)}>
      <Plus className="h-4 w-4" aria-hidden="true" />
      {`New ${w}`}
    </Button>
  );

  return (
    <div>
      <PageHeader title={`${W}s`} action={newButton} />
      <div className="mb-4 flex flex-wrap gap-2" role="group" aria-label="Status">
        {filters[isInvoice ? "invoice" : "quote"].map(([key, label]) => (
          <button
            key={key}
            type="button"
            aria-pressed={filter === key}
            onClick={() => setFilter(key)}
            className={cn(
              "rounded-full border px-3 py-1 text-sm font-medium focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
              filter === key ? "border-primary bg-primary text-primary-foreground" : "border-border bg-surface hover:bg-surface-muted",
            )}
          >
            {label}
          </button>
        ))}
      </div>
      {list.loading ? (
        <p className="py-10 text-center text-muted-foreground">Loading…</p>
      ) : rows.length === 0 ? (
        <Card className="flex flex-col items-center gap-3 py-12 text-center">
          <FileText className="h-10 w-10 text-muted-foreground" aria-hidden="true" />
          <p className="text-muted-foreground">{`No ${w}s here`}</p>
          {newButton}
        </Card>
      ) : (
        <DataTable
          columns={columns}
          rows={rows}
          rowKey={(d) => d.id}
          empty=""
          onRowClick={(d) => navigate(`${path}/${d.id}`)}
          className="shadow-sm"
          aria-label={`${W}s`}
        />
      )}
    </div>
  );
}

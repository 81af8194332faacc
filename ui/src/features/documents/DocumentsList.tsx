// The list of quotes or of invoices, newest number first, with a status filter.
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { FileText, Plus } from "lucide-react";
import { Badge, Button, Card, PageHeader } from "../../components/ui";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import { formatDate } from "../../lib/format";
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
        <Card className="overflow-x-auto">
          <table className="w-full text-left">
            <thead className="border-b border-border text-sm text-muted-foreground">
              <tr>
                <th className="px-4 py-3 font-medium">{W}</th>
                <th className="px-4 py-3 font-medium">Customer</th>
                <th className="px-4 py-3 font-medium">Status</th>
                <th className="px-4 py-3 text-right font-medium">Total</th>
                {isInvoice && <th className="px-4 py-3 text-right font-medium">Balance</th>}
                <th className="px-4 py-3 font-medium">Date</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((d) => {
                const badge = documentStatusDisplay(d.status);
                return (
                  <tr
                    key={d.id}
                    tabIndex={0}
                    className="cursor-pointer border-b border-border last:border-0 hover:bg-surface-muted focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                    onClick={() => navigate(`${path}/${d.id}`)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") navigate(`${path}/${d.id}`);
                    }}
                  >
                    <td className="px-4 py-3 font-medium whitespace-nowrap">{`${W} #${d.number}`}</td>
                    <td className="max-w-56 truncate px-4 py-3">{d.customer_name || "—"}</td>
                    <td className="px-4 py-3">
                      <Badge tone={badge.tone}>{badge.label}</Badge>
                    </td>
                    <td className="px-4 py-3 text-right tabular-nums">{money(d.total)}</td>
                    {isInvoice && (
                      <td className={cn("px-4 py-3 text-right tabular-nums", d.balance > 0 && "text-warning")}>
                        {d.balance > 0 ? money(d.balance) : "—"}
                      </td>
                    )}
                    <td className="px-4 py-3 whitespace-nowrap">{formatDate(d.created_at)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </Card>
      )}
    </div>
  );
}

// The list of repairs that the repairs screen, the dashboard and a customer's page show, with
// its status pill and priority tag.
import type { ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { Badge, cn } from "./ui";
import { formatTodayOrDate } from "../lib/format";
import type { TicketSummary } from "../lib/records";

export function StatusBadge({ label, color, className }: { label: ReactNode; color: string; className?: string }) {
  return (
    <Badge tone={color} className={className}>
      {label}
    </Badge>
  );
}

const priorityTones: Record<string, string> = {
  low: "text-muted-foreground",
  normal: "hidden",
  high: "text-warning",
  urgent: "text-danger",
};

export function PriorityTag({ priority, className }: { priority: string; className?: string }) {
  return (
    <span
      className={cn(
        "text-xs font-semibold uppercase tracking-wide",
        Object.prototype.hasOwnProperty.call(priorityTones, priority) ? priorityTones[priority] : undefined,
        className,
      )}
    >
      {priority}
    </span>
  );
}

export interface TicketListProps {
  tickets: TicketSummary[];
  showCustomer?: boolean;
  empty?: ReactNode;
  className?: string;
}

export function TicketList({ tickets, showCustomer = true, empty, className }: TicketListProps) {
  const navigate = useNavigate();
  if (tickets.length === 0) return <>{empty}</>;
  return (
    <div className={cn("overflow-hidden rounded-lg border border-border", className)}>
      {tickets.map((t, i) => {
        const when = formatTodayOrDate(t.created_at);
        const what = `${t.asset_name ?? "—"}${showCustomer ? ` · ${t.customer_name}` : ""}`;
        const by = `${when}${t.assigned_name ? ` · ${t.assigned_name}` : ""}`;
        // The texts take the room first; where too little is left beside them, the priority
        // and the status move under them instead of squeezing them.
        return (
          <button
            key={t.id}
            type="button"
            onClick={() => navigate(`/tickets/${t.id}`)}
            className={cn(
              "flex w-full flex-wrap items-center gap-x-4 gap-y-1 bg-surface px-4 py-3 text-left transition-colors hover:bg-surface-muted",
              "focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring",
              i > 0 && "border-t border-border",
            )}
          >
            <span className="flex min-w-0 flex-[1_1_14rem] items-center gap-4">
              <span className="w-16 shrink-0 font-mono text-sm text-muted-foreground">#{t.number}</span>
              <span className="min-w-0 flex-1">
                <span className="block truncate font-medium" title={what}>
                  {t.asset_name ?? "—"}
                  {showCustomer ? <span className="text-muted-foreground"> · {t.customer_name}</span> : null}
                </span>
                <span className="block truncate text-sm text-muted-foreground" title={by}>
                  {by}
                </span>
              </span>
            </span>
            <span className="ml-auto flex max-w-full flex-wrap items-center justify-end gap-x-4 gap-y-1">
              <PriorityTag priority={t.priority} />
              <StatusBadge label={t.status_label} color={t.status_color} className="max-w-full whitespace-normal" />
            </span>
          </button>
        );
      })}
    </div>
  );
}

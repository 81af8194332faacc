// The sign-in log: the newest sign-in attempts on this computer, for the owner.
import { CircleCheck, CircleX, Lock, RefreshCw } from "lucide-react";
import { api } from "../../lib/api";
import type { LoginEvent } from "../../lib/records";
import { useLoad } from "../../lib/useLoad";
import { capitalise, formatDateTime } from "../../lib/format";
import { Button, PageHeader } from "../../components/ui";
import { DataTable, type Column } from "../../components/DataTable";

const outcomes: Record<string, { label: string; icon: typeof CircleCheck; tone: string }> = {
  success: { label: "Signed in", icon: CircleCheck, tone: "text-success" },
  failed: { label: "Wrong password", icon: CircleX, tone: "text-danger" },
  locked_out: { label: "Locked out", icon: Lock, tone: "text-danger" },
};


const columns: Column<LoginEvent>[] = [
  { key: "user", header: "User", cell: (ev) => ev.employee_name, className: "font-medium" },
  { key: "role", header: "Role", cell: (ev) => (ev.role ? capitalise(ev.role) : "—") },
  {
    key: "result",
    header: "Result",
    cell: (ev) => {
      const o = outcomes[ev.outcome];
      if (!o) return ev.outcome;
      const Icon = o.icon;
      return (
        <span className={"inline-flex items-center gap-1.5 " + o.tone}>
          <Icon className="size-4" aria-hidden /> {o.label}
        </span>
      );
    },
  },
  { key: "when", header: "When", cell: (ev) => formatDateTime(ev.at), className: "whitespace-nowrap" },
];

export function Logging() {
  const { data, error, loading, reload } = useLoad(() => api.listLoginEvents(500), [], "silent");
  // A failed load leaves the waiting text on the screen.
  const events = loading || error !== null ? null : Array.isArray(data) ? data : [];

  return (
    <div>
      <PageHeader
        title="Logging"
        subtitle="Every sign-in attempt on this computer. Only you, the Owner, can see this."
        action={
          <Button variant="secondary" size="sm" onClick={() => void reload()}>
            <RefreshCw className="size-4" aria-hidden /> Refresh
          </Button>
        }
      />
      <DataTable
        columns={columns}
        rows={events ?? []}
        rowKey={(ev) => ev.id}
        loading={events === null}
        empty="No sign-in activity yet."
        className="shadow-sm"
        aria-label="Sign-in attempts"
      />
    </div>
  );
}

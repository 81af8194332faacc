// The sign-in log: the newest sign-in attempts on this computer, for the owner.
import { useCallback, useEffect, useState } from "react";
import { CircleCheck, CircleX, Lock, RefreshCw } from "lucide-react";
import { api } from "../../lib/api";
import { formatDateTime } from "../../lib/format";
import { Button, Card, PageHeader } from "../../components/ui";

export interface LoginEvent {
  id: number;
  employee_id: number | null;
  employee_name: string;
  role: string | null;
  outcome: string;
  at: string;
}

const outcomes: Record<string, { label: string; icon: typeof CircleCheck; tone: string }> = {
  success: { label: "Signed in", icon: CircleCheck, tone: "text-success" },
  failed: { label: "Wrong password", icon: CircleX, tone: "text-danger" },
  locked_out: { label: "Locked out", icon: Lock, tone: "text-danger" },
};

const capitalise = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);

export function Logging() {
  const [events, setEvents] = useState<LoginEvent[] | null>(null);

  const load = useCallback(() => {
    setEvents(null);
    api.listLoginEvents(500).then(
      (list: LoginEvent[]) => setEvents(Array.isArray(list) ? list : []),
      () => {},
    );
  }, []);

  useEffect(load, [load]);

  return (
    <div>
      <PageHeader
        title="Logging"
        subtitle="Every sign-in attempt on this computer. Only you, the Owner, can see this."
        action={
          <Button variant="secondary" size="sm" onClick={load}>
            <RefreshCw className="size-4" aria-hidden /> Refresh
          </Button>
        }
      />
      {events === null ? (
        <p className="text-muted-foreground">Loading…</p>
      ) : events.length === 0 ? (
        <p className="text-muted-foreground">No sign-in activity yet.</p>
      ) : (
        <Card className="overflow-hidden">
          <table className="w-full text-left text-sm">
            <thead className="bg-surface-muted text-muted-foreground">
              <tr>
                <th className="px-4 py-2.5 font-medium">User</th>
                <th className="px-4 py-2.5 font-medium">Role</th>
                <th className="px-4 py-2.5 font-medium">Result</th>
                <th className="px-4 py-2.5 font-medium">When</th>
              </tr>
            </thead>
            <tbody>
              {events.map((ev) => {
                const o = outcomes[ev.outcome];
                const Icon = o?.icon;
                return (
                  <tr key={ev.id} className="border-t border-border">
                    <td className="px-4 py-2.5 font-medium">{ev.employee_name}</td>
                    <td className="px-4 py-2.5">{ev.role ? capitalise(ev.role) : "—"}</td>
                    <td className="px-4 py-2.5">
                      {o && Icon ? (
                        <span className={"inline-flex items-center gap-1.5 " + o.tone}>
                          <Icon className="size-4" aria-hidden /> {o.label}
                        </span>
                      ) : (
                        ev.outcome
                      )}
                    </td>
                    <td className="px-4 py-2.5 whitespace-nowrap">{formatDateTime(ev.at)}</td>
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

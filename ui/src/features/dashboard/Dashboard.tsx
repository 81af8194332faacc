// The home screen: four counters for the day, the newest active repairs and the service
// reminders due first. Loads everything each time it is opened; failures stay silent.
import { useCallback, useEffect, useRef, useState } from "react";
import { Bell, Clock, DollarSign, PackageMinus, Wrench } from "lucide-react";
import { useApp } from "../../app/App";
import { api } from "../../lib/api";
import { formatDate, formatMoney } from "../../lib/format";
import type { DashboardCounts, Reminder, SalesToday, TicketSummary } from "../../lib/types";
import { Badge, Card, CardContent, CardHeader, CardTitle, PageHeader, StatTile, TicketList } from "../../components/ui";

const LIST_SIZE = 8;

function firstEight<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]).slice(0, LIST_SIZE) : [];
}

/** The open reminders, read-only: title, customer, due date and the overdue mark. */
function ReminderRows({ reminders }: { reminders: Reminder[] }) {
  if (reminders.length === 0) {
    return <p className="text-sm text-muted-foreground">No open reminders. Add one from a customer.</p>;
  }
  return (
    <ul className="space-y-2">
      {reminders.map((r) => (
        <li key={r.id} className="flex items-start gap-3 rounded-lg border border-border p-3">
          <Bell
            className={"mt-0.5 size-4 shrink-0 " + (r.overdue ? "text-danger" : "text-muted-foreground")}
            aria-hidden
          />
          <div className="min-w-0 flex-1">
            <div className="truncate font-medium">
              {r.title}
              {r.customer_name ? ` · ${r.customer_name}` : ""}
            </div>
            <div className="text-sm text-muted-foreground">Due {formatDate(r.due_at)}</div>
          </div>
          {r.overdue && <Badge tone="danger">Overdue</Badge>}
        </li>
      ))}
    </ul>
  );
}

export function Dashboard() {
  const { settings } = useApp();
  const [counts, setCounts] = useState<DashboardCounts>({ open: 0, ready: 0 });
  const [tickets, setTickets] = useState<TicketSummary[]>([]);
  const [lowStock, setLowStock] = useState(0);
  const [sales, setSales] = useState<SalesToday>({ total: 0, count: 0 });
  const [reminders, setReminders] = useState<Reminder[]>([]);
  // Results that arrive after the screen was left are dropped.
  const live = useRef(true);

  const loadReminders = useCallback(() => {
    api.listOpenReminders().then(
      (r: unknown) => live.current && setReminders(firstEight<Reminder>(r)),
      () => live.current && setReminders([]),
    );
  }, []);

  useEffect(() => {
    live.current = true;
    api.dashboardCounts().then(
      (c: DashboardCounts) => live.current && c && setCounts(c),
      () => {},
    );
    api.listTickets("active", null).then(
      (t: unknown) => live.current && setTickets(firstEight<TicketSummary>(t)),
      () => live.current && setTickets([]),
    );
    api.lowStockCount().then(
      (n: number) => live.current && typeof n === "number" && setLowStock(n),
      () => {},
    );
    api.salesToday().then(
      (s: SalesToday) => live.current && s && setSales(s),
      () => {},
    );
    loadReminders();
    return () => {
      live.current = false;
    };
  }, [loadReminders]);

  const symbol = typeof settings.currency_symbol === "string" ? settings.currency_symbol : "$";

  // Column counts follow the width of the main area, not the window, so that a larger display
  // scale (which zooms the page but leaves media queries on the window) reflows the tiles too.
  // At 100% the thresholds match window widths of 40rem, 64rem and 80rem beside the sidebar.
  return (
    <div className="@container">
      <PageHeader title="Dashboard" subtitle="Today at a glance" />
      <div className="grid grid-cols-1 gap-4 @min-[22rem]:grid-cols-2 @min-[62rem]:grid-cols-4">
        <StatTile
          icon={<Wrench className="size-6" aria-hidden />}
          label="Open repairs"
          value={String(counts.open)}
          tone="bg-primary/10 text-primary"
        />
        <StatTile
          icon={<Clock className="size-6" aria-hidden />}
          label="Ready for pickup"
          value={String(counts.ready)}
          tone="bg-success/15 text-success"
        />
        <StatTile
          icon={<PackageMinus className="size-6" aria-hidden />}
          label="Low stock items"
          value={String(lowStock)}
          tone="bg-warning/15 text-warning"
        />
        <StatTile
          icon={<DollarSign className="size-6" aria-hidden />}
          label={`Sales today (${sales.count})`}
          value={formatMoney(sales.total, symbol)}
          tone="bg-surface-muted text-foreground"
        />
      </div>
      <div className="mt-6 grid grid-cols-1 gap-6 @min-[46rem]:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Active repairs</CardTitle>
          </CardHeader>
          <CardContent>
            <TicketList
              tickets={tickets}
              showCustomer
              empty={
                <p className="text-sm text-muted-foreground">No active repairs. Create one from the Repairs tab.</p>
              }
            />
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>Service reminders</CardTitle>
          </CardHeader>
          <CardContent>
            <ReminderRows reminders={reminders} />
          </CardContent>
        </Card>
      </div>
    </div>
  );
}

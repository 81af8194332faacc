// The home screen: four counters for the day, the newest active repairs and the service
// reminders due first. Loads everything each time it is opened; failures stay silent.
import { Clock, Banknote, PackageMinus, Wrench } from "lucide-react";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { ReminderList } from "../diary/ReminderList";
import type { Reminder, TicketSummary } from "../../lib/records";
import { Card, CardContent, CardHeader, CardTitle, PageHeader, StatTile } from "../../components/ui";
import { TicketList } from "../../components/TicketList";
import { useMoney } from "../../lib/useMoney";
import { formatCount } from "../../lib/format";

const LIST_SIZE = 8;

function firstEight<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]).slice(0, LIST_SIZE) : [];
}

export function Dashboard() {
  // Each tile and list loads on its own; one that fails keeps its empty value.
  const counts = useLoad(() => api.dashboardCounts(), [], "silent").data;
  const tickets = useLoad(() => api.listTickets("active", null), [], "silent").data;
  const lowStock = useLoad(() => api.lowStockCount(), [], "silent").data;
  const sales = useLoad(() => api.salesToday(), [], "silent").data;
  const reminders = useLoad(() => api.listOpenReminders(), [], "silent");

  const money = useMoney();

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
          value={formatCount(counts?.open)}
          tone="bg-primary/10 text-primary"
        />
        <StatTile
          icon={<Clock className="size-6" aria-hidden />}
          label="Ready for pickup"
          value={formatCount(counts?.ready)}
          tone="bg-success/15 text-success"
        />
        <StatTile
          icon={<PackageMinus className="size-6" aria-hidden />}
          label="Low stock items"
          value={formatCount(lowStock)}
          tone="bg-warning/15 text-warning"
        />
        <StatTile
          icon={<Banknote className="size-6" aria-hidden />}
          label={`Sales today (${formatCount(sales?.count)})`}
          value={money(sales?.total ?? 0)}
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
              tickets={firstEight<TicketSummary>(tickets)}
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
            <ReminderList
              reminders={firstEight<Reminder>(reminders.data)}
              onChanged={() => void reminders.reload()}
              emptyText="No open reminders. Add one from a customer."
            />
          </CardContent>
        </Card>
      </div>
    </div>
  );
}

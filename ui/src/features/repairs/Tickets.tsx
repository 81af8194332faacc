// The repairs list: status chips, a search, the list, and the way into a new repair (choose the
// customer, then book the repair in).
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { Plus, Search, Wrench, X } from "lucide-react";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { cn } from "../../lib/cn";
import { Button, Card, CardContent, Input, PageHeader } from "../../components/ui";
import { TicketList } from "../../components/TicketList";
import { CustomerPickerModal } from "../../components/CustomerPickerModal";
import { NewRepairModal } from "./NewRepairModal";
import { useDebounced } from "./useDebounced";
import type { TicketStatus, TicketSummary } from "./records";

export const SEARCH_WAIT_MS = 250;

function Chip({ active, onClick, children }: { active: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        "h-9 rounded-full border px-3.5 text-sm font-medium transition-colors",
        "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
        active
          ? "border-primary bg-primary text-primary-foreground"
          : "border-border bg-surface text-foreground hover:bg-surface-muted",
      )}
    >
      {children}
    </button>
  );
}

export function Tickets() {
  const navigate = useNavigate();
  const [filter, setFilter] = useState("active");
  const [text, setText] = useState("");
  const search = useDebounced(text.trim(), SEARCH_WAIT_MS);
  const [picking, setPicking] = useState(false);
  const [customerId, setCustomerId] = useState<number | null>(null);

  const statuses = useLoad<TicketStatus[]>(() => api.listTicketStatuses(), [], "silent");
  const list = useLoad<TicketSummary[]>(() => api.listTickets(filter, search === "" ? null : search), [filter, search], "silent");
  const tickets = Array.isArray(list.data) ? list.data : [];

  const startRepair = () => setPicking(true);
  const chips: [string, string][] = [
    ["active", "Active"],
    ...(statuses.data ?? []).map((s): [string, string] => [s.key, s.label]),
    ["all", "All"],
  ];

  return (
    <div>
      <PageHeader
        className="flex-wrap"
        title="Repairs"
        action={
          <Button onClick={startRepair}>
            <Plus className="size-5" aria-hidden /> New repair
          </Button>
        }
      />
      <div className="relative mb-4">
        <Search className="pointer-events-none absolute left-3.5 top-1/2 size-5 -translate-y-1/2 text-muted-foreground" aria-hidden />
        <Input
          type="search"
          aria-label="Search repairs"
          className="pl-11 pr-11"
          placeholder="Search by number, customer, item or fault…"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        {text !== "" ? (
          <Button
            variant="ghost"
            size="sm"
            aria-label="Clear search"
            className="absolute right-1 top-1/2 -translate-y-1/2"
            onClick={() => setText("")}
          >
            <X className="size-4" aria-hidden />
          </Button>
        ) : null}
      </div>
      <div className="mb-4 flex flex-wrap gap-2" role="group" aria-label="Filter by status">
        {chips.map(([key, label]) => (
          <Chip key={key} active={filter === key} onClick={() => setFilter(key)}>
            {label}
          </Chip>
        ))}
      </div>
      {list.loading ? (
        <p className="py-6 text-muted-foreground">Loading…</p>
      ) : (
        <TicketList
          tickets={tickets}
          empty={
            <Card>
              <CardContent className="flex flex-col items-center gap-3 p-10 text-center">
                <Wrench className="size-10 text-muted-foreground" aria-hidden />
                <p className="text-muted-foreground">No repairs here</p>
                <Button variant="secondary" onClick={startRepair}>
                  <Plus className="size-5" aria-hidden /> Start a repair
                </Button>
              </CardContent>
            </Card>
          }
        />
      )}
      <CustomerPickerModal
        open={picking}
        onClose={() => setPicking(false)}
        onPick={(id: number) => {
          setPicking(false);
          setCustomerId(id);
        }}
      />
      {customerId !== null ? (
        <NewRepairModal
          customerId={customerId}
          onClose={() => setCustomerId(null)}
          onCreated={(id) => navigate(`/tickets/${id}`)}
        />
      ) : null}
    </div>
  );
}

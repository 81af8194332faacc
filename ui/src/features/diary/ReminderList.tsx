// The list of service reminders shown on the dashboard and on a customer's page: due day, repeat
// and state per row, with edit, mark done and delete. The page that holds it loads the reminders
// and reloads them when told of a change.
import { useState } from "react";
import { Bell, Check, Pencil, Repeat, Trash2 } from "lucide-react";
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { Badge, Button } from "../../components/ui";
import { canAction } from "../../lib/access";
import { api } from "../../lib/api";
import { formatDate } from "../../lib/format";
import type { Reminder } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { cn } from "../../lib/cn";
import { ReminderModal } from "./ReminderModal";
import { repeatLabel } from "./reminders";

export interface ReminderListProps {
  reminders: Reminder[];
  onChanged: () => void;
  showCustomer?: boolean;
  emptyText?: string;
}

export function ReminderList({ reminders, onChanged, showCustomer = true, emptyText = "No reminders." }: ReminderListProps) {
  const { currentUser } = useApp();
  const mayDelete = canAction(currentUser, "delete");
  const [editing, setEditing] = useState<Reminder | null>(null);

  const run = async (call: () => Promise<unknown>) => {
    try {
      await call();
      onChanged();
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  if (reminders.length === 0) return <p className="text-sm text-muted-foreground">{emptyText}</p>;
  return (
    <>
      <ul className="space-y-2">
        {reminders.map((r) => {
          const open = r.status === "open";
          return (
            <li
              key={r.id}
              className={cn("flex flex-wrap items-start gap-x-3 gap-y-1 rounded-lg border border-border p-3", !open && "opacity-50")}
            >
              {/* The texts wrap rather than being cut; where the room beside the row's buttons is
                  too narrow for them, the buttons move under them. */}
              <div className="flex min-w-0 flex-[1_1_12rem] items-start gap-3">
                <Bell
                  className={cn("mt-1 size-4 shrink-0", open && r.overdue ? "text-danger" : "text-muted-foreground")}
                  aria-hidden
                />
                <div className="min-w-0 flex-1 [overflow-wrap:anywhere]">
                  <div>
                    <span className="font-medium">{r.title}</span>
                    {showCustomer && r.customer_name && (
                      <span className="text-muted-foreground">{` · ${r.customer_name}`}</span>
                    )}
                  </div>
                  <div className="mt-0.5 flex flex-wrap items-center gap-x-2 gap-y-1 text-sm text-muted-foreground">
                    <span>Due {formatDate(r.due_at)}</span>
                    {r.recurrence_months ? (
                      <span className="inline-flex items-center gap-1">
                        <Repeat className="size-3.5" aria-hidden />
                        {repeatLabel(r.recurrence_months)}
                      </span>
                    ) : null}
                    {open && r.overdue && <Badge tone="danger">Overdue</Badge>}
                    {r.status === "done" && <Badge tone="success">Done</Badge>}
                  </div>
                </div>
              </div>
              <div className="ml-auto flex shrink-0 items-center gap-1">
                {open && (
                  <>
                    <Button variant="ghost" size="sm" aria-label="Edit reminder" onClick={() => setEditing(r)}>
                      <Pencil className="size-4" aria-hidden />
                    </Button>
                    <Button
                      variant="ghost"
                      size="sm"
                      aria-label="Mark done"
                      onClick={() => run(() => api.setReminderStatus(r.id, "done"))}
                    >
                      <Check className="size-4 text-success" aria-hidden />
                    </Button>
                  </>
                )}
                {mayDelete && (
                  <Button variant="ghost" size="sm" aria-label="Delete" onClick={() => run(() => api.deleteReminder(r.id))}>
                    <Trash2 className="size-4" aria-hidden />
                  </Button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      <ReminderModal
        open={editing !== null}
        onClose={() => setEditing(null)}
        reminder={editing}
        onSaved={() => {
          setEditing(null);
          onChanged();
        }}
      />
    </>
  );
}

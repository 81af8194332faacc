// The confirmation under an employee's row before deleting them. Whatever the answer, the panel
// closes and the list is read again; a refusal shows its text in a notice.
import { api } from "../../lib/api";
import type { Employee } from "../../lib/records";
import { toast } from "../../components/Toast";
import { Button } from "../../components/ui";

export interface DeleteEmployeePanelProps {
  emp: Employee;
  onCancel: () => void;
  /** After the call settles, done or refused. */
  onDone: () => void;
}

export function DeleteEmployeePanel({ emp, onCancel, onDone }: DeleteEmployeePanelProps) {
  const remove = () => {
    api
      .deleteEmployee(emp.id)
      .catch((err: unknown) => toast.error(String(err)))
      .finally(onDone);
  };

  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-danger/30 bg-danger/10 p-3 text-sm">
      <span className="min-w-0 flex-1">
        Delete <strong>{emp.name}</strong>? Their past work stays on record, but they'll be removed from the app.
      </span>
      <Button variant="ghost" size="sm" onClick={onCancel}>
        Cancel
      </Button>
      <Button variant="danger" size="sm" onClick={remove}>
        Delete
      </Button>
    </div>
  );
}
